// pellio-cli: a terminal client on the client layer (the same session as
// the desktop client's).
//   pellio-cli login UID [--json] [--password-file FILE] [--password-env VAR]
//                        [--data-dir DIR] [--relogin-seconds N]
// UID is a service number, or an eleven-digit mobile number that the HTTPS
// sign-in (PELLIO_SIGNIN_HOST, PELLIO_CA_FILE) turns into one. Signs in, prints the progress, the
// buddy lists, contacts and groups, then prints events until interrupted, answering commands on
// standard input:
//   list | state online|busy|away|offline|CODE | history ID [N] | help | quit
//   send ID TEXT | sms ID TEXT | sms-self TEXT | sms-mobile NUMBER TEXT
//   longsms on|off | nudge ID | bye ID
//   lists | add-list NAME | rename-list ID NAME | del-list ID | add ID|MOBILE [TEXT]
//   accept ID | refuse ID | move ID LIST | rename ID NAME | block ID | unblock ID
//   delete ID | schedule TIME ID... TEXT | schedules | unschedule ID
// Each command prints its outcome when it arrives; incoming messages are
// printed as plain text with their sender and time, a contact request with
// the command that answers it.
// Messages are kept in the user's history (in DIR, else $PELLIO_HOME, else
// ~/.local/share/libpellio). Once logged in it stays so: a lost connection is
// logged in again at once, then every N seconds (35), until the user quits.
// The password comes from the file, the variable (PELLIO_PASSWORD by
// default) or a prompt, never from the command line.
#include "output.h"
#include "password_source.h"
#include "session/core_life.h"
#include "session/session.h"
#include "text/text_codec.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLoginWaitSeconds = 60;
constexpr size_t kMobileNumberLength = 11;
constexpr int kHistoryLines = 10;

// Wakes the main loop from signal handlers and from the session's threads.
int wake_pipe[2] = {-1, -1};
std::atomic<bool> quit{false};
int exit_code = 0;
Output* output = nullptr;
client::Session* session = nullptr;

void wake() {
    const char byte = 1;
    (void)!write(wake_pipe[1], &byte, 1);
}

void on_signal(int) {
    quit = true;
    wake();
}

// Contact requests waiting for "accept ID" or "refuse ID": number -> uri.
std::map<std::string, std::string> requests;
// What to say when a command carried out at once is done: by its handle.
std::map<uint64_t, std::string> said_when_done;

// A contact, group or number typed by the user: a mobile contact may be
// named by its eleven-digit number.
int32_t target_id(const std::string& typed) {
    return session->contacts().find(typed);
}

// The words after the first `skip` ones, as typed.
std::string rest_of(const std::string& line, int skip) {
    size_t at = 0;
    for (int word = 0; word < skip; ++word) {
        at = line.find_first_not_of(' ', at);
        at = at == std::string::npos ? line.size() : line.find(' ', at);
        at = at == std::string::npos ? line.size() : at;
    }
    at = line.find_first_not_of(' ', at);
    return at == std::string::npos ? "" : line.substr(at);
}

void show_history(int32_t id, const std::string& count_text);

// Starts a send; says so when it could not even start.
void sending(uint64_t started, const char* kind, int32_t target, const std::string& text) {
    if (started == 0) {
        output->send_refused(kind, target, text);
    }
}

// The commands typed after the login: what `help` and `--help` say (the
// manual pellio-cli(1) lists the same).
struct CommandHelp {
    const char* synopsis;
    const char* meaning;
};

