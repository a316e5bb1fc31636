/*
 * Pins down how IniWR reads and rewrites INI files: which lines match a section and key, how
 * values are trimmed and decoded, where new keys land and which writes are refused. Most tests lay
 * down exact bytes with write_file, call a getter or a writer, then compare the value or the whole
 * file. The fixture gives each test its own directory and a path where no file exists until
 * something writes it.
 */
#include "settings/ini_wr.h"
#include "settings/settings_keys.h"
#include "support/temp_dir.h"
#include "text/text_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

class IniWRTest : public ::testing::Test {
protected:
    // Drops the returned length, so a missing key and a key with an empty value look the same
    // here: both give an empty string.
    std::u16string get(const std::u16string& section, const std::u16string& key) {
        std::u16string value;
        ini.GetString(section, key, &value, IniWR::kValueBuffer, file);
        return value;
    }
    // Must stay above file, which is built from it: members are initialised in the order they are
    // declared.
    TempDir dir;
    std::filesystem::path file = dir / "LibPellio.ini";
    IniWR ini;
};

TEST_F(IniWRTest, MissingFileSectionOrKeyGivesTheDefault) {
    // Starts non-empty to show that a miss clears the output instead of leaving the old text.
    std::u16string value = u"unchanged";
    EXPECT_EQ(ini.GetString(u"OPTION", u"Sound", &value, 260, file), 0);
    EXPECT_EQ(value, u"");
    EXPECT_EQ(
        ini.GetInt(u"OPTION", settings_keys::kSound.key, settings_keys::kSound.fallback, file), 1);
    // Sound stands only under [OTHER], so asking in [OPTION] must give the fallback 1, not 0. An
    // empty value is no number either and gives the fallback 7.
    write_file(file, "[OTHER]\r\nSound=0\r\n[OPTION]\r\nVibrate=1\r\nEmpty=\r\n");
    EXPECT_EQ(ini.GetInt(u"OPTION", u"Sound", 1, file), 1);
    EXPECT_EQ(ini.GetInt(u"OPTION", u"Empty", 7, file), 7);
    EXPECT_EQ(ini.GetInt(u"OPTION", u"Vibrate", 0, file), 1);
    EXPECT_EQ(ini.GetInt(u"MISSING", u"Vibrate", 5, file), 5);
}

TEST_F(IniWRTest, LinesSectionsKeysAndValuesFollowTheFileRules) {
    // The file says [option] and the lookups say OPTION, so section names match without case. One
    // outer pair of quotes is stripped and inner quotes stay; a lone quote leaves nothing, and an
    // opening quote without a partner is dropped.
    write_file(file, "; comment\r\n"
                     "[option]\r\n"
                     "LastUser   =   13912345678   \r\n"
                     "Network=\"Wi-Fi \"quoted\" net\"\r\n"
                     "Lone=\"\r\n"
                     "Open=\"half\r\n"
                     "  Sound=0\r\n"
                     "LongKeyName=9\r\n"
                     "Count=42abc\r\n"
                     "[ OPTION ]\r\n"
                     "Vibrate=1\r\n");
    EXPECT_EQ(get(u"OPTION", u"LastUser"), u"13912345678");
    EXPECT_EQ(get(u"OPTION", u"Network"), u"Wi-Fi \"quoted\" net");
    EXPECT_EQ(get(u"OPTION", u"Lone"), u"");
    EXPECT_EQ(get(u"OPTION", u"Open"), u"half");
    EXPECT_EQ(get(u"OPTION", u"Sound"), u"");    // leading blanks prevent a match
    EXPECT_EQ(get(u"OPTION", u"LongKey"), u"9"); // keys match as a prefix
    // Digits are read up to the first other character, so 42abc gives 42.
    EXPECT_EQ(ini.GetInt(u"OPTION", u"Count", 0, file), 42);
    EXPECT_EQ(get(u"OPTION", u"Vibrate"), u""); // "[ OPTION ]" still ends the section
    std::u16string cut;
    // A size of 5 leaves room for four characters: 1391 is kept and 4 is returned.
    EXPECT_EQ(ini.GetString(u"OPTION", u"LastUser", &cut, 5, file), 4);
    EXPECT_EQ(cut, u"1391");
}

