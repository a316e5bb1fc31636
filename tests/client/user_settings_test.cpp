/*
 * Checks that a user's options and sign-in data reach the disk with the call that sets them, that
 * listeners hear real changes only, and that an unusable user name makes writing fail.
 */
#include "settings/user_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(fresh.save_sign_in({u"100000001", true, u"PLP1:00", true, u"Wired"}));

    // `fresh` is still alive here, so what this second object reads was written by the setters
    // themselves, not by a destructor.
    const client::UserSettings again(paths, u"13900000001");
    EXPECT_EQ(again.option(settings_keys::kSilence), 1);
    EXPECT_EQ(again.option(settings_keys::kLoginOffline), 1);
    EXPECT_EQ(again.service_number(), u"100000001");
    EXPECT_EQ(again.stored_password(), u"PLP1:00");

    // As a folder name this would lead out of the data directory; both kinds of write report
    // false.
    client::UserSettings nobody(paths, u"../etc");
    EXPECT_FALSE(nobody.set_option(settings_keys::kSound, 0));
    EXPECT_FALSE(nobody.save_sign_in({u"100000001", false, u"", false, u""}));
}

} // namespace
