/*
 * Collects number, password, network and options, starts a login on the session and follows it to
 * the end. start_login() checks the input and sets in_progress_; from then on the session's events
 * arrive through session_event(), which sorts them into login steps, core codes and the final
 * state change. Failures meet in end_attempt(), which gives the fields back, and success closes
 * the dialog as accepted. in_progress_ is the gate: while it is false, events are dropped and a
 * stop has nothing to cancel. Status texts pass through a PacedStatus before they reach the label.
 */
#include "shell/login_dialog.h"

#include "pellio/pellio.h"
#include "platform/icons.h"
#include "settings/ini_wr.h"
#include "settings/remembered_password.h"
#include "settings/settings_keys.h"
#include "shell/login_option_dialog.h"
#include "shell/network_label.h"
#include "shell/user_list.h"
#include "widgets/focus_order.h"
#include "widgets/paced_status.h"
#include "widgets/screen_room.h"
#include "widgets/shortcut_help.h"
#include "widgets/shortcuts.h"
#include "widgets/soft_key_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <QVBoxLayout>
#include <algorithm>
#include <tuple>
#include <vector>

namespace {

constexpr int kMobileLength = 11;
constexpr int kServiceNumberLength = 9;

// One core code with its text and whether it ends the attempt. The text is only marked for
// translation in the table; status_text() translates it at each use, so a translator installed
// later still applies.
struct EventText {
    int code;
    const char* text;
    bool final_failure;
};

// The core's login events as the user reads them.
constexpr EventText kEventTexts[] = {
    {PL_LOGIN_CONNECTING, QT_TRANSLATE_NOOP("CLoginDlg", "正在连接服务器"), false},
    {PL_LOGIN_AUTHENTICATING, QT_TRANSLATE_NOOP("CLoginDlg", "正在验证用户名和密码"), false},
    {PL_REGISTERED, QT_TRANSLATE_NOOP("CLoginDlg", "验证用户名和密码成功"), false},
    {PL_LOGIN_AUTH_FAILED, QT_TRANSLATE_NOOP("CLoginDlg", "登陆失败"), true},
    {PL_LOGIN_NETWORK_ERROR, QT_TRANSLATE_NOOP("CLoginDlg", "网络错误"), true},
    {PL_LOGIN_UNKNOWN_ERROR, QT_TRANSLATE_NOOP("CLoginDlg", "登陆出现未知错误"), true},
    {PL_LOGIN_BAD_ID, QT_TRANSLATE_NOOP("CLoginDlg", "用户名错误"), true},
    {PL_LOGIN_LOADING_CONTACTS, QT_TRANSLATE_NOOP("CLoginDlg", "正在获取联系人列表"), false},
    {PL_CONTACT_LIST_LOADED, QT_TRANSLATE_NOOP("CLoginDlg", "获取联系人列表成功"), false},
    {PL_CONTACT_LIST_FAILED, QT_TRANSLATE_NOOP("CLoginDlg", "获取联系人列表失败"), true},
    {PL_LOGIN_LOADING_CONTACT_INFO, QT_TRANSLATE_NOOP("CLoginDlg", "正在获取联系人信息"), false},
    {PL_PRESENCE_SUBSCRIBED, QT_TRANSLATE_NOOP("CLoginDlg", "获取联系人信息成功 "), false},
    {PL_LOGIN_DONE, QT_TRANSLATE_NOOP("CLoginDlg", "登陆成功"), false},
};

// Null for a code outside the table; status_text() turns that into an empty string and
// is_final_failure() into false, so core_event() leaves the status as it is.
const EventText* event_text(int code) {
    for (const EventText& known : kEventTexts) {
        if (known.code == code) {
            return &known;
        }
    }
    return nullptr;
}

std::u16string u16(const QString& text) {
    return text.toStdU16String();
}

QString from_u16(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace

client::Session::Services LoginServices::session_services() const {
    client::Session::Services road;
    // The init-capture copies the connection manager, so the function does not depend on this
    // LoginServices staying alive. Every status but Connected counts as no network.
    road.connect_network = [connections = connections](const std::string& network,
                                                       const std::atomic<bool>& cancel) {
        return connections.connect(network, ConnectionManager::kLoginTimeout, cancel) ==
               ConnectionManager::Status::Connected;
    };
    road.sign_in = sign_in;
    road.key_file = key_file;
    road.relogin_interval = relogin_interval;
    return road;
}

LoginServices LoginServices::real() {
    // The values go in by position and must keep the order in which LoginServices takes its
    // fields. The cancel flag is passed on by address, so it has to outlive the sign-in call.
    return LoginServices{ConnectionManager(),
                         [](const std::string& mobile, const std::string& password,
                            const std::atomic<bool>& cancel) {
                             return sign_in_over_https(sign_in_host(), mobile, password,
                                                       sign_in_ca_file(), service_domain(),
                                                       &cancel);
                         },
                         DataProtector::default_key_file(),
                         std::chrono::milliseconds(35000),
                         {},
                         std::chrono::milliseconds(500)};
}

CLoginDlg::CLoginDlg(const AppPaths& paths, client::Session& session, LoginServices services,
                     QWidget* parent)
    : QDialog(parent), paths_(paths), session_(session), services_(std::move(services)),
      mobile_(new QComboBox(this)), password_(new QLineEdit(this)), network_(new QComboBox(this)),
      remember_(new QCheckBox(tr("记住密码"), this)),
      invisible_(new QCheckBox(tr("隐身登录"), this)), status_(id_label(kStatus, "", this)),
      login_button_(new QPushButton(tr("登录"), this)), idle_bar_(new SoftKeyBar(kIdleBar, this)),
      busy_bar_(new SoftKeyBar(kBusyBar, this)), paced_status_(new PacedStatus(
                                                     [this](const QString& text) {
                                                         // The label changes only here, so status() and
                                                         // status_changed give the text on show, which may be
                                                         // older than the last one passed to set_status().
                                                         status_->setText(text);
                                                         emit status_changed(text);
                                                     },
                                                     this)) {
    setObjectName(QString::number(kDialogId));
    ScreenRoom::keep(this); // never larger than a small screen
    setWindowTitle(QStringLiteral("LibPellio"));
    setWindowIcon(svg_icon(QStringLiteral("logo")));
    mobile_->setObjectName(QString::number(kMobile));
    mobile_->setEditable(true);
    mobile_->setInsertPolicy(QComboBox::NoInsert);
    mobile_->lineEdit()->setMaxLength(kMobileLength);
    password_->setObjectName(QString::number(kPassword));
    password_->setEchoMode(QLineEdit::Password);
    network_->setObjectName(QString::number(kNetwork));
    remember_->setObjectName(QString::number(kRemember));
    invisible_->setObjectName(QString::number(kInvisible));
    status_->setWordWrap(true);
    login_button_->setObjectName(QString::number(kLoginButton));
    login_button_->setDefault(true);
    // Logging in is done from the soft key; the button only answers Enter
    // and never takes the keyboard focus (Tab stays among the fields).
    login_button_->setFixedHeight(0);
    login_button_->setFocusPolicy(Qt::NoFocus);

    idle_bar_->set_left(kLogin, tr("登录"));
    idle_bar_->set_right_title(tr("选项"));
    QAction* remember_item = idle_bar_->add_right(kRememberItem, tr("记住密码"));
    QAction* invisible_item = idle_bar_->add_right(kInvisibleItem, tr("隐身登录"));
    remember_item->setCheckable(true);
    invisible_item->setCheckable(true);
    idle_bar_->add_right(kAdvanced, tr("高级设置"));
    idle_bar_->right_menu()->addSeparator();
    idle_bar_->add_right(kExit, tr("退出"));
    // The check boxes hold the choice and the menu items mirror it: command() flips the box, and
    // each opening of the menu copies the boxes' state to the items. A box changed by mouse or by
    // load_user_settings() therefore shows correctly in the menu.
    connect(idle_bar_->right_menu(), &QMenu::aboutToShow, this,
            [this, remember_item, invisible_item] {
                remember_item->setChecked(remember_->isChecked());
                invisible_item->setChecked(invisible_->isChecked());
            });
    busy_bar_->set_left(kCancel, tr("取消登录"));
    connect(idle_bar_, &SoftKeyBar::command, this, &CLoginDlg::command);
    connect(busy_bar_, &SoftKeyBar::command, this, &CLoginDlg::command);
    connect(login_button_, &QPushButton::clicked, this, &CLoginDlg::start_login);

    auto* fields = new QFormLayout;
    fields->addRow(id_label(kMobileLabel, tr("手机号码:"), this), mobile_);
    fields->addRow(id_label(kPasswordLabel, tr("登录密码:"), this), password_);
    fields->addRow(id_label(kNetworkLabel, tr("网络链接:"), this), network_);
    auto* options = new QHBoxLayout;
    options->addWidget(remember_);
    options->addWidget(invisible_);
    QLabel* logo = id_label(kLogo, QString(), this);
    logo->setPixmap(svg_pixmap(QStringLiteral("logo"), QSize(64, 64), devicePixelRatioF()));
    logo->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logo);
    layout->addLayout(fields);
    layout->addLayout(options);
    layout->addWidget(status_);
    layout->addStretch();
    layout->addWidget(login_button_);
    layout->addWidget(idle_bar_);
    layout->addWidget(busy_bar_);
    show_idle_bar(true);
    mobile_->setAccessibleDescription(tr("11 位手机号码，可从已登录过的号码中选择"));
    network_->setAccessibleDescription(tr("登录使用的网络连接"));
    idle_bar_->right_button()->setAccessibleDescription(tr("登录选项、高级设置与退出"));
    status_->setAccessibleDescription(tr("登录状态"));
    focus_order::label_fields(
        this, {{kMobileLabel, mobile_}, {kPasswordLabel, password_}, {kNetworkLabel, network_}});
    focus_order::follow_layout(this);
    shortcuts::bind(this, shortcuts::Key::Help, [this] { ShortcutHelp::show_under(this); });
    // A phone-sized window on the desktop; the layout grows with it.
    setMinimumSize(340, 360);

    // Order matters: the settings are read for the number that fill_users() leaves in the box. The
    // signal is connected last, so this first filling does not load settings once for each index
    // change.
    fill_users();
    load_user_settings();
    fill_networks();
    connect(mobile_, &QComboBox::currentIndexChanged, this, &CLoginDlg::load_user_settings);
}

CLoginDlg::~CLoginDlg() {
    stop_attempt();
}

QString CLoginDlg::status_text(int code) {
    const EventText* known = event_text(code);
    return known != nullptr ? tr(known->text) : QString();
}

bool CLoginDlg::is_final_failure(int code) {
    const EventText* known = event_text(code);
    return known != nullptr && known->final_failure;
}

QString CLoginDlg::status() const {
    return status_->text();
}

QString CLoginDlg::chosen_mobile() const {
    return mobile_->currentText();
}

// Both parts are needed: a remembered password that could not be read leaves the box checked with
// an empty field, and a login without the window would then fail.
bool CLoginDlg::holds_remembered_password() const {
    return remember_->isChecked() && !password_->text().isEmpty();
}

void CLoginDlg::fill_users() {
    fill_user_list(mobile_, paths_);
}

void CLoginDlg::load_user_settings() {
    const QString mobile = mobile_->currentText();
    const auto file = paths_.user_settings_file(u16(mobile));
    // With no known users, an incomplete number or no settings path, the fields keep what they
    // hold.
    if (mobile_->count() == 0 || mobile.size() != kMobileLength || !file) {
        return;
    }
    IniWR ini;
    using namespace settings_keys;
    remember_->setChecked(
        ini.GetInt(kOptionSection, kRememberPassword.key, kRememberPassword.fallback, *file) != 0);
    invisible_->setChecked(
        ini.GetInt(kOptionSection, kLoginOffline.key, kLoginOffline.fallback, *file) != 0);
    // Cleared before the check box is looked at, so the password of the user chosen before does
    // not stay in the field for the next one.
    password_->clear();
    if (remember_->isChecked()) {
        const auto password = read_remembered_password(ini_value(u16(mobile), kPassWord, *file),
                                                       DataProtector(services_.key_file));
        password_->setText(password ? from_u16(*password) : QString());
    }
}

namespace {

// The interface's own description (its name), as the settings file keeps it.
constexpr int kNetworkDescriptionRole = Qt::UserRole + 1;

} // namespace

// Each item shows the label's words, keeps the guid as its data for the login request and the raw
// description under a second role, by which the saved choice is found again.
void CLoginDlg::fill_networks() {
    network_->clear();
    // Shown in words, in the order of their kind; the interface's own name
    // stays the value (and what the settings file remembers).
    struct Entry {
        NetworkLabel label;
        NetworkDestination destination;
    };
    std::vector<Entry> entries;
    NetworkDestination destination;
    for (int index = 0; services_.connections.destination(index, &destination); ++index) {
        entries.push_back(
            {NetworkLabel::of(QString::fromStdString(destination.description)), destination});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Rank decides first and the description breaks ties, so interfaces of one kind keep a
        // fixed order whatever order the system lists them in.
        return std::tie(a.label.rank, a.destination.description) <
               std::tie(b.label.rank, b.destination.description);
    });
    for (const Entry& entry : entries) {
        network_->addItem(entry.label.text, QString::fromStdString(entry.destination.guid));
        network_->setItemData(network_->count() - 1,
                              QString::fromStdString(entry.destination.description),
                              kNetworkDescriptionRole);
    }
    // The first entry is the default; an empty list gives -1, which start_login() reports as a
    // network error. The saved network replaces the default only when it is present now: with
    // entries A and B and B saved, index 1 is chosen, but a saved C leaves 0.
    network_->setCurrentIndex(network_->count() > 0 ? 0 : -1);
    const QString saved = from_u16(ini_value(settings_keys::kOptionSection, settings_keys::kNetwork,
                                             paths_.global_settings_file()));
    if (const int index = network_->findData(saved, kNetworkDescriptionRole,
                                             Qt::MatchExactly | Qt::MatchCaseSensitive);
        !saved.isEmpty() && index >= 0) {
        network_->setCurrentIndex(index);
    }
}

