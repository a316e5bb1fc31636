// Every code the core raises becomes a value its receiver owns, and what
// the core handed over with it is freed exactly once, whether or not anyone
// listens (ASan in CI sees a leak or a second free).
#include "events/core_event_receiver.h"
#include "util/client_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

using namespace client;

// What each code carries, from the event table of the core's header.
enum class Payload { None, Text, HeapName, MaybeHeapName, HeapPair, RecordFinal, RecordKept, File };

// One code together with the kind of values raise() must hand over for it.
struct Case {
    int code;
    Payload payload;
};

// The order matters: the listening test raises the codes in this order and compares event i with
// entry i. A code added to the core's header needs an entry here, or the test that reads the
// header fails.
constexpr Case kCases[] = {
    {1, Payload::None},         {2, Payload::None},           {3, Payload::None},
    {4, Payload::None},         {5, Payload::None},           {6, Payload::None},
    {7, Payload::None},         {8, Payload::None},           {9, Payload::None},
    {10, Payload::None},        {11, Payload::None},          {12, Payload::None},
    {14, Payload::None},        {145, Payload::None},         {146, Payload::None},
    {147, Payload::None},       {242, Payload::None},         {16, Payload::Text},
    {17, Payload::Text},        {19, Payload::None},          {32, Payload::RecordFinal},
    {33, Payload::RecordFinal}, {34, Payload::RecordKept},    {36, Payload::RecordFinal},
    {48, Payload::None},        {49, Payload::None},          {50, Payload::None},
    {52, Payload::RecordFinal}, {53, Payload::RecordFinal},   {54, Payload::RecordKept},
    {135, Payload::File},       {137, Payload::None},         {148, Payload::RecordFinal},
    {149, Payload::RecordKept}, {150, Payload::RecordFinal},  {151, Payload::RecordFinal},
    {152, Payload::RecordKept}, {153, Payload::RecordFinal},  {154, Payload::RecordFinal},
    {119, Payload::None},       {120, Payload::None},         {122, Payload::None},
    {123, Payload::None},       {244, Payload::None},         {245, Payload::None},
    {97, Payload::None},        {98, Payload::None},          {99, Payload::None},
    {100, Payload::None},       {101, Payload::None},         {102, Payload::None},
    {103, Payload::None},       {104, Payload::None},         {105, Payload::None},
    {106, Payload::None},       {107, Payload::None},         {66, Payload::None},
    {67, Payload::None},        {68, Payload::None},          {69, Payload::None},
    {70, Payload::None},        {71, Payload::None},          {72, Payload::None},
    {73, Payload::None},        {79, Payload::None},          {80, Payload::None},
    {81, Payload::HeapName},    {82, Payload::MaybeHeapName}, {84, Payload::HeapName},
    {85, Payload::HeapName},    {87, Payload::HeapName},      {88, Payload::HeapName},
    {90, Payload::HeapName},    {91, Payload::HeapName},      {93, Payload::HeapPair},
    {94, Payload::None},        {113, Payload::None},         {114, Payload::None},
    {116, Payload::None},       {117, Payload::None},         {129, Payload::None},
    {130, Payload::None},       {132, Payload::None},         {133, Payload::None},
};

// strdup allocates with malloc, so whoever takes the text over must release it with free, not
// delete.
char* heap(const char* text) {
    return strdup(text);
}

