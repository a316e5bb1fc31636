// pellio-service keeps what it answered across a restart, a kill -9 among
// them: contact changes, the profile, kept messages, the SMS outbox and
// scheduled SMS; and what users can make it keep is bounded.
#include "support/service_client.h"
#include "support/service_process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// Complete header line with its closing CRLF, handed to request() as the extra argument. The
// number in it is the one take_backlog() logs in with, so what is sent to it here is what that
// function later collects.
const std::string kToJim = "T: sip:100000003@pellio.test\r\n";

// Receivers are numbered upwards from 100000002: schedule_body(2) names 100000002 and 100000003.
// The last digit is appended to a fixed eight-digit prefix, so the numbers keep nine digits for up
// to eight receivers; a ninth would become 1000000010.
std::string schedule_body(int receivers) {
    std::string body = "<args><schedule-sms send-time=\"2027-01-01 08:00:00\"><message>wake "
                       "up</message><receivers>";
    for (int i = 0; i < receivers; ++i) {
        body += "<receiver uri=\"sip:10000000" + std::to_string(2 + i) + "@pellio.test\" />";
    }
    return body + "</receivers></schedule-sms></args>";
}

// Logs Jim in and takes what was kept for him.
std::vector<std::string> take_backlog(int port) {
    ServiceClient jim(port);
    // EXPECT and not ASSERT, because the function returns a value and a fatal assertion needs a
    // void function. Logging in has an effect on the store: messages delivered here no longer
    // count as kept, so a second call would not return them again.
    EXPECT_TRUE(jim.register_as("100000003", "demo-password-3"));
    return jim.take_kept_messages(2s);
}

TEST(ServiceDurableState, WhatWasAnsweredOutlivesAKill) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    {
        // The client lives in a block of its own and is gone before the kill. The five commands
        // are sent without waiting in between, and the answers are then fetched by call number.
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        li.send(li.request("S", 2, "CreateBuddyList",
                           "<args><contacts><buddy-lists><buddy-list name=\"Kept\" "
                           "/></buddy-lists></contacts></args>"));
        li.send(li.request("S", 3, "SetPersonalInfo",
                           "<args><personal nickname=\"Lei Kept\" /></args>"));
        li.send(li.request("M", 4, "SendSMS", "kept sms", "T: tel:13900000002\r\n"));
        li.send(li.request("S", 5, "SSSetScheduleSms", schedule_body(1)));
        li.send(li.request("M", 6, "", "kept message", kToJim));
        // Indexed by call number less two: call 4, the SMS, is expected[2] and so expects 280,
        // while the other four commands expect 200.
        const int expected[] = {200, 200, 280, 200, 200};
        for (int call = 2; call <= 6; ++call) {
            Message answer = li.answer_to(call);
            ASSERT_NE(answer, nullptr) << call;
            EXPECT_EQ(answer->status, expected[call - 2]) << call;
        }
    }
    // The kill follows the last answer directly, with no pause and no orderly stop. A service that
    // answered first and wrote later would lose something here.
    ASSERT_TRUE(service.kill_and_restart());

    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    // From here on the answers can come only from what the restarted process read back from disk.
    // The contact list, the profile, the schedule and the SMS outbox are asked for separately,
    // since one of them could survive without the others.
    li.send(li.request("S", 2, "GetContactList"));
    Message list = li.answer_to(2);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(std::string(list->body).find("name=\"Kept\""), std::string::npos);
    li.send(li.request("S", 3, "GetPersonalInfo"));
    EXPECT_NE(li.body_of(3).find("nickname=\"Lei Kept\""), std::string::npos);
    li.send(li.request("S", 4, "SSGetScheduleSmsList"));
    EXPECT_NE(li.body_of(4).find("<schedule-sms id=\"1\""), std::string::npos);
    EXPECT_NE(service.control("sms").find("kept sms"), std::string::npos);
    // Li's client sends the kept message again (its answer was lost with the
    // service): the same message, answered so, not kept twice.
    li.send(li.request("M", 6, "", "kept message", kToJim));
    EXPECT_EQ(li.status_of(6), 200);
    EXPECT_EQ(take_backlog(service.sipc_port), std::vector<std::string>{"kept message"});
}

// A store from before kept messages knew their sender's call id and CSeq:
// it gets the columns, and what it keeps is delivered as before.
TEST(ServiceDurableState, AStoreFromBeforeTheSendersIdentityStillServes) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    // The first start serves to create a store with the current tables. The service is stopped
    // before the test takes columns away, so nothing else is using the file while it is turned
    // into the old form.
    service.kill_hard();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((service.data_dir() + "/service.db").c_str(), &db), SQLITE_OK);
        // The order matters: SQLite refuses to drop a column that an index uses, so the index goes
        // before the columns. The row is inserted last and names only columns that are still
        // there, as a row written by the old form would.
        for (const char* sql :
             {"DROP INDEX kept_by_sender", "ALTER TABLE kept DROP COLUMN cseq",
              "ALTER TABLE kept DROP COLUMN sender_cseq",
              "ALTER TABLE kept DROP COLUMN sender_call", "ALTER TABLE kept DROP COLUMN sender",
              "INSERT INTO kept (receiver, call, from_uri, content_type, date, body, real_sender) "
              "VALUES ('100000003', 200000001, 'sip:100000001@pellio.test', 'text/plain', "
              "'Mon, 14 Dec 2026 08:00:00 GMT', 'from before', '')"}) {
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        }
        sqlite3_close(db);
    }
    ASSERT_TRUE(service.start_again());
    EXPECT_EQ(take_backlog(service.sipc_port), std::vector<std::string>{"from before"});
}

