#include "settings/app_paths.h"
#include "settings/drafts.h"
#include "support/temp_dir.h"
#include "util/client_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using client::DraftMode;
using client::Drafts;

// Texts a user may leave in the input, each as it must come back.
const std::u16string kOddTexts[] = {
    u"a",
    u"你好，明天见",
    u"line one\r\nline two\r\n",
    u"\n\n  leading and trailing blanks  \n",
    u"emoji \U0001F600 and \u202Eoverride\u202C and \u2066isolate\u2069",
    std::u16string(1, char16_t(0xD800)) + u" a lone surrogate",
    u"<b>not markup</b> & \\ backslash \t tab",
    std::u16string(200000, u'长'),
};

struct CapturedLog {
    CapturedLog() {
        old = client_log_set_sink([this](const std::string& line) { lines.push_back(line); });
    }
    ~CapturedLog() { client_log_set_sink(old); }
    std::vector<std::string> lines;
    ClientLogSink old;
};

TEST(Drafts, OddTextsComeBackAsTypedAfterARestart) {
    TempDir dir;
    const auto file = dir / "u.drafts";
    {
        Drafts drafts(file);
        int32_t id = 100000001;
        for (const std::u16string& text : kOddTexts) {
            drafts.set(id++, DraftMode::Chat, text);
        }
        drafts.set(100000001, DraftMode::Sms, u"短信 text");
        EXPECT_EQ(drafts.get(100000001, DraftMode::Chat), kOddTexts[0]);
        EXPECT_EQ(drafts.get(100000001, DraftMode::Sms), u"短信 text");
    } // the program ends: what waited is written
    struct stat mode {};
    ASSERT_EQ(stat(file.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0600u);
    const Drafts again(file);
    int32_t id = 100000001;
    for (const std::u16string& text : kOddTexts) {
        EXPECT_EQ(again.get(id++, DraftMode::Chat), text) << id;
    }
    EXPECT_EQ(again.get(100000001, DraftMode::Sms), u"短信 text");
    EXPECT_EQ(again.get(100000002, DraftMode::Sms), u""); // the modes are apart
    EXPECT_EQ(again.get(999, DraftMode::Chat), u"");
}

TEST(Drafts, AChangeIsWrittenByItselfAndAnEmptyTextTakesTheDraftAway) {
    TempDir dir;
    const auto file = dir / "u.drafts";
    Drafts drafts(file, std::chrono::milliseconds(0));
    drafts.set(7, DraftMode::Chat, u"typed");
    // Written behind the caller, without a flush (the wait is only a bound).
    for (int i = 0; i < 1000 && Drafts(file).get(7, DraftMode::Chat).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Drafts(file).get(7, DraftMode::Chat), u"typed");
    drafts.set(7, DraftMode::Chat, u""); // sent
    ASSERT_TRUE(drafts.flush());
    EXPECT_EQ(drafts.count(), 0u);
    EXPECT_EQ(Drafts(file).count(), 0u);
}

// Whatever is in the file, it is read whole or not at all: a broken file is
// said once in the log and set aside, and the drafts start empty and are
// written again.
TEST(Drafts, ABrokenFileIsSaidAndSetAsideAndTheDraftsStartEmpty) {
    const std::string whole = "LibPellio drafts 1\n5 c 00610062\nend 1\n";
    const std::string broken[] = {
        "",
        "garbage",
        std::string("LibPellio drafts 1\n5 c 0061\0end 1\n", 34),
        "LibPellio drafts 2\n5 c 0061\nend 1\n",    // a later format
        "LibPellio drafts 1\n5 c 0061\n",           // cut before the count
        "LibPellio drafts 1\n5 c 0061\nend 1",      // cut inside it
        "LibPellio drafts 1\n5 c 0061\nend 2\n",    // a line lost
        "LibPellio drafts 1\n5 c 006\nend 1\n",     // half a unit
        "LibPellio drafts 1\n5 c 00zz\nend 1\n",    // not hexadecimal
        "LibPellio drafts 1\n5 x 0061\nend 1\n",    // no such mode
        "LibPellio drafts 1\nfive c 0061\nend 1\n", // no conversation
        "LibPellio drafts 1\n99999999999 c 0061\nend 1\n",
        "LibPellio drafts 1\n5 c 0061\n5 c 0062\nend 2\n", // twice
        "LibPellio drafts 1\n5 c\nend 1\n",
        "LibPellio drafts 1\n5\nend 1\n",
        "LibPellio drafts 1\n5 c \nend 1\n", // an empty draft is never written
        "LibPellio drafts 1\nend 0\n5 c 0061\n",
    };
    {
        TempDir dir;
        write_file(dir / "u.drafts", whole);
        EXPECT_EQ(Drafts(dir / "u.drafts").get(5, DraftMode::Chat), u"ab");
    }
    for (const std::string& bytes : broken) {
        TempDir dir;
        const auto file = dir / "u.drafts";
        write_file(file, bytes);
        CapturedLog log;
        {
            Drafts drafts(file);
            EXPECT_EQ(drafts.count(), 0u) << bytes;
            ASSERT_EQ(log.lines.size(), 1u) << bytes;
            EXPECT_NE(log.lines[0].find("does not read back"), std::string::npos) << log.lines[0];
            EXPECT_EQ(read_file(dir / "u.drafts.broken"), bytes);
            drafts.set(6, DraftMode::Sms, u"new");
        }
        EXPECT_EQ(Drafts(file).get(6, DraftMode::Sms), u"new") << bytes;
    }
}

// A file that cannot be written leaves the drafts in memory, said once.
TEST(Drafts, AnUnwritableFileIsSaidOnceAndTheDraftsStay) {
    TempDir dir;
    CapturedLog log;
    Drafts drafts(dir / "gone" / "u.drafts");
    drafts.set(5, DraftMode::Chat, u"one");
    EXPECT_FALSE(drafts.flush());
    drafts.set(5, DraftMode::Chat, u"two");
    EXPECT_FALSE(drafts.flush());
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(drafts.get(5, DraftMode::Chat), u"two");
    std::filesystem::create_directory(dir / "gone");
    EXPECT_TRUE(drafts.flush());
    EXPECT_EQ(Drafts(dir / "gone" / "u.drafts").get(5, DraftMode::Chat), u"two");
}

TEST(Drafts, EachUserHasAFileOfHisOwnInHisFolder) {
    TempDir dir;
    const AppPaths paths(dir.path());
    ASSERT_TRUE(paths.ensure_user_folder(u"13900000001"));
    ASSERT_TRUE(paths.ensure_user_folder(u"13900000002"));
    const auto first = paths.user_drafts_file(u"13900000001");
    const auto second = paths.user_drafts_file(u"13900000002");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->parent_path(), *paths.user_folder(u"13900000001"));
    EXPECT_FALSE(paths.user_drafts_file(u"../etc"));
    Drafts(*first).set(5, DraftMode::Chat, u"for the first user");
    EXPECT_EQ(Drafts(*first).get(5, DraftMode::Chat), u"for the first user");
    EXPECT_EQ(Drafts(*second).get(5, DraftMode::Chat), u"");
}