void CLoginDlg::set_status(const QString& text) {
    paced_status_->show(text);
}

void CLoginDlg::show_idle_bar(bool idle) {
    idle_bar_->setVisible(idle);
    busy_bar_->setVisible(!idle);
    // What an attempt uses stays as it was while the attempt runs.
    for (QWidget* field : std::initializer_list<QWidget*>{mobile_, password_, network_, remember_,
                                                          invisible_, login_button_}) {
        field->setEnabled(idle);
    }
}

// Also used for input errors found before an attempt began, when clearing the flag and showing the
// idle bar change nothing. With the flag down, late events of the attempt are dropped and cannot
// overwrite the final text.
void CLoginDlg::end_attempt(const QString& text) {
    in_progress_ = false;
    show_idle_bar(true);
    paced_status_->flush(); // the end is news at once, after the steps before it
    set_status(text);
}

// Tells the session to cancel only when an attempt runs; the screen is left alone, so this also
// serves the destructor and done().
void CLoginDlg::stop_attempt() {
    if (in_progress_) {
        session_.cancel_login();
    }
    in_progress_ = false;
}

void CLoginDlg::command(int id) {
    switch (id) {
    case kLogin:
        start_login();
        break;
    case kRememberItem:
        remember_->setChecked(!remember_->isChecked());
        break;
    case kInvisibleItem:
        invisible_->setChecked(!invisible_->isChecked());
        break;
    case kAdvanced: {
        // Answers through `finished`; no loop of its own inside this one.
        auto* options = new CLoginOptionDlg(paths_, this);
        options->setAttribute(Qt::WA_DeleteOnClose);
        focus_order::return_on_close(options);
        // changed() is still readable in the handler: finished is emitted before closing deletes
        // the dialog. The fields are then refilled, users first, because the settings depend on
        // the chosen number.
        connect(options, &QDialog::finished, this, [this, options] {
            if (options->changed()) {
                fill_users();
                load_user_settings();
            }
        });
        options->open();
        break;
    }
    case kCancel:
        if (in_progress_) {
            // Must come before end_attempt(), which clears in_progress_: in the other order
            // stop_attempt() would see no attempt and the session would go on logging in.
            stop_attempt();
            end_attempt(tr("登录被取消"));
        }
        break;
    case kExit:
        reject();
        break;
    default:
        break;
    }
}

