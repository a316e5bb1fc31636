// pellio-service: a local stand-in for the Pellio service, so that the
// client can be run and tested on one machine. Serves on loopback only.
//   pellio-service [--sipc-port N] [--nav-port N|off] [--https-port N|off]
//                  [--control-port N] [--domain NAME] [--data FILE.json]
//                  [--data-dir DIR] [--list-part-size BYTES] [--keep-alive SECONDS]
//                  [limits: --max-connections N, --register-timeout S, ... (--help)]
//   pellio-service --generate CONTACTS GROUPS [LISTS]  (a large data file on stdout)
// Prints "sipc <port>", then "https <port> <certificate file>", "nav <port>"
// and "control <port>" for those that serve (port 0 picks a free one). The
// certificate for the sign-in is made on first start in the data folder,
// where service.db keeps the service's state across restarts.
#include "certificate.h"
#include "control.h"
#include "directory.h"
#include "http_thread.h"
#include "navigation.h"
#include "refusal_log.h"
#include "service_store.h"
#include "sign_in.h"
#include "sipc_server.h"
#include "util/log.h"
#include "whole_number.h"

#include <asio.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one client may make the service hold or wait for; each a flag.
struct LimitFlag {
    const char* flag;
    const char* meaning;
    // The range handed to whole_number; print_usage does not show it, so a refused value gets only
    // the general usage text.
    long low;
    long high;
    // Plain function pointers, so the lambdas in the table cannot capture anything; they reach the
    // options through the argument alone.
    void (*set)(ServiceOptions& options, long value);
    // Reads the same field back as a long, whatever its own type, so that print_usage can print
    // every default with one format.
    long (*get)(const ServiceOptions& options);
};