constexpr CommandHelp kCommands[] = {
    {"list", "the contacts with their states"},
    {"state online|busy|away|offline|CODE", "sets the own presence"},
    {"send ID TEXT", "sends a chat message"},
    {"sms ID TEXT", "sends an SMS to a contact or a group"},
    {"sms-self TEXT", "sends an SMS to the own mobile"},
    {"sms-mobile NUMBER TEXT", "sends an SMS to any mobile number"},
    {"history ID [N]", "the last N lines (10) kept with a contact"},
    {"longsms on|off", "long SMS mode"},
    {"nudge ID", "nudges an online contact (one per 10 s)"},
    {"bye ID", "ends the chat with a contact"},
    {"lists", "the buddy lists"},
    {"add-list NAME", "adds a buddy list"},
    {"rename-list ID NAME", "renames a buddy list"},
    {"del-list ID", "deletes a buddy list"},
    {"add ID|MOBILE [TEXT]", "asks someone to become a contact"},
    {"accept ID", "accepts a contact request"},
    {"refuse ID", "refuses a contact request"},
    {"move ID LIST", "moves a contact to another buddy list"},
    {"rename ID NAME", "sets a contact's local name"},
    {"block ID", "blocks someone"},
    {"unblock ID", "unblocks someone"},
    {"delete ID", "deletes a contact"},
    {"schedule TIME ID... TEXT", "schedules an SMS (TIME as 2027-01-31T08:00)"},
    {"schedules", "the scheduled SMS"},
    {"unschedule ID", "deletes a scheduled SMS"},
    {"help", "these commands"},
    {"quit", "logs out and ends"},
};

// A command's line of help: its synopsis, then what it does.
std::string command_line(const CommandHelp& command) {
    char line[128];
    snprintf(line, sizeof line, "  %-36s  %s", command.synopsis, command.meaning);
    return line;
}

// The first buddy list, where new contacts go.
int32_t first_list() {
    const std::vector<client::BuddyListValue> lists = session->contact_list().lists();
    return !lists.empty() ? lists.front().id : 1;
}

// Starts a contact command; says so when it could not even start.
void started(uint64_t handle, const std::string& what) {
    if (handle == 0) {
        output->message("error", "cannot " + what);
    }
}

// Answers a contact request seen earlier. The answer is said once it is
// done, so that a "list" typed after it finds the new contact there.
void answer_request(const std::string& number, bool accept) {
    const auto found = requests.find(number);
    if (found == requests.end()) {
        output->message("error", "no contact request from " + number);
        return;
    }
    const std::string uri = found->second;
    requests.erase(found);
    client::Contacts& contacts = session->contacts();
    const uint64_t handle = accept ? contacts.accept_request(uri) : contacts.refuse_request(uri);
    started(handle, std::string(accept ? "accept " : "refuse ") + number);
    if (handle != 0) {
        said_when_done[handle] = std::string(accept ? "accepted " : "refused ") + number;
    }
}

// "schedule TIME ID... TEXT": the receivers are the leading numbers after TIME.
void schedule(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    std::string time;
    words >> verb >> time;
    std::vector<int32_t> receivers;
    int skipped = 2;
    for (std::string word;
         words >> word && word.find_first_not_of("0123456789") == std::string::npos; ++skipped) {
        receivers.push_back(target_id(word));
    }
    started(session->contacts().schedule_sms(receivers, rest_of(line, skipped), time),
            "schedule: give a time, known contacts and a text");
}

// Contact and scheduled-SMS commands; false for other verbs.
bool contact_command(const std::string& verb, const std::string& argument,
                     const std::string& line) {
    client::Contacts& contacts = session->contacts();
    const int32_t id = target_id(argument);
    if (verb == "lists") {
        output->buddy_lists();
    } else if (verb == "add-list") {
        started(contacts.add_buddy_list(rest_of(line, 1)), "add the list");
    } else if (verb == "rename-list") {
        started(contacts.rename_buddy_list(id, rest_of(line, 2)), "rename list " + argument);
    } else if (verb == "del-list") {
        started(contacts.delete_buddy_list(id), "delete list " + argument);
    } else if (verb == "add") {
        // No local name: the contact goes by the name it gives itself.
        started(contacts.add_contact(argument, "", first_list(), rest_of(line, 2)),
                "add " + argument);
    } else if (verb == "accept" || verb == "refuse") {
        answer_request(argument, verb == "accept");
    } else if (verb == "move") {
        started(contacts.move(id, target_id(rest_of(line, 2))), "move " + argument);
    } else if (verb == "rename") {
        started(contacts.rename(id, rest_of(line, 2)), "rename " + argument);
    } else if (verb == "block") {
        started(contacts.block(id), "block " + argument);
    } else if (verb == "unblock") {
        started(contacts.unblock(id), "unblock " + argument);
    } else if (verb == "delete") {
        started(contacts.remove(id), "delete " + argument);
    } else if (verb == "schedule") {
        schedule(line);
    } else if (verb == "schedules") {
        output->schedules();
    } else if (verb == "unschedule") {
        started(contacts.delete_scheduled_sms(id), "unschedule " + argument);
    } else {
        return false;
    }
    return true;
}

