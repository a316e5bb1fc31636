/*
 * Runs CLocalStore against real SQLite files in a temporary directory. The fixture opens a new
 * database before each test; the tests append rows through the store, then read them back as
 * pages, row lists, counts or search results. Where the file itself matters, the sqlite3
 * command-line shell reads or writes it directly, so the stored format is checked without relying
 * on the store's own reading code. Tests about older files build them with the shell and open them
 * with a second CLocalStore. Store calls that report success return 1, and 0 on failure.
 */
#include "store/history_schema.h"
#include "store/local_store.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "text/text_codec.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Expected text is built by calling this again with the same n, so the result may depend on
// nothing but its arguments. The seconds wrap at 60 while the message does not: n = 61 gives
// second 1 and "message 61", so in long conversations only the message tells rows apart.
MsgLogRow line(int id, int n) {
    return MsgLogRow{
        id, u"Li Lei", 2009, 12, 9, 8, 5, n % 60, u"message " + utf8_to_utf16(std::to_string(n))};
}

class LocalStoreTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a store that
    // did not open.
    void SetUp() override { ASSERT_EQ(store.init(database), 1); }
    // The order of these members matters: the path of the database is built from dir, and
    // destruction in reverse order ends the store before the directory object.
    TempDir dir;
    std::filesystem::path database = dir / "13912345678.db";
    CLocalStore store;
};

TEST_F(LocalStoreTest, HistoryEntryTextHasTheTimeInParentheses) {
    const MsgLogRow row{5, u"李雷", 2009, 12, 9, 8, 5, 3, u"hello"};
    // Month and day are written without padding, while hour, minute and second take two digits:
    // 12-9 but 08:05:03. A CRLF parts the heading from the message.
    EXPECT_EQ(history_entry_text(row), u"李雷(2009-12-9 08:05:03)\r\nhello");
}

TEST_F(LocalStoreTest, PagesHoldTheRowsAskedForInStoredOrder) {
    for (int n = 1; n <= 15; ++n) {
        ASSERT_EQ(store.append_history(line(7, n)), 1);
        // Interleaving the two conversations means the rows of 7 are not neighbours in the table,
        // so a page that counted rows of the whole table would come out wrong.
        ASSERT_EQ(store.append_history(line(8, 100 + n)), 1); // another conversation between
    }
    EXPECT_EQ(store.count_history(7), 15);
    std::u16string text;
    // Starts at a value no page can have, which shows that the call really sets it.
    int rows = -1;
    // The first row is a position counted from 1 within the conversation. Of the ten rows asked
    // for from 11, only 11 to 15 exist, so five come back and the call still succeeds.
    ASSERT_EQ(store.history_page(7, 11, 10, &text, &rows), 1);
    EXPECT_EQ(rows, 5);
    std::u16string expected;
    for (int n = 11; n <= 15; ++n) {
        // A blank line stands between entries, with none before the first or after the last.
        expected += (expected.empty() ? u"" : u"\r\n\r\n") + history_entry_text(line(7, n));
    }
    EXPECT_EQ(text, expected);
    ASSERT_EQ(store.history_page(7, 1, 2, &text, &rows), 1);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(text, history_entry_text(line(7, 1)) + u"\r\n\r\n" + history_entry_text(line(7, 2)));
    // A conversation without rows is a success with an empty page, not a failure. The text still
    // holds the previous page here, so the call has to clear it.
    ASSERT_EQ(store.history_page(9, 1, 10, &text, &rows), 1);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(text, u"");
    // Position 16 is just past the last row.
    ASSERT_EQ(store.history_page(7, 16, 10, &text, &rows), 1);
    EXPECT_EQ(rows, 0);

    ASSERT_EQ(store.delete_history(7), 1);
    EXPECT_EQ(store.count_history(7), 0);
    EXPECT_EQ(store.count_history(8), 15);
}

