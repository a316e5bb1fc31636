/*
 * Works out colours from a palette and keeps them up to date on widgets. A starting colour, taken
 * from a constant, a palette role or a mix of two, goes to readable(), which moves its lightness
 * until contrast() with its counterpart is high enough. The colour functions keep no state, so a
 * changed palette needs a new call. follow() arranges that for a widget: a Follower runs the tint
 * at once, and again when the palette or the parent changes.
 */
#include "platform/palette_colours.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace palette_colours {

namespace {

// Worked-out text aims a little past the guideline, so antialiased glyphs
// still read at it.
constexpr double kAim = 5.0;

// The client's own hues: only their hue matters on a dark background,
// where they are drawn lighter.
const QColor kOwnGreen(0x1e, 0x7a, 0x3c);
const QColor kPeerBlue(0x1c, 0x5f, 0xb0);
const QColor kNoteAmber(0x8a, 0x5a, 0x00);
const QColor kDividerRed(0xc0, 0x39, 0x2b);
const QColor kAlertRed(0xb3, 0x26, 0x1e);
const QColor kBadgeRed(0xb7, 0x1c, 0x1c);
const QColor kMarkYellow(0xff, 0xd4, 0x3b);
const QColor kSpellingRed(0xe0, 0x1b, 0x24);

// Undoes the sRGB curve for one channel in 0..1, a straight line near black and a power above it.
// A channel of 0.5 becomes about 0.21, so channels have to pass through here before they are
// weighted and added.
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Share 0 gives `from`, share 1 gives `to`. The blend is of the stored channel values, not of
// linear light, and the result is opaque whatever the alpha of the two.
QColor mix(const QColor& from, const QColor& to, double share) {
    const auto part = [share](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(static_cast<float>(part(from.redF(), to.redF())),
                            static_cast<float>(part(from.greenF(), to.greenF())),
                            static_cast<float>(part(from.blueF(), to.blueF())));
}

// The palette's text colour for words on `background`.
QColor text_on(const QPalette& palette, QPalette::ColorRole background) {
    switch (background) {
    case QPalette::Window:
        return palette.color(QPalette::WindowText);
    case QPalette::Button:
        return palette.color(QPalette::ButtonText);
    case QPalette::Highlight:
        return palette.color(QPalette::HighlightedText);
    case QPalette::ToolTipBase:
        return palette.color(QPalette::ToolTipText);
    default:
        return palette.color(QPalette::Text);
    }
}

// The colour before any contrast is checked; ink() does that. Quiet goes 45% of the way from text
// to background: black on white gives a grey of 0.45 with a contrast of about 4.76, which ink()
// then darkens to 0.43 to get past 5.
QColor seed(Ink which, const QPalette& palette, QPalette::ColorRole background) {
    switch (which) {
    case Ink::OwnName:
        return kOwnGreen;
    case Ink::PeerName:
        return kPeerBlue;
    case Ink::Quiet:
        return mix(text_on(palette, background), palette.color(background), 0.45);
    case Ink::Note:
        return kNoteAmber;
    case Ink::Divider:
        return kDividerRed;
    case Ink::Link:
        return palette.color(QPalette::Link);
    case Ink::Alert:
        return kAlertRed;
    case Ink::None:
        break;
    }
    return text_on(palette, background);
}

// Keeps a widget's tint as the palette around it changes.
class Follower : public QObject {
public:
    // Being the widget's child, the follower ends with it, so `widget_` needs no check.
    Follower(QWidget* widget, Tint tint)
        : QObject(widget), widget_(widget), tint_(std::move(tint)) {
        widget_->installEventFilter(this);
        apply();
    }

    // Only watches: returning false lets the widget handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == widget_ && (type == QEvent::PaletteChange || type == QEvent::ParentChange ||
                                   type == QEvent::ApplicationPaletteChange)) {
            apply();
        }
        return false;
    }