// Runs statements on a stopped service's store; false at the first that fails.
bool change_store(const std::string& data_dir, const std::vector<std::string>& statements) {
    // The statements do not run in one transaction, so those before a failure stay applied. After
    // a failed open or statement the rest are skipped, yet still reported as failed. An empty list
    // returns whether the store could be opened.
    sqlite3* db = nullptr;
    bool ok = sqlite3_open((data_dir + "/service.db").c_str(), &db) == SQLITE_OK;
    for (const std::string& sql : statements) {
        const bool done =
            ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        EXPECT_TRUE(done) << sql << ": " << sqlite3_errmsg(db);
        ok = done;
    }
    // Closed on the failure path too: sqlite3_open normally hands back a handle even when it
    // fails, and that handle has to be released.
    sqlite3_close(db);
    return ok;
}

// The first column of every row `sql` gives, from the store (a service may run on it).
std::vector<std::string> read_store(const std::string& data_dir, const std::string& sql) {
    std::vector<std::string> column;
    sqlite3* db = nullptr;
    // Stays null when the open or the prepare fails. That is how the check below tells a failed
    // query from one that gives no rows, as both return an empty vector.
    sqlite3_stmt* select = nullptr;
    if (sqlite3_open((data_dir + "/service.db").c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) == SQLITE_OK) {
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The pointer belongs to the statement and is valid only until the next step, so the
            // text is copied into the vector at once. An SQL NULL becomes an empty string.
            const auto* text = sqlite3_column_text(select, 0);
            column.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
    }
    EXPECT_NE(select, nullptr) << sql << ": " << sqlite3_errmsg(db);
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is open. Finalizing a null statement does nothing, so the failure path needs no
    // branch.
    sqlite3_finalize(select);
    sqlite3_close(db);
    return column;
}

// Where `list` names each of `items` (npos for one it lacks).
std::vector<size_t> places_in(const std::string& list, const std::vector<std::string>& items) {
    std::vector<size_t> places;
    for (const std::string& item : items) {
        places.push_back(list.find(item));
    }
    return places;
}

// The contacts in the file are numbered 0 to 2999. The cases below rely on this: contact 1000 and
// contact 3 exist, 400009999 does not, and mobile number 3000 is the first one that is new.
constexpr int kLargeContacts = 3000;

std::string large_mobile(int n) {
    // The LL suffix is needed because the base does not fit in 32 bits. Number 5 gives
    // 13700000005, and the length stays the same for the whole range used, so no number is the
    // beginning of another.
    return std::to_string(13700000000LL + n);
}

// 300000001 with kLargeContacts contacts on the service and as many mobile
// ones; 300000002 is someone to block.
std::string write_large_user() {
    std::string buddies;
    std::string mobiles;
    for (int n = 0; n < kLargeContacts; ++n) {
        // The comma goes in front of each entry but the first, which keeps the JSON arrays valid.
        // Entry 0 of the contacts reads {"uid":"400000000","local-name":"b0","buddy-lists":"1"}.
        const std::string comma = n > 0 ? "," : "";
        buddies += comma + R"({"uid":")" + std::to_string(400000000 + n) + R"(","local-name":"b)" +
                   std::to_string(n) + R"(","buddy-lists":"1"})";
        mobiles += comma + R"({"mobile-no":")" + large_mobile(n) + R"(","local-name":"m)" +
                   std::to_string(n) + R"(","buddy-lists":"1"})";
    }
    // The process id keeps test processes running side by side from writing the same file. The
    // stream is closed when the function returns, so the service finds the complete file; removing
    // it is left to the caller.
    const std::string path =
        testing::TempDir() + "pellio-large-user-" + std::to_string(getpid()) + ".json";
    std::ofstream file(path);
    file << R"({"people":[{"uid":"300000001","password":"pw-1","buddy-lists":[{"id":1,"name":)"
            R"("Friends"},{"id":2,"name":"Work"}],"buddies":[)"
         << buddies << R"(],"mobile-buddies":[)" << mobiles
         << R"(]},{"uid":"300000002","password":"pw-2"}]})";
    return path;
}

std::string contacts_args(const std::string& part, const std::string& element) {
    // contacts_args("buddies", "<buddy/>") gives
    // <args><contacts><buddies><buddy/></buddies></contacts></args>. Nothing is escaped, so
    // callers pass finished XML.
    return "<args><contacts><" + part + ">" + element + "</" + part + "></contacts></args>";
}