// Checks that a page deep in a long conversation holds the same rows as plain counting from the
// start would give.
TEST_F(LocalStoreTest, PagesFarFromTheStartAreTheSameRows) {
    for (int n = 1; n <= 2100; ++n) {
        ASSERT_EQ(store.append_history(line(7, n)), 1);
    }
    ASSERT_EQ(store.append_history(line(8, 1)), 1);
    // Each tuple is the first position, the count asked for and the rows expected. From 2095 only
    // 2095 to 2100 remain, hence 6 of 10; 2101 lies past the end and gives 0.
    for (const auto& [first, count, expected_rows] :
         {std::tuple{2051, 10, 10}, std::tuple{2091, 10, 10}, std::tuple{2095, 10, 6},
          std::tuple{2101, 10, 0}, std::tuple{2002, 3, 3}}) {
        std::u16string text;
        int rows = -1;
        ASSERT_EQ(store.history_page(7, first, count, &text, &rows), 1);
        EXPECT_EQ(rows, expected_rows) << first;
        std::u16string expected;
        for (int n = first; n < first + expected_rows; ++n) {
            expected += (expected.empty() ? u"" : u"\r\n\r\n") + history_entry_text(line(7, n));
        }
        EXPECT_EQ(text, expected) << first;
    }
}

TEST_F(LocalStoreTest, QuotesAndChineseTextsAreStoredUnchanged) {
    const std::u16string name = u"O'Brien \"the\" 李'雷";
    // The message would end the string literal and drop the table if it were pasted into the SQL
    // text, so it has to reach the database purely as a value.
    const MsgLogRow row{3, name, 2024, 1, 2, 3, 4, 5, u"it's '; drop table MsgLog; --\" 你好"};
    ASSERT_EQ(store.append_history(row), 1);
    std::u16string text;
    int rows = 0;
    ASSERT_EQ(store.history_page(3, 1, 1, &text, &rows), 1);
    EXPECT_EQ(text, history_entry_text(row));

    ASSERT_EQ(store.save_contact_cache(987654321, name, u"nick'", u"im\"presa"), 1);
    // Saving the same ID again replaces the nickname and impresa; the shell count at the end
    // confirms that one row remains, not two.
    ASSERT_EQ(store.save_contact_cache(987654321, name, u"新昵称", u"it's me"), 1);
    std::u16string local, nick, impresa;
    ASSERT_EQ(store.load_contact_cache(987654321, &local, &nick, &impresa), 1);
    EXPECT_EQ(local, name);
    EXPECT_EQ(nick, u"新昵称");
    EXPECT_EQ(impresa, u"it's me");
    // An ID that was never saved is a success with three empty strings. The variables still hold
    // the other contact's values, so leaving them untouched would show.
    ASSERT_EQ(store.load_contact_cache(1, &local, &nick, &impresa), 1);
    EXPECT_EQ(local + nick + impresa, u"");
    EXPECT_EQ(run("sqlite3 '" + database.string() + "' 'select count(*) from BuddyInfo;'"), "1\n");
}

TEST_F(LocalStoreTest, TheSqliteShellReadsWhatWeWrote) {
    ASSERT_EQ(store.append_history({4, u"韩梅梅", 2025, 6, 7, 8, 9, 10, u"O'Neil 你好"}), 1);
    // SQLite fixes a database's encoding when the file is created, so a change to it would affect
    // new files only.
    EXPECT_EQ(run("sqlite3 '" + database.string() + "' 'PRAGMA encoding;'"), "UTF-16le\n");
    EXPECT_EQ(
        run("sqlite3 -separator '|' '" + database.string() +
            "' 'select ID, Sender, Year, Month, Day, Hour, Minute, Second, Msg from MsgLog;'"),
        "4|韩梅梅|2025|6|7|8|9|10|O'Neil 你好\n");
    // SQLite keeps the text of the create statement, so this comparison notices a change of column
    // order, type or even spacing. Sorting by name puts BuddyInfo first.
    EXPECT_EQ(run("sqlite3 '" + database.string() +
                  "' \"select sql from sqlite_master where name in ('BuddyInfo','MsgLog') order by "
                  "name;\""),
              "CREATE TABLE BuddyInfo(ID int UNIQUE, LocalName char, NickName char, Impresa char)\n"
              "CREATE TABLE MsgLog(ID int, Sender char, Year int, Month int, Day int, Hour int, "
              "Minute int, "
              "Second int, Msg char)\n");
}

