// The session against a real pellio-service over TCP, with a second demo
// user in pellio-cli: the login road, messages stored while no window is
// open, the relogin after the service went away, logged in elsewhere.
#include "client/stream_reader.h"
#include "e2e/cli_session.h"
#include "session/session.h"
#include "settings/ini_wr.h"
#include "support/temp_dir.h"
#include "text/text_codec.h"
#include "util/settings.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace client;
using namespace std::chrono_literals;

using Reader = StreamReader;

bool message_with(const SessionEvent& event, const std::u16string& text) {
    const auto* stored = std::get_if<MessageStored>(&event);
    return stored != nullptr && stored->text == text;
}

class SessionE2E : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<ServiceProcess>();
        ASSERT_TRUE(service_->ready());
        point_at(*service_);
        ASSERT_EQ(pl_init(), 1);
    }
    void TearDown() override {
        session_.reset();
        pl_terminate();
    }
    static void point_at(ServiceProcess& service) {
        pellio::core_setting_override(pellio::CoreSetting::NavigationHost,
                                      service.nav_host().c_str());
        setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
        setenv("PELLIO_SIGNIN_HOST", service.sign_in_host().c_str(), 1);
        setenv("PELLIO_CA_FILE", service.certificate.c_str(), 1);
    }
    Session& start(Session::Services services = Session::Services::real()) {
        services.key_file = data_ / "protect.key";
        services.relogin_interval = 1s;
        session_ = std::make_unique<Session>(AppPaths(data_.path()), stream_, services);
        return *session_;
    }
    static Session::LoginRequest request_for(int user) {
        Session::LoginRequest request;
        request.user = u"1390000000" + std::u16string(1, static_cast<char16_t>(u'0' + user));
        request.password = "demo-password-" + std::to_string(user);
        request.network_description = u"Wired";
        return request;
    }
    bool log_in_as_li(Reader& reader) {
        return session_->login(request_for(1)) && reader.wait_for_state(SessionState::LoggedIn);
    }
    // Han writes `text` to a Li whose history has no usable file: it arrives,
    // the store's failure is said once, the session goes on, and the line is
    // kept in memory. Li logs out after.
    void expect_kept_in_memory(Reader& reader, Session& session, const std::string& text) {
        auto han = log_in(*service_, 2);
        han->write_input("send 100000001 " + text + "\n");
        const std::u16string wanted = utf8_to_utf16(text);
        EXPECT_TRUE(
            reader.wait_for([&wanted](const SessionEvent& e) { return message_with(e, wanted); }));
        EXPECT_EQ(reader.count<LoginStep>([](const LoginStep& step) {
            return step.kind == LoginStepKind::StoreFailed;
        }),
                  1u);
        EXPECT_EQ(session.state(), SessionState::LoggedIn);
        int rows = 0;
        session.store().run([&rows](CLocalStore& db) { rows = db.count_history(100000002); });
        session.store().flush();
        EXPECT_EQ(rows, 1);
        quit(*han);
        session.logout();
    }
    // The texts a user's history file holds for a conversation.
    std::vector<std::u16string> texts_in_file(const std::u16string& mobile, int32_t id) {
        CLocalStore file;
        std::vector<MsgLogRow> rows;
        const auto database = AppPaths(data_.path()).user_database(mobile);
        if (database && std::filesystem::exists(*database) && file.init(*database) == 1) {
            file.history_rows(id, 1, 100, &rows);
        }
        std::vector<std::u16string> texts;
        for (const MsgLogRow& row : rows) {
            texts.push_back(row.msg);
        }
        return texts;
    }

    TempDir data_;
    std::unique_ptr<ServiceProcess> service_;
    EventStream stream_;
    std::unique_ptr<Session> session_;
};