// One row drives both the parser (read_limit) and the help text (print_usage), so a new limit
// needs only a row here and its field in ServiceOptions. The setters cast without a check, so the
// upper bound has to fit the field: 864000 seconds and 3600000 ms both fit an int. Bounds such as
// 1L << 40 need a 64-bit long.
const LimitFlag kLimitFlags[] = {
    {"--max-connections", "SIP-C connections held at once", 1, 1000000,
     [](ServiceOptions& o, long v) { o.max_connections = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_connections); }},
    {"--max-strangers-per-address", "SIP-C connections from one address not registered yet", 1,
     1000000,
     [](ServiceOptions& o, long v) { o.max_strangers_per_address = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_strangers_per_address); }},
    {"--register-timeout", "seconds a new connection has to register", 1, 86400,
     [](ServiceOptions& o, long v) { o.register_timeout_seconds = static_cast<int>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.register_timeout_seconds); }},
    {"--message-timeout", "seconds a begun message has to arrive whole", 1, 86400,
     [](ServiceOptions& o, long v) { o.message_timeout_seconds = static_cast<int>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.message_timeout_seconds); }},
    {"--idle-timeout", "seconds a registered client may stay silent", 1, 864000,
     [](ServiceOptions& o, long v) { o.idle_timeout_seconds = static_cast<int>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.idle_timeout_seconds); }},
    {"--answer-wait-ms", "ms a client has to answer a relayed request", 100, 3600000,
     [](ServiceOptions& o, long v) { o.answer_wait_ms = static_cast<int>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.answer_wait_ms); }},
    {"--stranger-bytes", "header block and body before registration", 256, 1 << 20,
     [](ServiceOptions& o, long v) { o.stranger_bytes = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.stranger_bytes); }},
    {"--max-body", "bytes of a registered client's request body", 1024, 1 << 24,
     [](ServiceOptions& o, long v) { o.max_body_bytes = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_body_bytes); }},
    {"--login-delay", "ms before a first wrong password is answered (doubles)", 1, 3000,
     [](ServiceOptions& o, long v) { o.login_delay_ms = static_cast<int>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.login_delay_ms); }},
    {"--lockout", "seconds a user is refused after many wrong passwords", 1, 86400,
     [](ServiceOptions& o, long v) { o.lockout_seconds = static_cast<int>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.lockout_seconds); }},
    {"--max-queued", "bytes of unread output before a client is cut off", 4096, 1L << 32,
     [](ServiceOptions& o, long v) { o.max_queued_bytes = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_queued_bytes); }},
    {"--max-kept", "messages kept for one receiver who is away", 1, 10000000,
     [](ServiceOptions& o, long v) { o.max_kept_messages = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_kept_messages); }},
    {"--max-kept-bytes", "bytes of text kept for one receiver", 1024, 1L << 40,
     [](ServiceOptions& o, long v) { o.max_kept_bytes = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_kept_bytes); }},
    {"--max-kept-per-sender", "messages one sender may leave for one receiver", 1, 10000000,
     [](ServiceOptions& o, long v) { o.max_kept_per_sender = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_kept_per_sender); }},
    {"--max-kept-bytes-per-sender", "bytes one sender may leave for one receiver", 1024, 1L << 40,
     [](ServiceOptions& o, long v) { o.max_kept_bytes_per_sender = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_kept_bytes_per_sender); }},
    {"--max-store-bytes", "bytes of the store past which nothing more is kept", 1L << 16, 1L << 50,
     [](ServiceOptions& o, long v) { o.max_store_bytes = v; },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_store_bytes); }},
    {"--max-kept-sms", "SMS kept in the outbox per sender", 1, 1000000,
     [](ServiceOptions& o, long v) { o.max_kept_sms = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_kept_sms); }},
    {"--max-schedule-receivers", "receivers of one scheduled SMS", 1, 100000,
     [](ServiceOptions& o, long v) { o.max_schedule_receivers = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_schedule_receivers); }},
    {"--max-open-requests", "contact requests a user has waiting at once", 1, 100000,
     [](ServiceOptions& o, long v) { o.max_open_requests = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_open_requests); }},
    {"--max-dialogs", "dialogs one connection holds open at once", 1, 1000000,
     [](ServiceOptions& o, long v) { o.max_dialogs = static_cast<size_t>(v); },
     [](const ServiceOptions& o) { return static_cast<long>(o.max_dialogs); }},
    {"--sender-messages-per-minute", "messages a sender may send, a minute's worth at once", 1,
     100000000, [](ServiceOptions& o, long v) { o.sender_messages_per_minute = v; },
     [](const ServiceOptions& o) { return o.sender_messages_per_minute; }},
    // At least one message of the longest body.
    {"--sender-bytes-per-minute", "bytes of text a sender may send, likewise", 64 * 1024, 1L << 40,
     [](ServiceOptions& o, long v) { o.sender_bytes_per_minute = v; },
     [](const ServiceOptions& o) { return o.sender_bytes_per_minute; }},
};

// The stream is a parameter because the text goes to stdout when asked for with --help and to
// stderr after a bad command line.
void print_usage(FILE* out, const char* program) {
    fprintf(out,
            "usage: %s [--sipc-port N] [--nav-port N|off] [--https-port N|off] [--control-port N]\n"
            "          [--domain NAME] [--data FILE] [--data-dir DIR] [--list-part-size BYTES]\n"
            "          [--keep-alive SECONDS] [LIMIT VALUE]...\n"
            "       %s --generate CONTACTS GROUPS [LISTS]\n"
            "limits (default in brackets):\n",
            program, program);
    // A fresh object, not the options being parsed, so the brackets show the built-in defaults
    // even when limit flags came before --help.
    const ServiceOptions defaults;
    for (const LimitFlag& limit : kLimitFlags) {
        // 28 is the length of the longest flag, --sender-messages-per-minute; a longer one would
        // push its meaning out of the column.
        fprintf(out, "  %-28s %s [%ld]\n", limit.flag, limit.meaning, limit.get(defaults));
    }
}

// Returns the exit status for a bad command line, 2, so that main can end with `return
// usage(...)`; a start that fails later exits with 1.
int usage(const char* program) {
    print_usage(stderr, program);
    return 2;
}

// A limit flag with a value in its range: stored; false when it is none.
bool read_limit(const std::string& flag, const char* value, ServiceOptions* options) {
    for (const LimitFlag& limit : kLimitFlags) {
        long number = 0;
        // Flag and value are tested together, so a known flag with a bad value ends like an
        // unknown one: --login-delay 5000 is above its 3000, no other row matches, and the result
        // is false.
        if (flag == limit.flag && whole_number(value, limit.low, limit.high, &number)) {
            limit.set(*options, number);
            return true;
        }
    }
    return false;
}

