// The icon in the desktop's system tray, where there is one: the program's
// logo with the own presence in a corner and a badge with the number of
// unread messages; a click brings the main window forward. The badge's
// colours are the palette's, drawn again when it changes.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

class QMenu;
class QSystemTrayIcon;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // False where the desktop has no tray (nothing is shown then).
    bool available() const;
    // The presence image (a contact-tree image index), the unread count and
    // the latest message's line ("sender: words"; empty: none to show).
    void show_state(const QString& header_line, int presence_image, int unread,
                    const QString& latest = QString());
    QString tool_tip() const;
    // The icon at `side` pixels: the logo, the presence image in a corner and,
    // with unread messages, a badge across the lower part ("9+" above 9).
    static QPixmap picture(int side, int presence_image, int unread);
    // The menu of the icon (the caller adds its commands).
    QMenu* menu() const { return menu_; }

signals:
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draw();

    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_;
    QString tool_tip_;
    int presence_image_ = -1; // none shown yet
    int unread_ = 0;
};
