// Every window with the keyboard alone and with a screen reader, against
// pellio-service: Tab and Shift+Tab visit the same controls both ways, each
// visible and named, in both languages; a dialog gives the focus back when
// it closes; the contact tree says names with presence and unread state; a
// new message is one announcement; and each shortcut of the help box does
// what it says.
#include "app/cli_user.h"
#include "app/gui_controls.h"
#include "app/gui_home.h"
#include "app/gui_service.h"
#include "app/gui_text.h"
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "chat/history_viewer.h"
#include "dialogs/buddy_info_dialog.h"
#include "dialogs/find_buddy_dialog.h"
#include "dialogs/myself_info_dialog.h"
#include "mainwin/buddy_tree.h"
#include "mainwin/main_menu.h"
#include "mainwin/main_window.h"
#include "pellio/pellio.h"
#include "shell/desktop_client.h"
#include "shell/interface_language.h"
#include "shell/login_dialog.h"
#include "shell/login_option_dialog.h"
#include "support/service_process.h"
#include "widgets/about_dialog.h"
#include "widgets/live_region.h"
#include "widgets/presence_words.h"
#include "widgets/shortcut_help.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Upper limit in milliseconds for the waits that name it. A wait ends as soon as its condition
// holds, so only a failing one lasts the full twenty seconds.
constexpr int kWaitMs = 20000;
// The most controls one walk records. It stops a Tab order that never returns to its start, and
// walks_both_ways() takes a list of exactly this length as a fault, so a window must have fewer
// than 60 stops.
constexpr int kMostControls = 60;

// Asks Qt's accessibility layer, as a screen reader does. A widget without an interface gives the
// same empty string as one without a name, and either fails the walk.
QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name).trimmed() : QString();
}

// Class, object name and accessible name for failure messages; the quotes make an empty name
// visible.
QString describe(QWidget* widget) {
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
             accessible_name(widget));
}

// The controls Tab (or Shift+Tab) visits from the focused one until it is back there.
QList<QWidget*> walk(QWidget& window, bool forward) {
    // The starting control is entered first and not repeated at the end, so a ring of three
    // controls gives three entries. Focus that vanishes or moves to another window also ends the
    // walk, with whatever was visited so far.
    QList<QWidget*> visited;
    QWidget* start = QApplication::focusWidget();
    for (QWidget* at = start; at != nullptr && visited.size() < kMostControls;) {
        visited.append(at);
        // The key goes to the control focused now. One further along that keeps Tab for itself is
        // appended again and again until the cap stops the loop. Qt names the Shift+Tab key
        // Key_Backtab.
        QTest::keyClick(at, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        at = QApplication::focusWidget();
        if (at == start || at == nullptr || at->window() != &window) {
            break;
        }
    }
    return visited;
}

// Both ways round the same controls, each one seen and named; the first
// is the one focused now.
bool walks_both_ways(QWidget& window, QString* fault) {
    // Qt has a focus widget only while one of its windows is active, so the activation is awaited
    // before the focus is looked at.
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, kWaitMs)) {
        *fault = QStringLiteral("the window is not active");
        return false;
    }
    if (QApplication::focusWidget() == nullptr) {
        *fault = QStringLiteral("nothing has the focus");
        return false;
    }
    // When the ring closes, the forward walk leaves the focus where it began, and the backward
    // walk starts from the same control.
    const QList<QWidget*> ahead = walk(window, true);
    const QList<QWidget*> back = walk(window, false);
    // With controls A, B, C and the focus on A, ahead is A B C and back is A C B. Reversing back
    // without its first entry gives B C, and putting A in front again gives A B C, which can be
    // compared with ahead directly.
    QList<QWidget*> back_reversed(back.rbegin(), back.rend() - 1);
    back_reversed.prepend(back.first());
    QStringList names;
    for (QWidget* widget : ahead) {
        names << describe(widget);
        if (!widget->isVisible() || accessible_name(widget).isEmpty()) {
            *fault = QStringLiteral("unseen or unnamed: ") + describe(widget);
            return false;
        }
    }
    if (ahead != back_reversed || ahead.size() == kMostControls) {
        // The message shows the backward order as the keys met it, not the reversed list used for
        // the comparison.
        QStringList back_names;
        for (QWidget* widget : back) {
            back_names << describe(widget);
        }
        *fault = QStringLiteral("Tab: ") + names.join(QStringLiteral(" > ")) +
                 QStringLiteral("\nShift+Tab: ") + back_names.join(QStringLiteral(" > "));
        return false;
    }
    return true;
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: here that
// ends the test slot itself and reports the line of the call. The do/while makes it one statement
// and keeps `fault` local.
#define QVERIFY_WALK(window)                                                                       \
    do {                                                                                           \
        QString fault;                                                                             \
        QVERIFY2(walks_both_ways(window, &fault), qPrintable(fault));                              \
    } while (false)

