/*
 * Builds a modal-style box from a wrapped label and a soft key bar, with the label's text put
 * together by a static function that needs no dialog.
 */
#include "widgets/about_dialog.h"

#include "widgets/screen_room.h"
#include "widgets/soft_key_bar.h"

#include <QLabel>
#include <QVBoxLayout>

CAbout::CAbout(QWidget* parent)
    : QDialog(parent), text_(new QLabel(this)), keys_(new SoftKeyBar(kMenuBarId, this)) {
    setObjectName(QString::number(kDialogId));
    ScreenRoom::keep(this); // never larger than a small screen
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
    // The stretch of 1 gives spare height to the text, so the key bar stays at the bottom.
    layout->addWidget(text_, 1);
    layout->addWidget(keys_);
}

QString CAbout::about_text() {
    // Both macros must be string literals, as QStringLiteral requires. One arg call fills both
    // places.
    return tr("关于LibPellio For Windows Mobile") + "\n" +
           QStringLiteral("V%1 Build %2")
               .arg(QStringLiteral(PELLIO_VERSION), QStringLiteral(PELLIO_BUILD_DAY)) +
           "\n\n" +
           tr("LibPellio 是 Pellio 即时通讯服务的桌面客户端。\n"
              "基于 libpellio 即时通讯内核与 Qt 构建，由 LibPellio 开发者编写。\n"
              "意见与反馈：请提交到项目的问题跟踪页。");
}
