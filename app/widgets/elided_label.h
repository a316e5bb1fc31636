// A label for a line that carries outside text (a name, in the isolate that
// outside_text::shown puts it in): when the line is too wide, the names in
// it are cut with "…", never the client's own words around them. On one
// line (no word wrap) the whole line fits the width; with word wrap no
// name takes more than a line, so a long name cannot stretch the label over
// many lines. The whole line stays in the tool tip and the accessible name.
// Plain text only.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The line as the client made it; it hides QLabel::setText, so it is
    // to be called through this type (QLabel::text() is what is shown).
    void setText(const QString& line);
    QString full_text() const { return line_; }
    bool elided() const { return QLabel::text() != line_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    int room() const;
    int extra_width() const;

    QString line_;
};