void command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    std::string argument;
    words >> verb >> argument;
    if (verb.empty()) {
        return;
    }
    if (verb == "send" || verb == "sms") {
        const std::string text = rest_of(line, 2);
        const int32_t id = target_id(argument);
        sending(verb == "send" ? session->send_chat(id, text) : session->send_sms(id, text),
                verb == "send" ? "chat" : "sms", id, text);
    } else if (verb == "sms-self") {
        const std::string text = rest_of(line, 1);
        sending(session->send_sms_to_self(text), "sms", 0, text);
    } else if (verb == "sms-mobile") {
        const std::string text = rest_of(line, 2);
        sending(text.empty() ? 0 : session->send_sms_by_mobile(argument, text), "sms", 0, text);
    } else if (verb == "history") {
        show_history(target_id(argument), rest_of(line, 2));
    } else if (verb == "longsms" && (argument == "on" || argument == "off")) {
        session->set_long_sms(argument == "on");
        output->message("status", "long SMS " + argument);
    } else if (verb == "nudge") {
        if (session->contacts().nudge(target_id(argument)) != 0) {
            output->message("status", "nudge sent to " + argument);
        } else {
            output->message("error", "no nudge to " + argument +
                                         " (online contacts only, one nudge per 10 s)");
        }
    } else if (verb == "bye") {
        if (session->contacts().end_chat(target_id(argument)) != 0) {
            output->message("status", "chat with " + argument + " ended");
        } else {
            output->message("error", "no open chat with " + argument);
        }
    } else if (contact_command(verb, argument, line)) {
        // done
    } else if (verb == "list") {
        output->contacts();
    } else if (verb == "state") {
        const int code = state_code(argument);
        if (code == 0) {
            output->message("error", "unknown state: " + argument);
        } else {
            session->contacts().set_presence(code);
        }
    } else if (verb == "quit") {
        quit = true;
    } else if (verb == "help") {
        output->message("help", "commands:");
        for (const CommandHelp& known : kCommands) {
            output->message("help", command_line(known));
        }
    } else {
        output->message("error", "unknown command: " + verb + " (try help)");
    }
}

void print_usage(FILE* out, const char* program) {
    fprintf(out,
            "usage: %s login UID [--json] [--password-file FILE] [--password-env VAR]\n"
            "                     [--data-dir DIR] [--relogin-seconds N]\n"
            "The password is read from FILE, from VAR (default PELLIO_PASSWORD) or asked for.\n"
            "options:\n"
            "  --json                                one JSON object per line\n"
            "  --password-file FILE                  the password is FILE's first line\n"
            "  --password-env VAR                    the password is in VAR\n"
            "  --data-dir DIR                        settings and history in DIR\n"
            "  --relogin-seconds N                   between attempts to log in again (35)\n"
            "  -h, --help                            this text\n"
            "commands, once logged in:\n",
            program);
    for (const CommandHelp& command : kCommands) {
        fprintf(out, "%s\n", command_line(command).c_str());
    }
}

int usage(const char* program) {
    print_usage(stderr, program);
    return 2;
}

// What the login road says, as the user reads it.
void login_step(const client::LoginStep& step, const std::string& uid) {
    switch (step.kind) {
    case client::LoginStepKind::SigningIn:
        output->message("status", "signing in " + uid);
        break;
    case client::LoginStepKind::SignInFailed:
        output->message("error", step.sign_in_code == 404
                                     ? "sign-in failed: the sign-in service cannot be reached"
                                     : "sign-in failed: wrong mobile number or password");
        break;
    case client::LoginStepKind::LoggingIn:
        if (uid.size() == kMobileNumberLength) {
            output->message("status", "service number " + step.service_number);
        }
        break;
    case client::LoginStepKind::Refused:
        output->message("error", "the core would not start a login");
        break;
    case client::LoginStepKind::StoreFailed:
        output->message("error", "the history database cannot be opened; this session's "
                                 "messages are kept in memory only");
        break;
    default:
        break;
    }
}

