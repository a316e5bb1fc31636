#include "session/session.h"

#include "pellio/pellio.h"
#include "security/data_protection.h"
#include "session/message_intake.h"
#include "session/notification_rules.h"
#include "settings/app_paths.h"
#include "settings/ini_wr.h"
#include "settings/remembered_password.h"
#include "text/chat_text.h"
#include "text/text_codec.h"
#include "util/client_log.h"

#include <malloc.h>
#include <openssl/crypto.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace client {

namespace {

constexpr size_t kMobileLength = 11;

// The codes that end a login or relogin attempt; on_login_progress ignores the rest, apart from
// PL_LOGIN_DONE, which it handles first.
bool is_login_failure(int code) {
    switch (code) {
    case PL_LOGIN_AUTH_FAILED:
    case PL_LOGIN_NETWORK_ERROR:
    case PL_LOGIN_UNKNOWN_ERROR:
    case PL_LOGIN_BAD_ID:
    case PL_CONTACT_LIST_FAILED:
    case PL_QUN_LIST_FAILED:
        return true;
    default:
        return false;
    }
}

// clear() alone would only reset the length and leave the characters in memory.
void wipe(std::string& secret) {
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

std::u16string from_utf8(const char* text) {
    return text != nullptr ? utf8_to_utf16(text) : std::u16string();
}

} // namespace

// One login attempt. The road's blocking steps (the network wait, the
// sign-in) run on a thread of their own that may outlive the session: a
// DNS lookup ignores cancel, and nobody waits for it. `session` is cleared
// when the session goes; every step looks at it under `lock` first.
struct Session::Road {
    // Taken before the session's lock_, never while holding it, because with_session runs code
    // that takes lock_.
    std::mutex lock;
    Session* session = nullptr;
    // Atomic because the blocking steps poll it without the lock.
    std::atomic<bool> cancel{false};
    // Tells whoever cancels whether pl_cancel_login is due; read and written under `lock`.
    bool core_login_started = false;
    // The road has its own copies of what it needs, so its thread can go on after the session is
    // gone.
    LoginRequest request;
    AppPaths paths;
    Services services;

    Road(Session* owner, LoginRequest wanted, AppPaths where, Services how)
        : session(owner), request(std::move(wanted)), paths(std::move(where)),
          services(std::move(how)) {}
    // Covers the paths of run_road that return before their own wipe.
    ~Road() { wipe(request.password); }

    // Runs `tell` with the session unless the attempt was cancelled or the
    // session is gone; false then.
    template <typename Tell> bool with_session(Tell tell) {
        // Held while `tell` runs, since cancel_login and the destructor take the same lock before
        // they cancel the road. `tell` must therefore not call with_session or cancel_login, which
        // would lock it again.
        std::lock_guard guard(lock);
        if (session == nullptr || cancel.load()) {
            return false;
        }
        tell(*session);
        return true;
    }

    // The road ends at this step: the session is told and logged out.
    void fail(LoginStepKind kind, int code = 0) {
        with_session([&](Session& owner) {
            owner.step(kind, code);
            {
                std::lock_guard guard(owner.lock_);
                owner.road_.reset();
            }
            owner.set_state(SessionState::LoggedOut);
        });
    }
};

Session::Services Session::Services::real() {
    Services services;
    // Captures nothing of the session, so the road may call its copy after the session is gone.
    services.sign_in = [](const std::string& mobile, const std::string& password,
                          const std::atomic<bool>& cancel) {
        return sign_in_over_https(sign_in_host(), mobile, password, sign_in_ca_file(),
                                  service_domain(), &cancel);
    };
    services.key_file = DataProtector::default_key_file();
    return services;
}

Session::Session(AppPaths paths, EventStream& stream, Services services)
    : paths_(std::move(paths)), stream_(stream), services_(std::move(services)),
      thread_(std::make_unique<TaskThread>("pellio-session")),
      contacts_(contact_list_, upkeep_, stream_, next_send_,
                [this](TaskThread::Job job) { post(std::move(job)); }) {
    store_.on_backlog_full([this](size_t waiting) { stream_.push(HistoryBacklog{waiting}); });
    intake_.on_room([this] { post([this] { take_waiting(); }); });
    // What a flood's texts took goes back to the system once they are
    // stored and shown (the heap keeps freed pages otherwise).
    intake_.on_drained([this] { post([] { malloc_trim(0); }); });
    // A long text's copies (64 KiB and up) are mapped on their own and go
    // back as soon as freed: in the heap, small blocks left between them
    // would keep their pages after a flood.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    receiver_ = std::make_unique<CoreEventReceiver>(
        [this](CoreEvent&& event) { on_core_event(std::move(event)); });
}

