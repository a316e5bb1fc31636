// The history search for texts of one and two characters, against the
// plain scan of the conversation (newest first, LIKE) as the oracle, and
// the file kept readable by programs that know only the built-in trigram
// tokenizer (the sqlite3 shell here, as today's and older stores).
#include "store/history_schema.h"
#include "store/index_query.h"
#include "store/local_store.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "text/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::u16string>;

MsgLogRow said(int id, std::u16string text) {
    return MsgLogRow{id, u"韩梅梅", 2026, 12, 14, 9, 0, 0, std::move(text)};
}

std::string u8(std::u16string_view text) {
    return utf16_to_utf8(std::u16string(text));
}

class HistorySearchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(store.init(database), 1); }

    // What the user is shown: the found lines' texts, newest first.
    Lines search(int id, std::u16string_view text, int max_rows) {
        std::vector<MsgLogRow> rows;
        EXPECT_EQ(store.search_history(id, text, max_rows, &rows), 1);
        Lines texts;
        for (const MsgLogRow& row : rows) {
            texts.push_back(row.msg);
        }
        return texts;
    }

    // Every line of the conversation read newest first, until enough hold the text.
    Lines plain_scan(int id, std::u16string_view text, int max_rows) {
        CppSQLite3DB db;
        db.open(utf8_to_utf16(database.string()));
        CppSQLite3Statement select =
            db.compileStatement(u"select Msg from MsgLog where ID=?1 and Msg like ?2 escape '\\' "
                                u"order by rowid desc limit ?3;");
        std::u16string pattern = u"%";
        for (const char16_t c : text) {
            if (c == u'%' || c == u'_' || c == u'\\') {
                pattern.push_back(u'\\');
            }
            pattern.push_back(c);
        }
        select.bind(1, id);
        select.bind(2, pattern + u"%");
        select.bind(3, max_rows);
        Lines texts;
        while (select.step()) {
            texts.push_back(select.getStringField(0));
        }
        return texts;
    }

    std::string shell(const std::string& statements) {
        return run("sqlite3 '" + database.string() + "' \"" + statements + "\"");
    }

    // The oldest lines hold what is rare; 3,000 ordinary lines and then
    // 60 newest ones come after them.
    void write_conversation(int id) {
        std::vector<MsgLogRow> rows;
        for (const char16_t* text :
             {u"罕见的一句", u"ab", u"a", u"b", u"Ab", u"xaB", u"Ä", u"ä", u"😀", u"x😀", u"😀好",
              u"100%", u"a_b", u"say \"hi\"", u"今天天气"}) {
            rows.push_back(said(id, text));
        }
        for (int n = 0; n < 3000; ++n) {
            rows.push_back(said(id, u"普通的一行 " + utf8_to_utf16(std::to_string(n))));
        }
        for (int n = 0; n < 60; ++n) {
            rows.push_back(said(id, u"明天见 " + utf8_to_utf16(std::to_string(n))));
        }
        ASSERT_EQ(store.append_history(rows), 1);
    }

    TempDir dir;
    std::filesystem::path database = dir / "13912345678.db";
    CLocalStore store;
};

