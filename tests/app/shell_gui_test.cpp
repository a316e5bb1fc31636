// The program's start and end, the about box, the login window's own checks
// and the advanced settings, driven like a user would (QTest, offscreen):
// controls are found by their resource ids. No core login runs here.
#include "app/gui_controls.h"
#include "app/gui_session.h"
#include "pellio/pellio.h"
#include "platform/event_pump.h"
#include "platform/sound.h"
#include "settings/ini_wr.h"
#include "settings/settings_keys.h"
#include "shell/interface_language.h"
#include "shell/login_dialog.h"
#include "shell/login_option_dialog.h"
#include "shell/pellio_app.h"
#include "support/temp_dir.h"
#include "widgets/about_dialog.h"
#include "widgets/notification_bubble.h"
#include "widgets/soft_key_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Machine interfaces as the test says, with every look at them counted.
LoginServices fake_services(std::vector<InterfaceState> interfaces, int* looks) {
    // Builds services that never touch the machine. The interface list is copied into the lambda,
    // while looks stays a pointer to the caller's counter, so that counter must outlive whatever
    // holds the services. A test that calls this twice with the same pointer, once for the session
    // and once for the window, gets one common count. The sign-in stub returns an empty result at
    // once.
    return LoginServices{ConnectionManager([interfaces, looks] {
                             ++*looks;
                             return interfaces;
                         }),
                         [](const std::string&, const std::string&, const std::atomic<bool>&) {
                             return SignInResult{};
                         },
                         {},
                         std::chrono::milliseconds(35000),
                         {}};
}

} // namespace

// QTest runs each private slot as a separate test, in order of declaration. The class holds no
// data, so a slot builds what it needs on its own stack. What slots could still leave to each
// other is process-wide: the default locale and the installed translators, which the slots using
// them put back. A failing QVERIFY or QCOMPARE returns from the slot at once, so the lines below
// it may rely on what it checked.
class ShellGuiTest : public QObject {
    Q_OBJECT
private slots:
    void aboutBoxShowsTitleAndVersionAndCloses() {
        CAbout about;
        // Children are looked up by object name, which is the control's resource id in decimal.
        // findChild gives null when nothing matches, and the QVERIFY below ends the slot before
        // the pointer is used.
        auto* text = about.findChild<QLabel*>(QStringLiteral("1082"));
        QVERIFY(text != nullptr);
        // What the program is, in the interface's language, and the build's version.
        QVERIFY(text->text().startsWith(QStringLiteral("关于LibPellio For Windows Mobile\nV") +
                                        QStringLiteral(PELLIO_VERSION
                                                       " Build " PELLIO_BUILD_DAY
                                                       "\n\nLibPellio 是 Pellio 即时通讯服务")));
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
        QVERIFY(ok != nullptr);
        // The comparison is exact, so the three trailing spaces belong to the label and must stay
        // in step with the dialog's text.
        QCOMPARE(ok->text(), QStringLiteral("确定   "));
        about.show();
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    // --lang chooses the texts whatever the locale; without it the locale does.
    void theLanguageIsChosenWhateverTheLocale() {
        // The Chinese texts in the code are the lookup keys, so a result of false means no
        // translation was loaded and the interface stays Chinese. A non-empty choice beats the
        // locale: zh_CN with "en" loads, en_GB with "zh" does not. An empty choice leaves it to
        // the locale: en_GB loads, zh_CN does not.
        const QString folder = QStringLiteral(PELLIO_TRANSLATIONS_DIR);
        const QString title = QStringLiteral("关于LibPellio For Windows Mobile");
        struct Case {
            const char* locale;
            const char* chosen;
            bool translated;
        } cases[] = {{"zh_CN", "en", true},
                     {"en_GB", "zh", false},
                     {"en_GB", "", true},
                     {"zh_CN", "", false},
                     {"de_DE", "en", true}};
        for (const Case& c : cases) {
            QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
            // A fresh translator for each case keeps one case's texts out of the next. It is asked
            // directly and never installed, so the rest of the program keeps its language.
            QTranslator translation;
            QCOMPARE(load_interface_language(&translation, QString::fromLatin1(c.chosen), folder),
                     c.translated);
            if (c.translated) {
                // The lookup needs both the context, here the class name, and the exact source
                // text in UTF-8. Changing a Chinese literal in the program without changing the
                // translation file makes the lookup come back empty.
                QCOMPARE(translation.translate("CAbout", title.toUtf8().constData()),
                         QStringLiteral("About LibPellio"));
                // The login's refusal says what is wrong, in words a user knows.
                QCOMPARE(translation.translate("CLoginDlg", "验证用户信息失败"),
                         QStringLiteral("Wrong password or service number"));
                // The tree's two nodes of its own.
                QCOMPARE(translation.translate("CBuddyTree", "未分组"),
                         QStringLiteral("Ungrouped"));
                QCOMPARE(translation.translate("CBuddyTree", "Pellio群"),
                         QStringLiteral("Pellio groups"));
            }
        }
        // The default locale belongs to the whole process, so the last case's de_DE must not reach
        // the slots that run later.
        QLocale::setDefault(QLocale::c());
    }

    // A question box's buttons speak the interface's language: Qt's own
    // texts in Chinese with the Chinese interface, Qt's English with the English one.
    void questionBoxButtonsSpeakTheInterfacesLanguage() {
        const struct {
            bool english;
            const char* yes;
            const char* no;
        } cases[] = {{false, "是(&Y)", "否(&N)"}, {true, "&Yes", "&No"}};
        for (const auto& c : cases) {
            QTranslator qt_texts;
            const bool loaded = load_qt_language(&qt_texts, c.english);
            // Qt's built-in texts are already English, so for English nothing is loaded and false
            // is the right answer, not a failure.
            QCOMPARE(loaded, !c.english);
            if (loaded) {
                // The translator has to be installed before the box is built, because the standard
                // buttons take their texts when they are created.
                QApplication::installTranslator(&qt_texts);
            }
            QMessageBox box(QMessageBox::Question, QStringLiteral("删除"), QStringLiteral("?"),
                            QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes));
            QCOMPARE(box.button(QMessageBox::No)->text(), QString::fromUtf8(c.no));
            // Removed before qt_texts goes out of scope and before the next case, which would
            // otherwise find Chinese buttons under English. For a translator that was not
            // installed the call has no effect.
            QApplication::removeTranslator(&qt_texts);
        }
    }

