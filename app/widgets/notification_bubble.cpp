/*
 * Shows one reusable popup whose content, size, corner position and timer are renewed together on
 * each showing. Key presses and clicks on the bubble leave through the same command signal, told
 * apart by id. The bubble does not hide itself on a command; it goes when its timer runs out or
 * its owner calls remove.
 */
#include "widgets/notification_bubble.h"

#include "platform/palette_colours.h"
#include "widgets/soft_key_bar.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

NotificationBubble::NotificationBubble(int lifetime_ms)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      title_(new QLabel(this)), body_(new QLabel(this)), lifetime_(new QTimer(this)) {
    setObjectName(QStringLiteral("2024"));
    // Appearing must not take the keyboard from the window the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText); // a sender's name, never markup
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    body_->setObjectName(QStringLiteral("body"));
    // The body is read as markup, so the caller has to escape plain words before putting them in
    // it.
    body_->setTextFormat(Qt::RichText);
    body_->setWordWrap(true);
    auto* keys = new SoftKeyBar(0, this);
    keys->set_left(kView, tr("查看"));
    keys->set_right(kIgnore, tr("忽略"));
    connect(keys, &SoftKeyBar::command, this, &NotificationBubble::command);
    // A framed, lightly tinted panel, so the bubble stands out on any desktop.
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::Box);
    panel->setAutoFillBackground(true);
    // The lambda is mutable because it remembers the accent it last applied. That starts out
    // invalid, so the first run leaves the body alone.
    palette_colours::follow(
        panel, [body = body_, accent = QColor()](QPalette& own, const QPalette& around) mutable {
            const palette_colours::Panel colours = palette_colours::notification(around);
            own.setColor(QPalette::Window, colours.fill);
            own.setColor(QPalette::WindowText, colours.text);
            // Words emphasised in the former palette's accent take the new one.
            if (accent.isValid() && accent != colours.accent) {
                // The accent is found by its written form, such as "#rrggbb", so a body must spell
                // it as QColor::name() does to be recoloured.
                body->setText(body->text().replace(accent.name(), colours.accent.name()));
            }
            accent = colours.accent;
        });
    auto* inside = new QVBoxLayout(panel);
    inside->addWidget(title_);
    inside->addWidget(body_, 1);
    inside->addWidget(keys);
    title_->setParent(panel);
    body_->setParent(panel);
    keys->setParent(panel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    // With the width fixed, a longer body can only make the bubble taller.
    setFixedWidth(300);
    lifetime_->setSingleShot(true);
    lifetime_->setInterval(lifetime_ms);
    connect(lifetime_, &QTimer::timeout, this, &NotificationBubble::remove);
}

// The order matters: the new text decides the size, and the size decides the position, both
// settled before the bubble shows.
void NotificationBubble::show_or_update(const QString& title, const QString& html_body) {
    title_->setText(title);
    body_->setText(html_body);
    adjustSize();
    place_at_corner();
    show();
    // Starting a running timer begins its interval again, so an update gets the full lifetime.
    lifetime_->start();
}

void NotificationBubble::remove() {
    // Stopped here so that an old timeout does not fire after an early removal.
    lifetime_->stop();
    hide();
}

QString NotificationBubble::title() const {
    return title_->text();
}

QString NotificationBubble::body() const {
    return body_->text();
}

void NotificationBubble::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    // Sent after the base class has handled the press, with an id distinct from both keys.
    emit command(kActivated);
}

void NotificationBubble::place_at_corner() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        // Without a screen the bubble stays where it was.
        return;
    }
    // The available area leaves out taskbars and docks.
    const QRect area = screen->availableGeometry();
    constexpr int kMargin = 12;
    // For an area of 1920 by 1040 at the origin, right() is 1919 and bottom() 1039, so a bubble of
    // 300 by 120 goes to 1607, 907.
    move(area.right() - width() - kMargin, area.bottom() - height() - kMargin);
}