TEST_F(SessionE2E, SignsInByMobileAndStoresWhatArrivesWithNoWindowOpen) {
    Reader reader(stream_);
    Session& session = start();
    ASSERT_TRUE(log_in_as_li(reader));
    EXPECT_FALSE(session.login({})); // one login at a time
    EXPECT_EQ(session.own_id(), 100000001);
    EXPECT_EQ(session.folder(), u"13900000001");
    // The road's settings, one rewrite per file.
    const AppPaths paths(data_.path());
    EXPECT_EQ(ini_value(u"13900000001", u"PellioID", *paths.user_settings_file(u"13900000001")),
              u"100000001");
    EXPECT_EQ(ini_value(u"OPTION", u"LastUser", paths.global_settings_file()), u"13900000001");
    EXPECT_EQ(ini_value(u"OPTION", u"Network", paths.global_settings_file()), u"Wired");
    EXPECT_FALSE(ini_value(u"OPTION", u"ServerAddress", paths.global_settings_file()).empty());

    auto han = log_in(*service_, 2);
    han->write_input("send 100000001 <Font Size=\"10\">hello <B>Li</B></Font>\n");
    han->write_input("send 100000001 second\n");
    const auto hello = [](const MessageStored& m) {
        return m.conversation == 100000002 && m.text == u"hello Li" &&
               m.sender_name == u"Meimei"; // her local name
    };
    // A contact's message is announced by the options (a new user: sound on).
    const auto announced = [](const Notification& n) {
        return n.kind == NotificationKind::Message && n.sound && n.bubble && !n.vibrate;
    };
    ASSERT_TRUE(reader.wait_for([](const SessionEvent& e) { return message_with(e, u"second"); }));
    // Each comes on its own time on a busy machine: waited for, never assumed.
    if (reader.count<MessageStored>(hello) == 0) {
        EXPECT_TRUE(reader.wait_for([&](const SessionEvent& e) {
            const auto* stored = std::get_if<MessageStored>(&e);
            return stored != nullptr && hello(*stored);
        }));
    }
    if (reader.count<Notification>(announced) == 0) {
        EXPECT_TRUE(reader.wait_for([&](const SessionEvent& e) {
            const auto* notification = std::get_if<Notification>(&e);
            return notification != nullptr && announced(*notification);
        }));
    }
    EXPECT_EQ(reader.count<MessageStored>(hello), 1u);
    int rows = 0;
    session.store().run([&rows](CLocalStore& db) { rows = db.count_history(100000002); });
    session.store().flush();
    EXPECT_EQ(rows, 2);

    // A chat send is followed to its result and stored as the user's line.
    const uint64_t send = session.send_chat(100000002, "hi Han");
    ASSERT_NE(send, 0u);
    ASSERT_TRUE(reader.wait_for([send](const SessionEvent& e) {
        const auto* status = std::get_if<SendStatus>(&e);
        return status != nullptr && status->result.send_id == send;
    }));
    EXPECT_TRUE(han->wait_for_line("hi Han"));
    // Typed text arrives as typed, markup characters and entities too, and
    // the line kept here is what was typed.
    ASSERT_NE(session.send_chat(100000002, "a<b&c &lt;", Session::ChatText::AsTyped), 0u);
    EXPECT_TRUE(han->wait_for_line("a<b&c &lt;"));
    std::vector<MsgLogRow> kept;
    session.store().run([&rows, &kept](CLocalStore& db) {
        rows = db.count_history(100000002);
        db.history_rows(100000002, rows, 1, &kept);
    });
    session.store().flush();
    EXPECT_EQ(rows, 4);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].msg, u"a<b&c &lt;");
    quit(*han);
    session.logout();
    EXPECT_EQ(session.state(), SessionState::LoggedOut);
}

TEST_F(SessionE2E, LogsInAgainAfterTheServiceCameBackAndMissesNothing) {
    Reader reader(stream_);
    Session& session = start();
    ASSERT_TRUE(log_in_as_li(reader));
    const std::vector<std::string> same_ports = {
        "--sipc-port",    std::to_string(service_->sipc_port),
        "--nav-port",     std::to_string(service_->nav_port),
        "--https-port",   std::to_string(service_->https_port),
        "--control-port", std::to_string(service_->control_port)};
    service_.reset(); // stopped
    ASSERT_TRUE(reader.wait_for_state(SessionState::Reconnecting));
    // A few failed attempts while nobody answers; it never gives up.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(session.state(), SessionState::Reconnecting);
    service_ = std::make_unique<ServiceProcess>(same_ports);
    ASSERT_TRUE(service_->ready());
    point_at(*service_);
    auto han = log_in(*service_, 2);
    han->write_input("send 100000001 while you were away\n");
    ASSERT_TRUE(reader.wait_for_state(SessionState::LoggedIn, 30s));
    ASSERT_TRUE(reader.wait_for(
        [](const SessionEvent& e) { return message_with(e, u"while you were away"); }, 30s));
    // Once: nothing more of it comes.
    reader.wait_for([](const SessionEvent&) { return false; }, 1500ms);
    EXPECT_EQ(reader.count<MessageStored>(
                  [](const MessageStored& m) { return m.text == u"while you were away"; }),
              1u);
    quit(*han);
    session.logout();
}

TEST_F(SessionE2E, LoggedInElsewhereEndsTheSession) {
    Reader reader(stream_);
    Session& session = start();
    ASSERT_TRUE(log_in_as_li(reader));
    auto other = log_in(*service_, 1); // the same user from another client
    ASSERT_TRUE(reader.wait_for_state(SessionState::Ended));
    EXPECT_EQ(reader.count<CoreEvent>(
                  [](const CoreEvent& e) { return std::holds_alternative<LoggedInElsewhere>(e); }),
              1u);
    EXPECT_EQ(session.state(), SessionState::Ended);
    std::this_thread::sleep_for(1500ms); // no relogin follows
    EXPECT_EQ(session.state(), SessionState::Ended);
    quit(*other);
}