// The first visible top-level window of the given type, or null, so it can be polled while a
// dialog is still opening. Hidden dialogs of the same type are passed over. The caller does not
// own the result.
template <typename Dialog> Dialog* shown_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(widget);
            dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// activateWindow() only asks the platform, which may refuse or answer later; setActiveWindow()
// changes Qt's own idea of the active window, which the focus checks depend on.
void activate(QWidget& window) {
    window.activateWindow();
    QApplication::setActiveWindow(&window);
}

// Escape closes the dialog in front; the focus goes back to `before`.
bool escape_returns_to(QWidget* before) {
    // The dialog may come up a moment after the command that opens it. Whichever window other than
    // the one holding `before` becomes active is taken as the dialog, so callers must not have a
    // third window in front.
    if (!QTest::qWaitFor(
            [&] {
                QWidget* active = QApplication::activeWindow();
                return active != nullptr && active != before->window();
            },
            kWaitMs)) {
        return false;
    }
    QWidget* dialog = QApplication::activeWindow();
    // Sent to the focused control inside the dialog, as a keyboard would, so a control that
    // swallows Escape makes the next wait fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    if (!QTest::qWaitFor([&] { return !dialog->isVisible(); }, kWaitMs)) {
        return false;
    }
    // What a window manager does when a dialog goes: its parent comes forward.
    activate(*before->window());
    // The very widget that had the focus must have it again; another control in the same window
    // counts as a failure.
    return QTest::qWaitFor([&] { return QApplication::focusWidget() == before; }, kWaitMs);
}

} // namespace

// The tests share one service process, started in initTestCase(), while each test that opens
// windows builds its own LiLei. cleanup() runs after every row and puts the library and the
// service back for the next one. A slot ending in _data supplies the rows for the test of the same
// name, which runs once per row.
class AccessibilityGuiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceProcess> service_;
    TempDir config_;

    // A user's home and the client that runs in it. Members are built in declaration order, so
    // home must stay above client: the client's constructor takes its paths from add_user(home).
    // On the way out the session is logged out first, then the client goes, and the home last.
    struct LiLei {
        explicit LiLei(LoginServices services)
            : client(add_user(home).paths, std::move(services)) {}
        ~LiLei() { client.session().logout(); }
        static Home& add_user(Home& home) {
            home.add_user(u"13900000001", u"100000001");
            return home;
        }
        Home home;
        DesktopClient client;
    };

    // Fills in the login window and presses its button as a user would, then waits until the main
    // window is visible and its contact tree is built. After true, callers can look up contacts at
    // once; false means this did not happen within kWaitMs.
    static bool log_in(DesktopClient& client) {
        CLoginDlg& login = *client.login_window();
        control<QComboBox>(login, CLoginDlg::kMobile)->setEditText(QStringLiteral("13900000001"));
        control<QLineEdit>(login, CLoginDlg::kPassword)->setText(QStringLiteral("demo-password-1"));
        press(login, CLoginDlg::kLogin);
        return QTest::qWaitFor(
            [&client] {
                return client.main_window() != nullptr && client.main_window()->isVisible() &&
                       client.main_window()->buddy_tree().built();
            },
            kWaitMs);
    }

    // The English interface while it lives (nothing for Chinese).
    struct Language {
        // Any name but "en" leaves `english` null, which ok() counts as success. For "en" the file
        // must load before it is installed, and a failure of either step makes ok() false. Tests
        // declare this before their LiLei, so the windows are built with the translation in place
        // and are gone before it is removed.
        explicit Language(const QString& name) {
            if (name == QLatin1String("en")) {
                english = std::make_unique<QTranslator>();
                installed = load_interface_language(english.get(), name,
                                                    QStringLiteral(PELLIO_TRANSLATIONS_DIR)) &&
                            QApplication::installTranslator(english.get());
            }
        }
        ~Language() {
            if (english) {
                QApplication::removeTranslator(english.get());
            }
        }
        bool ok() const { return !english || installed; }
        std::unique_ptr<QTranslator> english;
        bool installed = false;
    };

