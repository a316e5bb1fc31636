// The session: one signed-in user from the login road to the logout, shared
// by every front end. It owns the core's events (turned into values on the
// core's threads), takes every arriving message out of the core and into
// the history before anyone draws it, logs in again by itself after a lost
// connection (at once, then every 35 s, never giving up), follows sends to
// their final result and decides notifications by the user's options. What
// a front end must know arrives, in order, through its EventStream.
#pragma once

#include "contactlist/contact_commands.h"
#include "contactlist/contact_list_model.h"
#include "contactlist/contact_upkeep.h"
#include "events/core_event_receiver.h"
#include "events/event_stream.h"
#include "session/intake_budget.h"
#include "session/send_tracker.h"
#include "settings/app_paths.h"
#include "settings/drafts.h"
#include "settings/user_settings.h"
#include "signin/sign_in.h"
#include "store/history_store.h"
#include "util/task_thread.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace client {

class Session {
public:
    struct Services {
        // Waits until the named network is up; true when it is. Empty: no wait.
        std::function<bool(const std::string& network, const std::atomic<bool>& cancel)>
            connect_network;
        // Mobile number and password (UTF-8) to the service number; ends
        // early when `cancel` is set.
        std::function<SignInResult(const std::string& mobile, const std::string& password,
                                   const std::atomic<bool>& cancel)>
            sign_in;
        std::filesystem::path key_file; // the remembered password's key
        std::chrono::milliseconds relogin_interval{35000};
        HistoryStore::Limits history; // how the history waits for a locked database
        // The HTTPS sign-in of the settings, no network wait.
        static Services real();
    };

    struct LoginRequest {
        // 11 digits (signed in by mobile number); 9 digits is a service
        // number, logged in directly (nothing is written for it).
        std::u16string user;
        std::string password;               // UTF-8; wiped when the road is done with it
        std::string network;                // the destination to wait for; empty: none
        std::u16string network_description; // remembered as the last network
        bool remember_password = false;
        bool invisible = false;
        // Hand the core the server addresses of the last login (else the
        // navigation server is asked).
        bool saved_server_address = true;
    };

    Session(AppPaths paths, EventStream& stream, Services services = Services::real());
    // Stops the road and the relogin; does not log out (call logout first).
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the login road; false (and nothing happens) unless logged out.
    bool login(LoginRequest request);
    // Ends a login under way, at whatever step it is; false when none was
    // (it ended first: then the user is logged in, and shown so).
    bool cancel_login();
    // Logs out (deregisters); messages still queued in the core are taken first.
    void logout();

    SessionState state() const;
    // Known once logged in.
    std::u16string folder() const; // the user's folder: the profile's mobile number
    int32_t own_id() const;
    std::shared_ptr<UserSettings> settings() const;
    // What the user typed and did not send; null without a user folder.
    std::shared_ptr<Drafts> drafts() const;
    HistoryStore& store() { return store_; }
    // The contact list (read it when a ContactListLoaded or a change comes)
    // and every command on it.
    Contacts& contacts() { return contacts_; }
    const ContactListModel& contact_list() const { return contact_list_; }
    // Long-SMS mode for this run (the desktop keeps it as a user option).
    void set_long_sms(bool on);

    // Sends; each returns the send's handle, which its results carry, or 0
    // when the core refused it (nothing follows). The line is stored in the
    // conversation (with "发送失败" as its sender when refused).
    // What a user typed goes out escaped (the other side shows it as typed);
    // a body already in the wire's form (a Font fragment) goes as it is.
    enum class ChatText { Body, AsTyped };
    uint64_t send_chat(int32_t id, const std::string& text, ChatText form = ChatText::Body);
    uint64_t send_sms(int32_t id, const std::string& text);
    // An SMS to the user's own handset (the own uri), in the own conversation.
    uint64_t send_sms_to_self(const std::string& text);
    // An SMS to a number; stored in `conversation` unless it is 0.
    uint64_t send_sms_by_mobile(const std::string& mobile, const std::string& text,
                                int32_t conversation = 0);

    // Arriving messages held between the core and the windows, at once;
    // the core's answer to one waits up to kIntakeWait for room.
    static constexpr size_t kIntakeBytes = 16 << 20;
    static constexpr std::chrono::milliseconds kIntakeWait{2000};

private:
    static SystemMsgCallback command_callback() { return CoreEventReceiver::callback(); }
    struct Road; // one login attempt's shared state, outlives the session if it must

    void on_core_event(CoreEvent&& event); // core threads
    void keep_contacts(CoreEvent&& event); // session thread
    std::u16string name_of(int32_t id) const;
    void on_login_progress(int code); // session thread
    void finish_login();
    void start_relogin();
    void relogin_attempt();
    // Takes the sender's queued messages while the intake budget has room;
    // on a core thread it waits a while for room first. What is left waits
    // in the core until room comes back.
    void take_messages(int32_t from, bool group, bool may_wait);
    // True when there is room; else the sender waits for it (under `lock_`).
    bool room_for(int32_t from, bool group);
    void take_waiting(); // session thread
    // A notification of `kind` from `from`, when the user's options want one.
    // `text`: a message's words, for the notification to show unless the user hides them.
    void announce(NotificationKind kind, int32_t from, std::u16string text = {});
    void report_send(SendResult&& result);
    void store_line(int32_t conversation, std::u16string sender, std::u16string text, time_t when,
                    EntryKind kind);
    uint64_t sent(int started, int32_t conversation, const std::string& text, uint64_t id);
    void set_state(SessionState state);
    void post(TaskThread::Job job);
    void post_at(TaskThread::Clock::time_point when, TaskThread::Job job);
    void cancel_timed();
    void step(LoginStepKind kind, int code = 0);
    static void run_road(const std::shared_ptr<Road>& road);
    static bool wait_for_network(Road& road);
    static std::optional<std::u16string> find_service_number(Road& road);
    static void start_core_login(Road& road, const std::u16string& service_number);

    AppPaths paths_;
    EventStream& stream_;
    Services services_;
    // The session thread; `post` and `post_at` reach it while it runs.
    std::mutex thread_lock_;
    std::unique_ptr<TaskThread> thread_;
    SendTracker sends_;
    // What the messages on their way to the history and the front end may take.
    IntakeBudget intake_{kIntakeBytes};
    // Handles of sends and commands alike.
    std::atomic<uint64_t> next_send_{1};
    ContactListModel contact_list_;
    ContactUpkeep upkeep_{contact_list_};
    Contacts contacts_;

    mutable std::mutex lock_; // the fields below
    SessionState state_ = SessionState::LoggedOut;
    std::shared_ptr<Road> road_;
    // The store's opening is queued (its jobs run after it): messages are
    // taken from then on; before, they wait in the core.
    bool store_ready_ = false;
    std::set<std::pair<int32_t, bool>> senders_waiting_;
    std::u16string typed_user_;
    std::u16string folder_;
    int32_t own_id_ = 0;
    std::shared_ptr<UserSettings> settings_;
    std::shared_ptr<Drafts> drafts_;
    NotificationOptions notify_;
    int relogin_failures_ = 0;

    // The store after the rest: the jobs it runs while it goes may still
    // post to the session thread (which is gone by then: post drops them).
    HistoryStore store_{services_.history};
    std::unique_ptr<CoreEventReceiver> receiver_; // made last, ended first
};

} // namespace client
