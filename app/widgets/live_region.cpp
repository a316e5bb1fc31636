#include "widgets/live_region.h"

#include "widgets/outside_text.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// A notification to assistive technology, named by its last announcement:
// screen readers say a notification that shows, wherever the focus is.
class Notification : public QAccessibleWidget {
public:
    explicit Notification(LiveRegion* region)
        : QAccessibleWidget(region, QAccessible::Notification) {}
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? static_cast<const LiveRegion*>(widget())->last()
                                         : QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* accessible_of(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("LiveRegion") && object->isWidgetType()) {
        return new Notification(static_cast<LiveRegion*>(object));
    }
    return nullptr;
}

} // namespace

LiveRegion::LiveRegion(QWidget* parent) : QLabel(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(accessible_of);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("live"));
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(0);
}

void LiveRegion::say(const QString& text) {
    last_ = text;
    emit said(text);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(this, text);
#else
    // The notification shows anew, named by the announcement: one event.
    QAccessibleEvent event(this, QAccessible::ObjectShow);
#endif
    QAccessible::updateAccessibility(&event);
}

QString LiveRegion::spoken_line(const QString& sender, const QString& text) {
    // Capped as every outside text the client shows, so a flood of long
    // texts is not read out whole.
    return tr("%1: %2").arg(outside_text::shown(sender), outside_text::shown(text));
}
