// Where the application keeps its files: the application directory (the
// data directory here) with LibPellio.ini and a folder per user under
// Users/, named after the user's 11-digit mobile number.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True for one decimal digit or more and nothing else.
bool all_digits(std::u16string_view text);
// True for exactly 11 decimal digits: the only text a user path is built from.
bool is_mobile_number(std::u16string_view text);

class AppPaths {
public:
    // The --data-dir argument when given, else $PELLIO_HOME, else
    // $XDG_DATA_HOME/libpellio, else ~/.local/share/libpellio.
    static std::filesystem::path resolve(const std::optional<std::string>& data_dir_argument);

    explicit AppPaths(std::filesystem::path application_directory);

    const std::filesystem::path& application_directory() const { return directory_; }
    std::filesystem::path global_settings_file() const;
    std::filesystem::path users_folder() const;
    // Empty when `mobile` is not an 11-digit number.
    std::optional<std::filesystem::path> user_folder(std::u16string_view mobile) const;
    std::optional<std::filesystem::path> user_settings_file(std::u16string_view mobile) const;
    std::optional<std::filesystem::path> user_database(std::u16string_view mobile) const;
    // What was typed and not sent (client/settings/drafts.h).
    std::optional<std::filesystem::path> user_drafts_file(std::u16string_view mobile) const;
    // Creates Users/ and the user's folder when missing; false when it cannot.
    bool ensure_user_folder(std::u16string_view mobile) const;
    // The user folders (11-digit names), in the order the file system lists them.
    std::vector<std::u16string> known_users() const;

private:
    // The user's folder / mobile number + `extension`.
    std::optional<std::filesystem::path> user_file(std::u16string_view mobile,
                                                   std::string_view extension) const;

    std::filesystem::path directory_;
};