private:
    // The tint is worked out from the surroundings, because the widget's own palette already
    // carries the last tint. setPalette() sends another PaletteChange through the filter; that
    // second pass ends at the comparison below, provided the tint gives the same colours for the
    // same surroundings.
    void apply() {
        const QWidget* parent = widget_->parentWidget();
        const QPalette around =
            parent != nullptr ? parent->palette() : QApplication::palette(widget_);
        QPalette own = widget_->palette();
        tint_(own, around);
        if (own != widget_->palette()) { // setting it again changes it again
            widget_->setPalette(own);
        }
    }

    QWidget* widget_;
    Tint tint_;
};

} // namespace

// The weights add up to 1, so black gives 0 and white gives 1; green counts most.
double luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// The order of the two does not matter. The 0.05 keeps a black colour from dividing by zero and
// sets the top of the scale: white on black is 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor readable(const QColor& colour, const QColor& background, double ratio) {
    if (contrast(colour, background) >= ratio) {
        return colour;
    }
    // Towards whichever end stands out more from the background.
    const double below = luminance(background) + 0.05;
    // White gives the better contrast up to a background luminance of about 0.18, black above it.
    // Near that point either end reaches only about 4.6, so a larger `ratio` cannot be met there
    // and the result is plain white or black.
    const bool lighter = 1.05 / below >= below / 0.05;
    const QColor hsl = colour.toHsl();
    // A grey has the hue -1, which fromHslF() takes as no hue, so greys stay grey.
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    QColor tried = colour;
    // Each step counts from the original lightness, so rounding does not add up. A hundred steps
    // of 0.01 span the whole scale, and the first one that meets the ratio wins, which keeps the
    // change small.
    for (int step = 1; step <= 100; ++step) {
        const float lightness = hsl.lightnessF() + (lighter ? 0.01f : -0.01f) * step;
        tried = QColor::fromHslF(hue, saturation, std::clamp(lightness, 0.0f, 1.0f));
        if (contrast(tried, background) >= ratio || lightness <= 0.0f || lightness >= 1.0f) {
            break;
        }
    }
    return tried;
}

QColor ink(Ink which, const QPalette& palette, QPalette::ColorRole background) {
    const QColor drawn = seed(which, palette, background);
    return which == Ink::None ? drawn : readable(drawn, palette.color(background), kAim);
}

// The reverse of ink(): the text stays as the palette has it and the fill gives way.
Panel selection(const QPalette& palette) {
    const QColor text = palette.color(QPalette::HighlightedText);
    return {readable(palette.color(QPalette::Highlight), text, kAim), text, text};
}

Panel search_mark(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Text);
    const QColor fill = readable(mix(palette.color(QPalette::Base), kMarkYellow, 0.6), text, kAim);
    return {fill, text, text};
}

// The fill has to be settled first, since text and accent are each fitted to it.
Panel notification(const QPalette& palette) {
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor fill = mix(palette.color(QPalette::Window), highlight, 0.1);
    return {fill, readable(mix(palette.color(QPalette::WindowText), highlight, 0.35), fill, kAim),
            readable(palette.color(QPalette::Link), fill, kAim)};
}

Panel tray_badge(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // The lighter of the two roles: Base on a light palette, Text on a dark one. The red is then
    // fitted to the digits.
    const QColor digits = luminance(base) > luminance(text) ? base : text;
    return {readable(kBadgeRed, digits, kAim), digits, digits};
}

QColor spelling_underline(const QPalette& palette) {
    return readable(kSpellingRed, palette.color(QPalette::Base), kGraphicContrast);
}

QColor rule(const QPalette& palette) {
    return readable(palette.color(QPalette::Dark), palette.color(QPalette::Base), kGraphicContrast);
}

// Each call adds a follower that starts from the widget's current palette, so tints of different
// roles add up. Two that set the same role to different colours must not share a widget: each
// would answer the other's change.
void follow(QWidget* widget, Tint tint) {
    new Follower(widget, std::move(tint)); // the widget's child
}

void tint(QWidget* widget, QPalette::ColorRole role, Ink which, QPalette::ColorRole background) {
    follow(widget, [role, which, background](QPalette& own, const QPalette& around) {
        own.setColor(role, ink(which, around, background));
    });
}

} // namespace palette_colours