TEST_F(SessionE2E, ACancelledRoadEndsAtTheServiceAndASecondAttemptLogsIn) {
    Reader reader(stream_);
    Session::Services slow = Session::Services::real();
    // A lookup deaf to cancel: it ends only when the test says so, after the
    // cancel and the session itself are gone. Nobody may wait for it.
    auto sign_in_started = std::make_shared<std::atomic<bool>>(false);
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    slow.sign_in = [sign_in_started, open](const std::string&, const std::string&,
                                           const std::atomic<bool>&) {
        *sign_in_started = true;
        open.wait();
        return SignInResult{};
    };
    Session& session = start(slow);
    const Session::LoginRequest request = request_for(1);
    ASSERT_TRUE(session.login(request));
    while (!sign_in_started->load()) {
        std::this_thread::sleep_for(1ms);
    }
    session.cancel_login();
    EXPECT_EQ(session.state(), SessionState::LoggedOut);
    EXPECT_EQ(service_->control("registered 100000001"), "ok no");
    session_.reset(); // does not wait for the deaf lookup either
    gate->set_value();

    // The sign-in left its number behind only after a success: this one
    // signs in for real, and the core's login is cancelled half-way.
    Session& second = start();
    ASSERT_TRUE(second.login(request));
    ASSERT_TRUE(reader.wait_for([](const SessionEvent& e) {
        const auto* step = std::get_if<LoginStep>(&e);
        return step != nullptr && step->kind == LoginStepKind::LoggingIn;
    }));
    second.cancel_login();
    EXPECT_EQ(second.state(), SessionState::LoggedOut);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(service_->control("registered 100000001"), "ok no");
    ASSERT_TRUE(second.login(request));
    ASSERT_TRUE(reader.wait_for_state(SessionState::LoggedIn));
    EXPECT_EQ(service_->control("registered 100000001"), "ok yes");
    second.logout();
}

// The history file cannot be opened (a folder stands where it belongs):
// said once, and the session goes on; what arrives is shown and kept in
// memory for the session.
TEST_F(SessionE2E, AnUnusableHistoryFileLosesNoMessage) {
    const auto database = *AppPaths(data_.path()).user_database(u"13900000001");
    std::filesystem::create_directories(database);
    Reader reader(stream_);
    Session& session = start();
    ASSERT_TRUE(log_in_as_li(reader));
    expect_kept_in_memory(reader, session, "x");
}

// A service number whose profile has no mobile number gives the history no
// folder to live in: said once, and what arrives is kept in memory.
TEST_F(SessionE2E, AUserWithoutAFolderStillGetsEveryMessage) {
    const auto data = data_ / "people.json";
    std::ofstream(data) << R"({"people": [
        {"uid": "100000001", "password": "demo-password-1", "nickname": "Li",
         "buddies": [{"uid": "100000002"}]},
        {"uid": "100000002", "mobile-no": "13900000002", "password": "demo-password-2",
         "nickname": "Meimei", "buddies": [{"uid": "100000001"}]}]})";
    service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{"--data", data.string()});
    ASSERT_TRUE(service_->ready());
    point_at(*service_);
    Reader reader(stream_);
    Session& session = start();
    Session::LoginRequest request;
    request.user = u"100000001";
    request.password = "demo-password-1";
    ASSERT_TRUE(session.login(request));
    ASSERT_TRUE(reader.wait_for_state(SessionState::LoggedIn));
    EXPECT_EQ(session.folder(), u"");
    expect_kept_in_memory(reader, session, "y");
}