TEST_F(IniWRTest, LineEndsByteOrderMarkAndShortLastLine) {
    // A lone CR, a lone LF, CRLF and an empty line are mixed in one file, and each must end its
    // line. The leading bytes FF FE have to be skipped or [OPTION] would not match, yet the text
    // after them is still one byte per character.
    write_file(file, "\xFF\xFE[OPTION]\rA=1\nB=2\r\nC=3\r\n\r\nD=4\r\nE=");
    EXPECT_EQ(get(u"OPTION", u"A"), u"1");
    EXPECT_EQ(get(u"OPTION", u"B"), u"2");
    EXPECT_EQ(get(u"OPTION", u"C"), u"3");
    EXPECT_EQ(get(u"OPTION", u"D"), u"4");
    write_file(file, "[OPTION]\r\nX=5"); // an unterminated last line of three characters
    EXPECT_EQ(get(u"OPTION", u"X"), u"5");
    write_file(file, "[OPTION]\r\nY="); // of two characters: ignored
    EXPECT_EQ(ini.GetInt(u"OPTION", u"Y", 8, file), 8);
}

TEST_F(IniWRTest, HandsetFilesInGb18030StillRead) {
    // "[OPTION]" and Network=中国移动 in GB18030.
    write_file(file, "[OPTION]\r\nNetwork=\xD6\xD0\xB9\xFA\xD2\xC6\xB6\xAF\r\n");
    EXPECT_EQ(get(u"OPTION", u"Network"), u"中国移动");
    // Adding a key rewrites the whole file as UTF-8, so the Network line that was GB18030 on disk
    // changes its bytes but not its text.
    ASSERT_EQ(ini.WriteString(u"OPTION", u"LastUser", u"13912345678", file), 1);
    EXPECT_EQ(read_file(file), "[OPTION]\r\nNetwork=中国移动\r\nLastUser=13912345678\r\n");
}

TEST_F(IniWRTest, WritesPlaceKeysAndKeepEverythingElse) {
    // No file exists yet: the write creates it together with the section.
    ASSERT_EQ(ini.WriteString(u"OPTION", u"LastUser", u"13912345678", file), 1);
    EXPECT_EQ(read_file(file), "[OPTION]\r\nLastUser=13912345678\r\n");

    write_file(file, "; settings\r\n[A]\r\nk=1\r\n\r\n; end of A\r\n[OPTION]\r\nSound=1\r\n\r\n"
                     "[B]\r\nSound=9\r\n");
    // The section is found without case and its header keeps the spelling [OPTION]. Sound=9 under
    // [B] must not be touched.
    ASSERT_EQ(ini.WriteInt(u"option", u"Sound", 0, file), 1); // replaced in place
    // A new key goes after the last line of its section, here below the comment that closes [A],
    // so blank lines and comments keep their places.
    ASSERT_EQ(ini.WriteInt(u"A", u"Vibrate", 1, file), 1);    // inserted before [OPTION]
    ASSERT_EQ(ini.WriteString(u"NEW", u"Key", u"值 with \"quotes\"", file), 1); // appended
    EXPECT_EQ(read_file(file), "; settings\r\n[A]\r\nk=1\r\n\r\n; end of A\r\nVibrate=1\r\n"
                               "[OPTION]\r\nSound=0\r\n\r\n[B]\r\nSound=9\r\n"
                               "[NEW]\r\nKey=值 with \"quotes\"\r\n");
    EXPECT_EQ(get(u"NEW", u"Key"), u"值 with \"quotes\"");
    EXPECT_EQ(ini.GetInt(u"B", u"Sound", 0, file), 9);
}

TEST_F(IniWRTest, NothingCanInjectALineOrExceedTheLineLimit) {
    write_file(file, "[OPTION]\r\nLastUser=1\r\n");
    const std::string before = read_file(file);
    // The explicit length 8 matters: without it the string would end at the NUL and the value
    // would be a plain "nul", which could be written.
    for (const std::u16string& value :
         {std::u16string(u"x\r\n[EVIL]"), std::u16string(u"a\nb"), std::u16string(u"nul\0here", 8),
          std::u16string(300, u'v')}) {
        EXPECT_EQ(ini.WriteString(u"OPTION", u"LastUser", value, file), 0);
    }
    // Names are checked as well as values: an equals sign would move the end of the key, a CR
    // would start a new line, and an empty key is refused.
    EXPECT_EQ(ini.WriteString(u"OPTION", u"Key=x", u"1", file), 0);
    EXPECT_EQ(ini.WriteString(u"OPT\rION", u"Key", u"1", file), 0);
    EXPECT_EQ(ini.WriteString(u"OPTION", u"", u"1", file), 0);
    EXPECT_EQ(read_file(file), before);
}