// Raises one code as the core would: values made as the core makes them.
// Returns the record the core keeps after a time-out (the test frees it).
Msg* raise(const Case& c, uint64_t send_id) {
    // These defaults go out wherever the payload does not replace them. The 501 in lparam is what
    // the tests later expect as the sender of a message or the id of a named result.
    intptr_t wparam = 7;
    intptr_t lparam = 501;
    // An array of its own rather than a heap copy: this text is only lent for the length of the
    // call and must not be freed by the receiver.
    char on_stack[] = "hello 你好";
    Msg* kept = nullptr;
    switch (c.payload) {
    case Payload::None:
        break;
    case Payload::Text:
        wparam = reinterpret_cast<intptr_t>(on_stack);
        break;
    case Payload::HeapName:
    case Payload::MaybeHeapName:
        // Both kinds carry a name here; the case where the name is missing is raised separately in
        // ValuesThatMayBeMissingAreEmpty.
        wparam = reinterpret_cast<intptr_t>(heap("Friends"));
        break;
    case Payload::HeapPair:
        wparam = reinterpret_cast<intptr_t>(heap("<b>Jim</b>"));
        // Both parameters are pointers for this payload, so there is no room for an id and two
        // texts change owner at once.
        lparam = reinterpret_cast<intptr_t>(heap("sip:123456789@pellio.test"));
        break;
    case Payload::RecordFinal:
    case Payload::RecordKept: {
        // calloc leaves the members that are not set below at zero or null, so cleaning up the
        // record never meets a stray pointer.
        auto* record = static_cast<Msg*>(calloc(1, sizeof(Msg)));
        record->sender = 501;
        record->text = heap("sent text");
        wparam = reinterpret_cast<intptr_t>(record);
        // After a time-out the receiver may copy from the record but not free it, so the pointer
        // goes back to the caller. For the other payloads kept stays null.
        if (c.payload == Payload::RecordKept) {
            kept = record;
        }
        break;
    }
    case Payload::File: {
        // The offer and each of its texts are separate allocations, and all of them pass to the
        // receiver. Freeing only the struct would leak the strings.
        auto* offer = static_cast<FileOffer*>(calloc(1, sizeof(FileOffer)));
        offer->sender = 501;
        offer->file_id = heap("f1");
        offer->transfer_id = heap("t1");
        offer->url = heap("http://files/1");
        offer->file_name = heap("photo.jpg");
        offer->size = 1234;
        offer->md5 = heap("abc");
        offer->transfer_type = nullptr; // any text may be missing
        wparam = reinterpret_cast<intptr_t>(offer);
        break;
    }
    }
    // The callback is reached without a receiver object, which lets the same call run when nobody
    // listens. The send id travels inside the user data pointer and comes back as send_id in the
    // result.
    CoreEventReceiver::callback()(c.code, wparam, lparam, CoreEventReceiver::user_data(send_id));
    // The final zero is spared, so a receiver that had kept the pointer would read a run of x
    // instead of the text, and the comparison would fail.
    std::memset(on_stack, 'x', sizeof on_stack - 1); // the text is gone once the call returns
    return kept;
}

TEST(CoreEvents, EveryCodeOfTheHeaderHasARule) {
    std::ifstream header(PELLIO_SOURCE_DIR "/core/include/pellio/pellio.h");
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    std::set<int> in_cases;
    for (const Case& c : kCases) {
        in_cases.insert(c.code);
    }
    int seen = 0;
    // Every "PL_NAME = number" of the header (read by hand: GCC 12 warns
    // wrongly inside std::regex in the sanitizer builds).
    for (size_t at = source.find("PL_"); at != std::string::npos; at = source.find("PL_", at + 3)) {
        const size_t name_end =
            source.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", at);
        // The order of the checks matters: compare throws when the position lies beyond the end,
        // so npos is ruled out first. Once " = " has matched, the index three further on is at
        // most the string's length and may be read. Mentions of a name without a number after it
        // are skipped here.
        if (name_end == std::string::npos || source.compare(name_end, 3, " = ") != 0 ||
            !isdigit(static_cast<unsigned char>(source[name_end + 3]))) {
            continue;
        }
        const std::string name = source.substr(at, name_end - at);
        // stoi stops at the first character that is not a digit, so "81," reads as 81.
        const int value = std::stoi(source.substr(name_end + 3));
        if (value >= PL_STATE_100_SECOND && value <= PL_STATE_MOBILE_ONLY) {
            continue; // states of the model, never raised
        }
        ++seen;
        EXPECT_TRUE(is_known_core_event(value)) << name;
        EXPECT_TRUE(in_cases.count(value)) << name << " is missing from this test";
    }
    // Without this the test would pass when the header cannot be opened, because an empty text
    // gives the loop nothing to check.
    EXPECT_GT(seen, 80);
}

