// The few colours the client draws beyond the palette's own roles, each
// worked out from the current palette: a hue of the client's own, made
// lighter or darker until it reads on the background it is drawn on, so the
// same code keeps contrast on a light and on a dark desktop. Nothing else in
// the client names a colour.
//
// The ratios are the usual ones for legibility: 4.5:1 for text, 3:1 for a
// mark that is not text (an underline, an icon's part).
#pragma once

#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

namespace palette_colours {

constexpr double kTextContrast = 4.5;
constexpr double kGraphicContrast = 3.0;

// Relative luminance (0 black .. 1 white) and the contrast ratio of two
// colours (1 .. 21), as legibility guidelines define them; alpha ignored.
double luminance(const QColor& colour);
double contrast(const QColor& a, const QColor& b);

// `colour` with its hue kept, lighter or darker as needed, standing out
// from `background` by at least `ratio` (as near as the scale allows).
QColor readable(const QColor& colour, const QColor& background, double ratio = kTextContrast);

// What a piece of text is for; each has its own colour.
enum class Ink {
    None,     // the palette's text colour, untouched
    OwnName,  // the user's own header in a transcript
    PeerName, // the other side's header
    Quiet,    // a time, a mood: less prominent, still legible
    Note,     // a send result
    Divider,  // the "new messages" mark
    Link,     // an address in a text
    Alert,    // a failure the user has to see
};

// The ink's colour for text on `background` (one of the palette's roles).
QColor ink(Ink which, const QPalette& palette, QPalette::ColorRole background = QPalette::Base);

// A coloured area with text on it.
struct Panel {
    QColor fill;
    QColor text;
    QColor accent; // emphasised text on the same fill
};
// A selected row: the palette's highlight, darker or lighter where its
// text would not read on it (some styles' own highlight is too light).
Panel selection(const QPalette& palette);
// The history viewer's search mark over a found word (on Base).
Panel search_mark(const QPalette& palette);
// The client's own notification bubble: lightly tinted, so it stands out.
Panel notification(const QPalette& palette);
// The tray icon's unread badge: a strong red with light digits.
Panel tray_badge(const QPalette& palette);
// The wavy line under a misspelt word in the input (on Base).
QColor spelling_underline(const QPalette& palette);
// A rule across a text (on Base): documents draw theirs in the Dark role,
// which some palettes make nearly their Base.
QColor rule(const QPalette& palette);

// `widget` keeps the colours `tint` sets in its palette, worked out again
// from its parent's palette (the application's, for a window) each time
// that changes.
using Tint = std::function<void(QPalette& own, const QPalette& around)>;
void follow(QWidget* widget, Tint tint);
// The common case: one role of the widget shows `which`, against the role
// `background` of the palette around it.
void tint(QWidget* widget, QPalette::ColorRole role, Ink which,
          QPalette::ColorRole background = QPalette::Window);

} // namespace palette_colours