// Once the destructor has taken thread_, jobs are dropped instead of reaching a thread that is
// stopping.
void Session::post(TaskThread::Job job) {
    std::lock_guard guard(thread_lock_);
    if (thread_) {
        thread_->post(std::move(job));
    }
}

void Session::post_at(TaskThread::Clock::time_point when, TaskThread::Job job) {
    std::lock_guard guard(thread_lock_);
    if (thread_) {
        thread_->post_at(when, std::move(job));
    }
}

void Session::cancel_timed() {
    std::lock_guard guard(thread_lock_);
    if (thread_) {
        thread_->cancel_timed();
    }
}

// In order: no more core events, no more road, no more session jobs; the
// store then finishes what was queued.
Session::~Session() {
    // A core thread waiting for room goes on at once, and room tells nobody.
    intake_.close();
    intake_.on_room({});
    intake_.on_drained({});
    receiver_.reset();
    std::shared_ptr<Road> road;
    {
        std::lock_guard guard(lock_);
        road = std::move(road_);
    }
    if (road) {
        std::lock_guard guard(road->lock);
        road->cancel = true;
        road->session = nullptr;
        if (road->core_login_started) {
            pl_cancel_login();
        }
    }
    std::unique_ptr<TaskThread> stopping;
    {
        std::lock_guard guard(thread_lock_);
        stopping = std::move(thread_);
    }
    stopping.reset(); // joins after the job it runs, outside the lock
}

SessionState Session::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

std::u16string Session::folder() const {
    std::lock_guard guard(lock_);
    return folder_;
}

int32_t Session::own_id() const {
    std::lock_guard guard(lock_);
    return own_id_;
}

// Shared ownership keeps the settings valid for a caller even when a later login replaces them.
std::shared_ptr<UserSettings> Session::settings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

std::shared_ptr<Drafts> Session::drafts() const {
    std::lock_guard guard(lock_);
    return drafts_;
}

// Setting the present state again tells nobody. The push happens after lock_ is released, so a
// wake callback may call state().
void Session::set_state(SessionState state) {
    {
        std::lock_guard guard(lock_);
        if (state_ == state) {
            return;
        }
        state_ = state;
    }
    stream_.push(SessionStateChanged{state});
}

void Session::step(LoginStepKind kind, int code) {
    stream_.push(LoginStep{kind, code, {}});
}

// Does nothing and returns false unless the state is LoggedOut, so an Ended session needs logout()
// first.
bool Session::login(LoginRequest request) {
    auto road = std::make_shared<Road>(this, std::move(request), paths_, services_);
    {
        std::lock_guard guard(lock_);
        if (state_ != SessionState::LoggedOut) {
            return false;
        }
        // Test and change share one hold of the lock, so two logins at the same time cannot both
        // start. set_state would lock again, which is why the event is pushed separately.
        state_ = SessionState::LoggingIn;
        road_ = road;
        typed_user_ = road->request.user;
        relogin_failures_ = 0;
    }
    stream_.push(SessionStateChanged{SessionState::LoggingIn});
    // The captured pointer keeps the road alive until the thread ends, even after the session has
    // dropped its own.
    std::thread([road] { run_road(road); }).detach();
    return true;
}

// The network the user chose, when there is one to wait for; false when
// the road ends here (failed, cancelled or the session gone).
bool Session::wait_for_network(Road& road) {
    const LoginRequest& request = road.request;
    if (request.network.empty() || !road.services.connect_network) {
        return true;
    }
    if (!road.with_session([](Session& s) { s.step(LoginStepKind::WaitingForNetwork); })) {
        return false;
    }
    if (!road.services.connect_network(request.network, road.cancel)) {
        road.fail(LoginStepKind::NetworkFailed);
        return false;
    }
    // The road goes on at once; a front end keeps the news up as long as it likes.
    return road.with_session([](Session& s) { s.step(LoginStepKind::NetworkReady); });
}