TEST(CoreEvents, EachCodeBecomesAnOwnedValueWithAndWithoutAListener) {
    std::vector<CoreEvent> events;
    // The first pass has no receiver: nothing may be delivered, yet what was handed over must
    // still be released. The second pass raises the same codes and looks at the values.
    for (const bool listening : {false, true}) {
        events.clear();
        std::unique_ptr<CoreEventReceiver> receiver;
        if (listening) {
            // The lambda writes to events by reference, so events is declared outside the loop and
            // outlives the receiver, which is destroyed at the end of each pass.
            receiver = std::make_unique<CoreEventReceiver>(
                [&events](CoreEvent&& event) { events.push_back(std::move(event)); });
        }
        for (const Case& c : kCases) {
            Msg* kept = raise(c, 42);
            // The core still holds a timed-out record; its late result frees it.
            pl_destroy_msg(kept);
        }
        if (!listening) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // Has to stop the test on a mismatch, since the loop below indexes kCases with positions
        // taken from events. It also shows that each event is delivered before the callback
        // returns.
        ASSERT_EQ(events.size(), std::size(kCases));
        for (size_t i = 0; i < events.size(); ++i) {
            const Case& c = kCases[i];
            const CoreEvent& event = events[i];
            EXPECT_EQ(event_code(event), c.code);
            switch (c.payload) {
            case Payload::Text:
                // std::get throws if the event holds another type, so these lines check the kind
                // of value as well as its content.
                EXPECT_EQ(std::get<MessageArrived>(event).text, "hello 你好");
                EXPECT_EQ(std::get<MessageArrived>(event).from, 501);
                break;
            case Payload::HeapName:
            case Payload::MaybeHeapName:
                EXPECT_EQ(std::get<NamedResult>(event).name, "Friends");
                EXPECT_EQ(std::get<NamedResult>(event).id, 501);
                break;
            case Payload::HeapPair:
                EXPECT_EQ(std::get<ContactRequest>(event).description, "<b>Jim</b>");
                EXPECT_EQ(std::get<ContactRequest>(event).uri, "sip:123456789@pellio.test");
                break;
            case Payload::RecordFinal:
            case Payload::RecordKept: {
                const auto& result = std::get<SendResult>(event);
                EXPECT_EQ(result.text, "sent text");
                EXPECT_EQ(result.peer, 501);
                EXPECT_EQ(result.send_id, 42u);
                // Compares two conditions, so it fails both when a time-out is reported as
                // something else and when a final result is reported as a time-out.
                EXPECT_EQ(result.outcome == SendOutcome::TimedOut,
                          c.payload == Payload::RecordKept);
                // Among the codes that carry a record, those from 148 up concern groups: 54
                // expects false, 148 expects true.
                EXPECT_EQ(result.group, c.code >= 148);
                break;
            }
            case Payload::File: {
                const auto& offer = std::get<FileOffered>(event);
                EXPECT_EQ(offer.file_name, "photo.jpg");
                EXPECT_EQ(offer.size, 1234);
                // raise() left this member null, and it must arrive as an empty text.
                EXPECT_EQ(offer.transfer_type, "");
                break;
            }
            case Payload::None:
                break;
            }
        }
    }
}

TEST(CoreEvents, ValuesThatMayBeMissingAreEmpty) {
    std::vector<CoreEvent> events;
    CoreEventReceiver receiver(
        [&events](CoreEvent&& event) { events.push_back(std::move(event)); });
    // Null user data stands for a send without an id, which is why send_id is expected to be 0
    // below.
    const auto raise_plain = [](int code, intptr_t wparam, intptr_t lparam) {
        CoreEventReceiver::callback()(code, wparam, lparam, nullptr);
    };
    raise_plain(PL_BUDDYLIST_ADD_FAILED, 0, 0); // a refusal without a name
    raise_plain(PL_MESSAGE_ARRIVED, 0, 501);    // no text
    raise_plain(PL_DIA_SEND_FAIL, 0, 501);      // no record
    raise_plain(PL_FILE_OFFERED, 0, 501);       // no record
    ASSERT_EQ(events.size(), 4u);
    // A missing name stays distinguishable from an empty one, while a missing message text simply
    // becomes "".
    EXPECT_FALSE(std::get<NamedResult>(events[0]).name.has_value());
    EXPECT_EQ(std::get<MessageArrived>(events[1]).text, "");
    EXPECT_EQ(std::get<SendResult>(events[2]).record, 0u);
    EXPECT_EQ(std::get<SendResult>(events[2]).send_id, 0u);
    // With no offer to read from, the sender can only come from lparam.
    EXPECT_EQ(std::get<FileOffered>(events[3]).sender, 501);
}

TEST(CoreEvents, AnUnknownCodeIsLoggedAndDropped) {
    std::vector<std::string> lines;
    // The sink is global to the process, so the earlier one is kept to be put back.
    const ClientLogSink old =
        client_log_set_sink([&lines](const std::string& line) { lines.push_back(line); });
    std::vector<CoreEvent> events;
    {
        CoreEventReceiver receiver(
            [&events](CoreEvent&& event) { events.push_back(std::move(event)); });
        // 13 and 74 fall into gaps between codes in use, while the others lie outside the range
        // altogether.
        for (const int code : {0, 13, 74, 999, -1}) {
            CoreEventReceiver::callback()(code, 5, 6, nullptr);
        }
    }
    // Restored before the assertions, because a failing ASSERT leaves the function at once and
    // would leave a sink that refers to the destroyed lines.
    client_log_set_sink(old);
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(lines.size(), 5u);
    // One line is logged per code, in order, so index 3 belongs to the fourth code, 999.
    EXPECT_NE(lines[3].find("999"), std::string::npos);
}

} // namespace
