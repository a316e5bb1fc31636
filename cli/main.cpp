// pellio-cli: a terminal client on the core's exported API.
//   pellio-cli login UID [--json] [--password-file FILE] [--password-env VAR]
// UID is a service number, or an eleven-digit mobile number that the HTTPS
// sign-in (PELLIO_SIGNIN_HOST, PELLIO_CA_FILE) turns into one. Signs in, prints the progress, the
// buddy lists, contacts and groups, then prints events until interrupted, answering commands on
// standard input:
//   list | state online|busy|away|offline|CODE | help | quit
//   send ID TEXT | sms ID TEXT | sms-self TEXT | sms-mobile NUMBER TEXT
//   longsms on|off | nudge ID | bye ID
//   lists | add-list NAME | rename-list ID NAME | del-list ID | add ID|MOBILE [TEXT]
//   accept ID | refuse ID | move ID LIST | rename ID NAME | block ID | unblock ID
//   delete ID | schedule TIME ID... TEXT | schedules | unschedule ID
// Each command prints its outcome when it arrives; incoming messages are
// printed as plain text with their sender and time, a contact request with
// the command that answers it.
// Once logged in it stays so: a lost connection, or a failed login after one,
// is tried again (after a pause that doubles up to 35 s) until the user quits.
// The password comes from the file, the variable (PELLIO_PASSWORD by
// default) or a prompt, never from the command line.
#include "output.h"
#include "password_source.h"
#include "pellio/pellio.h"
#include "signin/sign_in.h"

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
// Once logged in, a failed login again is retried after a pause that doubles
// up to this, until it succeeds or the user quits.
constexpr std::chrono::seconds kMaxRetryPause{35};

// Wakes the main loop from signal handlers and from the core's threads.
int wake_pipe[2] = {-1, -1};
std::atomic<int> outcome{0}; // 0 while the login runs, else the final event
std::atomic<bool> quit{false};
std::atomic<int> exit_code{0};
Output* output = nullptr;

void wake() {
    const char byte = 1;
    (void)!write(wake_pipe[1], &byte, 1);
}

void on_signal(int) {
    quit = true;
    wake();
}

void system_event(int code, intptr_t wparam, intptr_t lparam, void* user_data);

// Messages and send results, whichever callback they come to: a message
// may arrive while a login again is under way.
bool message_event(int code, intptr_t wparam, intptr_t lparam) {
    if (code == PL_MESSAGE_ARRIVED || code == PL_QUN_MESSAGE_ARRIVED) {
        // Everything queued from that sender, oldest first.
        while (Msg* msg = pl_get_msg(static_cast<int32_t>(lparam))) {
            output->incoming(*msg);
            pl_destroy_msg(msg);
        }
        return true;
    }
    return output->send_result(code, wparam, lparam);
}

// Events of a login: progress, and its outcome.
void login_event(int code, intptr_t wparam, intptr_t lparam, void*) {
    if (message_event(code, wparam, lparam)) {
        return;
    }
    output->event(code, wparam, lparam);
    switch (code) {
    case PL_LOGIN_DONE:
        pl_set_system_msg_cb(system_event, nullptr);
        outcome = code;
        wake();
        break;
    case PL_LOGIN_AUTH_FAILED:
    case PL_LOGIN_NETWORK_ERROR:
    case PL_LOGIN_UNKNOWN_ERROR:
    case PL_LOGIN_BAD_ID:
    case PL_CONTACT_LIST_FAILED:
    case PL_QUN_LIST_FAILED:
        outcome = code;
        wake();
        break;
    default:
        break;
    }
}

// The results of the user's sends.
void send_event(int code, intptr_t wparam, intptr_t lparam, void*) {
    if (!message_event(code, wparam, lparam)) {
        output->event(code, wparam, lparam);
    }
}

// Contact requests waiting for "accept ID" or "refuse ID": number -> uri.
std::mutex requests_lock;
std::map<std::string, std::string> requests;