TEST_F(LocalStoreTest, FilesMadeByThePlainStatementsStillWork) {
    const std::filesystem::path plain = dir / "plain.db";
    // The double-quoted values work because SQLite takes a double-quoted word that names no column
    // as a string; the single quotes are already used up by the shell.
    run("sqlite3 '" + plain.string() +
        "' 'create table MsgLog(ID int, Sender char, Year int, Month int, Day int, Hour int, "
        "Minute int, "
        "Second int, Msg char); insert into MsgLog values (1, \"a\", 2009, 1, 1, 0, 0, 0, "
        "\"old\");'");
    CLocalStore old;
    ASSERT_EQ(old.init(plain), 1);
    ASSERT_EQ(old.append_history(line(1, 2)), 1);
    EXPECT_EQ(old.count_history(1), 2);
    std::u16string text;
    int rows = 0;
    ASSERT_EQ(old.history_page(1, 1, 5, &text, &rows), 1);
    EXPECT_EQ(rows, 2);
    // The 29 characters are the 20 of the heading, a CRLF, "old" and the blank line of two CRLFs.
    EXPECT_EQ(text.substr(0, 29), u"a(2009-1-1 00:00:00)\r\nold\r\n\r\n");
    // The search index is built for the lines written before it existed.
    std::vector<MsgLogRow> found;
    ASSERT_EQ(old.search_history(1, u"old", 10, &found), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].sender, u"a");
    // The file was made without a version, which SQLite reads as 0; opening it must have stamped
    // the current one.
    EXPECT_EQ(run("sqlite3 '" + plain.string() + "' 'PRAGMA user_version;'"),
              std::to_string(history_schema::kVersion) + "\n");
}

// Who a line is from is kept beside MsgLog, which keeps its nine columns.
// A line without a kept kind (written before the kind was kept, or by the
// plain statements later) is a send result when its sender is exactly one
// of the result texts, and else a person's line whose name decides.
TEST_F(LocalStoreTest, EachLineKeepsWhoItIsFromBesideTheTable) {
    const std::filesystem::path plain = dir / "kinds.db";
    // The second sender differs from the first by a trailing space alone, which is enough to make
    // it no send result.
    run("sqlite3 '" + plain.string() +
        "' 'create table MsgLog(ID int, Sender char, Year int, Month int, Day int, Hour int, "
        "Minute int, Second int, Msg char); "
        "insert into MsgLog values (1, \"发送超时\", 2009, 1, 1, 0, 0, 0, \"hi\"); "
        "insert into MsgLog values (1, \"发送超时 \", 2009, 1, 1, 0, 0, 1, \"hi\"); "
        "insert into MsgLog values (1, \"Li Lei\", 2009, 1, 1, 0, 0, 2, \"hi\");'");
    // Hides the fixture's store of the same name, so every call below goes to kinds.db.
    CLocalStore store;
    ASSERT_EQ(store.init(plain), 1);
    struct Case {
        std::u16string sender;
        EntryKind kind;
    };
    // A contact named like a send result stays the contact's line once kept.
    const Case kept[] = {{u"Li Lei", EntryKind::Own},
                         {u"发送超时", EntryKind::Peer},
                         {u"发送失败", EntryKind::Status},
                         {u"发送失败", EntryKind::Unsent},
                         {u"Han", EntryKind::Peer}};
    for (const Case& c : kept) {
        // All five rows get the text "message 3", which the search below relies on to find exactly
        // these and none of the rows written by the shell.
        MsgLogRow row = line(1, 3);
        row.sender = c.sender;
        row.kind = c.kind;
        ASSERT_EQ(store.append_history(row), 1);
    }
    run("sqlite3 '" + plain.string() +
        "' 'insert into MsgLog values (1, \"自动重发OK\", 2009, 1, 1, 0, 0, 4, \"later\");'");
    // In stored order: three rows from the shell, the five kept ones, then the late shell row.
    // Entries 5 and 6 have the same sender text and differ only by their kept kind.
    const EntryKind expected[] = {EntryKind::Status, EntryKind::Unknown, EntryKind::Unknown,
                                  EntryKind::Own,    EntryKind::Peer,    EntryKind::Status,
                                  EntryKind::Unsent, EntryKind::Peer,    EntryKind::Status};
    std::vector<MsgLogRow> rows;
    ASSERT_EQ(store.history_rows(1, 1, 20, &rows), 1);
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].kind, expected[i]) << i;
    }
    std::vector<MsgLogRow> found; // the search reads the kinds too, newest first
    ASSERT_EQ(store.search_history(1, u"message", 10, &found), 1);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].kind, EntryKind::Peer);
    EXPECT_EQ(found[4].kind, EntryKind::Own);
    // The plain statements read the nine columns by index as ever.
    EXPECT_EQ(run("sqlite3 -separator '|' '" + plain.string() +
                  "' 'select * from MsgLog where ID=1 limit 1 offset 3;'"),
              "1|Li Lei|2009|12|9|8|5|3|message 3\n");
    // A deleted conversation takes its kinds along.
    ASSERT_EQ(store.delete_history(1), 1);
    // All nine rows belonged to conversation 1, so nothing may be left in the table of kinds.
    EXPECT_EQ(run("sqlite3 '" + plain.string() + "' 'select count(*) from MsgLogKind;'"), "0\n");
}

