/*
 * Checks where the application keeps its files, which user names may become part of a path, and
 * how private the result is on disk. The path functions are first compared as plain strings; later
 * tests create real folders in a temporary directory and look at what is listed and with which
 * modes. The per-user functions return an optional, which is empty for a name that is refused.
 */
#include "settings/app_paths.h"
#include "settings/ini_wr.h"
#include "store/local_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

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
    // The first, fourth, fifth and last names have eleven characters too, so length alone does not
    // admit a name. The last one is made of full-width digits, which are digits to Unicode but not
    // the ASCII ones a folder name may hold.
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
    // The name has the right form, but a plain file is not a user.
    write_file(paths.users_folder() / "18812345678", "a file, not a folder");
    // The link leads to a real user folder and is still left out of the list, so one user does not
    // appear under two numbers.
    std::filesystem::create_directory_symlink(paths.users_folder() / "13912345678",
                                              paths.users_folder() / "18912345678");
    auto users = paths.known_users();
    // Sorted so that the comparison does not depend on the order in which the folders are found.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::u16string>{u"13912345678", u"15812345678"}));
}

TEST(AppPaths, TheDataDirectoryComesFromArgumentEnvironmentOrHome) {
    EXPECT_EQ(AppPaths::resolve(std::string("/given")), "/given");
    // Each variable is removed before the next source is tried, so a leftover value cannot decide
    // the result. The changes last for the whole process: HOME stays replaced after this test.
    setenv("PELLIO_HOME", "/pellio-home", 1);
    EXPECT_EQ(AppPaths::resolve(std::nullopt), "/pellio-home");
    unsetenv("PELLIO_HOME");
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(AppPaths::resolve(std::nullopt), "/xdg/libpellio");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(AppPaths::resolve(std::nullopt), "/home/someone/.local/share/libpellio");
}

} // namespace

namespace {

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600 becomes
// 0600. A path that cannot be read gives 0, which matches none of the expected modes.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// What the user keeps is for the user alone: made so, and tightened when an
// earlier version left it readable by others.
TEST(AppPaths, TheUsersDataIsPrivate) {
    TempDir dir;
    const AppPaths fresh(dir / "new");
    ASSERT_TRUE(fresh.ensure_user_folder(u"13912345678"));
    EXPECT_EQ(mode_of(fresh.application_directory()), 0700u);
    EXPECT_EQ(mode_of(fresh.users_folder()), 0700u);
    EXPECT_EQ(mode_of(*fresh.user_folder(u"13912345678")), 0700u);
    IniWR ini;
    // Writing the setting creates the file, so its mode can only be checked afterwards; the same
    // holds for the database below.
    ASSERT_EQ(ini.WriteInt(u"OPTION", u"Sound", 1, *fresh.user_settings_file(u"13912345678")), 1);
    EXPECT_EQ(mode_of(*fresh.user_settings_file(u"13912345678")), 0600u);
    CLocalStore store;
    ASSERT_EQ(store.init(*fresh.user_database(u"13912345678")), 1);
    ASSERT_EQ(store.append_history({1, u"me", 2026, 1, 2, 3, 4, 5, u"hi"}), 1);
    EXPECT_EQ(mode_of(*fresh.user_database(u"13912345678")), 0600u);

    const AppPaths old(dir / "old");
    // Asking for the folder only computes its path, so the test can create it with loose modes
    // before ensure_user_folder sees it.
    const auto folder = *old.user_folder(u"13912345678");
    std::filesystem::create_directories(folder);
    for (const auto& file : {old.global_settings_file(), *old.user_settings_file(u"13912345678"),
                             *old.user_database(u"13912345678")}) {
        write_file(file, "");
        // Set explicitly because the mode a new file gets depends on the umask of whoever runs the
        // test.
        chmod(file.c_str(), 0644);
    }
    for (const auto& folder_path : {old.application_directory(), old.users_folder(), folder}) {
        chmod(folder_path.c_str(), 0755);
    }
    // This one call has to tighten all three existing folders and the three files in them.
    ASSERT_TRUE(old.ensure_user_folder(u"13912345678"));
    for (const auto& folder_path : {old.application_directory(), old.users_folder(), folder}) {
        EXPECT_EQ(mode_of(folder_path), 0700u) << folder_path;
    }
    for (const auto& file : {old.global_settings_file(), *old.user_settings_file(u"13912345678"),
                             *old.user_database(u"13912345678")}) {
        EXPECT_EQ(mode_of(file), 0600u) << file;
    }
}

} // namespace
