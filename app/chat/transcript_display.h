// Where a transcript is read: read-only, its links followed by mouse and by
// keyboard (Tab to a link, Enter to open it). A link opens only through the
// opener, with the address checked again, never inside the display itself.
// It says when its palette changes: what it shows has colours of its own.
#pragma once

#include <QTextBrowser>
#include <QUrl>

#include <functional>

class TranscriptDisplay : public QTextBrowser {
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl&)>;

    explicit TranscriptDisplay(QWidget* parent = nullptr);

    // What opens a link (the system's handler unless set).
    void set_opener(Opener opener) { opener_ = std::move(opener); }
    // The link the keyboard is on (empty: none).
    QString focused_link() const;

signals:
    void palette_changed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void open(const QUrl& clicked);

    Opener opener_;
};