// A change to a large contact list writes the rows it touched and no other,
// each in its place: after a restart the list is as the answers said.
TEST(ServiceDurableState, AChangeWritesOnlyTheRowsItTouches) {
    const std::string data = write_large_user();
    ServiceProcess service({"--data", data, "--list-part-size", "16777216"}); // in one answer
    ASSERT_TRUE(service.ready());
    // The first start has put the large user into the store. The service is stopped so that the
    // triggers can be added to its tables; they are kept in the database file and therefore fire
    // for the writes of the next process.
    service.kill_hard();
    // Every row written from now on leaves a line in `written`; and a row
    // of nobody is there, to be left out.
    std::vector<std::string> watch = {
        "CREATE TABLE written (id INTEGER PRIMARY KEY, what TEXT)",
        "INSERT INTO buddies (owner, buddy, local_name, lists, relation_status) VALUES "
        "('999999999', '100000001', '', '1', 1)"};
    // Five tables with three kinds of change make fifteen triggers. SQLite runs a trigger once per
    // row, not per statement, so a contact list written anew would leave thousands of lines where
    // the cases expect one or two.
    for (const char* table : {"persons", "buddy_lists", "buddies", "mobile_buddies", "blacklist"}) {
        for (const char* change : {"INSERT", "UPDATE", "DELETE"}) {
            watch.push_back(std::string("CREATE TRIGGER written_") + table + "_" + change +
                            " AFTER " + change + " ON " + table +
                            " BEGIN INSERT INTO written (what) VALUES ('" + table + " " + change +
                            "'); END");
        }
    }
    ASSERT_TRUE(change_store(service.data_dir(), watch));
    ASSERT_TRUE(service.start_again());
    const std::vector<std::string>& said = service.start_lines();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& line) {
        return line.find("1 row(s) of buddies belong to nobody") != std::string::npos;
    }));

    ServiceClient user(service.sipc_port);
    ASSERT_TRUE(user.register_as("300000001", "pw-1"));
    const auto mobile = [](int n, const std::string& name) {
        return contacts_args("mobile-buddies", "<mobile-buddy uri=\"tel:" + large_mobile(n) +
                                                   "\" local-name=\"" + name +
                                                   "\" buddy-lists=\"1\" desc=\"\" />");
    };
    // `written` holds the exact lines a command may leave, in order. A mobile contact given again
    // shows why order counts: its old row is deleted and a new one inserted, which puts it at the
    // end. The last case names a contact that is not in the list, so it expects 404 and no line.
    struct Case {
        const char* name;
        const char* command;
        std::string body;
        int status;
        std::vector<std::string> written;
    } cases[] = {
        {"a contact's name",
         "SetBuddyInfo",
         contacts_args("buddies",
                       "<buddy uri=\"sip:400001000@pellio.test\" local-name=\"renamed\" />"),
         200,
         {"buddies UPDATE"}},
        {"a mobile contact given again goes last",
         "AddMobileBuddy",
         mobile(5, "moved"),
         200,
         {"mobile_buddies DELETE", "mobile_buddies INSERT"}},
        {"a new mobile contact",
         "AddMobileBuddy",
         mobile(kLargeContacts, "new"),
         200,
         {"mobile_buddies INSERT"}},
        {"a contact removed",
         "DeleteBuddy",
         contacts_args("buddies", "<buddy uri=\"sip:400000003@pellio.test\" />"),
         200,
         {"buddies DELETE"}},
        {"a new list",
         "CreateBuddyList",
         contacts_args("buddy-lists", "<buddy-list name=\"Third\" />"),
         200,
         {"buddy_lists INSERT"}},
        {"a list renamed",
         "SetBuddyListInfo",
         contacts_args("buddy-lists", "<buddy-list id=\"2\" name=\"Office\" />"),
         200,
         {"buddy_lists UPDATE"}},
        {"someone blocked",
         "AddToBlacklist",
         contacts_args("blacklist", "<blocked uri=\"sip:300000002@pellio.test\" />"),
         200,
         {"blacklist INSERT"}},
        {"the own nickname",
         "SetPersonalInfo",
         "<args><personal nickname=\"Big\" /></args>",
         200,
         {"persons UPDATE"}},
        {"a change refused writes nothing",
         "SetBuddyInfo",
         contacts_args("buddies", "<buddy uri=\"sip:400009999@pellio.test\" local-name=\"x\" />"),
         404,
         {}},
    };
    int call = 1;
    // Starting from zero and not from a first reading means that the restart and the login are
    // checked as well: a row they wrote to a watched table would appear among the lines of the
    // first case.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user.send(user.request("S", ++call, c.command, c.body));
        EXPECT_EQ(user.status_of(call), c.status);
        // Read once the answer is there, so the rows must already be committed by then. The table
        // only grows, and the lines after `seen` belong to the current command: the first case
        // leaves one line, so the second compares from index 1.
        const std::vector<std::string> written =
            read_store(service.data_dir(), "SELECT what FROM written ORDER BY id");
        // Fatal because the iterator arithmetic below would run past the end if there were fewer
        // lines than before.
        ASSERT_GE(written.size(), seen);
        EXPECT_EQ(
            std::vector<std::string>(written.begin() + static_cast<long>(seen), written.end()),
            c.written);
        seen = written.size();
    }

    // The list checked so far lived in the running process. After the kill it is built from the
    // rows alone, which shows whether the few rows written were the right ones and in the right
    // order.
    ASSERT_TRUE(service.kill_and_restart());
    ServiceClient again(service.sipc_port);
    ASSERT_TRUE(again.register_as("300000001", "pw-1"));
    again.send(again.request("S", 2, "GetContactList"));
    const std::string list = again.body_of(2);
    EXPECT_NE(list.find("sip:400001000@pellio.test;p=5000\" local-name=\"renamed\""),
              std::string::npos);
    EXPECT_EQ(list.find("sip:400000003@"), std::string::npos);
    EXPECT_NE(list.find("<k uri=\"sip:300000002@pellio.test;p=5000\""), std::string::npos);
    // The lists in their order; the moved and the new mobile contact last.
    const std::vector<size_t> lists =
        places_in(list, {"name=\"Friends\"", "name=\"Office\"", "name=\"Third\""});
    // Missing entries are counted separately because npos is the largest size_t: an absent last
    // item would still look sorted.
    EXPECT_EQ(std::count(lists.begin(), lists.end(), std::string::npos), 0);
    EXPECT_TRUE(std::is_sorted(lists.begin(), lists.end()));
    // Expected order is 4, 6, 2999, 5, 3000: number 5 has left its place between 4 and 6. Its new
    // name is part of the text searched for, so an entry left unchanged at the old place would not
    // match.
    const std::vector<size_t> mobiles =
        places_in(list, {large_mobile(4), large_mobile(6), large_mobile(kLargeContacts - 1),
                         large_mobile(5) + "\" local-name=\"moved\"",
                         large_mobile(kLargeContacts) + "\" local-name=\"new\""});
    EXPECT_EQ(std::count(mobiles.begin(), mobiles.end(), std::string::npos), 0);
    EXPECT_TRUE(std::is_sorted(mobiles.begin(), mobiles.end()));
    again.send(again.request("S", 3, "GetPersonalInfo"));
    EXPECT_NE(again.body_of(3).find("nickname=\"Big\""), std::string::npos);
    std::remove(data.c_str());
}

