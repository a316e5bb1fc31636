/*
 * Shows the program's name, version and credits in a word-wrapped label above a soft key bar,
 * whose one command closes the dialog as accepted.
 */
#include "shell/about_dialog.h"

#include "shell/soft_key_bar.h"

#include <QLabel>
#include <QVBoxLayout>

CAbout::CAbout(QWidget* parent)
    : QDialog(parent), text_(new QLabel(this)), keys_(new SoftKeyBar(kMenuBarId, this)) {
    // Dialog and label carry their numeric ids, in decimal, as object names.
    setObjectName(QString::number(kDialogId));
    setWindowTitle(tr("LibPellio"));
    text_->setObjectName(QString::number(kTextId));
    text_->setWordWrap(true);
    text_->setText(about_text());
    keys_->set_left(kOkCommand, tr("确定   "));
    connect(keys_, &SoftKeyBar::command, this, [this](int id) {
        if (id == kOkCommand) {
            accept();
        }
    });
    auto* layout = new QVBoxLayout(this);
    // Stretch 1 gives the label the spare height, so the key bar stays at the bottom.
    layout->addWidget(text_, 1);
    layout->addWidget(keys_);
}

QString CAbout::about_text() {
    return tr("关于LibPellio For Windows Mobile") + "\n" + QStringLiteral("V1.0.2 Build 20091209") +
           "\n\n" +
           tr("Built on libpellio, the Pellio instant-messaging core, and Qt.\n"
              "Written by the LibPellio developers.\n"
              "Feedback: the project's issue tracker.");
}
