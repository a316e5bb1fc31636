// The contact model at scale: a 10,000-contact list (100 buddy lists, 500
// blacklisted) parsed and installed, and 10,000 presence notifications
// applied one per body and 100 per body. pugixml parses the same document
// beside tinyxml2 so the choice of XML library stands on a number.
//   build/bench/bench/contacts_bench
#include "contacts/contact_list_request.h"
#include "contacts/contact_list_xml.h"
#include "contacts/model.h"
#include "contacts/presence.h"
#include "util/own_number.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <string>
#include <vector>

using namespace pellio;

namespace {

constexpr int kContacts = 10000;
constexpr int kBuddyLists = 100;
// Taken at every 20th contact, 0 to 9980, so the blocked ones are spread evenly over the whole
// list.
constexpr int kBlacklisted = 500;

std::string uri_of(int n) {
    return "sip:" + std::to_string(100000000 + n) +
           "@pellio.test;p=" + std::to_string(5000 + n % 97);
}

// Built on the first call and kept for the rest of the process. The benchmarks fetch it before
// their loops, so building the text is not timed.
const std::string& contact_list_document() {
    static const std::string document = [] {
        std::string text = "<results><contacts version=\"451\"><buddy-lists>";
        for (int n = 1; n <= kBuddyLists; ++n) {
            text += "<buddy-list id=\"" + std::to_string(n) + "\" name=\"Buddy list number " +
                    std::to_string(n) + "\" />";
        }
        text += "</buddy-lists><buddies>";
        // Buddy lists are numbered from 1 and filled in turn: contact 0 goes to list 1, contact 99
        // to list 100, contact 100 to list 1 again, which makes 100 contacts per list.
        for (int n = 0; n < kContacts; ++n) {
            // The local name ends in Chinese characters, so the parsers meet multi-byte UTF-8 in
            // each entry.
            text += "<b uri=\"" + uri_of(n) + "\" user-id=\"" + std::to_string(300000000 + n) +
                    "\" local-name=\"Contact " + std::to_string(n) + " 的名字\" buddy-lists=\"" +
                    std::to_string(1 + n % kBuddyLists) +
                    "\" online-notify=\"0\" relation-status=\"1\" "
                    "feike-read-version=\"0\" />";
        }
        text += "</buddies><mobile-buddies /><chat-friends /><blacklist>";
        // These repeat URIs already listed as buddies: blocked entry 3 is contact 60.
        for (int n = 0; n < kBlacklisted; ++n) {
            text += "<b uri=\"" + uri_of(n * 20) + "\" local-name=\"blocked " + std::to_string(n) +
                    "\" />";
        }
        return text + "</blacklist></contacts></results>";
    }();
    return document;
}

// Odd rounds carry the basic value 400 and even rounds 0. The round number is also part of the
// impresa text, so two rounds differ in both.
std::string presence_of(int n, int round) {
    return "<presence uri=\"" + uri_of(n) + "\"><basic value=\"" + (round % 2 ? "400" : "0") +
           "\" device-type=\"PC\" /><personal nickname=\"Nick " + std::to_string(n) +
           "\" impresa=\"A personal message of about forty characters " + std::to_string(round) +
           "\" portrait-crc=\"" + std::to_string(n * 7) + "\" /></presence>";
}

// Splits one round over all contacts into bodies: 10,000 bodies for per_body 1, 100 for per_body
// 100. per_body must be positive and divide kContacts; with a remainder the last body would name
// contacts beyond the list.
std::vector<std::string> presence_bodies(int per_body, int round) {
    std::vector<std::string> bodies;
    for (int n = 0; n < kContacts; n += per_body) {
        std::string body = "<events><event type=\"PresenceChanged\">";
        for (int k = n; k < n + per_body; ++k) {
            body += presence_of(k, round);
        }
        bodies.push_back(body + "</event></events>");
    }
    return bodies;
}

// The parsed list is handed to the model and not touched here afterwards.
void install(const std::string& document) {
    ContactList* list = xml_paser_contact_list(document.c_str());
    model_install_contact_list(list);
}

void BM_ParseAndInstallContactList(benchmark::State& state) {
    user_record_set_login("123456789", "x");
    const std::string& document = contact_list_document();
    for (auto _ : state) {
        // From the second iteration on a list is already installed, so the time covers replacing
        // one as well.
        install(document);
    }
    // Memory held by one installed list, per contact.
    user_record_free();
    user_record_set_login("123456789", "x");
    // Bytes in use on the malloc heap before the install. The document text is already allocated
    // by now and drops out of the difference, as does parsing memory released before the second
    // reading.
    const size_t before = mallinfo2().uordblks;
    install(document);
    state.counters["bytes_per_contact"] =
        static_cast<double>(mallinfo2().uordblks - before) / kContacts;
    state.counters["document_kib"] = static_cast<double>(document.size()) / 1024;
    user_record_free();
}

// The bodies of both rounds are built before the loop, so the time is that of parsing and applying
// them to an installed list.
void presence_storm(benchmark::State& state, int per_body) {
    user_record_set_login("123456789", "x");
    install(contact_list_document());
    const std::vector<std::string> online = presence_bodies(per_body, 1);
    const std::vector<std::string> offline = presence_bodies(per_body, 2);
    int round = 0;
    for (auto _ : state) {
        // The first iteration sends the online set, the second the offline set, and so on. Sending
        // one set again and again would bring values the contacts already have.
        for (const std::string& body : (round++ % 2) ? offline : online) {
            xml_paser_presence(body.c_str());
        }
    }
    // An iteration carries kContacts notifications however they are grouped, so the items per
    // second of the two storms can be compared directly.
    state.SetItemsProcessed(state.iterations() * kContacts);
    user_record_free();
}

void BM_PresenceStormOnePerBody(benchmark::State& state) {
    presence_storm(state, 1);
}
void BM_PresenceStorm100PerBody(benchmark::State& state) {
    presence_storm(state, 100);
}

// The two XML libraries on the same document: parse and read the attributes
// the contact-list reader reads.
void BM_Tinyxml2ParseAndWalk(benchmark::State& state) {
    const std::string& document = contact_list_document();
    for (auto _ : state) {
        tinyxml2::XMLDocument xml;
        xml.Parse(document.c_str(), document.size());
        size_t seen = 0;
        // The chain needs no null checks because contact_list_document writes all three elements.
        const auto* buddies = xml.FirstChildElement("results")
                                  ->FirstChildElement("contacts")
                                  ->FirstChildElement("buddies");
        for (const auto* b = buddies->FirstChildElement(); b != nullptr;
             b = b->NextSiblingElement()) {
            // Each buddy adds 3: one for each attribute present and 1 for its relation-status.
            // That makes 30,000 for the document, here and in the pugixml walk, so both do the
            // same reading.
            seen += (b->Attribute("uri") != nullptr) + (b->Attribute("local-name") != nullptr) +
                    b->IntAttribute("relation-status", 0);
        }
        // Without a use of the sum the compiler could drop the attribute reads.
        benchmark::DoNotOptimize(seen);
    }
}

void BM_PugixmlParseAndWalk(benchmark::State& state) {
    const std::string& document = contact_list_document();
    for (auto _ : state) {
        pugi::xml_document xml;
        // load_buffer parses a private copy, so the shared document stays intact for the next
        // iteration.
        xml.load_buffer(document.data(), document.size());
        size_t seen = 0;
        for (pugi::xml_node b :
             xml.child("results").child("contacts").child("buddies").children()) {
            // A missing attribute is an empty handle in pugixml, so this test matches the null
            // check in the tinyxml2 walk.
            seen += !b.attribute("uri").empty() + !b.attribute("local-name").empty() +
                    b.attribute("relation-status").as_int(0);
        }
        benchmark::DoNotOptimize(seen);
    }
}

} // namespace

BENCHMARK(BM_ParseAndInstallContactList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresenceStormOnePerBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresenceStorm100PerBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tinyxml2ParseAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParseAndWalk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