// A store from before kept each person as one text: at the first start its
// people become rows, once, and they are served as they were. One whose
// texts are unreadable is named and left as it is.
TEST(ServiceDurableState, AStoreOfOneTextPerPersonStillServes) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    service.kill_hard();
    // This person fills many fields, with a contact, a mobile contact and a blocked user among
    // them, so that each of the tables for rows gets something to take over. List id 7 leaves a
    // gap after 1 and must be kept, since the contact refers to it.
    const std::string li =
        R"({"uid":"100000001","mobile-no":"13900000001","password":"demo-password-1",)"
        R"("nickname":"Li Before","name":"Li Lei","impresa":"","details":{"gender":"1"},)"
        R"("refuse-sms-days":0,"score":120,"bot":false,"groups":[4001],)"
        R"("buddy-lists":[{"id":1,"name":"Friends"},{"id":7,"name":"Kept list"}],)"
        R"("buddies":[{"uid":"100000002","local-name":"Meimei","buddy-lists":"7",)"
        R"("relation-status":1}],"mobile-buddies":[{"mobile-no":"13900000099",)"
        R"("local-name":"Mum","buddy-lists":"1"}],"blacklist":["100000003"]})";
    // The sparse counterpart: a uid, a password and a contact with nothing but its uid. The
    // conversion has to cope with the fields that are absent, and the login in the loop below
    // shows that this person is served too.
    const std::string han = R"({"uid":"100000002","password":"demo-password-2",)"
                            R"("buddies":[{"uid":"100000001"}]})";
    const std::string old_table = "CREATE TABLE people (uid TEXT PRIMARY KEY, data TEXT NOT NULL)";
    // The row tables are dropped so that the people can come only from the old texts. The JSON can
    // be placed between SQL quotes as it stands because neither text contains a single quote.
    ASSERT_TRUE(change_store(service.data_dir(),
                             {"DROP TABLE persons", "DROP TABLE buddy_lists", "DROP TABLE buddies",
                              "DROP TABLE mobile_buddies", "DROP TABLE blacklist", old_table,
                              "INSERT INTO people (uid, data) VALUES ('100000001', '" + li +
                                  "'), ('100000002', '" + han + "')"}));
    ASSERT_TRUE(service.start_again());
    // The old table must be gone after the conversion, so that a later start finds nothing to
    // convert again.
    EXPECT_EQ(
        read_store(service.data_dir(), "SELECT name FROM sqlite_master WHERE name = 'people'"),
        std::vector<std::string>{});
    // The same checks run twice. The first round could pass on what the converting process holds
    // in memory; the second, after a kill, passes only if the rows were really written.
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "restarted" : "converted");
        if (restarted) {
            ASSERT_TRUE(service.kill_and_restart());
        }
        ServiceClient client(service.sipc_port);
        ASSERT_TRUE(client.register_as("100000001", "demo-password-1"));
        client.send(client.request("S", 2, "GetContactList"));
        const std::string list = client.body_of(2);
        for (const char* kept :
             {"<buddy-list id=\"7\" name=\"Kept list\" />",
              "<b uri=\"sip:100000002@pellio.test;p=5000\" local-name=\"Meimei\" buddy-lists=\"7\"",
              "<mb uri=\"tel:13900000099\" local-name=\"Mum\"",
              "<k uri=\"sip:100000003@pellio.test;p=5000\""}) {
            EXPECT_NE(list.find(kept), std::string::npos) << kept;
        }
        client.send(client.request("S", 3, "GetPersonalInfo"));
        EXPECT_NE(client.body_of(3).find("nickname=\"Li Before\""), std::string::npos);
        ServiceClient other(service.sipc_port);
        EXPECT_TRUE(other.register_as("100000002", "demo-password-2"));
    }
    // Exactly one row after two starts: a conversion that ran again and added to the tables would
    // show the owner twice.
    EXPECT_EQ(read_store(service.data_dir(), "SELECT owner FROM mobile_buddies"),
              std::vector<std::string>{"100000001"});

    service.kill_hard();
    // The old table is created again beside the new ones, with a JSON text that breaks off after
    // the first key. The store then holds good rows as well, and the start must still be refused.
    ASSERT_TRUE(change_store(service.data_dir(),
                             {old_table, "INSERT INTO people (uid, data) VALUES ('100000009', "
                                         "'{\"uid\":')"}));
    // Started directly as a child process because success here means a message and exit code 1,
    // not a service that becomes ready.
    ChildProcess refused({PELLIO_SERVICE_BINARY, "--sipc-port", "0", "--nav-port", "off",
                          "--https-port", "off", "--data-dir", service.data_dir()});
    EXPECT_TRUE(refused.wait_for_line(service.data_dir() +
                                      "/service.db: the store's people are unreadable"));
    EXPECT_EQ(refused.wait_exit(), 1);
    EXPECT_EQ(read_store(service.data_dir(), "SELECT uid FROM people"),
              std::vector<std::string>{"100000009"});
}