    // A key set twice is one action with the second label: one click, one command.
    void aSoftKeySetTwiceSendsOneCommand() {
        SoftKeyBar bar(161);
        std::vector<int> commands;
        connect(&bar, &SoftKeyBar::command, [&commands](int id) { commands.push_back(id); });
        QAction* first = bar.set_left(32822, QStringLiteral("登录"));
        QAction* second = bar.set_left(32869, QStringLiteral("取消登录"));
        // The same pointer must come back. With a second action, or a second connection on the
        // first one, the click below would send more than one command.
        QCOMPARE(first, second);
        QCOMPARE(bar.left_button()->text(), QStringLiteral("取消登录"));
        QTest::mouseClick(bar.left_button(), Qt::LeftButton);
        // Comparing the whole list rules out both the replaced id 32822 and a repeated 32869.
        QCOMPARE(commands, std::vector<int>{32869});
        bar.set_right(1, QStringLiteral("确定"));
        bar.set_right(2, QStringLiteral("返回"));
        QTest::mouseClick(bar.right_button(), Qt::LeftButton);
        // The list is not cleared between clicks, so the left key's 32869 is still in front and
        // the right key adds only its latest id, 2.
        QCOMPARE(commands, (std::vector<int>{32869, 2}));
    }

    // A start function that returns 0 means the core did not start. The three callbacks write
    // their names into one list, which shows both what was called and in what order.
    void aCoreThatCannotStartSaysSoAndNothingElse() {
        std::vector<std::string> calls;
        CLibPellioApp app(CLibPellioApp::Core{[&] {
                                                  calls.push_back("start");
                                                  return 0;
                                              },
                                              [&] { calls.push_back("log out"); },
                                              [&] { calls.push_back("stop"); }});
        QString shown;
        // Queued before start(), because the message box runs its own event loop inside that call
        // and would otherwise wait for a user. The timer fires within that loop, reads the text
        // and closes the box, which lets start() return.
        QTimer::singleShot(0, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        QVERIFY(!app.start());
        QCOMPARE(shown, QStringLiteral("初始化LibPellio失败！！程序将退出"));
        // Neither "log out" nor "stop" may appear: a core that never started has nothing to log
        // out of or stop.
        QCOMPARE(calls, std::vector<std::string>{"start"});
    }

    void aNormalEndLogsOutThenStopsTheCore() {
        std::vector<std::string> calls;
        CLibPellioApp app(CLibPellioApp::Core{[&] {
                                                  calls.push_back("start");
                                                  return 1;
                                              },
                                              [&] { calls.push_back("log out"); },
                                              [&] { calls.push_back("stop"); }});
        QVERIFY(app.start());
        app.exit();
        // The log-out has to come while the core still runs, so the order in the list matters as
        // much as its contents.
        QCOMPARE(calls, (std::vector<std::string>{"start", "log out", "stop"}));
    }

    // The client layer's events reach the GUI thread in order; a storm is
    // taken a frame's budget at a time, so the GUI thread answers between.
    void theEventPumpTakesAFrameAtATimeInOrder() {
        client::EventStream stream;
        std::vector<int32_t> taken;
        bool on_gui_thread = true;
        // The handler notes the thread it runs on and what it was given. It is expected on the GUI
        // thread alone, which is also where the test reads these variables, so they need no lock.
        EventPump pump(stream, [&](client::SessionEvent& event) {
            on_gui_thread = on_gui_thread && QThread::currentThread() == qApp->thread();
            if (const auto* refresh = std::get_if<client::ContactListChanged>(&event)) {
                taken.push_back(refresh->id);
                QThread::usleep(1000); // a slow redraw
            } else {
                // Marks the one event that is not a contact refresh. Contact ids here start at 1,
                // so -1 cannot be mistaken for one of them.
                taken.push_back(-1);
            }
        });
        int answered = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&answered] { ++answered; });
        // The handler does not run the event loop, so this timer can only fire between two frames.
        // Its count therefore shows whether the pump really gives control back.
        probe.start(1);
        std::thread core([&stream] {
            for (int32_t contact = 1; contact <= 100; ++contact) {
                stream.push(client::contact_refresh(contact));
            }
            stream.push(client::SessionStateChanged{client::SessionState::LoggedIn});
        });
        // Joining blocks the GUI thread until all 101 events are pushed. A pump that works on this
        // thread has handled none of them by then, so it meets the whole storm at once.
        core.join();
        // Spins the event loop until 100 refreshes and one state change have arrived, for at most
        // ten seconds. Without a running loop the pump would get no turn.
        QTRY_COMPARE_WITH_TIMEOUT(taken.size(), size_t{101}, 10000);
        QVERIFY(on_gui_thread);
        QCOMPARE(taken.back(), -1); // what came after the storm comes after it
        // Contact n must stand at index n - 1: contact 1 at 0, contact 100 at 99, and the state
        // change after them at 100. A lost, doubled or swapped event breaks the match.
        for (int32_t contact = 1; contact <= 100; ++contact) {
            QCOMPARE(taken[static_cast<size_t>(contact - 1)], contact);
        }
        // 100 ms of redraws in 10 ms frames: several frames, and the GUI
        // thread answered its timer in between.
        QVERIFY2(pump.frames() >= 5, qPrintable(QString::number(pump.frames())));
        // Both limits of five are deliberately loose. A hundred sleeps of 1 ms fill about ten
        // frames of 10 ms, while a pump that drained everything in one go would count a single
        // frame.
        QVERIFY(answered >= 5);
    }

    // The only interface is reported as up, so a refusal can come from the typed values alone and
    // not from a missing network.
    void theLoginWindowChecksItsInputBeforeAnyNetwork() {
        TempDir home;
        int looks = 0;
        GuiSession client(AppPaths(home.path()), fake_services({{"lo", true, true}}, &looks));
        CLoginDlg login(AppPaths(home.path()), client.session,
                        fake_services({{"lo", true, true}}, &looks));
        auto* mobile = control<QComboBox>(login, CLoginDlg::kMobile);
        auto* password = control<QLineEdit>(login, CLoginDlg::kPassword);
        auto* log_in = control<QPushButton>(login, CLoginDlg::kLogin);
        QCOMPARE(log_in->text(), QStringLiteral("登录"));
        // Taken after both objects are built, since opening the window may itself look at the
        // interfaces. Only looks caused by the login attempts count against the check below.
        const int looks_at_opening = looks;
        struct Case {
            QString mobile;
            QString password;
            QString status;
        } cases[] = {
            {"", "pw", QStringLiteral("请输入手机号码")},
            {"1390000000", "pw", QStringLiteral("请输入正确的手机号码")},
            {"1390000000x", "pw", QStringLiteral("请输入正确的手机号码")},
            {"13900000001", "", QStringLiteral("请输入密码")},
        };
        for (const Case& c : cases) {
            // The four cases are an empty number, one of ten digits, one of the right length with
            // a letter in it, and a good number without a password. The third shows that counting
            // characters is not enough.
            mobile->setEditText(c.mobile);
            password->setText(c.password);
            QTest::mouseClick(log_in, Qt::LeftButton);
            QCOMPARE(login.status(), c.status);
            QVERIFY(!login.login_in_progress());
        }
        QCOMPARE(looks, looks_at_opening); // no network was asked for
        QVERIFY(!std::filesystem::exists(AppPaths(home.path()).global_settings_file()));
        // Twelve digits go in and the last one is cut off, leaving 13900000001.
        mobile->setEditText(QStringLiteral("139000000012")); // typing stops at 11
        QCOMPARE(mobile->currentText(), QStringLiteral("13900000001"));
    }

    void withoutANetworkEveryAttemptEndsWithTheNetworkError() {
        TempDir home;
        int looks = 0;
        GuiSession client(AppPaths(home.path()), fake_services({{"eth9", false, false}}, &looks));
        CLoginDlg login(AppPaths(home.path()), client.session,
                        fake_services({{"eth9", false, false}}, &looks)); // down: not offered
        QCOMPARE(control<QComboBox>(login, CLoginDlg::kNetwork)->count(), 0);
        control<QComboBox>(login, CLoginDlg::kMobile)->setEditText(QStringLiteral("13900000001"));
        control<QLineEdit>(login, CLoginDlg::kPassword)->setText(QStringLiteral("pw"));
        // The second round shows that a failed attempt leaves the window ready to try again, with
        // the same error and no login left hanging.
        for (int attempt = 0; attempt < 2; ++attempt) {
            press(login, CLoginDlg::kLogin);
            QCOMPARE(login.status(), QStringLiteral("网络连接错误..."));
            QVERIFY(!login.login_in_progress());
        }
        QVERIFY(!std::filesystem::exists(AppPaths(home.path()).global_settings_file()));
    }

    // Tab goes round the fields; the hidden button that answers Enter never
    // takes the cursor away.
    void tabGoesRoundTheFieldsOnly() {
        TempDir home;
        int looks = 0;
        GuiSession client(AppPaths(home.path()), fake_services({{"lo", true, true}}, &looks));
        CLoginDlg login(AppPaths(home.path()), client.session,
                        fake_services({{"lo", true, true}}, &looks));
        login.show();
        // focusWidget() is null while no window of the program is active, so the window is
        // activated and the focus waited for before a key is sent to it.
        QApplication::setActiveWindow(&login);
        control<QLineEdit>(login, CLoginDlg::kPassword)->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        // Each Tab goes to whichever widget has the focus at that moment, so every press carries
        // on from where the last one landed. Inside the loop the counter's name hides the press()
        // helper.
        for (int press = 0; press < 12; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused != nullptr);
            QVERIFY(focused != control<QPushButton>(login, CLoginDlg::kLoginButton));
        }
    }

    void theSavedNetworkIsPreselectedAndAMissingOneLeavesTheFirst() {
        TempDir home;
        const AppPaths paths(home.path());
        int looks = 0;
        // The order given here differs from the one expected in the list, so the checks prove that
        // the window sorts: eth0, wlan0, then lo.
        const std::vector<InterfaceState> up = {
            {"wlan0", true, true}, {"eth0", true, true}, {"lo", true, true}};
        // In words, wired first and this machine last; the name stays the value.
        for (const auto& [saved, shown] :
             {std::pair{u"lo", "lo"}, {u"Lo", "eth0"}, {u"gone0", "eth0"}}) {
            // Written before the session and the window are built, because the selection is
            // checked straight after construction. "lo" is found and selected; "Lo" differs in
            // case and "gone0" does not exist, so both fall back to the first entry, eth0.
            IniWR().WriteString(settings_keys::kOptionSection, settings_keys::kNetwork, saved,
                                paths.global_settings_file());
            GuiSession client(paths, fake_services(up, &looks));
            CLoginDlg login(paths, client.session, fake_services(up, &looks));
            auto* network = control<QComboBox>(login, CLoginDlg::kNetwork);
            QCOMPARE(network->count(), 3);
            QCOMPARE(network->itemText(0), QStringLiteral("有线网络 (eth0)"));
            QCOMPARE(network->itemText(1), QStringLiteral("无线网络 (wlan0)"));
            QCOMPARE(network->itemText(2), QStringLiteral("本机 (lo)"));
            // The visible text is only a label. The bare interface name travels as the item's
            // data, and that is the form in which the setting is stored.
            QCOMPARE(network->currentData().toString(), QString::fromLatin1(shown));
        }
    }

    void theUserListOffersKnownUsersAndTheirRememberedOptions() {
        TempDir home;
        const AppPaths paths(home.path());
        // Known users are the folders named after them. They are created with 13900000002 first,
        // yet the list has to show 13900000001 on top, and the ten-digit name has to be left out.
        for (const char16_t* user : {u"13900000002", u"13900000001", u"1390000000"}) {
            std::filesystem::create_directories(paths.users_folder() / std::u16string(user));
        }
        IniWR ini;
        ini.WriteString(settings_keys::kOptionSection, settings_keys::kLastUser, u"13900000002",
                        paths.global_settings_file());
        // The option is kept in the user's own settings file, so it applies to 13900000002 and
        // says nothing about the other user.
        ini.WriteInt(settings_keys::kOptionSection, settings_keys::kLoginOffline.key, 1,
                     *paths.user_settings_file(u"13900000002"));
        int looks = 0;
        GuiSession client(paths, fake_services({}, &looks));
        CLoginDlg login(paths, client.session, fake_services({}, &looks));
        auto* mobile = control<QComboBox>(login, CLoginDlg::kMobile);
        QCOMPARE(mobile->count(), 2); // a folder that is no mobile number is no user
        QCOMPARE(mobile->itemText(0), QStringLiteral("13900000001"));
        QCOMPARE(mobile->currentText(), QStringLiteral("13900000002"));
        QVERIFY(control<QCheckBox>(login, CLoginDlg::kInvisible)->isChecked());
        QVERIFY(!control<QCheckBox>(login, CLoginDlg::kRemember)->isChecked());
        // Changing the user loads that user's options. 13900000001 has no settings, so the box
        // ticked for the other user must clear and not carry over.
        mobile->setCurrentIndex(0);
        QVERIFY(!control<QCheckBox>(login, CLoginDlg::kInvisible)->isChecked());
        press(login, CLoginDlg::kRememberItem); // the menu entry turns the box
        QVERIFY(control<QCheckBox>(login, CLoginDlg::kRemember)->isChecked());
    }

    void theCoresProgressIsShownAndAFailureEndsTheAttempt() {
        TempDir home;
        int looks = 0;
        GuiSession client(AppPaths(home.path()), fake_services({}, &looks));
        CLoginDlg login(AppPaths(home.path()), client.session, fake_services({}, &looks));
        QStringList seen;
        for (const int code : {PL_LOGIN_CONNECTING, PL_LOGIN_AUTHENTICATING, PL_REGISTERED,
                               PL_LOGIN_LOADING_CONTACTS, PL_CONTACT_LIST_LOADED,
                               PL_LOGIN_LOADING_CONTACT_INFO, PL_PRESENCE_SUBSCRIBED}) {
            // The codes are handed to the window directly, without a login having been started, so
            // the text must depend on the code alone.
            login.core_event(code);
            seen << login.status();
        }
        QCOMPARE(seen,
                 (QStringList{"正在连接服务器", "正在验证用户名和密码", "验证用户名和密码成功",
                              "正在获取联系人列表", "获取联系人列表成功", "正在获取联系人信息",
                              "获取联系人信息成功 "}));
        for (const int code : {PL_LOGIN_AUTH_FAILED, PL_LOGIN_NETWORK_ERROR, PL_LOGIN_UNKNOWN_ERROR,
                               PL_LOGIN_BAD_ID, PL_CONTACT_LIST_FAILED}) {
            // The expected text comes from status_text() itself, so this loop proves that the
            // window shows it and ends the attempt. The wording is pinned further down, for two of
            // the codes.
            login.core_event(code);
            QCOMPARE(login.status(), CLoginDlg::status_text(code));
            QVERIFY(!login.login_succeeded());
            // The window is never shown in this test, so isVisible() would be false for every
            // control. isVisibleTo() asks whether the button would appear once its window does.
            QVERIFY(control<QPushButton>(login, CLoginDlg::kLogin)->isVisibleTo(&login));
        }
        QCOMPARE(CLoginDlg::status_text(PL_LOGIN_AUTH_FAILED), QStringLiteral("登陆失败"));
        QCOMPARE(CLoginDlg::status_text(PL_CONTACT_LIST_FAILED),
                 QStringLiteral("获取联系人列表失败"));
    }

    void advancedSettingsSaveAMappingAndRefuseWrongLengths() {
        TempDir home;
        const AppPaths paths(home.path());
        CLoginOptionDlg options(paths);
        QCOMPARE(options.windowTitle(), QStringLiteral("高级设置"));
        auto* mobile = control<QComboBox>(options, CLoginOptionDlg::kMobile);
        auto* number = control<QLineEdit>(options, CLoginOptionDlg::kNumber);
        auto* status = control<QLabel>(options, CLoginOptionDlg::kStatus);
        struct Case {
            QString mobile;
            QString number;
            QString status;
        } refused[] = {
            {"1390000000", "100000001", QStringLiteral("请输入正确的手机号码")},
            {"13900000009", "10000000", QStringLiteral("请输入正确的Pellio号码")},
            {"13900000009", "1000000010", QStringLiteral("请输入正确的Pellio号码")},
            {"13900000009", "abc-de_f!", QStringLiteral("请输入正确的Pellio号码")},
            {"13900000009", "10000000a", QStringLiteral("请输入正确的Pellio号码")},
        };
        // A valid number here is exactly nine digits: eight and ten are refused, and so are nine
        // characters that are not all digits. The first case pairs a good number with a ten-digit
        // mobile, so the refusal must name the mobile.
        for (const Case& c : refused) {
            mobile->setEditText(c.mobile);
            number->setText(c.number);
            press(options, CLoginOptionDlg::kSave);
            QCOMPARE(status->text(), c.status);
            QVERIFY(!options.changed());
            QCOMPARE(number->text(), c.number); // the typed values stay
        }
        // None of the refused attempts may have created a user's folder, as that alone would make
        // the mobile number a known user.
        QVERIFY(paths.known_users().empty());
        // Only the number is replaced. The mobile field still holds 13900000009 from the last
        // refused case, which makes the pair valid.
        number->setText(QStringLiteral("100000009"));
        press(options, CLoginOptionDlg::kSave);
        QVERIFY(options.changed());
        QCOMPARE(options.result(), int(QDialog::Accepted));
        QCOMPARE(paths.known_users(), std::vector<std::u16string>{u"13900000009"});
        // The value sits in the user's own file, under a section named after the mobile number.
        QCOMPARE(ini_value(u"13900000009", settings_keys::kPellioId,
                           *paths.user_settings_file(u"13900000009")),
                 std::u16string(u"100000009"));

        // The new number is the login window's preselected user.
        int looks = 0;
        GuiSession client(paths, fake_services({}, &looks));
        CLoginDlg login(paths, client.session, fake_services({}, &looks));
        QCOMPARE(control<QComboBox>(login, CLoginDlg::kMobile)->currentText(),
                 QStringLiteral("13900000009"));

        // An empty number is written empty (the next login asks the sign-in
        // service); cancel writes nothing.
        CLoginOptionDlg again(paths);
        // A new dialog over the same folder starts with the stored number, so clearing the field
        // below is a real change and not its initial state.
        QCOMPARE(control<QLineEdit>(again, CLoginOptionDlg::kNumber)->text(),
                 QStringLiteral("100000009"));
        control<QLineEdit>(again, CLoginOptionDlg::kNumber)->clear();
        press(again, CLoginOptionDlg::kSave);
        // An empty field is exempt from the nine-digit rule, and saving it must overwrite the old
        // 100000009, not leave it standing.
        QCOMPARE(ini_value(u"13900000009", settings_keys::kPellioId,
                           *paths.user_settings_file(u"13900000009")),
                 std::u16string());
        CLoginOptionDlg cancelled(paths);
        control<QComboBox>(cancelled, CLoginOptionDlg::kMobile)->setEditText("13900000008");
        control<QLineEdit>(cancelled, CLoginOptionDlg::kNumber)->setText("100000008");
        press(cancelled, CLoginOptionDlg::kCancel);
        QVERIFY(!cancelled.changed());
        // Still only 13900000009: both values typed before the cancel were valid, so it is the
        // cancel that kept the second user from being created.
        QCOMPARE(paths.known_users().size(), size_t(1));
    }

    void everyChineseTextOfTheLoginWindowHasGlyphs() {
        // A missing CJK font draws boxes (glyph 0) instead of the texts.
        TempDir home;
        int looks = 0;
        GuiSession client(AppPaths(home.path()), fake_services({}, &looks));
        CLoginDlg login(AppPaths(home.path()), client.session, fake_services({}, &looks));
        // This status appears only during a login, so it is added by hand. The other texts are
        // collected from the window's labels and buttons, check boxes included.
        QStringList texts{CLoginDlg::status_text(PL_LOGIN_AUTHENTICATING)};
        for (const QLabel* label : login.findChildren<QLabel*>()) {
            texts << label->text();
        }
        for (const QAbstractButton* button : login.findChildren<QAbstractButton*>()) {
            texts << button->text();
        }
        for (const QString& text : texts) {
            QTextLayout layout(text, login.font());
            // The text has to be laid out before glyphRuns() has anything to return. Each run may
            // come from a different fallback font, and index 0 means that no font had the
            // character.
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            for (const QGlyphRun& run : layout.glyphRuns()) {
                for (const quint32 glyph : run.glyphIndexes()) {
                    QVERIFY2(glyph != 0, qPrintable(text));
                }
            }
        }
    }

    void theBubbleShowsUpdatesSendsItsCommandsAndGoesByItself() {
        NotificationBubble bubble(200);
        QList<int> commands;
        connect(&bubble, &NotificationBubble::command, this,
                [&commands](int id) { commands << id; });
        bubble.show_or_update(QStringLiteral("收到来自 Tom &amp; <b>Jerry</b> 的Pellio消息"),
                              QStringLiteral("<b>one</b>"));
        QVERIFY(bubble.is_shown());
        // The title is a sender's name in the client's words: shown as it stands.
        const auto* title = bubble.findChild<QLabel*>(QStringLiteral("title"));
        // The format check is the one that matters: text() returns the string as it was set in
        // either format, so it alone would not notice tags being rendered.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), QStringLiteral("收到来自 Tom &amp; <b>Jerry</b> 的Pellio消息"));
        // A second call on a visible bubble replaces both title and body; no second bubble is
        // opened.
        bubble.show_or_update(QStringLiteral("LibPellio提醒"), QStringLiteral("收到 2 条消息！"));
        QCOMPARE(bubble.title(), QStringLiteral("LibPellio提醒"));
        QCOMPARE(bubble.body(), QStringLiteral("收到 2 条消息！"));
        QCOMPARE(control<QPushButton>(bubble, NotificationBubble::kView)->text(),
                 QStringLiteral("查看"));
        press(bubble, NotificationBubble::kView);
        press(bubble, NotificationBubble::kIgnore);
        QTest::mouseClick(&bubble, Qt::LeftButton);
        // Each click sends exactly one command. A click on the bubble outside its buttons counts
        // as an activation, and the two buttons do not cause one as well.
        QCOMPARE(commands, (QList<int>{NotificationBubble::kView, NotificationBubble::kIgnore,
                                       NotificationBubble::kActivated}));
        QTRY_VERIFY(!bubble.is_shown()); // its lifetime ran out
    }

    void aMissingSoundFileFallsBackToTheEmbeddedWave() {
        TempDir home;
        QCOMPARE(Sound::source_for(home / "message.wav", 168), QStringLiteral(":/sounds/168.wav"));
        QVERIFY(QFile::exists(QStringLiteral(":/sounds/168.wav")));
        QVERIFY(QFile::exists(QStringLiteral(":/sounds/176.wav")));
        write_file(home / "message.wav", "RIFF, but no wave");
        // The file's existence decides, not its contents: the damaged file is still preferred to
        // the embedded wave, and the trouble only shows when it is played.
        QCOMPARE(Sound::source_for(home / "message.wav", 168),
                 QString::fromStdString((home / "message.wav").string()));
        Sound sound;
        QVERIFY(!sound.play(home / "message.wav", 168)); // a damaged file: silent, no failure
        sound.play(home / "missing.wav", 176);           // plays where there is an audio device
    }
};

QTEST_MAIN(ShellGuiTest)
#include "shell_gui_test.moc"