// A file of the first version (its search index shared by all
// conversations) is brought up in place: the old index goes, the new one
// holds the lines written before, and lines written after are found too.
TEST_F(LocalStoreTest, AFileOfTheFirstVersionIsUpgradedInPlace) {
    const std::filesystem::path first = dir / "first.db";
    // The rebuild command fills the index from rows already in MsgLog, and the trigger covers
    // later ones; the version stamp of 1 marks the file as one of this layout.
    run("sqlite3 '" + first.string() +
        "' \"create table MsgLog(ID int, Sender char, Year int, Month int, Day int, Hour int, "
        "Minute int, Second int, Msg char); "
        "insert into MsgLog values (3, 'a', 2026, 1, 1, 0, 0, 0, 'kept before the upgrade'); "
        "create virtual table MsgLogText using fts5(Msg, content='MsgLog', "
        "content_rowid='rowid', tokenize='trigram', detail=none); "
        "insert into MsgLogText(MsgLogText) values('rebuild'); "
        "create trigger MsgLogIndexed after insert on MsgLog begin "
        "insert into MsgLogText(rowid, Msg) values (new.rowid, new.Msg); end; "
        "PRAGMA user_version=1;\"");
    CLocalStore upgraded;
    ASSERT_EQ(upgraded.init(first), 1);
    // The old trigger writes to MsgLogText, so if it outlived that table, this append would fail.
    ASSERT_EQ(upgraded.append_history({3, u"b", 2026, 1, 2, 0, 0, 0, u"written after it"}), 1);
    std::vector<MsgLogRow> rows;
    ASSERT_EQ(upgraded.search_history(3, u"before the", 10, &rows), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sender, u"a");
    ASSERT_EQ(upgraded.search_history(3, u"after", 10, &rows), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sender, u"b");
    // The prefix match also counts the helper tables that FTS5 creates under the name of the
    // index, so none of them may stay behind.
    EXPECT_EQ(run("sqlite3 '" + first.string() +
                  "' \"select count(*) from sqlite_master where name like 'MsgLogText%';\""),
              "0\n");
    EXPECT_EQ(run("sqlite3 '" + first.string() + "' 'PRAGMA user_version;'"),
              std::to_string(history_schema::kVersion) + "\n");
}

