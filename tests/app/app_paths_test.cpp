/*
 * Checks the paths AppPaths builds from a data directory and a typed number, the folders it takes
 * for users, and how resolve() picks the directory. The first two tests use a fixed directory and
 * compare paths or expect refusals. The third works on real folders in a TempDir, and the last
 * changes this process's environment.
 */
#include "shell/app_paths.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(AppPaths, FilesLiveUnderTheApplicationDirectory) {
    const AppPaths paths("/data/pellio");
    EXPECT_EQ(paths.global_settings_file(), "/data/pellio/LibPellio.ini");
    EXPECT_EQ(paths.user_settings_file(u"13912345678"),
              "/data/pellio/Users/13912345678/13912345678.ini");
    EXPECT_EQ(paths.user_database(u"13912345678"), "/data/pellio/Users/13912345678/13912345678.db");
}

TEST(AppPaths, OnlyElevenDigitsBecomeAPath) {
    const AppPaths paths("/data/pellio");
    // Only the ten-digit and twelve-digit entries fail on length. The other four are eleven
    // characters long, so a length check alone would let them through, the full-width digits
    // included.
    for (const std::u16string& typed :
         {std::u16string(u"../../etc/x"), std::u16string(u"1391234567"),
          std::u16string(u"139123456789"), std::u16string(u"1391234567/"),
          std::u16string(u"13912345.78"), std::u16string(u"１３９１２３４５６７８")}) {
        EXPECT_EQ(paths.user_folder(typed), std::nullopt);
        EXPECT_EQ(paths.user_settings_file(typed), std::nullopt);
        EXPECT_EQ(paths.user_database(typed), std::nullopt);
        EXPECT_FALSE(paths.ensure_user_folder(typed));
    }
}

TEST(AppPaths, KnownUsersAreTheElevenDigitFolders) {
    TempDir dir;
    const AppPaths paths(dir.path());
    EXPECT_TRUE(paths.known_users().empty()); // no Users folder yet
    ASSERT_TRUE(paths.ensure_user_folder(u"13912345678"));
    ASSERT_TRUE(paths.ensure_user_folder(u"15812345678"));
    std::filesystem::create_directories(paths.users_folder() / "1391234567");  // ten characters
    std::filesystem::create_directories(paths.users_folder() / "abcdefghijk"); // not digits
    write_file(paths.users_folder() / "18812345678", "a file, not a folder");
    // Its name is eleven digits and it leads to a real user's folder, yet a link must not be
    // listed as a second user.
    std::filesystem::create_directory_symlink(paths.users_folder() / "13912345678",
                                              paths.users_folder() / "18912345678");
    auto users = paths.known_users();
    // The order of known_users() is not part of what is tested, so it is sorted before comparing.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::u16string>{u"13912345678", u"15812345678"}));
}

TEST(AppPaths, TheDataDirectoryComesFromArgumentEnvironmentOrHome) {
    EXPECT_EQ(AppPaths::resolve(std::string("/given")), "/given");
    setenv("PELLIO_HOME", "/pellio-home", 1);
    EXPECT_EQ(AppPaths::resolve(std::nullopt), "/pellio-home");
    // Cleared before the next source is tried, so that it cannot answer in its place.
    unsetenv("PELLIO_HOME");
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(AppPaths::resolve(std::nullopt), "/xdg/libpellio");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(AppPaths::resolve(std::nullopt), "/home/someone/.local/share/libpellio");
}

} // namespace