// A burst of messages to a user who is away, the service killed at a random
// point of it: after a restart every message answered 200 arrives exactly
// once, in order (one written but not yet answered may come too).
TEST(ServiceDurableState, AKillInTheMiddleOfABurstLosesNothingAnswered) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    constexpr int kMessages = 1000;
    std::vector<std::string> answered;
    {
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        std::string burst;
        for (int i = 0; i < kMessages; ++i) {
            // The requests are joined into one string and sent at once, so that plenty of work is
            // waiting when the kill comes. Message i has call number 10 + i, which is how an
            // answer is traced back: call 47 answers "burst 37".
            burst += li.request("M", 10 + i, "", "burst " + std::to_string(i), kToJim);
        }
        std::mt19937 random(std::random_device{}());
        // A new delay from 0 to 60 ms on each run, both ends included, moves the kill to different
        // points of the burst. The value is printed below so that a failing run can be tried again
        // with it.
        const int delay_ms = std::uniform_int_distribution<int>(0, 60)(random);
        const pid_t pid = service.pid();
        std::thread killer([pid, delay_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            kill(pid, SIGKILL);
        });
        li.send(burst);
        // Ends at the first wait that yields no message. Answers that had arrived before the kill
        // are still counted, and those are the ones the service is held to.
        while (Message answer = li.next(2s)) {
            if (answer->status == 200) {
                answered.push_back("burst " + std::to_string(answer->call_id - 10));
            }
        }
        // Joined before the restart, so the signal has certainly been sent to the old process and
        // cannot come late. A thread destroyed without a join would also end the test program.
        killer.join();
        printf("killed after %d ms: %zu of %d answered\n", delay_ms, answered.size(), kMessages);
    }
    ASSERT_TRUE(service.kill_and_restart());
    const std::vector<std::string> arrived = take_backlog(service.sipc_port);
    // Every answered one, in order, each once; at most the next few besides.
    ASSERT_GE(arrived.size(), answered.size());
    // The size check above makes this comparison valid, as it reads answered.size() elements of
    // `arrived`. With 400 answered and 402 arrived, the loop below then requires "burst 400" and
    // "burst 401". With none answered the comparison holds trivially and the loop checks the whole
    // list.
    EXPECT_TRUE(std::equal(answered.begin(), answered.end(), arrived.begin()));
    for (size_t i = answered.size(); i < arrived.size(); ++i) {
        EXPECT_EQ(arrived[i], "burst " + std::to_string(i));
    }
}

// A backlog larger than a receiver may have unread comes in paced batches,
// so the receiver is never cut off and gets all of it, in order.
TEST(ServiceDurableState, ABacklogComesInBatchesWithinTheReadersBudget) {
    // The backlog is more than two million bytes of text, about thirty times the 65536 allowed
    // unread. The limit per sender is raised to 2000 because one sender writes all of it.
    ServiceProcess service({"--max-queued", "65536", "--max-kept-per-sender", "2000"});
    ASSERT_TRUE(service.ready());
    constexpr int kMessages = 2000;
    const std::string padding(1000, 'x');
    {
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        for (int i = 0; i < kMessages; ++i) {
            li.send(li.request("M", 10 + i, "", std::to_string(i) + " " + padding, kToJim));
            // An answer is awaited at i = 49, 99 and so on, so the sender never has a long run of
            // unread answers. The last wait falls on i = 1999, the final message, so the count
            // asked for below is not taken halfway.
            if (i % 50 == 49) {
                ASSERT_NE(li.answer_to(10 + i), nullptr); // within li's own budget
            }
        }
    }
    EXPECT_EQ(service.control("stored 100000003"), "ok " + std::to_string(kMessages));
    const std::vector<std::string> arrived = take_backlog(service.sipc_port);
    ASSERT_EQ(arrived.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_EQ(arrived[static_cast<size_t>(i)], std::to_string(i) + " " + padding);
    }
    EXPECT_EQ(service.control("stored 100000003"), "ok 0");
}