// Lines of a conversation that hold a text, newest first; the text is taken
// literally whatever it holds, in the middle of Chinese words too. The same
// answers from a short conversation (read line by line) and from a long one
// (found through the index).
TEST_F(LocalStoreTest, SearchFindsTextsInsideLinesNewestFirst) {
    constexpr int kShort = 5;
    constexpr int kLong = 9;
    // The long one: 6,000 earlier lines, written at once as another program would.
    run("sqlite3 '" + database.string() +
        "' \"with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000) "
        "insert into MsgLog select 9, 'x', 2026, 1, 1, 0, 0, 0, 'an earlier line ' || i from n;\"");
    // These rows never passed through the store, yet its count has to include them.
    ASSERT_EQ(store.count_history(kLong), 6000);
    // The last two lines are traps: "abc bcd cde" holds every three-letter run of "abcde" (abc,
    // bcd, cde) without holding the word itself, and "天气预 气预报" does the same for "天气预报".
    const std::u16string lines[] = {u"今天天气很好", u"我们去公园吧", u"天气预报说明天下雨",
                                    u"Hello World",  u"100% sure",    u"say \"a\" OR b*",
                                    u"真😀好玩啊",    u"abc bcd cde",  u"天气预 气预报"};
    constexpr int kNegative = -4; // its index rows lie below zero
    for (const int id : {kShort, kLong, kNegative}) {
        for (const std::u16string& text : lines) {
            ASSERT_EQ(store.append_history({id, u"韩梅梅", 2026, 12, 14, 9, 0, 0, text}), 1);
        }
    }
    // Exactly the text searched for below, but in a conversation that is not searched, so it must
    // never turn up.
    ASSERT_EQ(store.append_history({6, u"李雷", 2026, 12, 14, 9, 0, 0, u"天气预报"}), 1);
    // Joins the messages found with "|", newest first, so that one string checks both content and
    // order; no match gives an empty string.
    const auto found = [this](int id, std::u16string_view text) {
        std::vector<MsgLogRow> rows;
        EXPECT_EQ(store.search_history(id, text, 10, &rows), 1);
        std::u16string joined;
        for (const MsgLogRow& row : rows) {
            joined += (joined.empty() ? u"" : u"|") + row.msg;
        }
        return joined;
    };
    const struct {
        std::u16string_view text;
        std::u16string_view lines;
    } cases[] = {
        {u"天气", u"天气预 气预报|天气预报说明天下雨|今天天气很好"}, // shorter than a piece
        // Each line is checked for the whole text, not only for its pieces.
        {u"天气预报", u"天气预报说明天下雨"}, // not conversation 6's, nor "天气预 气预报"
        {u"abcde", u""},
        {u"bcd c", u"abc bcd cde"},
        {u"预报说", u"天气预报说明天下雨"}, // from the middle of a line
        {u"hello world", u"Hello World"},   // Latin letters without case
        {u"ld", u"Hello World"},
        {u"0%", u"100% sure"}, // % and _ are themselves
        {u"_", u""},
        {u"\"a\" OR", u"say \"a\" OR b*"}, // no query syntax
        {u"OR b*", u"say \"a\" OR b*"},
        {u"😀好玩", u"真😀好玩啊"}, // three characters, four UTF-16 units
        {u"😀好", u"真😀好玩啊"},
        {u"不存在的词", u""},
        {u"", u""},
    };
    // One expected answer serves all three conversations, so a search text added to the cases must
    // not occur in "an earlier line N", which only the long one holds.
    for (const int id : {kShort, kLong, kNegative}) {
        for (const auto& entry : cases) {
            EXPECT_EQ(found(id, entry.text), entry.lines)
                << id << ": " << utf16_to_utf8(std::u16string(entry.text));
        }
    }
    std::vector<MsgLogRow> rows;
    // This matches 59, 590 to 599 and 5900 to 5999, which is 111 rows; the limit of 3 keeps 5999,
    // 5998 and 5997.
    ASSERT_EQ(store.search_history(kLong, u"earlier line 59", 3, &rows), 1);
    ASSERT_EQ(rows.size(), 3u); // at most as many as asked for, the newest
    EXPECT_EQ(rows[0].msg, u"an earlier line 5999");
    EXPECT_EQ(rows[2].msg, u"an earlier line 5997");
}