TEST_F(HistorySearchTest, ShortTextsFindWhatThePlainScanFinds) {
    constexpr int kConversation = 9;
    constexpr int kNegative = -4; // its index rows lie below zero
    write_conversation(kConversation);
    write_conversation(kNegative);
    ASSERT_EQ(store.append_history({said(8, u"无人在别处"), said(8, u"Qq")}), 1);
    const struct {
        std::u16string_view text;
        bool there;
    } cases[] = {
        {u"罕", true},   {u"罕见", true},  {u"见的", true},                // the oldest line only
        {u"ab", true},   {u"AB", true},    {u"a", true},     {u"B", true}, // rows of one and two
        {u"ä", true},    {u"Ä", true},                    // outside Latin, case counts (as LIKE)
        {u"😀", true},    {u"😀好", true},   {u"x😀", true}, // one character, two units
        {u"%", true},    {u"_", true},     {u"\"", true},    {u" ", true},
        {u"天气", true}, {u"气", true}, // at the end of the line
        {u"明", true},   {u"见", true},    {u"普通", true},  {u"的", true},
        {u"9", true},    {u"无", false},   {u"别处", false}, // in another conversation only
        {u"Q", false},   {u"气今", false}, {u"末", false},
    };
    for (const int id : {kConversation, kNegative}) {
        for (const auto& entry : cases) {
            for (const int max_rows : {5, 100}) {
                const Lines expected = plain_scan(id, entry.text, max_rows);
                EXPECT_EQ(!expected.empty(), entry.there) << u8(entry.text);
                EXPECT_EQ(search(id, entry.text, max_rows), expected)
                    << id << " " << max_rows << ": " << u8(entry.text);
            }
        }
    }
    // The oldest line, behind 3,060 newer ones, comes last.
    const Lines found = search(kConversation, u"见", 100);
    ASSERT_EQ(found.size(), 61u);
    EXPECT_EQ(found.front(), u"明天见 59");
    EXPECT_EQ(found.back(), u"罕见的一句");
}

// An old line taken out of the index is not found by a short text: the
// index answers, not a reading of every line.
TEST_F(HistorySearchTest, TheIndexAnswersShortTexts) {
    constexpr int kConversation = 9;
    write_conversation(kConversation);
    ASSERT_EQ(search(kConversation, u"罕", 10), Lines{u"罕见的一句"});
    const std::string unindex = "insert into MsgLogWords(MsgLogWords, rowid, Msg) select 'delete', "
                                "ID * 4294967296 + 4294967295 - rowid, Msg || char(65533, 65533) "
                                "from MsgLog where Msg = '罕见的一句';";
    shell(unindex);
    EXPECT_EQ(search(kConversation, u"罕", 10), Lines{});
    EXPECT_EQ(search(kConversation, u"罕见", 10), Lines{});
    EXPECT_EQ(plain_scan(kConversation, u"罕", 10), Lines{u"罕见的一句"});
}

// A text the index cannot take (half a surrogate pair, a NUL) is read line
// by line instead of failing.
TEST_F(HistorySearchTest, BrokenTextsAreReadLineByLine) {
    const std::u16string half = u"x\xD83D";
    const std::u16string nul(u"a\0b", 3);
    ASSERT_EQ(store.append_history({said(3, half), said(3, nul), said(3, u"plain")}), 1);
    EXPECT_EQ(search(3, half, 10), Lines{half});
    EXPECT_EQ(search(3, u"\xD83D", 10), Lines{half});
    EXPECT_EQ(search(3, nul, 10), Lines{nul});
    EXPECT_EQ(search(3, u"\xDE00", 10), Lines{});
}

TEST(IndexQuery, PiecesOrAPrefixOrNothing) {
    const struct {
        std::u16string_view text;
        bool short_prefixes;
        std::u16string_view query;
    } cases[] = {
        {u"abcd", false, u"\"abc\" AND \"bcd\""},
        {u"a\"bc", true, u"\"a\"\"b\" AND \"\"\"bc\""},
        {u"😀好玩", true, u"\"😀好玩\""},
        {u"天气", true, u"\"天气\"*"},
        {u"\"", true, u"\"\"\"\"*"},
        {u"😀", true, u"\"😀\"*"},
        {u"天气", false, u""},
        {u"", true, u""},
        {u"x\xD83D", true, u""},
        {u"\xDE00yz", true, u""},
        {std::u16string_view(u"a\0bc", 4), true, u""},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(index_query::for_text(entry.text, entry.short_prefixes), entry.query)
            << u8(entry.text);
    }
}