TEST(ServiceDurableState, WhatUsersMayMakeItKeepIsBounded) {
    ServiceProcess service(
        {"--max-kept", "3", "--max-kept-sms", "2", "--max-schedule-receivers", "2"});
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    const std::string sms_to = "T: tel:13900000002\r\n";
    // One table serves both methods. `extra` is a reference, to strings that outlive the array.
    // The limits are set low by the options above, so that a few requests reach them.
    struct Case {
        const char* name;
        const char* method;
        const char* command;
        std::string body;
        const std::string& extra;
        int status;
    } cases[] = {
        {"kept 1", "M", "", "one", kToJim, 200},
        {"kept 2", "M", "", "two", kToJim, 200},
        {"kept 3", "M", "", "three", kToJim, 200},
        {"past the receiver's limit", "M", "", "four", kToJim, 486},
        {"sms 1", "M", "SendSMS", "sms one", sms_to, 280},
        {"sms 2", "M", "SendSMS", "sms two", sms_to, 280},
        {"sms 3", "M", "SendSMS", "sms three", sms_to, 280},
        {"too many receivers", "S", "SSSetScheduleSms", schedule_body(3), sms_to, 400},
        {"receivers within the limit", "S", "SSSetScheduleSms", schedule_body(2), sms_to, 200},
        {"a receiver's uri too long", "S", "SSSetScheduleSms",
         "<args><schedule-sms send-time=\"2027-01-01 08:00:00\"><message>m</message><receivers>"
         "<receiver uri=\"tel:" +
             std::string(100000, '1') + "\" /></receivers></schedule-sms></args>",
         sms_to, 400},
    };
    int call = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        li.send(li.request(c.method, ++call, c.command, c.body, c.extra));
        Message answer = li.answer_to(call);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->status, c.status);
    }
    // The two limits act differently. With room for two SMS, the third is still answered 280 and
    // pushes out the first; with room for three messages, the fourth is refused with 486 and the
    // earlier three stay, as the backlog below shows.
    const std::string outbox = service.control("sms");
    EXPECT_EQ(outbox.find("sms one"), std::string::npos); // the oldest went
    EXPECT_NE(outbox.find("sms three"), std::string::npos);
    EXPECT_EQ(take_backlog(service.sipc_port), (std::vector<std::string>{"one", "two", "three"}));
}

// One sender fills only its own share of someone's mailbox (in messages and
// in bytes): the receiver's other senders are still kept. What the
// receiver takes frees the share, and a
// restart counts what is still kept.
TEST(ServiceDurableState, AMailboxIsSharedBetweenItsSenders) {
    ServiceProcess service(
        {"--max-kept", "4", "--max-kept-per-sender", "2", "--max-kept-bytes-per-sender", "1500"});
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    // Chosen against the limit of 1500 bytes: 1300 + 400 is too much, while 1300 + 5 for "short"
    // fits. When the 400 are refused the mailbox holds three of its four messages, so the refusal
    // can only come from the sender's share.
    const std::string long_text(1300, 'h');
    struct Case {
        const char* name;
        // A reference, so that one table can drive both clients. The call numbers run on across
        // both, from 11 to 16, and a refused message uses one up like any other.
        ServiceClient& sender;
        std::string text;
        int status;
    } cases[] = {
        {"Li's first", li, "one", 200},
        {"Li's second", li, "two", 200},
        {"past Li's share of messages", li, "three", 486},
        {"Han is still kept", han, long_text, 200},
        {"past Han's share of bytes, the mailbox not full", han, std::string(400, 'h'), 486},
        {"within Han's share", han, "short", 200},
    };
    int call = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.sender.send(c.sender.request("M", ++call, "", c.text, kToJim));
        EXPECT_EQ(c.sender.status_of(call), c.status);
    }
    EXPECT_EQ(take_backlog(service.sipc_port),
              (std::vector<std::string>{"one", "two", long_text, "short"}));
    // The count is awaited before the next send, because that send relies on the share being free.
    EXPECT_EQ(service.control_until("stored 100000003", "ok 0"), "ok 0");

    li.send(li.request("M", ++call, "", "four", kToJim));
    EXPECT_EQ(li.status_of(call), 200); // taken: the share is free again
    ASSERT_TRUE(service.kill_and_restart());
    ServiceClient li_again(service.sipc_port);
    ASSERT_TRUE(li_again.register_as("100000001", "demo-password-1"));
    // The text "four" from before the kill still lies in the mailbox. "five" is therefore the
    // second of two allowed and is kept, and "six" is one too many. If the count began at zero
    // after a restart, "six" would be kept.
    li_again.send(li_again.request("M", 2, "", "five", kToJim));
    li_again.send(li_again.request("M", 3, "", "six", kToJim));
    EXPECT_EQ(li_again.status_of(2), 200);
    EXPECT_EQ(li_again.status_of(3), 486); // "four" is still counted after the restart
}