// As many descriptors as the system lets this process have: every
// connection needs one, and running out must not be the first limit hit.
void raise_descriptor_limit() {
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. A failure is
    // ignored: the service then runs with the descriptors it already had.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// $PELLIO_SERVICE_HOME, else $XDG_DATA_HOME/pellio-service, else
// ~/.local/share/pellio-service (the home folder from the user database when
// HOME is unset; never a shared folder such as /tmp). Empty when none is known.
std::string default_data_dir() {
    // Taken as it stands, relative or not, whereas the two variables below count only when they
    // hold an absolute path.
    if (const char* home = getenv("PELLIO_SERVICE_HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    if (const char* data = getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::string(data) + "/pellio-service";
    }
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // The entry lives in storage that a later user lookup may overwrite, so `home` is only
        // good until then; it is copied into `base` below before anything else is looked up.
        const passwd* user = getpwuid(geteuid());
        home = user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/' ? user->pw_dir
                                                                                    : nullptr;
    }
    if (home == nullptr) {
        return {};
    }
    const std::string base = std::string(home) + "/.local";
    // mkdir makes one level at a time, so the parent comes first. The results are ignored because
    // the folders usually exist already; a real failure is left to the steps that use the folder.
    // The mode 0700 applies only to folders made here, and the last part of the path is not made
    // here at all.
    mkdir(base.c_str(), 0700);
    mkdir((base + "/share").c_str(), 0700);
    return base + "/share/pellio-service";
}

// The store in the data folder: what it keeps replaces *directory; an
// empty one is seeded with *directory (the demo data or the data file).
// Without a folder the state lives in memory only.
std::unique_ptr<ServiceStore> open_store(const std::string& data_dir, bool data_file_given,
                                         Directory* directory, std::string* error) {
    // An empty folder name is a valid choice here, not an error: the warning is printed and the
    // store is opened in memory. Only a named folder that cannot be prepared stops the start.
    if (data_dir.empty()) {
        fprintf(stderr, "pellio-service: no data folder known: nothing is kept across a restart\n");
    } else if (!prepare_data_folder(data_dir, error)) {
        return nullptr;
    }
    auto store =
        ServiceStore::open(data_dir.empty() ? ":memory:" : data_dir + "/service.db", error);
    if (store == nullptr) {
        return nullptr;
    }
    // Loaded into a separate object, so that *directory still holds the seed data when the store
    // turns out to be empty.
    Directory kept;
    // load() has three outcomes: true when there was state, false with a text in *error when
    // reading failed, and false with *error empty when there is nothing yet. Only the last leads
    // to seeding, so a stale text in *error must not reach this test.
    if (store->load(&kept, error)) {
        *directory = std::move(kept);
        if (data_file_given) {
            fprintf(stderr,
                    "pellio-service: %s/service.db is not empty: its state is used and "
                    "--data only seeds an empty folder\n",
                    data_dir.c_str());
        }
    } else if (!error->empty()) {
        return nullptr;
    } else if (!store->save_all(*directory)) {
        *error = "cannot seed the store in " + data_dir;
        // A store that could not be seeded ends the start, rather than letting the service run on
        // people it has not saved.
        return nullptr;
    }
    return store;
}

} // namespace