// A mobile number finds its service number (kept from the last sign-in, or
// asked for) and its sign-in record is written; anything else goes to the
// core as it is (which answers a wrong one with its own event). Nothing
// when the road ends here.
std::optional<std::u16string> Session::find_service_number(Road& road) {
    const LoginRequest& request = road.request;
    if (request.user.size() != kMobileLength || !all_digits(request.user)) {
        return request.user;
    }
    UserSettings stored(road.paths, request.user);
    std::u16string service_number = stored.service_number();
    if (service_number.empty()) {
        if (!road.with_session([](Session& s) { s.step(LoginStepKind::SigningIn); })) {
            return std::nullopt;
        }
        const SignInResult result =
            road.services.sign_in
                ? road.services.sign_in(utf16_to_utf8(request.user), request.password, road.cancel)
                : SignInResult{};
        if (result.service_number.empty()) {
            road.fail(LoginStepKind::SignInFailed, result.code);
            return std::nullopt;
        }
        service_number = utf8_to_utf16(result.service_number);
    }
    UserSettings::SignInRecord record{service_number, request.remember_password, u"",
                                      request.invisible, request.network_description};
    if (request.remember_password) {
        record.stored_password =
            protect_password(utf8_to_utf16(request.password), DataProtector(road.services.key_file))
                .value_or(u"");
    }
    if (road.cancel.load()) {
        return std::nullopt; // nothing of a cancelled attempt is written
    }
    if (!stored.save_sign_in(record)) {
        client_log("the sign-in settings could not be written; the login goes on");
    }
    return service_number;
}

void Session::start_core_login(Road& road, const std::u16string& service_number) {
    LoginRequest& request = road.request;
    const std::u16string server_address =
        request.saved_server_address
            ? ini_value(settings_keys::kOptionSection, settings_keys::kServerAddress,
                        road.paths.global_settings_file())
            : std::u16string();
    bool refused = false;
    const bool went_on = road.with_session([&](Session& session) {
        if (!server_address.empty()) {
            pl_set_serve_address(utf16_to_utf8(server_address).c_str());
        }
        // Set both ways: an earlier attempt may have chosen invisible.
        pl_set_login_status(request.invisible ? PL_STATE_OFFLINE : PL_STATE_ONLINE);
        const int started = pl_login(utf16_to_utf8(service_number).c_str(),
                                     request.password.c_str(), command_callback(), nullptr);
        road.core_login_started = started != 0;
        refused = started == 0;
        if (!refused) {
            session.stream_.push(
                LoginStep{LoginStepKind::LoggingIn, 0, utf16_to_utf8(service_number)});
        }
    });
    wipe(request.password);
    if (went_on && refused) {
        road.fail(LoginStepKind::Refused);
    }
}

void Session::run_road(const std::shared_ptr<Road>& road) {
    if (!wait_for_network(*road)) {
        return;
    }
    const std::optional<std::u16string> service_number = find_service_number(*road);
    if (service_number) {
        start_core_login(*road, *service_number);
    }
}

bool Session::cancel_login() {
    std::shared_ptr<Road> road;
    {
        // Logged out in the same step: the end of the login, if it comes
        // now, finds the attempt cancelled.
        std::lock_guard guard(lock_);
        if (state_ != SessionState::LoggingIn) {
            return false;
        }
        state_ = SessionState::LoggedOut;
        road = std::move(road_);
        senders_waiting_.clear();
    }
    if (road) {
        std::lock_guard guard(road->lock);
        road->cancel = true;
        if (road->core_login_started) {
            pl_cancel_login();
        }
    }
    step(LoginStepKind::Cancelled);
    stream_.push(SessionStateChanged{SessionState::LoggedOut});
    return true;
}

void Session::logout() {
    if (state() == SessionState::LoggingIn && cancel_login()) {
        return;
    }
    const SessionState before = state(); // (a login that just ended is logged out here)
    intake_.close();                     // a core thread waiting for room lets the logout through
    cancel_timed();
    if (before == SessionState::LoggedIn || before == SessionState::Reconnecting) {
        pl_loginout();
    }
    sends_.clear();
    // Now, and again behind whatever the session thread is doing with the
    // list (a login finishing, a change being read): nothing of this user
    // is left for the next.
    upkeep_.clear();
    post([this] { upkeep_.clear(); });
    std::shared_ptr<Drafts> drafts; // written when the last holder lets go, outside the lock
    {
        // Nothing of this user is left for the next login on this session;
        // the lines already taken are written before the store lets go.
        std::lock_guard guard(lock_);
        store_.close();
        store_ready_ = false;
        senders_waiting_.clear();
        folder_.clear();
        own_id_ = 0;
        settings_.reset();
        drafts.swap(drafts_);
        notify_ = NotificationOptions{};
    }
    set_state(SessionState::LoggedOut);
}