// Past the store's byte cap nothing more that users leave is kept (kept
// messages, SMS, schedules); once the messages are delivered there is room
// again and the file gives the space back.
TEST(ServiceDurableState, AFullStoreRefusesUntilDeliveryMakesRoom) {
    ServiceProcess service({"--max-store-bytes", "1000000"});
    ASSERT_TRUE(service.ready());
    // The write-ahead log counts as well, since new data goes there first. It may not exist:
    // file_size then returns the largest value, read here as zero. The main file has to exist, so
    // its size is taken with the overload that throws.
    const auto file_bytes = [&service] {
        std::error_code ignored;
        const auto wal =
            std::filesystem::file_size(service.data_dir() + "/service.db-wal", ignored);
        return std::filesystem::file_size(service.data_dir() + "/service.db") +
               (wal == static_cast<std::uintmax_t>(-1) ? 0 : wal);
    };
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    int call = 10;
    // Messages of `bytes` until the store is full: how many were kept.
    const auto fill = [&](size_t bytes) {
        // The bound keeps the test from running forever if the cap does not work. Forty messages
        // of 60000 bytes would be 2.4 million, far past the cap, which allows at most sixteen by
        // their text alone.
        for (int kept = 0; kept < 40; ++kept) {
            li.send(li.request("M", ++call, "", std::string(bytes, 'b'), kToJim));
            const int status = li.status_of(call);
            if (status != 200) {
                EXPECT_EQ(status, 486);
                return kept;
            }
        }
        ADD_FAILURE() << "the cap was never met";
        return 0;
    };
    const int kept = fill(60000) + fill(5000); // what is left is less than 5,000 bytes
    ASSERT_GT(kept, 0);
    const std::uintmax_t full = file_bytes();
    li.send(li.request("M", ++call, "SendSMS", std::string(5000, 's'), "T: tel:13900000002\r\n"));
    EXPECT_EQ(li.status_of(call), 486);
    std::string receivers;
    // A hundred receivers with sixty digits each come to more than 6000 bytes, so the schedule
    // cannot fit into the rest of the space although its message is a single letter.
    for (int i = 0; i < 100; ++i) {
        receivers += "<receiver uri=\"tel:" + std::string(60, '1') + "\" />";
    }
    li.send(li.request("S", ++call, "SSSetScheduleSms",
                       "<args><schedule-sms send-time=\"2027-01-01 08:00:00\"><message>m</message>"
                       "<receivers>" +
                           receivers + "</receivers></schedule-sms></args>"));
    EXPECT_EQ(li.status_of(call), 486);

    EXPECT_EQ(take_backlog(service.sipc_port).size(), static_cast<size_t>(kept));
    EXPECT_EQ(service.control_until("stored 100000003", "ok 0"), "ok 0");
    li.send(li.request("M", ++call, "", std::string(60000, 'b'), kToJim));
    EXPECT_EQ(li.status_of(call), 200);
    // The file may shrink some time after the messages are gone, so its size is polled for up to
    // 30 seconds. The message just accepted is still kept and has to fit within the half allowed.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (file_bytes() > full / 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LE(file_bytes(), full / 2) << "the file kept " << file_bytes() << " of " << full;
}

// A store that is not one is named and refused, never overwritten.
TEST(ServiceDurableState, ABrokenStoreIsRefusedAndKept) {
    const std::string folder =
        testing::TempDir() + "pellio-broken-store-" + std::to_string(getpid());
    // Leftovers of an earlier run with the same process id are cleared first. The permissions are
    // set explicitly so that they do not depend on the umask of whoever runs the test.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::string junk(5000, '\x17');
    {
        std::ofstream file(folder + "/service.db", std::ios::binary);
        // The stream is closed at the end of the block, so the whole content is in the file before
        // the service looks at it. An SQLite file begins with a fixed text, which these bytes are
        // not.
        file << junk;
    }
    ChildProcess service({PELLIO_SERVICE_BINARY, "--sipc-port", "0", "--nav-port", "off",
                          "--https-port", "off", "--data-dir", folder});
    EXPECT_TRUE(service.wait_for_line("service.db is not a usable store"));
    EXPECT_EQ(service.wait_exit(), 1);
    std::ifstream kept(folder + "/service.db", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), junk);
    std::filesystem::remove_all(folder);
}

