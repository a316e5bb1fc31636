// Memory of a long session: 1,000,000 presence changes over 10,000 contacts
// arrive over a loopback connection; the records and texts they replace are
// retired and must be freed again once the storm has settled.
//   presence_memory [contacts] [changes] [per-notification]
// Prints the storm's rate, the retired bytes and RSS before, right after and
// while the storm settles.
#include "contacts/contact_list_xml.h"
#include "contacts/model.h"
#include "contacts/presence.h"
#include "contacts/retired.h"
#include "engine/transactions.h"
#include "loopback_ops.h"
#include "sipc/sipc_message.h"

#include "pellio/pellio.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using namespace pellio;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPresenceCall = 5;
constexpr double kMiB = 1024.0 * 1024.0;

// The second number in statm is the resident size in pages: 25600 pages of 4096 bytes are 100 MiB.
// Gives 0 when the file can't be read.
double rss_mib() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB;
}

// The contact list and the notifications both build their addresses here, so that each change
// finds its contact.
std::string uri_of(int n) {
    return "sip:" + std::to_string(200000000 + n) + "@pellio.test";
}

std::string contact_list(int contacts) {
    std::string buddies;
    for (int n = 0; n < contacts; ++n) {
        buddies += "<b uri=\"" + uri_of(n) + "\" local-name=\"friend " + std::to_string(n) +
                   "\" buddy-lists=\"1\" relation-status=\"1\" />";
    }
    return "<results><contacts><buddy-lists><buddy-list id=\"1\" name=\"Friends\" />"
           "</buddy-lists><buddies>" +
           buddies + "</buddies></contacts></results>";
}