TEST_F(IniWRTest, AFailedUpdateLeavesTheFileAsItWas) {
    write_file(file, "[OPTION]\r\nSound=1\r\n");
    const std::filesystem::path missing_folder = dir / "no-such-folder" / "x.ini";
    // The write does not create the folder; it reports 0.
    EXPECT_EQ(ini.WriteInt(u"OPTION", u"Sound", 0, missing_folder), 0);
    // The temporary file cannot be made: a directory stands in its place.
    std::filesystem::create_directory(file.string() + ".tmp");
    EXPECT_EQ(ini.WriteInt(u"OPTION", u"Sound", 0, file), 0);
    EXPECT_EQ(read_file(file), "[OPTION]\r\nSound=1\r\n");
    std::filesystem::remove(file.string() + ".tmp");
    // With the directory out of the way the same write succeeds, and the temporary file must not
    // outlive it.
    EXPECT_EQ(ini.WriteInt(u"OPTION", u"Sound", 0, file), 1);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST_F(IniWRTest, PythonConfigparserReadsWhatWeWrite) {
    ASSERT_EQ(ini.WriteString(u"13912345678", u"PellioID", u"123456789", file), 1);
    ASSERT_EQ(ini.WriteInt(u"OPTION", u"Sound", 1, file), 1);
    ASSERT_EQ(ini.WriteString(u"OPTION", u"Network", u"中国移动 WLAN", file), 1);
    // An independent parser reads the file. configparser turns option names into lower case, hence
    // pellioid and sound, but leaves section names alone. PYTHONIOENCODING fixes the output to
    // UTF-8 whatever the locale, so the line can be compared byte for byte.
    const std::string command =
        "PYTHONIOENCODING=utf-8 python3 -c \"import configparser,sys; "
        "c=configparser.ConfigParser(); "
        "c.read(sys.argv[1], encoding='utf-8'); "
        "print(c['13912345678']['pellioid'], c['OPTION']['sound'], c['OPTION']['network'])\" '" +
        file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool got = fgets(line, sizeof line, pipe) != nullptr;
    // pclose returns the exit status, so an exception in the Python code fails here too.
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(line), "123456789 1 中国移动 WLAN\n");
}

} // namespace

namespace {

// Several values in one rewrite read back as the same values written one by
// one, and one value that cannot be written leaves the file as it was.
TEST(IniWR, SeveralValuesInOneRewrite) {
    TempDir dir;
    const auto one_by_one = dir / "a.ini";
    const auto together = dir / "b.ini";
    write_file(one_by_one, "; kept\r\n[OPTION]\r\nSound=0\r\n");
    write_file(together, "; kept\r\n[OPTION]\r\nSound=0\r\n");
    IniWR ini;
    ASSERT_EQ(ini.WriteString(u"OPTION", u"Sound", u"1", one_by_one), 1);
    ASSERT_EQ(ini.WriteString(u"13900000001", u"PellioID", u"100000001", one_by_one), 1);
    ASSERT_EQ(ini.WriteString(u"OPTION", u"Vibrate", u"1", one_by_one), 1);
    // The new section comes between two OPTION values, so the batch must still put Vibrate inside
    // [OPTION] and not at the end of the file.
    ASSERT_EQ(ini.WriteValues({{u"OPTION", u"Sound", u"1"},
                               {u"13900000001", u"PellioID", u"100000001"},
                               {u"OPTION", u"Vibrate", u"1"}},
                              together),
              1);
    EXPECT_EQ(read_file(together), read_file(one_by_one));
    // Sound=0 alone would be accepted; it must not reach the file, which still has Sound=1
    // afterwards.
    EXPECT_EQ(ini.WriteValues({{u"OPTION", u"Sound", u"0"}, {u"OPTION", u"Bad", u"two\nlines"}},
                              together),
              0);
    EXPECT_EQ(read_file(together), read_file(one_by_one));
}

} // namespace