// Programs with only the built-in tokenizer write and delete through the
// same triggers: what they index is what the store indexes, line for line.
TEST_F(HistorySearchTest, ProgramsWithTheBuiltInTokenizerKeepTheSameIndex) {
    shell("insert into MsgLog values (5, 'x', 2026, 1, 1, 0, 0, 0, '天气');"
          "insert into MsgLog values (5, 'x', 2026, 1, 1, 0, 0, 0, 'Q');");
    ASSERT_EQ(store.append_history({said(5, u"今天天气预报"), said(6, u"Qu")}), 1);
    EXPECT_EQ(search(5, u"天气", 10), (Lines{u"今天天气预报", u"天气"}));
    EXPECT_EQ(search(5, u"q", 10), Lines{u"Q"});
    EXPECT_EQ(shell("select count(*) from MsgLogWords where MsgLogWords match '天气预';"), "1\n");
    // Each deletes what the other wrote: nothing of the index is left behind.
    shell("delete from MsgLog where ID = 5 and Sender = '韩梅梅';");
    ASSERT_EQ(store.delete_history(5), 1);
    ASSERT_EQ(store.delete_history(6), 1);
    EXPECT_EQ(shell("create virtual table temp.Pieces using fts5vocab(main, 'MsgLogWords', 'row');"
                    "select count(*) from temp.Pieces;"),
              "0\n");
}

// A file as version 3 left it (its index of bare lines, without prefixes)
// is brought up in place: the lines written before, by a program of
// version 3 and after are all found, short texts too.
TEST_F(HistorySearchTest, AFileOfVersion3IsUpgradedInPlace) {
    ASSERT_EQ(store.append_history(said(3, u"写在升级前")), 1);
    store.close();
    const std::filesystem::path file = database;
    shell("drop trigger MsgLogWordsIndexed; drop trigger MsgLogWordsUnindexed;"
          "drop table MsgLogWords;"
          "create virtual table MsgLogWords using fts5(Msg, content='', tokenize='trigram', "
          "detail=none);"
          "insert into MsgLogWords(rowid, Msg) select ID * 4294967296 + 4294967295 - rowid, Msg "
          "from MsgLog;"
          "create trigger MsgLogWordsIndexed after insert on MsgLog begin "
          "insert into MsgLogWords(rowid, Msg) values (new.ID * 4294967296 + 4294967295 - "
          "new.rowid, new.Msg); end;"
          "create trigger MsgLogWordsUnindexed after delete on MsgLog begin "
          "insert into MsgLogWords(MsgLogWords, rowid, Msg) values ('delete', "
          "old.ID * 4294967296 + 4294967295 - old.rowid, old.Msg); end;"
          "insert into MsgLog values (3, 'x', 2026, 1, 1, 0, 0, 0, '版本三写的');"
          "PRAGMA user_version=3;");
    ASSERT_EQ(shell("PRAGMA user_version;"), "3\n");
    CLocalStore upgraded;
    ASSERT_EQ(upgraded.init(file), 1);
    ASSERT_EQ(upgraded.append_history(said(3, u"升级后")), 1);
    const struct {
        std::u16string_view text;
        Lines lines;
    } cases[] = {
        {u"写在升级前", {u"写在升级前"}},
        {u"前", {u"写在升级前"}},
        {u"版本", {u"版本三写的"}},
        {u"写", {u"版本三写的", u"写在升级前"}},
        {u"升级", {u"升级后", u"写在升级前"}},
        {u"后", {u"升级后"}},
    };
    for (const auto& entry : cases) {
        std::vector<MsgLogRow> rows;
        ASSERT_EQ(upgraded.search_history(3, entry.text, 10, &rows), 1);
        Lines texts;
        for (const MsgLogRow& row : rows) {
            texts.push_back(row.msg);
        }
        EXPECT_EQ(texts, entry.lines) << u8(entry.text);
    }
    EXPECT_EQ(upgraded.count_history(3), 3);
    EXPECT_EQ(shell("PRAGMA user_version;"), std::to_string(history_schema::kVersion) + "\n");
}

} // namespace