void CLoginDlg::done(int result) {
    if (result != Accepted) {
        stop_attempt(); // every way of closing without a login ends the attempt
    }
    QDialog::done(result);
}

void CLoginDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        return; // swallowed: only "退出" or the close button end the window
    }
    QDialog::keyPressEvent(event);
}

// Checks run from the fields outwards: number, password, the claim on the user, then the network,
// and the first failure ends the call. A seven-digit number stops at the length test; one of 11
// characters must also map to a user folder. The dialog turns busy only after the session accepts
// the request, so an early failure leaves the fields usable.
void CLoginDlg::start_login() {
    if (in_progress_) {
        return;
    }
    succeeded_ = false;
    mobile_number_ = mobile_->currentText().left(kMobileLength);
    if (mobile_number_.isEmpty()) {
        end_attempt(tr("请输入手机号码"));
        return;
    }
    if (mobile_number_.size() != kMobileLength ||
        !paths_.user_folder(u16(mobile_number_)).has_value()) {
        end_attempt(tr("请输入正确的手机号码"));
        return;
    }
    if (password_->text().isEmpty()) {
        end_attempt(tr("请输入密码"));
        return;
    }
    if (services_.claim_user && !services_.claim_user(u16(mobile_number_))) {
        reject(); // the running client of this user has the stage
        return;
    }
    const QString guid = network_->currentData().toString();
    if (network_->currentIndex() < 0 || guid.isEmpty()) {
        // end_attempt() flushes this text before showing the error, so the two appear in the order
        // of a real attempt.
        set_status(tr("连接网络..."));
        end_attempt(tr("网络连接错误..."));
        return;
    }
    client::Session::LoginRequest request;
    request.user = u16(mobile_number_);
    // The password as it was when the attempt started.
    QByteArray password = password_->text().toUtf8();
    // The length is that of the UTF-8 bytes, not of the characters typed. The request now holds
    // its own copy, so the temporary buffer can be overwritten with zeros.
    request.password.assign(password.constData(), static_cast<size_t>(password.size()));
    password.fill('\0');
    request.network = guid.toStdString();
    request.network_description = u16(network_->currentData(kNetworkDescriptionRole).toString());
    request.remember_password = remember_->isChecked();
    request.invisible = invisible_->isChecked();
    // Raised before login() so that session_event() takes the attempt's first step; a refusal
    // lowers it again in end_attempt().
    in_progress_ = true;
    if (!session_.login(std::move(request))) {
        // The session refuses a login while another one runs: never wait for ever.
        end_attempt(status_text(PL_LOGIN_UNKNOWN_ERROR));
        return;
    }
    show_idle_bar(false);
}