// Core threads: turned into what the front end is told, in order.
void Session::on_core_event(CoreEvent&& event) {
    if (auto* message = std::get_if<MessageArrived>(&event)) {
        const bool group = message->code == PL_QUN_MESSAGE_ARRIVED;
        bool ready = false;
        {
            std::lock_guard guard(lock_);
            ready = store_ready_;
            if (!ready) {
                senders_waiting_.insert({message->from, group});
            }
        }
        if (ready) {
            take_messages(message->from, group, true);
        }
        return;
    }
    if (auto* result = std::get_if<SendResult>(&event)) {
        report_send(std::move(*result));
        return;
    }
    const auto* progress = std::get_if<LoginProgress>(&event);
    const bool groups = progress != nullptr && (progress->code == PL_QUN_LIST_LOADED ||
                                                progress->code == PL_QUN_SUBSCRIBED);
    if (groups || std::holds_alternative<ContactEvent>(event) ||
        std::holds_alternative<NamedResult>(event) ||
        std::holds_alternative<OwnSettingResult>(event) ||
        std::holds_alternative<ScheduleSmsResult>(event)) {
        // The list changes first, on the session thread, so whoever reads
        // it on the news finds the change made.
        post([this, event = std::move(event)]() mutable { keep_contacts(std::move(event)); });
        return;
    }
    const int code = event_code(event);
    const bool login = std::holds_alternative<LoginProgress>(event);
    const auto* nudge = std::get_if<NudgeArrived>(&event);
    const int32_t nudged_by = nudge != nullptr ? nudge->from : 0;
    stream_.push(std::move(event));
    if (nudged_by != 0) {
        announce(NotificationKind::Nudge, nudged_by);
    }
    if (login) {
        post([this, code] { on_login_progress(code); });
    } else if (code == PL_CONNECTION_LOST) {
        post([this] { start_relogin(); });
    } else if (code == PL_LOGGED_IN_ELSEWHERE) {
        post([this] {
            cancel_timed();
            set_state(SessionState::Ended);
        });
    }
}

// Session thread: the list first, then its changes, then the event itself
// (a presence or profile change is told by its change alone).
void Session::keep_contacts(CoreEvent&& event) {
    const std::vector<ContactListChanged> changes = upkeep_.apply(event);
    const bool refresh = is_contact_refresh(event);
    if (refresh) {
        const auto& contact = std::get<ContactEvent>(event);
        if (contact.code == PL_STATE_ONLINE && contact_list_.contact(contact.contact)) {
            announce(NotificationKind::Online, contact.contact);
        }
    }
    for (const ContactListChanged& change : changes) {
        stream_.push(change);
    }
    const auto* progress = std::get_if<LoginProgress>(&event);
    const int login_code = progress != nullptr ? progress->code : 0;
    if (!refresh) {
        stream_.push(std::move(event));
    }
    if (login_code != 0) {
        on_login_progress(login_code);
    }
}

std::u16string Session::name_of(int32_t id) const {
    return utf8_to_utf16(contacts_.display_name(id));
}

void Session::set_long_sms(bool on) {
    pl_set_longsms(on ? 1 : 0);
}

// Session thread.
void Session::on_login_progress(int code) {
    const SessionState now = state();
    if (code == PL_LOGIN_DONE) {
        if (now == SessionState::LoggingIn) {
            finish_login();
        } else if (now == SessionState::Reconnecting) {
            // Drops the next attempt, which relogin_attempt had already planned.
            cancel_timed();
            {
                std::lock_guard guard(lock_);
                relogin_failures_ = 0;
            }
            set_state(SessionState::LoggedIn);
        }
        return;
    }
    if (!is_login_failure(code)) {
        return;
    }
    if (now == SessionState::LoggingIn) {
        {
            std::lock_guard guard(lock_);
            road_.reset();
        }
        // No LoginStep is needed here, as the failure code itself is already in the stream.
        set_state(SessionState::LoggedOut);
    } else if (now == SessionState::Reconnecting) {
        bool first = false;
        {
            std::lock_guard guard(lock_);
            // The old count is compared: 0 gives true for the first failure, 1 and above give
            // false until a success or a new loss of connection resets it.
            first = relogin_failures_++ == 0;
        }
        if (first) {
            stream_.push(ReloginPlanned{0});
            relogin_attempt(); // once at once; then at the interval
        } else {
            // Only the news is pushed, because the attempt itself is already on the timer.
            stream_.push(ReloginPlanned{static_cast<int64_t>(services_.relogin_interval.count())});
        }
    }
}