private slots:
    void initTestCase() {
        // The service comes first because its host goes into the environment, and both variables
        // are set before pl_init() and before a client exists. XDG_CONFIG_HOME points into a
        // temporary directory, which keeps the settings of whoever runs the test out of it.
        service_ = std::make_unique<ServiceProcess>();
        QVERIFY(service_->ready());
        setenv("PELLIO_NAV_HOST", service_->nav_host().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        QCOMPARE(pl_init(), 1);
    }

    void cleanup() {
        // Runs after every row, also a failed one, so nothing here may depend on how far the test
        // got. By then the test's own client is already destroyed.
        QApplication::setActiveWindow(nullptr);
        pl_loginout();
        pl_set_unknow_serve_address();
        service_->control("clear");
    }

    void cleanupTestCase() {
        // The library is ended while the service process still runs; only then is the process let
        // go.
        pl_terminate();
        service_.reset();
    }

    // What an entry says: the sender and the text, never the time; a text
    // as long as a flood's is cut as it is everywhere else.
    void spokenTexts_data() {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("a line") << QStringLiteral("Meimei") << QStringLiteral("hello")
                                << QStringLiteral("Meimei: hello");
        QTest::newRow("two lines of text")
            << QStringLiteral("Meimei") << QStringLiteral("hello\nagain")
            << QStringLiteral("Meimei: hello\nagain");
        // With no text the colon and its space stay, so the sender is still announced.
        QTest::newRow("empty text")
            << QStringLiteral("Jim") << QString() << QStringLiteral("Jim: ");
        // Of 70000 characters the first 500 are kept, followed by a single ellipsis character; the
        // sender's name is not counted in the 500.
        QTest::newRow("a long text")
            << QStringLiteral("Jim") << QString(70000, QLatin1Char('x'))
            << QStringLiteral("Jim: ") + QString(500, QLatin1Char('x')) + QChar(u'\u2026');
    }
    void spokenTexts() {
        QFETCH(QString, sender);
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        QCOMPARE(seen(LiveRegion::spoken_line(sender, text)), spoken);
    }

    void presenceInWords_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("words");
        QTest::newRow("online") << 66 << QStringLiteral("在线");
        QTest::newRow("busy") << 67 << QStringLiteral("忙碌");
        QTest::newRow("offline") << 68 << QStringLiteral("离线");
        // 0 gives the same words as 68, so a contact without a known state reads as offline and
        // not as a bare number.
        QTest::newRow("never seen") << 0 << QStringLiteral("离线");
        // The sum is 101: the state 69 with 32 added for the mobile client. It gives two phrases
        // joined by a comma, not a wording of its own.
        QTest::newRow("away, from a mobile client") << 69 + 32 << QStringLiteral("离开, 手机登录");
        QTest::newRow("blacklisted") << 77 << QStringLiteral("已加入黑名单");
        // A number without words is spoken as itself, so an unknown state is still told apart from
        // offline.
        QTest::newRow("a state without words") << 55 << QStringLiteral("状态 55");
    }
    void presenceInWords() {
        QFETCH(int, state);
        QFETCH(QString, words);
        QCOMPARE(presence_words::of_state(state), words);
        QCOMPARE(presence_words::contact(QStringLiteral("韩梅梅"), state),
                 QStringLiteral("韩梅梅, ") + words);
    }

    // Every window, both ways round, named, in both languages; the focus
    // starts where the user types and comes back from each dialog.
    void everyWindowWalksBothWays_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << QStringLiteral("zh");
        QTest::newRow("English") << QStringLiteral("en");
    }
    void everyWindowWalksBothWays() {
        QFETCH(QString, language);
        // Declared before `li`, so that it outlives the windows; the tests are destroyed from the
        // bottom up.
        const Language interface(language);
        QVERIFY(interface.ok());
        LiLei li(services_of(*service_));
        DesktopClient& client = li.client;
        client.start();
        CLoginDlg& login = *client.login_window();
        activate(login);
        QTRY_COMPARE(QApplication::focusWidget(), control<QComboBox>(login, CLoginDlg::kMobile));
        QVERIFY_WALK(login);
        // Taken before the button is pressed: Escape has to bring the focus back to this field,
        // not to the button that opened the dialog.
        QWidget* before = QApplication::focusWidget();
        press(login, CLoginDlg::kAdvanced);
        QTRY_VERIFY(shown_dialog<CLoginOptionDlg>() != nullptr);
        activate(*shown_dialog<CLoginOptionDlg>());
        QVERIFY_WALK(*shown_dialog<CLoginOptionDlg>());
        QVERIFY(escape_returns_to(before));
        QVERIFY(login.isVisible()); // Escape closed the dialog, not the login

        QVERIFY(log_in(client));
        PlMainWin& window = *client.main_window();
        activate(window);
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(window.buddy_tree().tree()));
        QTreeWidget* tree = window.buddy_tree().tree();
        tree->setCurrentItem(tree->topLevelItem(0));
        QVERIFY_WALK(window);

        // Each dialog of the main window, and the focus back on the tree.
        QTreeWidgetItem* han = window.buddy_tree().find_contact_item(100000002);
        QVERIFY(han != nullptr);
        // The commands for a contact's information and for deleting are given with this row
        // current, and the focus on the tree is what each dialog has to return to.
        tree->setCurrentItem(han);
        tree->setFocus();
        // Dialogs are told apart by class name through inherits(), so one loop serves unrelated
        // types, and the same string names the dialog when a step fails. Each is closed again
        // before the next command, since escape_returns_to() expects just one in front.
        const struct {
            int command;
            const char* dialog;
        } dialogs[] = {
            {main_menu::kAddContact, "CFindBuddyDlg"},  {main_menu::kViewInfo, "CBuddyInfoDlg"},
            {main_menu::kOwnProfile, "CMyselfInfoDlg"}, {main_menu::kAbout, "CAbout"},
            {main_menu::kShortcutHelp, "ShortcutHelp"}, {main_menu::kDelete, "QMessageBox"},
        };
        for (const auto& entry : dialogs) {
            // command() has to return while the dialog is still open, because the waiting, the
            // walk and the Escape all come after it in this same thread.
            window.command(entry.command);
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             QWidget* active = QApplication::activeWindow();
                             return active != nullptr && active->inherits(entry.dialog);
                         },
                         kWaitMs),
                     entry.dialog);
            QVERIFY_WALK(*QApplication::activeWindow());
            QVERIFY2(escape_returns_to(tree), entry.dialog);
        }
        QVERIFY(window.buddy_tree().find_contact_item(100000002) != nullptr); // Escape said no
        // The Escapes above closed dialogs only; had one reached the main window and ended the
        // client, it would show here.
        QVERIFY(!li.client.ending().has_value());

        // The chat window: the input first; the history viewer: its search.
        QTest::keyClick(tree, Qt::Key_Return);
        CPlMsgDlgView& chat = *client.chat_window();
        QTRY_VERIFY(chat.is_shown());
        activate(chat);
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(chat.current_page()->input()));
        QVERIFY_WALK(chat);
        // Kept so that the same input, and not just some control of the chat window, can be
        // checked for focus after the history viewer closes.
        QWidget* input = chat.current_page()->input();
        QTest::keyClick(input, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(shown_dialog<CPlMsgLogDlg>() != nullptr);
        CPlMsgLogDlg& history = *shown_dialog<CPlMsgLogDlg>();
        activate(history);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(history.search_field()));
        QVERIFY_WALK(history);
        QVERIFY(escape_returns_to(input));
        chat.command(CPlMsgDlgView::kBack);
    }

    // The tree says each contact's name with its presence, and its unseen
    // messages; the words follow a change of presence; one announcement per
    // arriving line, with the sender and the text and never the time.
    void theTreeAndTheArrivalsSpeak_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("online");
        QTest::addColumn<QString>("offline");
        QTest::addColumn<QString>("unread");
        QTest::newRow("Chinese") << QStringLiteral("zh") << QStringLiteral(", 在线")
                                 << QStringLiteral(", 离线") << QStringLiteral("有新消息");
        QTest::newRow("English") << QStringLiteral("en") << QStringLiteral(", online")
                                 << QStringLiteral(", offline") << QStringLiteral("new messages");
    }
    void theTreeAndTheArrivalsSpeak() {
        QFETCH(QString, language);
        QFETCH(QString, online);
        QFETCH(QString, offline);
        QFETCH(QString, unread);
        const Language interface(language);
        QVERIFY(interface.ok());
        LiLei li(services_of(*service_));
        li.client.start();
        QVERIFY(log_in(li.client));
        PlMainWin& window = *li.client.main_window();
        QTreeWidgetItem* item = window.buddy_tree().find_contact_item(100000002);
        QVERIFY(item != nullptr);
        // Reads the item afresh on each call, so the retrying checks below see a change of
        // presence. The same item is used throughout, which means a change has to update it in
        // place.
        const auto spoken = [item] {
            return seen(item->data(0, Qt::AccessibleTextRole).toString());
        };
        // The expected words are built from the name the tree shows, trimmed, with only the
        // presence added.
        const QString name = seen(item->text(0)).trimmed();
        // Nobody has logged in as this contact yet, so the tree starts with the offline words.
        QCOMPARE(spoken(), name + offline);
        // What a screen reader asks the tree for.
        QAccessibleInterface* tree =
            QAccessible::queryAccessibleInterface(window.buddy_tree().tree());
        // The tree as a whole needs a name too, not only its rows.
        QVERIFY(tree != nullptr && !tree->text(QAccessible::Name).isEmpty());

        {
            // The contact is online only as long as this block lasts. Leaving it ends the
            // contact's client, and the check after the block waits for the words to go back to
            // offline.
            CliUser han("100000002", "demo-password-2");
            QVERIFY(han.process.wait_for_line("\"code\":14"));
            QTRY_COMPARE_WITH_TIMEOUT(spoken(), name + online, kWaitMs);
            LiveRegion& live = li.client.chat_window()->live_region();
            // The spy is attached before the line is sent, so the count covers all that follows
            // from it.
            QSignalSpy said(&live, &LiveRegion::said);
            han.process.write_input("send 100000001 hello there\n");
            QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 1, kWaitMs);
            QCOMPARE(item->data(0, Qt::AccessibleDescriptionRole).toString(), unread);
            // Compared without waiting: by the time the unread count is 1 the announcement must
            // already have been made, and one line must not give two.
            QCOMPARE(said.count(), 1);
            // What a screen reader reads of it: the sender and the text, no time.
            const QString words = accessible_name(&live);
            // The accessible name of the live region is what was just announced, so it has to
            // equal the argument the signal carried.
            QCOMPARE(words, said.first().first().toString());
            QVERIFY2(seen(words).endsWith(QStringLiteral(": hello there")), qPrintable(words));
            QVERIFY(!words.contains(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d"))));
            // The same words must be announced again. A region that kept silent because its text
            // had not changed would leave the count at 1.
            han.process.write_input("send 100000001 hello there\n"); // the same words again
            QTRY_COMPARE_WITH_TIMEOUT(said.count(), 2, kWaitMs);
            QCOMPARE(said.last().first().toString(), words);
            window.command(main_menu::kFetchNewMessage); // opens the chat: seen
            QVERIFY(item->data(0, Qt::AccessibleDescriptionRole).toString().isEmpty());
            li.client.chat_window()->command(CPlMsgDlgView::kBack);
        }
        QTRY_COMPARE_WITH_TIMEOUT(spoken(), name + offline, kWaitMs);
    }

    // Each key of the help box, pressed where it applies, does what the box
    // says, and no key is claimed twice.
    void everyShortcutDoesWhatTheHelpSays() {
        LiLei li(services_of(*service_));
        DesktopClient& client = li.client;
        // Set up before the client starts, so that an ending at any point of the test is recorded.
        // It must stay empty until Ctrl+Q.
        EndWatch end(client);
        client.start();
        QVERIFY(log_in(client));
        PlMainWin& window = *client.main_window();
        QTreeWidget* tree = window.buddy_tree().tree();
        activate(window);
        tree->setFocus();
        CPlMsgDlgView& chat = *client.chat_window();
        // When two enabled shortcuts claim the same key, Qt signals activatedAmbiguously instead
        // of activated. Counting that over both windows shows a key claimed twice, even where the
        // effect of the key is not checked.
        int ambiguous = 0;
        for (QObject* owner : {static_cast<QObject*>(&window), static_cast<QObject*>(&chat)}) {
            for (QShortcut* shortcut : owner->findChildren<QShortcut*>()) {
                connect(shortcut, &QShortcut::activatedAmbiguously, this, [&] { ++ambiguous; });
            }
        }
        // Three pages: the user's own, then two contacts (the last current).
        window.command(main_menu::kSmsToSelf);
        // Pages are added in this order, so the user's own page is index 0, the first contact 1
        // and the second 2. The main window is made active again for each contact, because Return
        // has to reach the tree and not the chat window.
        for (int32_t id : {100000002, 100000003}) {
            tree->setCurrentItem(window.buddy_tree().find_contact_item(id));
            activate(window);
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_Return);
            QTRY_COMPARE(chat.current_page()->id(), id);
        }
        QTRY_VERIFY(chat.is_shown());
        QCOMPARE(chat.tabs()->count(), 3);
        activate(chat);
        // Sends the key to whatever has the focus, then asks for two things: the expected page is
        // current, and its input has the focus, so that the user can type on at once. Both must
        // hold as soon as the key has been handled, without waiting.
        const auto page_keys_to = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, int index) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            return chat.tabs()->currentIndex() == index &&
                   QApplication::focusWidget() == chat.current_page()->input();
        };
        // Each row starts from the page the row before left. From index 2, Ctrl+Tab wraps round to
        // 0, Ctrl+PgDown goes to 1, Ctrl+Shift+Tab back to 0, and Ctrl+PgUp wraps to 2. Alt+2
        // picks index 1, Alt+9 changes nothing with three pages, and Alt+3 picks 2. A new or moved
        // row changes the expected index of those after it.
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int index; // the current page afterwards
        } pages[] = {
            {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 0},
            {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier, 1},
            {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
            {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, 2},
            {"Alt+2", Qt::Key_2, Qt::AltModifier, 1},
            {"Alt+9 (no such page)", Qt::Key_9, Qt::AltModifier, 1},
            {"Alt+3", Qt::Key_3, Qt::AltModifier, 2},
        };
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(chat.current_page()->input()));
        for (const auto& entry : pages) {
            QVERIFY2(page_keys_to(entry.key, entry.modifiers, entry.index), entry.name);
        }
        // Ctrl+W ends the current page; the one before it comes forward.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        // The last row above left index 2 current, so the page that goes is the second contact's.
        QCOMPARE(chat.tabs()->count(), 2);
        QVERIFY(chat.page(100000003) == nullptr);
        // Ctrl+F: the history of the current page, its search focused; F1: the help.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(shown_dialog<CPlMsgLogDlg>() != nullptr);
        QWidget* search = shown_dialog<CPlMsgLogDlg>()->search_field();
        QTRY_COMPARE(QApplication::focusWidget(), search);
        // In the viewer, Ctrl+F comes back to the search from anywhere.
        QTest::keyClick(search, Qt::Key_Tab);
        // The focus must really have left the search field, or the check after Ctrl+F would pass
        // even if the key did nothing.
        QVERIFY(QApplication::focusWidget() != search);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), search);
        QVERIFY(escape_returns_to(chat.current_page()->input()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QTRY_VERIFY(shown_dialog<ShortcutHelp>() != nullptr);
        // One entry for each line of the help box. A shortcut added there or taken away changes
        // this number, and the steps of this test have to follow.
        QCOMPARE(shown_dialog<ShortcutHelp>()->list()->topLevelItemCount(), 11);
        QVERIFY(escape_returns_to(chat.current_page()->input()));
        chat.command(CPlMsgDlgView::kBack);

        // The main window: F2 opens the contact's information at its display
        // name, Delete asks (Escape says no), F1 the help, Ctrl+Q the end.
        activate(window);
        tree->setCurrentItem(window.buddy_tree().find_contact_item(100000002));
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_F2);
        QTRY_VERIFY(shown_dialog<CBuddyInfoDlg>() != nullptr);
        QTRY_COMPARE(QApplication::focusWidget(),
                     control<QWidget>(*shown_dialog<CBuddyInfoDlg>(), CBuddyInfoDlg::kDisplayName));
        QVERIFY(escape_returns_to(tree));
        QTest::keyClick(tree, Qt::Key_Delete);
        QTRY_VERIFY(shown_dialog<QMessageBox>() != nullptr);
        // The question has to name the contact as the tree shows it, so the user can tell who
        // would be deleted.
        QVERIFY(shown_dialog<QMessageBox>()->text().contains(
            seen(window.buddy_tree().find_contact_item(100000002)->text(0)).trimmed()));
        QVERIFY(escape_returns_to(tree));
        QVERIFY(window.buddy_tree().find_contact_item(100000002) != nullptr);
        QTest::keyClick(tree, Qt::Key_F1);
        QTRY_VERIFY(shown_dialog<ShortcutHelp>() != nullptr);
        QVERIFY(escape_returns_to(tree));
        QVERIFY(!end.ended.has_value()); // no Escape reached the main window
        QCOMPARE(ambiguous, 0);
        // Comes last because it ends the client; the steps that need its windows are all above.
        QTest::keyClick(tree, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(end.ended.has_value());
        // `ended` may be read here because the check above leaves the test while it is still
        // empty.
        QCOMPARE(*end.ended, DesktopClient::Ending::LogOut);
        // Checked a second time because Ctrl+Q was pressed after the first check.
        QCOMPARE(ambiguous, 0);
    }
};

// Makes the QApplication that the widgets need and runs the private slots as tests. The class with
// Q_OBJECT is defined in a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(AccessibilityGuiTest)
#include "accessibility_gui_test.moc"