// One BN on the presence call with `count` changes, starting at change `first`.
std::string notification(int64_t first, int count, int contacts, int cseq) {
    std::string body = "<events><event type=\"PresenceChanged\">";
    for (int i = 0; i < count; ++i) {
        // Changes go round the contacts in turn. With 10,000 contacts, change 25,003 is contact
        // 5003 in round 2, so it gets value 400 and "nick 2"; in round 3 the same contact gets 100
        // and "nick 3". Every round thus differs from the one before and leaves old texts to
        // replace.
        const int64_t change = first + i;
        const int contact = static_cast<int>(change % contacts);
        const int64_t round = change / contacts;
        body += "<presence uri=\"" + uri_of(contact) + "\"><basic value=\"" +
                (round % 2 == 0 ? "400" : "100") + "\" /><personal nickname=\"nick " +
                std::to_string(round) + "\" impresa=\"status line " + std::to_string(change) +
                "\" /></presence>";
    }
    body += "</event></events>";
    // L must be the body's size in bytes, so the header is put together after the body is
    // complete.
    return "BN 123456789 SIP-C/2.0\r\nI: " + std::to_string(kPresenceCall) +
           "\r\nQ: " + std::to_string(cseq) +
           " BN\r\nN: PresenceV2\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Returns once the core has handled everything written so far: an N is
// answered only after the messages before it.
bool sync_with_core(LoopbackLink& link, int id) {
    // The comparison is exact, so anything else the core had sent before this answer would make it
    // fail. Each call uses its own id, which tells its answer from an earlier one.
    const std::string answer =
        "SIP-C/2.0 200 OK\r\nI: " + std::to_string(id) + "\r\nQ: 1 N\r\n\r\n";
    if (!link.peer_write("N 123456789 SIP-C/2.0\r\nI: " + std::to_string(id) +
                         "\r\nQ: 1 N\r\n\r\n")) {
        return false;
    }
    std::string got;
    return link.peer_read(got, answer.size()) && got == answer;
}

void report(const char* when, double seconds) {
    printf("%-28s t=%6.2f s  retired %8.2f MiB  RSS %7.1f MiB\n", when, seconds,
           static_cast<double>(retired_bytes()) / kMiB, rss_mib());
    // Shows each line at once even when the output goes to a pipe or a file, where it would
    // otherwise be buffered.
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int contacts = argc > 1 ? atoi(argv[1]) : 10000;
    const int64_t changes = argc > 2 ? atoll(argv[2]) : 1000000;
    const int per_notification = argc > 3 ? atoi(argv[3]) : 100;
    // Zero contacts would divide by zero in notification, and a zero step would keep the sending
    // loops from advancing.
    if (contacts <= 0 || changes <= 0 || per_notification <= 0) {
        fprintf(stderr, "usage: presence_memory [contacts] [changes] [per-notification]\n");
        return 2;
    }
    LoopbackLink link;
    link.install();
    if (pl_init() != 1) {
        return 1;
    }
    user_record_set_login("123456789", "unused");
    // Installed before any notification is sent, so the contacts exist when their presence
    // arrives.
    model_install_contact_list(xml_paser_contact_list(contact_list(contacts).c_str()));
    // The call id is all that this message sets, and it is freed once the call is registered.
    SipcMessage* call = sipc_new();
    call->call_id = kPresenceCall;
    transaction_register(call, handle_pre, nullptr, nullptr);
    sipc_free(call);

    // Every contact gets its profile once: that much is kept for good.
    int cseq = 1;
    // Changes 0 to contacts - 1 are round 0, one for each contact. Notifications are always full:
    // with 300 changes each, 10,000 contacts take 34 of them, and the last 200 changes already
    // belong to round 1.
    for (int64_t first = 0; first < contacts; first += per_notification) {
        link.peer_write(notification(first, per_notification, contacts, cseq++));
    }
    if (!sync_with_core(link, 900000)) {
        fprintf(stderr, "the core did not answer\n");
        return 1;
    }
    // Waits out the grace period and 4 s more, so that what the first round retired can be freed
    // before the starting RSS is taken.
    std::this_thread::sleep_for(kRetiredGrace + std::chrono::seconds(4));
    const double rss_start = rss_mib();
    report("before the storm", 0);

    const Clock::time_point start = Clock::now();
    // Continues where the first round stopped, so each change replaces a profile that is already
    // there. By default that is 100 rounds over 10,000 contacts.
    for (int64_t first = contacts; first < contacts + changes; first += per_notification) {
        link.peer_write(notification(first, per_notification, contacts, cseq++));
    }
    // Writing ends before handling does; waiting for the answer puts the core's whole work into
    // the measured time.
    if (!sync_with_core(link, 900001)) {
        fprintf(stderr, "the core did not finish the storm: nothing measured\n");
        return 1;
    }
    const double storm_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    printf("storm: %lld changes in %.2f s (%.0f changes/s)\n", static_cast<long long>(changes),
           storm_seconds, static_cast<double>(changes) / storm_seconds);
    report("storm handled", 0);

    const Clock::time_point settled_from = Clock::now();
    // Stays -1, and is printed so, when the retired bytes don't fall below 1 MiB during the watch.
    double under_one_mib = -1;
    // Looks 40 times, 250 ms apart, for about 10 s in all; every eighth step, so about every 2 s,
    // prints a line.
    for (int step = 1; step <= 40; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double seconds = std::chrono::duration<double>(Clock::now() - settled_from).count();
        // The test for a negative value makes this fire once, at the first look below the limit.
        if (under_one_mib < 0 && retired_bytes() < 1024 * 1024) {
            under_one_mib = seconds;
            report("retired under 1 MiB", seconds);
        }
        if (step % 8 == 0) {
            report("settling", seconds);
        }
    }
    const double rss_end = rss_mib();
    printf("retired under 1 MiB after %.2f s; RSS %.1f -> %.1f MiB (%+.1f MiB)\n", under_one_mib,
           rss_start, rss_end, rss_end - rss_start);
    // Stops the engine while the link still exists; its sockets close only when main returns.
    pl_terminate();
    return 0;
}