// Counts and the index follow every line added and every conversation deleted.
TEST_F(LocalStoreTest, CountsAndTheIndexFollowDeletes) {
    for (int n = 1; n <= 12; ++n) {
        ASSERT_EQ(store.append_history(line(7, n)), 1);
        ASSERT_EQ(store.append_history(line(8, n)), 1);
    }
    EXPECT_EQ(store.count_history(7), 12);
    ASSERT_EQ(store.delete_history(7), 1);
    EXPECT_EQ(store.count_history(7), 0);
    EXPECT_EQ(store.count_history(8), 12);
    std::vector<MsgLogRow> rows;
    ASSERT_EQ(store.search_history(7, u"message", 50, &rows), 1);
    EXPECT_TRUE(rows.empty());
    ASSERT_EQ(store.search_history(8, u"message 1", 50, &rows), 1);
    EXPECT_EQ(rows.size(), 4u); // 12, 11, 10 and 1
    // The count has to start over after the delete: 1, not 13.
    ASSERT_EQ(store.append_history(line(7, 99)), 1);
    EXPECT_EQ(store.count_history(7), 1);
    // Asks the full-text index to check itself. A damaged index makes the statement fail, and the
    // shell then never reaches the echo.
    EXPECT_EQ(
        run("sqlite3 '" + database.string() +
            "' \"insert into MsgLogWords(MsgLogWords) values('integrity-check');\" && echo ok"),
        "ok\n");
}

TEST_F(LocalStoreTest, ADeletedFileComesBackWithItsTables) {
    ASSERT_EQ(store.append_history(line(1, 1)), 1);
    // Removed behind the back of a live store. A store that went on using the old file would still
    // count 1 below.
    std::filesystem::remove(database);
    EXPECT_EQ(store.count_history(1), 0);
    ASSERT_EQ(store.append_history(line(1, 2)), 1);
    // Only the second line is there; the first went with the removed file.
    EXPECT_EQ(store.count_history(1), 1);
    ASSERT_EQ(store.save_contact_cache(5, u"a", u"b", u"c"), 1);
}

TEST_F(LocalStoreTest, BatchesShareOneConnectionAndFailuresReportZero) {
    ASSERT_EQ(store.save_contact_cache(5, u"local", u"nick", u"imp"), 1);
    ASSERT_EQ(store.begin_batch(), 1);
    // Beginning a batch inside an open one is no error, and reads work while it is open.
    EXPECT_EQ(store.begin_batch(), 1);
    std::u16string local, nick, impresa;
    ASSERT_EQ(store.load_contact_cache(5, &local, &nick, &impresa), 1);
    EXPECT_EQ(local, u"local");
    EXPECT_EQ(store.end_batch(), 1);
    EXPECT_EQ(store.end_batch(), 1);

    CLocalStore broken;
    // The missing folder is not created; opening simply fails, and later calls on this store
    // report 0 instead of crashing.
    EXPECT_EQ(broken.init(dir / "missing-folder" / "x.db"), 0);
    EXPECT_EQ(broken.append_history(line(1, 1)), 0);
    // A count of 0 looks the same for a failed store and an empty conversation, so callers cannot
    // tell the two apart from it.
    EXPECT_EQ(broken.count_history(1), 0);
    // Filled with leftovers on purpose: a failed page must still clear both outputs.
    std::u16string text = u"x";
    int rows = 9;
    EXPECT_EQ(broken.history_page(1, 1, 5, &text, &rows), 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(text, u"");
    // A full 4096 bytes without SQLite's file header, so the file exists and can be read but is no
    // database.
    write_file(dir / "garbage.db", std::string(4096, 'G'));
    EXPECT_EQ(broken.init(dir / "garbage.db"), 0);
}

} // namespace
