/*
 * Collects a number, a buddy list and two names, checks the number's length and hands them to the
 * session's contacts. The soft keys, the options menu and Enter all end in command(). The two
 * radio buttons decide only which length is accepted; the choice itself is not passed on. A wrong
 * length leaves the dialog open with a complaint in status_, which the next edit or change of mode
 * clears.
 */
#include "dialogs/find_buddy_dialog.h"

#include "platform/icons.h"
#include "platform/palette_colours.h"
#include "session/session.h"
#include "widgets/focus_order.h"
#include "widgets/screen_room.h"
#include "widgets/soft_key_bar.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

constexpr int kMobileLength = 11;
constexpr int kServiceNumberLength = 9;

// Returns the widget with its own type, so a member can be created, given its id as object name
// and stored in one initializer.
template <typename Widget> Widget* named(Widget* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

} // namespace

CFindBuddyDlg::CFindBuddyDlg(client::Session& session, QWidget* parent)
    : QDialog(parent), session_(session),
      mobile_mode_(named(new QRadioButton(tr("手机号"), this), kMobileMode)),
      service_mode_(named(new QRadioButton(tr("Pellio号"), this), kServiceMode)),
      number_(named(new QLineEdit(this), kNumber)), status_(named(new QLabel(this), kStatus)),
      request_name_(named(new QLineEdit(this), kRequestName)),
      list_(named(new QComboBox(this), kList)), name_(named(new QLineEdit(this), kName)),
      bar_(new SoftKeyBar(kMenuBar, this)) {
    setObjectName(QString::number(kDialogId));
    ScreenRoom::keep(this); // never larger than a small screen
    setWindowTitle(tr("添加好友"));
    // Neither mode is chosen at first; once one is, the other is not.
    auto* modes = new QButtonGroup(this);
    modes->addButton(mobile_mode_);
    modes->addButton(service_mode_);
    // The pattern also matches an empty text, so the field can be cleared; command() refuses an
    // empty number by its length.
    number_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), number_));
    // The longer limit holds in both modes: 10 or 11 digits can be typed for a service number too,
    // and command() then refuses them.
    number_->setMaxLength(kMobileLength);
    auto* picture = named(new QLabel(this), kPicture);
    picture->setPixmap(svg_pixmap(QStringLiteral("logo"), QSize(20, 20), devicePixelRatioF()));
    palette_colours::tint(status_, QPalette::WindowText, palette_colours::Ink::Alert);
    status_->setWordWrap(true);
    for (const client::BuddyListValue& list : session_.contact_list().lists()) {
        list_->addItem(QString::fromStdString(list.name), list.id);
    }
    // A combo box selects the first item added to it when empty, so this has to come after the
    // loop.
    list_->setCurrentIndex(-1); // none chosen: the contact goes to list 0

    auto* mode_row = new QHBoxLayout();
    mode_row->addWidget(mobile_mode_);
    mode_row->addWidget(service_mode_);
    mode_row->addStretch();
    auto* number_row = new QHBoxLayout();
    number_row->addWidget(number_, 1);
    number_row->addWidget(picture);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(mode_row);
    layout->addLayout(number_row);
    layout->addWidget(status_);
    layout->addWidget(
        named(new QLabel(tr("发送请求时向对方显示的名称:"), this), kRequestNameLabel));
    layout->addWidget(request_name_);
    layout->addWidget(named(new QLabel(tr("添加到组"), this), kListLabel));
    layout->addWidget(list_);
    layout->addWidget(named(new QLabel(tr("对方的昵称:"), this), kNameLabel));
    layout->addWidget(name_);
    // The stretch takes up spare height, keeping the fields at the top and the soft keys at the
    // bottom.
    layout->addStretch();
    layout->addWidget(bar_);

    bar_->set_left(kAdd, tr("添加"));
    bar_->set_right_title(tr("选项"));
    bar_->add_right(kUseMobile, tr("使用手机号"));
    bar_->add_right(kUseServiceNumber, tr("使用Pellio号"));
    bar_->right_menu()->addSeparator();
    bar_->add_right(kCancel, tr("取消"));
    connect(bar_, &SoftKeyBar::command, this, &CFindBuddyDlg::command);
    // A complaint about the number goes once the user mends it.
    connect(number_, &QLineEdit::textChanged, status_, &QLabel::clear);
    // A change of mode can make the same number right: 9 digits refused as a mobile number pass as
    // a service number.
    connect(mobile_mode_, &QRadioButton::toggled, status_, &QLabel::clear);
    connect(service_mode_, &QRadioButton::toggled, status_, &QLabel::clear);
    focus_order::label_fields(
        this, {{kRequestNameLabel, request_name_}, {kListLabel, list_}, {kNameLabel, name_}});
    // The number has no label beside it to take a name from, unlike the three fields above, so it
    // is named directly.
    number_->setAccessibleName(tr("号码"));
    number_->setAccessibleDescription(tr("手机号11位，Pellio号9位"));
    mobile_mode_->setAccessibleDescription(tr("号码是手机号"));
    service_mode_->setAccessibleDescription(tr("号码是Pellio号"));
    // Called once the layout holds all its widgets, since the order is taken from it.
    focus_order::follow_layout(this);
    number_->setFocus();
    setMinimumWidth(320);
}

QString CFindBuddyDlg::status_text() const {
    return status_->text();
}

void CFindBuddyDlg::command(int id) {
    switch (id) {
    case kUseMobile:
        // Checking the button emits toggled when its state changes, so a complaint still on show
        // goes as well.
        mobile_mode_->setChecked(true);
        break;
    case kUseServiceNumber:
        service_mode_->setChecked(true);
        break;
    case kCancel:
        done(QDialog::Rejected);
        break;
    case kAdd: {
        const bool mobile = mobile_mode_->isChecked(); // neither chosen: a service number
        const QString number = number_->text();
        // With the mobile mode checked, 9 digits fail (9 is not 11); with no mode chosen the same
        // 9 digits pass. The return keeps the dialog and its fields for another try.
        if (number.size() != (mobile ? kMobileLength : kServiceNumberLength)) {
            status_->setText(tr("请输入正确的号码！手机11位，Pellio号9位。"));
            return;
        }
        const int list = list_->currentIndex() >= 0 ? list_->currentData().toInt() : 0;
        // The length tells a mobile number (11) from a service number (9).
        session_.contacts().add_contact(number.toStdString(), name_->text().toStdString(), list,
                                        request_name_->text().toStdString());
        // Not accept(): that is overridden to call command(kAdd), so it would come back here and
        // add the contact over and over.
        done(QDialog::Accepted);
        break;
    }
    default:
        break;
    }
}