void Session::finish_login() {
    std::u16string typed;
    {
        std::lock_guard guard(lock_);
        if (state_ != SessionState::LoggingIn) {
            return;
        }
        typed = typed_user_;
    }
    // Everything is read and written before the session says it is logged
    // in; a cancel meanwhile wins (and this login ends unannounced).
    const PersonalInfo* own = pl_data_get_PersonalInfo();
    std::u16string folder = own != nullptr ? from_utf8(own->mobile_no) : std::u16string();
    if (!is_mobile_number(folder)) {
        folder = is_mobile_number(typed) ? typed : std::u16string();
    }
    const char* uid = pl_get_usr_uid();
    const int32_t own_id = uid != nullptr ? static_cast<int32_t>(strtol(uid, nullptr, 10)) : 0;
    if (char* address = pl_get_serve_address()) {
        IniWR().WriteString(settings_keys::kOptionSection, settings_keys::kServerAddress,
                            utf8_to_utf16(address), paths_.global_settings_file());
        free(address);
    }
    auto settings = std::make_shared<UserSettings>(paths_, folder);
    settings->on_change([this](const settings_keys::Option& option, int value) {
        if (option.key == settings_keys::kLongSms.key) {
            pl_set_longsms(value);
        }
        const std::shared_ptr<UserSettings> current = this->settings();
        if (current) {
            std::lock_guard guard(lock_);
            notify_ = current->notification_options();
        }
    });
    const auto database = paths_.user_database(folder);
    const bool has_folder = database && paths_.ensure_user_folder(folder);
    auto drafts = has_folder ? std::make_shared<Drafts>(*paths_.user_drafts_file(folder)) : nullptr;
    std::set<std::pair<int32_t, bool>> waiting;
    {
        // One step: logged in, the user's fields set and the store's opening
        // queued (its jobs run after it), so that a logout finds all or none.
        std::lock_guard guard(lock_);
        if (state_ != SessionState::LoggingIn) {
            return;
        }
        state_ = SessionState::LoggedIn;
        road_.reset();
        folder_ = folder;
        own_id_ = own_id;
        settings_ = settings;
        drafts_ = drafts;
        notify_ = settings->notification_options();
        // Every message is taken, shown and announced whatever the store
        // makes of it: kept in the file, or, when that cannot be used, in
        // memory for this run, which is said once.
        if (has_folder) {
            store_.open(*database, [this](bool opened) {
                if (!opened) {
                    step(LoginStepKind::StoreFailed);
                }
            });
        } else {
            store_.open_in_memory();
        }
        store_ready_ = true;
        intake_.open();
        waiting.swap(senders_waiting_);
    }
    pl_set_longsms(settings->option(settings_keys::kLongSms));
    upkeep_.load();
    stream_.push(ContactListLoaded{});
    stream_.push(SessionStateChanged{SessionState::LoggedIn});
    if (!has_folder) {
        client_log("no folder for the user's history; this run's lines are kept in memory only");
        step(LoginStepKind::StoreFailed);
    }
    for (const auto& [from, group] : waiting) {
        take_messages(from, group, false);
    }
}

void Session::start_relogin() {
    {
        std::lock_guard guard(lock_);
        // A second loss while already reconnecting must not start another series of attempts.
        if (state_ != SessionState::LoggedIn) {
            return;
        }
        relogin_failures_ = 0;
    }
    set_state(SessionState::Reconnecting);
    relogin_attempt();
}

void Session::relogin_attempt() {
    // Also runs from the timer, when the state may have changed since it was set; the series then
    // ends here.
    if (state() != SessionState::Reconnecting) {
        return;
    }
    // Armed first: every attempt is followed by another until one succeeds.
    post_at(TaskThread::Clock::now() + services_.relogin_interval, [this] { relogin_attempt(); });
    pl_relogin(command_callback(), nullptr, nullptr, nullptr);
}

bool Session::room_for(int32_t from, bool group) {
    std::lock_guard guard(lock_);
    // Under the lock: room that comes back at once finds the sender waiting.
    if (intake_.has_room()) {
        return true;
    }
    if (store_ready_) {
        senders_waiting_.insert({from, group});
    }
    return false;
}

void Session::take_waiting() {
    std::set<std::pair<int32_t, bool>> waiting;
    {
        std::lock_guard guard(lock_);
        if (!store_ready_) {
            return; // taken once the store is (or never, after a logout)
        }
        waiting.swap(senders_waiting_);
    }
    for (const auto& [from, group] : waiting) {
        take_messages(from, group, false);
    }
}

