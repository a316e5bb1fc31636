#include "security/data_protection.h"
#include "settings/remembered_password.h"
#include "settings/user_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

TEST(UserSettings, ReadOnceWrittenAtOnceAndHeard) {
    TempDir dir;
    const AppPaths paths(dir.path());
    client::UserSettings fresh(paths, u"13900000001");
    EXPECT_EQ(fresh.option(settings_keys::kSound), 1); // a new user: sound on, the rest off
    EXPECT_EQ(fresh.option(settings_keys::kLongSms), 0);
    std::vector<int> heard;
    fresh.on_change([&heard](const settings_keys::Option&, int value) { heard.push_back(value); });
    EXPECT_TRUE(fresh.set_option(settings_keys::kSilence, 1));
    EXPECT_TRUE(fresh.set_option(settings_keys::kSilence, 1)); // no change, nothing heard
    EXPECT_EQ(heard, std::vector<int>{1});
    EXPECT_TRUE(fresh.notification_options().silence);
    // The words in notifications: shown until the user hides them.
    EXPECT_EQ(fresh.option(settings_keys::kHideMessageText), 0);
    EXPECT_FALSE(fresh.notification_options().hide_text);
    EXPECT_TRUE(fresh.set_option(settings_keys::kHideMessageText, 1));
    EXPECT_TRUE(fresh.notification_options().hide_text);
    EXPECT_TRUE(fresh.save_sign_in({u"100000001", true, u"PLP1:00", true, u"Wired"}));

    const client::UserSettings again(paths, u"13900000001");
    EXPECT_EQ(again.option(settings_keys::kSilence), 1);
    EXPECT_TRUE(again.notification_options().hide_text);
    EXPECT_EQ(again.option(settings_keys::kLoginOffline), 1);
    EXPECT_EQ(again.service_number(), u"100000001");
    EXPECT_EQ(again.stored_password(), u"PLP1:00");

    client::UserSettings nobody(paths, u"../etc");
    EXPECT_FALSE(nobody.set_option(settings_keys::kSound, 0));
    EXPECT_FALSE(nobody.save_sign_in({u"100000001", false, u"", false, u""}));
}

// A remembered password of any length keeps the whole sign-in record: its
// protected form may be far longer than a settings line; a shorter one
// later, or forgetting it, leaves nothing of the longer one behind.
TEST(UserSettings, ARememberedPasswordOfAnyLengthIsKept) {
    TempDir dir;
    const AppPaths paths(dir.path());
    const DataProtector protector(dir / "protect.key");
    for (const size_t length : {size_t{46}, size_t{47}, size_t{300}, size_t{12}}) {
        const std::u16string password(length, u'密');
        const auto stored = protect_password(password, protector);
        ASSERT_TRUE(stored.has_value());
        client::UserSettings user(paths, u"13900000001");
        ASSERT_TRUE(user.save_sign_in({u"100000001", true, *stored, true, u"Wired"})) << length;
        const client::UserSettings again(paths, u"13900000001");
        EXPECT_EQ(again.service_number(), u"100000001") << length;
        EXPECT_EQ(again.option(settings_keys::kLoginOffline), 1) << length;
        EXPECT_EQ(again.stored_password(), *stored) << length;
        EXPECT_EQ(read_remembered_password(again.stored_password(), protector), password);
    }
    client::UserSettings user(paths, u"13900000001");
    ASSERT_TRUE(user.save_sign_in(
        {u"100000001", true, *protect_password(std::u16string(300, u'x'), protector), false, u""}));
    ASSERT_TRUE(user.forget_password());
    EXPECT_EQ(client::UserSettings(paths, u"13900000001").stored_password(), u"");
    // Nothing of the protected form stays in the file (a run of its hex digits).
    const std::string file = read_file(*paths.user_settings_file(u"13900000001"));
    size_t run = 0;
    size_t longest = 0;
    for (const char c : file) {
        run = isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 20u);
}

} // namespace