// Events once logged in.
void system_event(int code, intptr_t wparam, intptr_t lparam, void*) {
    if (message_event(code, wparam, lparam)) {
        return;
    }
    if (code == PL_ADD_BUDDY_REQUEST && lparam != 0) {
        const std::string uri = reinterpret_cast<const char*>(lparam);
        std::lock_guard guard(requests_lock);
        requests[requester_number(uri)] = uri;
    }
    output->event(code, wparam, lparam);
    if (code == PL_CONNECTION_LOST) {
        output->message("status", "logging in again");
        outcome = 0;
        pl_relogin(login_event, nullptr, nullptr, nullptr);
    } else if (code == PL_LOGGED_IN_ELSEWHERE) {
        exit_code = 3;
        quit = true;
        wake();
    }
}

// A contact, group or number typed by the user: a mobile contact may be
// named by its eleven-digit number.
int32_t target_id(const std::string& typed) {
    if (typed.size() == kMobileNumberLength) {
        for (Account* account = pl_get_first_account(); account != nullptr;
             account = pl_get_next_account(account)) {
            char* number = pl_get_original_ID(account->id);
            const bool same = number != nullptr && typed == number;
            free(number);
            if (same) {
                return account->id;
            }
        }
    }
    return static_cast<int32_t>(strtol(typed.c_str(), nullptr, 10));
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

// Starts a send; says so when it could not even start.
void sending(int started, const char* kind, int32_t target, const std::string& text) {
    if (started == 0) {
        output->send_refused(kind, target, text);
    }
}

constexpr char kHelp[] =
    "commands: list | state online|busy|away|offline|CODE | send ID TEXT | sms ID TEXT | "
    "sms-self TEXT | sms-mobile NUMBER TEXT | longsms on|off | nudge ID | bye ID | lists | "
    "add-list NAME | "
    "rename-list ID NAME | del-list ID | add ID|MOBILE [TEXT] | accept ID | refuse ID | "
    "move ID LIST | rename ID NAME | block ID | unblock ID | delete ID | "
    "schedule TIME ID... TEXT | schedules | unschedule ID | quit";

// The first buddy list, where new contacts go.
int32_t first_list() {
    const SList* lists = pl_get_group();
    return lists != nullptr ? static_cast<const BuddyList*>(lists->data)->id : 1;
}

// Starts a contact command; says so when it could not even start.
void started(int result, const std::string& what) {
    if (result == 0) {
        output->message("error", "cannot " + what);
    }
}

// Answers a contact request seen earlier.
void answer_request(const std::string& number, bool accept) {
    std::string uri;
    {
        std::lock_guard guard(requests_lock);
        const auto found = requests.find(number);
        if (found == requests.end()) {
            output->message("error", "no contact request from " + number);
            return;
        }
        uri = found->second;
        requests.erase(found);
    }
    pl_handleContactRequest(uri.c_str(), accept ? 1 : 0, first_list(), nullptr);
    output->message("status", std::string(accept ? "accepted " : "refused ") + number);
}

// "schedule TIME ID... TEXT": the receivers are the leading numbers after TIME.
void schedule(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    std::string time;
    words >> verb >> time;
    std::vector<Account*> accounts;
    int skipped = 2;
    for (std::string word;
         words >> word && word.find_first_not_of("0123456789") == std::string::npos; ++skipped) {
        if (Account* account = pl_get_account_by_id(target_id(word))) {
            accounts.push_back(account);
        }
    }
    // The list is read during the call only: nodes of our own will do.
    std::vector<SList> nodes(accounts.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i] = SList{accounts[i], i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
    }
    const std::string text = rest_of(line, skipped);
    started(pl_set_schedule_sms(nodes.empty() ? nullptr : nodes.data(), text.c_str(), time.c_str(),
                                nullptr, nullptr),
            "schedule: give a time, known contacts and a text");
}

// Contact and scheduled-SMS commands; false for other verbs.
bool contact_command(const std::string& verb, const std::string& argument,
                     const std::string& line) {
    const int32_t id = target_id(argument);
    if (verb == "lists") {
        output->buddy_lists();
    } else if (verb == "add-list") {
        started(pl_add_buddylist(rest_of(line, 1).c_str(), nullptr, nullptr), "add the list");
    } else if (verb == "rename-list") {
        started(pl_rename_buddylist(id, rest_of(line, 2).c_str(), nullptr, nullptr),
                "rename list " + argument);
    } else if (verb == "del-list") {
        started(pl_delete_buddylist(id, nullptr, nullptr), "delete list " + argument);
    } else if (verb == "add") {
        const std::string text = rest_of(line, 2);
        started(argument.size() == kMobileNumberLength
                    ? pl_add_buddy_by_mobile(argument.c_str(), nullptr, first_list(), text.c_str(),
                                             nullptr, nullptr)
                    : pl_add_buddy_by_uid(argument.c_str(), nullptr, first_list(), text.c_str(),
                                          nullptr, nullptr),
                "add " + argument);
    } else if (verb == "accept" || verb == "refuse") {
        answer_request(argument, verb == "accept");
    } else if (verb == "move") {
        started(pl_move_group_buddy_by_id(id, target_id(rest_of(line, 2)), nullptr, nullptr),
                "move " + argument);
    } else if (verb == "rename") {
        started(pl_set_buddyinfo(id, rest_of(line, 2).c_str(), nullptr, nullptr),
                "rename " + argument);
    } else if (verb == "block" || verb == "unblock") {
        const bool block = verb == "block";
        int result = 0;
        if (pl_get_account_by_id(id) != nullptr) {
            result = block ? pl_addto_blacklist_by_id(id, nullptr, nullptr)
                           : pl_removefrom_blacklist_by_id(id, nullptr, nullptr);
        } else {
            // Someone who is not a contact: named by the uri of the number.
            const std::string uri = "sip:" + argument + "@" + service_domain();
            result = block ? pl_addto_blacklist_by_uri(uri.c_str(), nullptr, nullptr)
                           : pl_removefrom_blacklist_by_uri(uri.c_str(), nullptr, nullptr);
        }
        started(result, verb + " " + argument);
    } else if (verb == "delete") {
        started(pl_delete_buddy_by_id(id, nullptr, nullptr), "delete " + argument);
    } else if (verb == "schedule") {
        schedule(line);
    } else if (verb == "schedules") {
        output->schedules();
    } else if (verb == "unschedule") {
        started(pl_delete_schedule_sms(id, nullptr, nullptr), "unschedule " + argument);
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
        sending(verb == "send" ? pl_dialog_send(id, text.c_str(), send_event, nullptr)
                               : pl_send_sms(id, text.c_str(), send_event, nullptr),
                verb == "send" ? "chat" : "sms", id, text);
    } else if (verb == "sms-self") {
        const std::string text = rest_of(line, 1);
        sending(pl_send_sms_to_self(text.c_str(), send_event, nullptr), "sms", 0, text);
    } else if (verb == "sms-mobile") {
        const std::string text = rest_of(line, 2);
        sending(text.empty()
                    ? 0
                    : pl_send_sms_by_mobile_no(argument.c_str(), text.c_str(), send_event, nullptr),
                "sms", 0, text);
    } else if (verb == "longsms" && (argument == "on" || argument == "off")) {
        pl_set_longsms(argument == "on" ? 1 : 0);
        output->message("status", "long SMS " + argument);
    } else if (verb == "nudge") {
        if (pl_send_nudge(target_id(argument)) != 0) {
            output->message("status", "nudge sent to " + argument);
        } else {
            output->message("error", "no nudge to " + argument +
                                         " (online contacts only, one nudge per 10 s)");
        }
    } else if (verb == "bye") {
        if (pl_end_dialog(target_id(argument)) != 0) {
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
            pl_set_user_state(code, nullptr, nullptr, nullptr);
        }
    } else if (verb == "quit") {
        quit = true;
    } else if (verb == "help") {
        output->message("help", kHelp);
    } else {
        output->message("error", "unknown command: " + verb + " (try help)");
    }
}

void print_usage(FILE* out, const char* program) {
    fprintf(out,
            "usage: %s login UID [--json] [--password-file FILE] [--password-env VAR]\n"
            "The password is read from FILE, from VAR (default PELLIO_PASSWORD) or asked for.\n",
            program);
}

int usage(const char* program) {
    print_usage(stderr, program);
    return 2;
}

// The service number for a mobile number, through the HTTPS sign-in; empty on failure.
std::string service_number_of(const std::string& mobile_no, const std::string& password) {
    output->message("status", "signing in " + mobile_no);
    const SignInResult result = sign_in_over_https(sign_in_host(), mobile_no, password,
                                                   sign_in_ca_file(), service_domain());
    if (result.code == 0 && !result.service_number.empty()) {
        output->message("status", "service number " + result.service_number);
        return result.service_number;
    }
    output->message("error", result.code == 404
                                 ? "sign-in failed: the sign-in service cannot be reached"
                                 : "sign-in failed: wrong mobile number or password");
    return {};
}

// Runs until quit: the login's outcome, commands, signals.
int run(std::string uid, std::string password) {
    if (uid.size() == kMobileNumberLength) {
        uid = service_number_of(uid, password);
        if (uid.empty()) {
            return 1;
        }
    }
    if (pl_init() != 1) {
        output->message("error", "the core could not start");
        return 1;
    }
    pl_login(uid.c_str(), password.c_str(), login_event, nullptr);
    // The core keeps its own copy.
    std::fill(password.begin(), password.end(), '\0');
    bool reading = true;
    bool listed = false;
    std::chrono::seconds retry_pause{0};
    // When to log in again; never while none is due.
    auto retry_at = std::chrono::steady_clock::time_point::max();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(kLoginWaitSeconds);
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
        const int result = outcome.load();
        if (result == PL_LOGIN_DONE) {
            retry_pause = std::chrono::seconds(0);
        }
        if (result == PL_LOGIN_DONE && !listed) {
            output->contacts();
            listed = true;
        } else if (result != 0 && result != PL_LOGIN_DONE && listed &&
                   result != PL_LOGIN_AUTH_FAILED && result != PL_LOGIN_BAD_ID) {
            // Logged in before: the service is away for now; keep trying.
            retry_pause =
                std::min(kMaxRetryPause, std::max(std::chrono::seconds(1), retry_pause * 2));
            output->message("status", "login failed; trying again in " +
                                          std::to_string(retry_pause.count()) + " s");
            outcome = 0;
            retry_at = std::chrono::steady_clock::now() + retry_pause;
        } else if (result != 0 && result != PL_LOGIN_DONE) {
            exit_code = 1;
            break;
        } else if (std::chrono::steady_clock::now() >= retry_at) {
            retry_at = std::chrono::steady_clock::time_point::max();
            output->message("status", "logging in again");
            pl_relogin(login_event, nullptr, nullptr, nullptr);
        } else if (result == 0 && !listed && std::chrono::steady_clock::now() > give_up) {
            output->message("error", "login timed out");
            exit_code = 1;
            break;
        }
        if (reading && (fds[1].revents & (POLLIN | POLLHUP))) {
            char chunk[512];
            const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) {
                reading = false; // no more commands; wait for a signal
                continue;
            }
            pending.append(chunk, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                command(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }
    if (outcome.load() == PL_LOGIN_DONE) {
        pl_loginout();
        output->message("status", "logged out");
    }
    pl_terminate();
    return exit_code.load();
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
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--json") {
            json = true;
        } else if (flag == "--password-file" && i + 1 < argc) {
            file = argv[++i];
        } else if (flag == "--password-env" && i + 1 < argc) {
            variable = argv[++i];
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
    return run(uid, std::move(*password));
}
