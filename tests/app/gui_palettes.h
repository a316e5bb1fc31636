// The palettes the windows are checked and pictured in: the style's own
// (light) one, and a dark one as dark desktops give it.
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>

inline QPalette light_palette() {
    return QApplication::style()->standardPalette();
}

inline QPalette dark_palette() {
    QPalette dark;
    const auto set = [&dark](QPalette::ColorRole role, QRgb colour) {
        dark.setColor(role, QColor(colour));
    };
    set(QPalette::Window, 0x2b2b2b);
    set(QPalette::WindowText, 0xececec);
    set(QPalette::Base, 0x1e1e1e);
    set(QPalette::AlternateBase, 0x262626);
    set(QPalette::ToolTipBase, 0x3c3c3c);
    set(QPalette::ToolTipText, 0xececec);
    set(QPalette::PlaceholderText, 0x9e9e9e);
    set(QPalette::Text, 0xececec);
    set(QPalette::Button, 0x353535);
    set(QPalette::ButtonText, 0xececec);
    set(QPalette::BrightText, 0xff6b6b);
    set(QPalette::Light, 0x4a4a4a);
    set(QPalette::Midlight, 0x3d3d3d);
    set(QPalette::Mid, 0x2f2f2f);
    set(QPalette::Dark, 0x1a1a1a);
    set(QPalette::Shadow, 0x0d0d0d);
    set(QPalette::Highlight, 0x2a5ea8);
    set(QPalette::HighlightedText, 0xffffff);
    set(QPalette::Link, 0x8ab4f8);
    set(QPalette::LinkVisited, 0xc58af9);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    }
    return dark;
}

// The dark palette for the whole program when PELLIO_TEST_PALETTE=dark (the
// pictures of the windows in it); otherwise the palette stays as it is.
inline void use_palette_from_environment() {
    if (qEnvironmentVariable("PELLIO_TEST_PALETTE") == QLatin1String("dark")) {
        QApplication::setPalette(dark_palette());
    }
}