// Only the LoggedIn state ends an attempt well; a PL_LOGIN_DONE code merely changes the status
// text. Events of other kinds pass without effect.
void CLoginDlg::session_event(const client::SessionEvent& event) {
    if (!in_progress_) {
        return;
    }
    if (const auto* step = std::get_if<client::LoginStep>(&event)) {
        login_step(*step);
    } else if (const auto* core = std::get_if<client::CoreEvent>(&event)) {
        if (const auto* progress = std::get_if<client::LoginProgress>(core)) {
            core_event(progress->code);
        }
    } else if (const auto* changed = std::get_if<client::SessionStateChanged>(&event)) {
        if (changed->state == client::SessionState::LoggedIn) {
            // The session has taken over the user (folder, settings, history).
            service_number_ = QString::fromStdString(session_.contact_list().own().uid);
            // Both flags must be set before accept(), which runs the slots of finished before it
            // returns. With in_progress_ still true, a later destructor would cancel the login
            // that has just succeeded.
            succeeded_ = true;
            in_progress_ = false;
            paced_status_->flush();
            accept();
        }
    }
}

void CLoginDlg::login_step(const client::LoginStep& step) {
    using client::LoginStepKind;
    switch (step.kind) {
    case LoginStepKind::WaitingForNetwork:
        set_status(tr("连接网络..."));
        break;
    case LoginStepKind::NetworkReady:
        paced_status_->show_held(tr("网络连接成功..."), services_.network_shown);
        break;
    case LoginStepKind::NetworkFailed:
        end_attempt(tr("网络连接错误..."));
        break;
    case LoginStepKind::SigningIn:
        set_status(tr("从服务器获取登陆信息..."));
        break;
    case LoginStepKind::SignInFailed:
        // 301 and 401 read as failed user verification, 404 as a network error and the rest, such
        // as 500, as an unknown one.
        end_attempt(step.sign_in_code == 301 || step.sign_in_code == 401 ? tr("验证用户信息失败")
                    : step.sign_in_code == 404                           ? tr("网络错误")
                                                                         : tr("未知错误"));
        break;
    case LoginStepKind::LoggingIn:
        service_number_ = QString::fromStdString(step.service_number);
        set_status(tr("登录中..."));
        break;
    case LoginStepKind::Refused:
        end_attempt(status_text(PL_LOGIN_UNKNOWN_ERROR));
        break;
    case LoginStepKind::Cancelled:
    case LoginStepKind::StoreFailed:
        break;
    }
}

// The table decides twice: no text means the code is ignored, and a final failure ends the
// attempt. PL_LOGIN_CONNECTING thus only changes the status, while PL_LOGIN_NETWORK_ERROR shows
// its text and gives the fields back.
void CLoginDlg::core_event(int code) {
    const QString text = status_text(code);
    if (text.isEmpty()) {
        return;
    }
    if (is_final_failure(code)) {
        end_attempt(text);
        return;
    }
    set_status(text);
}