// A cancel that comes while the login is being finished (its settings
// write held on a FIFO) either wins, logged out at the service too, or
// loses, logged in and shown so; the next login works either way.
TEST_F(SessionE2E, ACancelRacingTheEndOfALoginLeavesOneTruth) {
    Reader reader(stream_);
    Session& session = start();
    ASSERT_TRUE(session.login(request_for(1)));
    ASSERT_TRUE(reader.wait_for([](const SessionEvent& e) {
        const auto* step = std::get_if<LoginStep>(&e);
        return step != nullptr && step->kind == LoginStepKind::LoggingIn;
    }));
    const std::string held = AppPaths(data_.path()).global_settings_file().string() + ".tmp";
    ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
    ASSERT_TRUE(reader.wait_for([](const SessionEvent& e) {
        const auto* core = std::get_if<CoreEvent>(&e);
        const auto* progress = core != nullptr ? std::get_if<LoginProgress>(core) : nullptr;
        return progress != nullptr && progress->code == PL_LOGIN_DONE;
    }));
    std::this_thread::sleep_for(300ms); // the end of the login waits on the FIFO by now
    session.cancel_login();
    // Let the write through (or, when it never came, end the wait for it).
    auto drained = std::async(std::launch::async, [held] {
        const int fd = open(held.c_str(), O_RDONLY);
        char bytes[4096];
        while (fd >= 0 && read(fd, bytes, sizeof bytes) > 0) {
        }
        close(fd);
    });
    if (drained.wait_for(10s) != std::future_status::ready) {
        close(open(held.c_str(), O_WRONLY | O_NONBLOCK));
    }
    drained.get();
    reader.wait_for([](const SessionEvent&) { return false; }, 1s);
    const bool logged_in = session.state() == SessionState::LoggedIn;
    EXPECT_EQ(service_->control("registered 100000001"), logged_in ? "ok yes" : "ok no");
    if (logged_in) {
        EXPECT_EQ(reader.count<LoginStep>(
                      [](const LoginStep& s) { return s.kind == LoginStepKind::Cancelled; }),
                  0u);
        session.logout();
    } else {
        EXPECT_EQ(session.state(), SessionState::LoggedOut);
        EXPECT_EQ(reader.count<SessionStateChanged>([](const SessionStateChanged& changed) {
            return changed.state == SessionState::LoggedIn;
        }),
                  0u); // never announced after all
        EXPECT_EQ(session.folder(), u"");
    }
    std::filesystem::remove(held);
    ASSERT_TRUE(session.login(request_for(1)));
    EXPECT_TRUE(reader.wait_for_state(SessionState::LoggedIn));
    session.logout();
}

// Someone who is no contact (Jim, taken off the list) writes: the line is
// stored and announced like a contact's, under his number.
TEST_F(SessionE2E, AStrangersMessageIsAnnounced) {
    Reader reader(stream_);
    Session& session = start();
    ASSERT_TRUE(log_in_as_li(reader));
    ASSERT_NE(session.contacts().remove(100000003), 0u);
    ASSERT_TRUE(reader.wait_for([](const SessionEvent& e) {
        const auto* change = std::get_if<ContactListChanged>(&e);
        return change != nullptr && change->change == ListChange::Removed &&
               change->id == 100000003;
    }));
    ASSERT_FALSE(session.contact_list().is_known(100000003, false));
    auto jim = log_in(*service_, 3);
    jim->write_input("send 100000001 from afar\n");
    ASSERT_TRUE(
        reader.wait_for([](const SessionEvent& e) { return message_with(e, u"from afar"); }));
    const auto announced = [](const Notification& n) {
        return n.kind == NotificationKind::Message && n.name == u"100000003" && n.bubble;
    };
    if (reader.count<Notification>(announced) == 0) {
        EXPECT_TRUE(reader.wait_for([&](const SessionEvent& e) {
            const auto* notification = std::get_if<Notification>(&e);
            return notification != nullptr && announced(*notification);
        }));
    }
    EXPECT_EQ(reader.count<Notification>(announced), 1u);
    quit(*jim);
}

// A contact's nudge is announced to ask for attention, never as a bubble.
TEST_F(SessionE2E, ANudgeIsAnnounced) {
    Reader reader(stream_);
    start();
    ASSERT_TRUE(log_in_as_li(reader));
    auto han = log_in(*service_, 2);
    han->write_input("nudge 100000001\n");
    EXPECT_TRUE(reader.wait_for([](const SessionEvent& e) {
        const auto* notification = std::get_if<Notification>(&e);
        return notification != nullptr && notification->kind == NotificationKind::Nudge &&
               notification->name == u"Meimei" && notification->vibrate && !notification->bubble;
    }));
    quit(*han);
}

// One session, two users: what waits for the second when he logs in is
// kept in his own history file, never in the first user's.
TEST_F(SessionE2E, TheNextUsersMessagesGoToHisOwnHistory) {
    Reader reader(stream_);
    Session& session = start();
    ASSERT_TRUE(log_in_as_li(reader));
    session.logout();
    EXPECT_EQ(session.own_id(), 0);
    EXPECT_EQ(session.folder(), u"");
    auto li = log_in(*service_, 1);
    li->write_input("send 100000003 waiting for Jim\n");
    ASSERT_TRUE(wait_for_object(*li, {{"outcome", "sent"}}).has_value());
    quit(*li);
    ASSERT_TRUE(session.login(request_for(3)));
    ASSERT_TRUE(
        reader.wait_for([](const SessionEvent& e) { return message_with(e, u"waiting for Jim"); }));
    EXPECT_EQ(session.own_id(), 100000003);
    session.logout(); // the store lets go of Jim's file after writing
    session.store().flush();
    EXPECT_EQ(texts_in_file(u"13900000003", 100000001),
              std::vector<std::u16string>{u"waiting for Jim"});
    EXPECT_TRUE(texts_in_file(u"13900000001", 100000001).empty());
}

} // namespace
