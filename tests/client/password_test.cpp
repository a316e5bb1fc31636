/*
 * Covers keeping a remembered password in a settings file. protect_password seals the text using
 * the DataProtector's key file, and read_remembered_password gives it back or returns nullopt.
 * is_earlier_password_form tells callers which stored values are still in the older digit form and
 * should be rewritten.
 */
#include "security/data_protection.h"
#include "settings/ini_wr.h"
#include "settings/remembered_password.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class PasswordTest : public ::testing::Test {
protected:
    TempDir dir;
    DataProtector protector{dir / "config" / "protect.key"};
};

TEST_F(PasswordTest, ProtectedPasswordsReadBackAndTheKeyIsPrivate) {
    const std::u16string password = u"pa55 wörd 密码";
    const auto stored = protect_password(password, protector);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->substr(0, 5), u"PLP1:");
    EXPECT_EQ(stored->find(u"pa55"), std::u16string::npos);
    EXPECT_FALSE(is_earlier_password_form(*stored));
    EXPECT_EQ(read_remembered_password(*stored, protector), password);
    // A fresh nonce each time: the same password never stores the same text.
    EXPECT_NE(protect_password(password, protector), stored);

    // The fixture never makes the config folder, so both it and the key file come from the
    // protector. The mask 0777 drops the file type bits and leaves the permissions.
    struct stat info {};
    ASSERT_EQ(stat((dir / "config" / "protect.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
}

TEST_F(PasswordTest, TamperedForeignOrKeylessValuesAreNoPassword) {
    const std::u16string stored = *protect_password(u"secret", protector);
    std::u16string tampered = stored;
    // The last character becomes 0, or 1 if it was 0 already, so the value always changes but
    // keeps its length.
    tampered.back() = tampered.back() == u'0' ? u'1' : u'0';
    EXPECT_EQ(read_remembered_password(tampered, protector), std::nullopt);
    // Another path means another key, which must not open a value sealed with the first.
    DataProtector other_user{dir / "other" / "protect.key"};
    EXPECT_EQ(read_remembered_password(stored, other_user), std::nullopt);
    // 1234 is not a multiple of five digits, 99999 is above 65535, the largest UTF-16 unit, and
    // abcde has the right length but no digits.
    for (const std::u16string& junk :
         {std::u16string(u""), std::u16string(u"PLP1:zz"), std::u16string(u"1234"),
          std::u16string(u"99999"), std::u16string(u"abcde")}) {
        EXPECT_EQ(read_remembered_password(junk, protector), std::nullopt);
    }
}

TEST_F(PasswordTest, TheEarlierFiveDigitFormStillReads) {
    // "ab1" and "密" as decimal UTF-16 codes of five digits each.
    EXPECT_EQ(read_remembered_password(u"000970009800049", protector), u"ab1");
    // 23494 is 0x5BC6, the single unit of this character; smaller codes are padded with zeros, as
    // 97 is in 00097.
    EXPECT_EQ(read_remembered_password(u"23494", protector), u"密");
    EXPECT_TRUE(is_earlier_password_form(u"000970009800049"));
}

TEST_F(PasswordTest, TheEarlierFormIsRewrittenProtectedInTheUserFile) {
    const std::filesystem::path user_file = dir / "13912345678.ini";
    write_file(user_file, "[13912345678]\r\nPellioID=123456789\r\nPassWord=000970009800049\r\n");
    IniWR ini;
    std::u16string stored;
    ASSERT_GT(ini.GetString(u"13912345678", u"PassWord", &stored, IniWR::kValueBuffer, user_file),
              0);
    const auto password = read_remembered_password(stored, protector);
    ASSERT_EQ(password, u"ab1");
    ASSERT_TRUE(is_earlier_password_form(stored));
    // The caller does the upgrade itself: read, check the form, protect, write back under the same
    // key.
    ASSERT_EQ(ini.WriteString(u"13912345678", u"PassWord", *protect_password(*password, protector),
                              user_file),
              1);
    ASSERT_GT(ini.GetString(u"13912345678", u"PassWord", &stored, IniWR::kValueBuffer, user_file),
              0);
    EXPECT_FALSE(is_earlier_password_form(stored));
    EXPECT_EQ(read_remembered_password(stored, protector), u"ab1");
    EXPECT_EQ(read_file(user_file).find("ab1"), std::string::npos);
}

TEST_F(PasswordTest, AnUnreadableKeyProtectsNothing) {
    std::filesystem::create_directories(dir / "bad");
    // The file holds 5 bytes where a good key has 32, so the caller gets nothing to store.
    write_file(dir / "bad" / "protect.key", "short");
    DataProtector broken{dir / "bad" / "protect.key"};
    EXPECT_EQ(protect_password(u"secret", broken), std::nullopt);
}

} // namespace