// Another program holding the store's write lock (a shell looking in).
class StoreLock {
public:
    explicit StoreLock(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write. If someone else has the lock, held() is false and the test can stop before
        // it draws wrong conclusions.
        held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreLock() { release(); }
    bool held() const { return held_; }
    void release() {
        if (db_ != nullptr) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
            // Setting the pointer to null lets release() be called early and again by the
            // destructor without closing the handle twice.
            db_ = nullptr;
        }
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

std::string accept_body(const char* uid) {
    return std::string("<args><contacts><buddies><buddy uri=\"sip:") + uid +
           "@pellio.test\" result=\"1\" buddy-lists=\"1\" local-name=\"\" "
           "/></buddies></contacts></args>";
}

// What the contact list says of one contact's relation ("" when absent).
std::string relation_in_list(ServiceClient& client, int call, const std::string& uid) {
    client.send(client.request("S", call, "GetContactList"));
    const std::string list = client.body_of(call);
    const size_t at = list.find("uri=\"sip:" + uid + "@");
    if (at == std::string::npos) {
        return "";
    }
    // The search starts at the contact found, so entries before it are not considered. The 17
    // skipped characters are the length of relation-status=" and one character is returned: "1"
    // for relation-status="1". A "?" marks a contact that is listed but has no such text after it.
    const size_t relation = list.find("relation-status=\"", at);
    return relation == std::string::npos ? "?" : list.substr(relation + 17, 1);
}

// Whether `client` is shown the profile of `uid` (who holds him as an accepted contact).
bool sees_profile_of(ServiceClient& client, int call, const std::string& uid) {
    client.send(client.request("S", call, "GetContactsInfo",
                               "<args><contacts><contact uri=\"sip:" + uid +
                                   "@pellio.test\" /></contacts></args>"));
    return client.body_of(call).find("<personal ") != std::string::npos;
}

// A change the store cannot commit is answered 500 and undone whole:
// nobody is told, nothing of it is live, and the same command succeeds
// once the store is free again, for good.
TEST(ServiceDurableState, AChangeTheStoreCannotKeepIsUndoneAndToldToNobody) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    ServiceClient jim(service.sipc_port);
    ASSERT_TRUE(jim.register_as("100000003", "demo-password-3"));
    han.send(han.request("S", 2, "AddBuddy",
                         "<args><contacts><buddies><buddy uri=\"sip:100000003@pellio.test\" "
                         "local-name=\"\" buddy-lists=\"1\" desc=\"Han\" "
                         "/></buddies></contacts></args>"));
    ASSERT_EQ(han.status_of(2), 200);
    // Waiting for the request to arrive settles the starting point before the lock is taken: the
    // application is stored and told, so whatever is seen afterwards comes from the answer to it.
    ASSERT_NE(jim.next_where([](const SipcMessage& m) {
        return m.body != nullptr &&
               std::string(m.body).find("AddBuddyApplication") != std::string::npos;
    }),
              nullptr);
    {
        // The lock lasts until the end of this block. The checks inside it also show that the
        // service still answers questions while it cannot write.
        StoreLock lock(service.data_dir() + "/service.db");
        ASSERT_TRUE(lock.held());
        jim.send(jim.request("S", 3, "HandleContactRequest", accept_body("100000002")));
        EXPECT_EQ(jim.status_of(3), 500);
        // Nothing was told, and nothing changed for either of them.
        EXPECT_EQ(han.next_where([](const SipcMessage& m) { return m.status == 0; }, 500ms),
                  nullptr);
        // Both sides are asked, since accepting touches both: the one who asked must still see the
        // relation as "0", and the one who was asked must not have the contact at all. The profile
        // check looks at the right that comes with an accepted contact.
        EXPECT_EQ(relation_in_list(han, 4, "100000003"), "0");
        EXPECT_EQ(relation_in_list(jim, 5, "100000002"), "");
        EXPECT_FALSE(sees_profile_of(jim, 7, "100000002"));
    }
    // The same command under a new call number, now with the lock released. Had something of the
    // failed attempt stayed behind, this one might be answered differently.
    jim.send(jim.request("S", 6, "HandleContactRequest", accept_body("100000002")));
    EXPECT_EQ(jim.status_of(6), 200);
    EXPECT_TRUE(sees_profile_of(jim, 8, "100000002"));
    EXPECT_NE(han.next_where([](const SipcMessage& m) {
        return m.body != nullptr &&
               std::string(m.body).find("relation-status=\"1\"") != std::string::npos;
    }),
              nullptr);
    ASSERT_TRUE(service.kill_and_restart());
    ServiceClient han_again(service.sipc_port);
    ASSERT_TRUE(han_again.register_as("100000002", "demo-password-2"));
    // A final look after a kill: the success has to be in the store and not just in the memory of
    // the service.
    EXPECT_EQ(relation_in_list(han_again, 2, "100000003"), "1");
}

// The store is the service's alone, and is checked whole before use: a
// second service on the same folder and a damaged file are each refused
// with a message that names the file, and the file is left as it was.
TEST(ServiceDurableState, AStoreInUseOrDamagedIsRefusedAtStart) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    const std::string path = service.data_dir() + "/service.db";
    const std::vector<std::string> start_on_it = {
        PELLIO_SERVICE_BINARY, "--sipc-port", "0",          "--nav-port",      "off",
        "--https-port",        "off",         "--data-dir", service.data_dir()};
    {
        ChildProcess second(start_on_it);
        EXPECT_TRUE(second.wait_for_line(path + " is in use by another pellio-service"));
        EXPECT_EQ(second.wait_exit(), 1);
    }
    EXPECT_EQ(service.control("registered 100000001"), "ok no"); // the first one goes on
    {
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        for (int i = 0; i < 60; ++i) {
            // Sixty texts of 2000 bytes make 120,000 bytes, enough for the file to reach beyond
            // the page spoilt below, which ends at byte 86,016.
            li.send(li.request("M", 10 + i, "", std::string(2000, 'k'), kToJim));
            ASSERT_EQ(li.status_of(10 + i), 200);
        }
    }
    service.kill_hard();
    {
        // Everything into the file itself, then one page in its middle spoilt.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // The log is copied into the main file and cut to nothing. Otherwise a good copy of the
        // page could remain in the log and hide the damage.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        // Opened for reading and writing because output mode alone would empty the file. The write
        // replaces the 4096 bytes from offset 81,920 and leaves the length as it was.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096 * 20);
        const std::string noise(4096, '\x5a');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    std::ifstream before_file(path, std::ios::binary);
    // Taken after the damage and before the start, so the last comparison shows that the refused
    // start changed no byte of the file, not even to repair it.
    const std::string before(std::istreambuf_iterator<char>(before_file), {});
    ChildProcess damaged(start_on_it);
    EXPECT_TRUE(damaged.wait_for_line(path + " is damaged"));
    EXPECT_EQ(damaged.wait_exit(), 1);
    std::ifstream after_file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after_file), {}), before);
}

} // namespace