// The last states printed, so that a change prints only a new state.
std::map<int32_t, int> shown_states;

// The listing after the login; the states from then on are news.
void list_loaded() {
    output->contacts();
    shown_states.clear();
    for (const client::ContactListModel::ContactRef& contact :
         session->contact_list().snapshot().contacts) {
        shown_states[contact->id] = contact->presence;
    }
}

void list_changed(const client::ContactListChanged& change) {
    if (change.subject != client::ListSubject::Contact) {
        return; // the lists, groups and schedules are printed when asked for
    }
    const client::ContactListModel::ContactRef contact = session->contact_list().contact(change.id);
    if (change.change == client::ListChange::Removed || !contact) {
        shown_states.erase(change.id);
        return;
    }
    if (change.change == client::ListChange::Added) {
        return; // its state is news once the service first reports it
    }
    const auto shown = shown_states.find(change.id);
    if (shown == shown_states.end() || shown->second != contact->presence) {
        shown_states[change.id] = contact->presence;
        output->presence(*contact);
    }
}

void command_done(const client::CommandDone& done) {
    const auto said = said_when_done.find(done.command);
    if (said != said_when_done.end()) {
        output->message("status", said->second);
        said_when_done.erase(said);
    }
}

// One event of the session, on the main thread. False when the program ends.
bool handle(client::SessionEvent& event, const std::string& uid, bool* listed) {
    using namespace client;
    if (auto* core = std::get_if<CoreEvent>(&event)) {
        if (auto* request = std::get_if<ContactRequest>(core)) {
            requests[requester_number(request->uri)] = request->uri;
        }
        output->event(*core);
    } else if (std::holds_alternative<ContactListLoaded>(event)) {
        list_loaded();
    } else if (auto* change = std::get_if<ContactListChanged>(&event)) {
        list_changed(*change);
    } else if (auto* done = std::get_if<CommandDone>(&event)) {
        command_done(*done);
    } else if (auto* message = std::get_if<MessageStored>(&event)) {
        output->incoming(*message);
    } else if (auto* status = std::get_if<SendStatus>(&event)) {
        output->send_result(status->result);
    } else if (auto* step = std::get_if<LoginStep>(&event)) {
        login_step(*step, uid);
    } else if (auto* planned = std::get_if<ReloginPlanned>(&event)) {
        output->message("status", planned->after_ms == 0
                                      ? std::string("login failed; trying again at once")
                                      : "login failed; trying again in " +
                                            std::to_string((planned->after_ms + 999) / 1000) +
                                            " s");
    } else if (auto* backlog = std::get_if<HistoryBacklog>(&event)) {
        output->message("error", std::to_string(backlog->waiting) +
                                     " history lines wait for the database; newer ones are "
                                     "not kept");
    } else if (auto* changed = std::get_if<SessionStateChanged>(&event)) {
        switch (changed->state) {
        case SessionState::LoggedIn:
            *listed = true;
            break;
        case SessionState::Reconnecting:
            output->message("status", "logging in again");
            break;
        case SessionState::LoggedOut:
            if (!*listed) {
                exit_code = 1; // the first login failed
                return false;
            }
            break;
        case SessionState::Ended:
            exit_code = 3;
            return false;
        default:
            break;
        }
    }
    return true;
}

// "history ID [N]": the last N lines of a conversation, oldest first.
void show_history(int32_t id, const std::string& count_text) {
    const int wanted = count_text.empty() ? kHistoryLines : atoi(count_text.c_str());
    if (wanted <= 0) {
        output->message("error", "history ID [N]: N is a number of lines");
        return;
    }
    session->store().run([id, wanted](CLocalStore& store) {
        const int total = store.count_history(id);
        std::vector<MsgLogRow> rows;
        store.history_rows(id, std::max(1, total - wanted + 1), wanted, &rows);
        for (const MsgLogRow& row : rows) {
            output->history(id, row);
        }
        output->message("status", std::to_string(rows.size()) + " of " + std::to_string(total) +
                                      " lines with " + std::to_string(id));
    });
}