// Works in a fixed order: options, descriptor limit, directory and store, then the SIP-C server,
// sign-in, navigation and control, and last the event loop. The navigation answer names the ports
// of the servers before it, so it has to come after them. The port lines are printed as the
// servers come up, and a failure on the way exits with 1.
int main(int argc, char** argv) {
    long sipc_port = 8080;
    long nav_port = 18080;
    long https_port = 18443;
    // -1 stands for "not served", since 0 already means "pick a free port"; the control port is
    // therefore off unless it is asked for.
    long control_port = -1;
    std::string data_file;
    // Stays empty when no home folder is known. State is then kept in memory, and the sign-in,
    // which needs a folder for its certificate, ends the start unless --https-port is off.
    std::string data_dir = default_data_dir();
    ServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        long number = 0;
        // Handled before the value check below, because it takes no value and may be the last
        // argument.
        if (flag == "--help" || flag == "-h") {
            print_usage(stdout, argv[0]);
            return 0;
        }
        // With fewer than two arguments after it this branch is skipped: "--generate 500" goes on
        // as a flag with one value, matches nothing and ends in the usage text.
        if (flag == "--generate" && i + 2 < argc) {
            long contacts = 0;
            long groups = 0;
            long lists = 2;
            // LISTS may be left out, but an argument in its place has to be a number from 1 to
            // 1000, so another flag cannot follow GROUPS directly. The ranges also keep the casts
            // to int below from losing anything.
            if (!whole_number(argv[i + 1], 0, 1000000, &contacts) ||
                !whole_number(argv[i + 2], 0, 10000, &groups) ||
                (i + 3 < argc && !whole_number(argv[i + 3], 1, 1000, &lists))) {
                return usage(argv[0]);
            }
            // The temporary string from to_json() lives until the end of this whole statement, so
            // the pointer from c_str() is still valid while printf reads it.
            printf("%s\n", Directory::generate(static_cast<int>(contacts), static_cast<int>(groups),
                                               static_cast<int>(lists))
                               .to_json()
                               .c_str());
            return 0;
        }
        // From here on each flag takes exactly one value, so a flag at the very end is a usage
        // error.
        if (i + 1 >= argc) {
            return usage(argv[0]);
        }
        // Moves past the value, so that the loop's own ++i lands on the next flag.
        const char* value = argv[++i];
        // As in read_limit, the value is part of the condition. "--sipc-port 70000" fails here,
        // matches no later branch, is unknown to read_limit and so ends in the usage text.
        if (flag == "--sipc-port" && whole_number(value, 0, 65535, &number)) {
            sipc_port = number;
        } else if (flag == "--nav-port" && strcmp(value, "off") == 0) {
            nav_port = -1;
        } else if (flag == "--nav-port" && whole_number(value, 0, 65535, &number)) {
            nav_port = number;
        } else if (flag == "--https-port" && strcmp(value, "off") == 0) {
            https_port = -1;
        } else if (flag == "--https-port" && whole_number(value, 0, 65535, &number)) {
            https_port = number;
        } else if (flag == "--data-dir" && value[0] != '\0') {
            // An empty value is refused as a usage error, because an empty data_dir would mean
            // running without a folder.
            data_dir = value;
        } else if (flag == "--control-port" && whole_number(value, 0, 65535, &number)) {
            control_port = number;
        } else if (flag == "--domain" && value[0] != '\0') {
            options.domain = value;
        } else if (flag == "--data") {
            // An empty value is accepted and acts as if the flag had not been given, since the
            // code below tests data_file.empty().
            data_file = value;
        } else if (flag == "--list-part-size" && whole_number(value, 1, 1 << 24, &number)) {
            options.list_part_size = static_cast<size_t>(number);
        } else if (flag == "--keep-alive" && whole_number(value, 0, 86400, &number)) {
            options.keep_alive_seconds = static_cast<int>(number);
        } else if (!read_limit(flag, value, &options)) {
            return usage(argv[0]);
        }
    }
    // Done before any server exists, so the higher limit already holds when the first sockets are
    // opened.
    raise_descriptor_limit();
    // The shared codec's complaints are about what clients sent: rate-limited like any refusal.
    pellio::core_log_set_sink(
        [](pellio::LogLevel, const char* line, void*) { log_refusal("codec", "%s", line); },
        nullptr);
    Directory directory = Directory::demo();
    std::string error;
    // The data file is read before the store is opened, so an unusable one stops the start even
    // when the store has state of its own and would not need it.
    if (!data_file.empty() && !Directory::load_json(data_file, &directory, &error)) {
        fprintf(stderr, "pellio-service: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<ServiceStore> store =
        open_store(data_dir, !data_file.empty(), &directory, &error);
    if (store == nullptr) {
        fprintf(stderr, "pellio-service: %s\n", error.c_str());
        return 1;
    }
    try {
        // Run by this one thread: handlers it posts itself skip the shared queue.
        asio::io_context io(1);
        // The directory is moved in, so from here on it is reached through sipc.directory(). The
        // order of declaration matters too: `io` outlives everything built on it, and the HTTP
        // threads declared below are stopped and joined before the SIP-C server, whose directory
        // and guard the sign-in was given, goes away.
        SipcServer sipc(io, static_cast<unsigned short>(sipc_port), std::move(directory), options,
                        std::move(store));
        // Asks the server for its port instead of printing the option, which may have been 0.
        printf("sipc %u\n", static_cast<unsigned>(sipc.port()));
        std::unique_ptr<HttpThread> sign_in;
        int sign_in_port = 0;
        if (https_port >= 0) {
            // A separate string that hides the outer one inside this block. It starts with the
            // reason for the one case in which ensure_certificate is not called.
            std::string error = data_dir.empty() ? "no data folder known: give --data-dir" : "";
            const auto files =
                data_dir.empty() ? std::nullopt : ensure_certificate(data_dir, &error);
            auto server =
                files ? sign_in_server(*files, sipc.directory(), sipc.guard(), options.domain)
                      : nullptr;
            // Null either because there are no certificate files or because no server could be
            // made from them. The second case may leave no text in `error`, hence the fallback
            // wording.
            if (server == nullptr) {
                fprintf(stderr, "pellio-service: no sign-in: %s\n",
                        error.empty() ? "the certificate files are unusable" : error.c_str());
                return 1;
            }
            sign_in = std::make_unique<HttpThread>(std::move(server));
            // Keeps the port really bound, which differs from the option when that is 0. With the
            // sign-in off, sign_in_port stays 0 and is passed to navigation_config that way.
            sign_in_port = sign_in->bind(static_cast<int>(https_port));
            if (sign_in_port == 0) {
                fprintf(stderr, "pellio-service: sign-in port %ld is taken\n", https_port);
                return 1;
            }
            sign_in->start();
            printf("https %d %s\n", sign_in_port, files->certificate.c_str());
        }
        std::unique_ptr<HttpThread> navigation;
        if (nav_port >= 0) {
            navigation = std::make_unique<HttpThread>(navigation_server());
            // Binding comes apart from serving because the configuration contains this server's
            // own port, which is known only once it is bound when the option is 0.
            const int bound = navigation->bind(static_cast<int>(nav_port));
            if (bound == 0) {
                fprintf(stderr, "pellio-service: navigation port %ld is taken\n", nav_port);
                return 1;
            }
            // The HTTP tunnel address names this same server.
            add_navigation_route(navigation->server(),
                                 navigation_config(sipc.port(), sign_in_port, bound));
            // Comes after the route is added: from here the server's own thread reads the routes,
            // and they must no longer change.
            navigation->start();
            printf("nav %d\n", bound);
        }
        std::unique_ptr<ControlServer> control;
        if (control_port >= 0) {
            // Shares `io` with the SIP-C server, so whatever both run through it takes turns on
            // this one thread and does not overlap.
            control = std::make_unique<ControlServer>(io, static_cast<unsigned short>(control_port),
                                                      sipc);
            printf("control %u\n", static_cast<unsigned>(control->port()));
        }
        // Output to a pipe or file is buffered in full, so without this a program that started the
        // service and waits for the port lines might see nothing until it ends.
        fflush(stdout);
        // The signals arrive as ordinary handlers on the loop, not inside a signal handler, so
        // stopping may use normal code and the destructors still run.
        asio::signal_set stop(io, SIGINT, SIGTERM);
        stop.async_wait([&io](std::error_code, int) { io.stop(); });
        // Blocks until stop() is called. An exception that leaves a handler comes out of run() and
        // ends in the catch below, which exits with 1.
        io.run();
    } catch (const std::exception& error) {
        fprintf(stderr, "pellio-service: %s\n", error.what());
        return 1;
    }
    // Reached after SIGINT or SIGTERM, once the servers in the try block have been destroyed, so
    // an ordinary stop counts as success.
    return 0;
}