void Session::take_messages(int32_t from, bool group, bool may_wait) {
    if (may_wait) {
        intake_.wait_for_room(kIntakeWait);
    }
    bool any = false;
    std::u16string latest; // what the notification may show
    // One at a time: each holds its share of the budget from the moment it is taken.
    while (room_for(from, group)) {
        std::vector<TakenMessage> taken = take_queued_messages(
            from, group, time(nullptr), [this](int32_t id) { return name_of(id); }, 1);
        if (taken.empty()) {
            break;
        }
        TakenMessage& message = taken.front();
        const IntakeBudget::Ticket held = intake_.take(held_bytes(message));
        message.message.held = held;
        // One unit beyond the notice's length: the rules cut it between characters.
        latest = message.message.text.substr(0, kNotificationTextLength + 1);
        // Queued for the store before anyone is told: whoever reads the
        // history after the news finds the line there (the store runs its
        // jobs in order and writes the lines waiting together).
        store_.append(std::move(message.row), [held](bool) {});
        stream_.push(std::move(message.message));
        any = true;
    }
    if (!any) {
        return;
    }
    // A stranger's lines are announced like a contact's (under the number):
    // whoever the user blocked never gets this far, the service drops them.
    announce(group ? NotificationKind::GroupMessage : NotificationKind::Message, from,
             std::move(latest));
}

void Session::announce(NotificationKind kind, int32_t from, std::u16string text) {
    NotificationOptions options;
    {
        std::lock_guard guard(lock_);
        options = notify_;
    }
    const bool group = kind == NotificationKind::GroupMessage;
    if (auto notice = decide_notification(
            Happening{kind, from, group, name_of(from), std::move(text)}, options)) {
        stream_.push(std::move(*notice));
    }
}

void Session::store_line(int32_t conversation, std::u16string sender, std::u16string text,
                         time_t when, EntryKind kind) {
    store_.append(history_row(conversation, std::move(sender), when, std::move(text), kind));
}

void Session::report_send(SendResult&& result) {
    std::u16string status = sends_.status_text(result);
    std::u16string plain;
    const time_t now = time(nullptr);
    if (!status.empty()) {
        plain = utf8_to_utf16(plain_chat_text(result.text.c_str()));
        store_line(result.peer, status, plain, now, EntryKind::Status);
    }
    stream_.push(SendStatus{std::move(result), std::move(status), std::move(plain), now});
}

uint64_t Session::sent(int started, int32_t conversation, const std::string& text, uint64_t id) {
    std::u16string sender =
        started != 0 ? from_utf8(pl_get_usr_show_name()) : std::u16string(kSendFailed);
    store_line(conversation, std::move(sender), utf8_to_utf16(text), time(nullptr),
               started != 0 ? EntryKind::Own : EntryKind::Unsent);
    return started != 0 ? id : 0;
}

uint64_t Session::send_chat(int32_t id, const std::string& text, ChatText form) {
    // Needed before the call, which carries it as user data; a send that does not start leaves a
    // gap in the numbers.
    const uint64_t send = next_send_++;
    // Only the body for the core is escaped; the history gets the text as it was passed in.
    const std::string body = form == ChatText::AsTyped ? escape_chat_text(text) : text;
    return sent(
        pl_dialog_send(id, body.c_str(), command_callback(), CoreEventReceiver::user_data(send)),
        id, text, send);
}

uint64_t Session::send_sms(int32_t id, const std::string& text) {
    const uint64_t send = next_send_++;
    return sent(
        pl_send_sms(id, text.c_str(), command_callback(), CoreEventReceiver::user_data(send)), id,
        text, send);
}

// The history line goes under the user's own id, as if it were a conversation with oneself.
uint64_t Session::send_sms_to_self(const std::string& text) {
    const uint64_t send = next_send_++;
    return sent(
        pl_send_sms_to_self(text.c_str(), command_callback(), CoreEventReceiver::user_data(send)),
        own_id(), text, send);
}

uint64_t Session::send_sms_by_mobile(const std::string& mobile, const std::string& text,
                                     int32_t conversation) {
    const uint64_t send = next_send_++;
    const int started = pl_send_sms_by_mobile_no(mobile.c_str(), text.c_str(), command_callback(),
                                                 CoreEventReceiver::user_data(send));
    // 0 stands for no conversation: no history line is written, and only the send's number, or 0,
    // is returned.
    if (conversation == 0) {
        return started != 0 ? send : 0;
    }
    return sent(started, conversation, text, send);
}

} // namespace client