struct Options {
    std::optional<std::string> data_dir;
    std::chrono::seconds relogin{35};
};

// Runs until quit: the login's outcome, commands, signals.
int run(const std::string& uid, std::string password, const Options& options) {
    const client::core_life::Running core;
    if (!core.started()) {
        output->message("error", "the core could not start");
        return 1;
    }
    {
        client::EventStream stream([] { wake(); });
        client::Session::Services services = client::Session::Services::real();
        services.relogin_interval = options.relogin;
        client::Session the_session(AppPaths(AppPaths::resolve(options.data_dir)), stream,
                                    services);
        session = &the_session;
        output->read_from(the_session.contacts());
        client::Session::LoginRequest request;
        request.user = utf8_to_utf16(uid);
        // Each run asks the navigation server: a script may point it elsewhere.
        request.saved_server_address = false;
        request.password = password;
        OPENSSL_cleanse(password.data(), password.size());
        the_session.login(std::move(request));
        bool reading = true;
        bool listed = false;
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::seconds(kLoginWaitSeconds);
        std::string pending;
        while (!quit) {
            pollfd fds[2] = {{wake_pipe[0], POLLIN, 0},
                             {STDIN_FILENO, static_cast<short>(reading ? POLLIN : 0), 0}};
            const int ready = poll(fds, reading ? 2 : 1, 1000);
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (fds[0].revents & POLLIN) {
                char drain[64];
                (void)!read(wake_pipe[0], drain, sizeof drain);
            }
            bool going_on = true;
            while (going_on) {
                auto event = stream.next();
                if (!event) {
                    break;
                }
                going_on = handle(*event, uid, &listed);
            }
            if (!going_on) {
                break;
            }
            if (!listed && std::chrono::steady_clock::now() > give_up) {
                output->message("error", "login timed out");
                exit_code = 1;
                break;
            }
            if (reading && (fds[1].revents & (POLLIN | POLLHUP))) {
                char chunk[512];
                const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
                if (got <= 0) {
                    reading = false; // no more commands; wait for a signal
                } else {
                    pending.append(chunk, static_cast<size_t>(got));
                }
            }
            // Commands typed during the login wait for it.
            for (size_t end; listed && (end = pending.find('\n')) != std::string::npos;) {
                command(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        const client::SessionState state = the_session.state();
        if (state == client::SessionState::LoggedIn ||
            state == client::SessionState::Reconnecting) {
            the_session.logout();
            output->message("status", "logged out");
        } else {
            the_session.cancel_login();
        }
        the_session.store().flush();
        session = nullptr;
    }
    return exit_code;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            print_usage(stdout, argv[0]);
            return 0;
        }
    }
    if (argc < 3 || strcmp(argv[1], "login") != 0) {
        return usage(argv[0]);
    }
    const std::string uid = argv[2];
    bool json = false;
    std::optional<std::string> password;
    std::string variable = "PELLIO_PASSWORD";
    std::string file;
    Options options;
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--json") {
            json = true;
        } else if (flag == "--password-file" && i + 1 < argc) {
            file = argv[++i];
        } else if (flag == "--password-env" && i + 1 < argc) {
            variable = argv[++i];
        } else if (flag == "--data-dir" && i + 1 < argc) {
            options.data_dir = argv[++i];
        } else if (flag == "--relogin-seconds" && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            options.relogin = std::chrono::seconds(atoi(argv[++i]));
        } else {
            return usage(argv[0]);
        }
    }
    if (!file.empty()) {
        password = password_from_file(file);
        if (!password) {
            fprintf(stderr, "pellio-cli: cannot read the password file %s\n", file.c_str());
            return 2;
        }
    } else {
        password = password_from_environment(variable.c_str());
        if (!password) {
            password = password_from_prompt("Password for " + uid + ": ");
        }
        if (!password) {
            fprintf(stderr, "pellio-cli: no password (set %s or use --password-file)\n",
                    variable.c_str());
            return 2;
        }
    }
    if (pipe2(wake_pipe, O_CLOEXEC) != 0) {
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    Output printer(json);
    output = &printer;
    return run(uid, std::move(*password), options);
}