TEST(Drafts, WhatIsBeyondTheLimitsIsNotKeptAndSaidOnce) {
    TempDir dir;
    CapturedLog log;
    Drafts drafts(dir / "u.drafts");
    drafts.set(1, DraftMode::Chat, u"older");
    drafts.set(1, DraftMode::Chat, std::u16string(Drafts::kMostUnits + 1, u'x'));
    drafts.set(1, DraftMode::Chat, std::u16string(Drafts::kMostUnits + 2, u'x'));
    EXPECT_EQ(drafts.get(1, DraftMode::Chat), u""); // not the older text either
    EXPECT_EQ(log.lines.size(), 1u);
    for (int32_t id = 0; id < static_cast<int32_t>(Drafts::kMostDrafts) + 5; ++id) {
        drafts.set(id, DraftMode::Sms, u"x");
    }
    EXPECT_EQ(drafts.count(), Drafts::kMostDrafts);
    drafts.set(1, DraftMode::Chat, std::u16string(Drafts::kMostUnits - Drafts::kMostDrafts, u'y'));
    EXPECT_TRUE(drafts.get(1, DraftMode::Chat).empty()); // no room for one more draft
    ASSERT_TRUE(drafts.flush());
    EXPECT_EQ(Drafts(dir / "u.drafts").count(), Drafts::kMostDrafts);
}

} // namespace
