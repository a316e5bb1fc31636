#include "settings/app_paths.h"

#include "settings/private_files.h"
#include "text/text_codec.h"

#include <cstdlib>

namespace fs = std::filesystem;

bool all_digits(std::u16string_view text) {
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return !text.empty();
}

bool is_mobile_number(std::u16string_view text) {
    return text.size() == 11 && all_digits(text);
}

fs::path AppPaths::resolve(const std::optional<std::string>& data_dir_argument) {
    // An empty argument or variable counts as not given, so the next choice is tried.
    if (data_dir_argument && !data_dir_argument->empty()) {
        return *data_dir_argument;
    }
    if (const char* home = getenv("PELLIO_HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    if (const char* data = getenv("XDG_DATA_HOME"); data != nullptr && data[0] != '\0') {
        return fs::path(data) / "libpellio";
    }
    const char* home = getenv("HOME");
    return fs::path(home != nullptr ? home : ".") / ".local" / "share" / "libpellio";
}

AppPaths::AppPaths(fs::path application_directory) : directory_(std::move(application_directory)) {}

fs::path AppPaths::global_settings_file() const {
    return directory_ / "LibPellio.ini";
}

fs::path AppPaths::users_folder() const {
    return directory_ / "Users";
}

std::optional<fs::path> AppPaths::user_folder(std::u16string_view mobile) const {
    if (!is_mobile_number(mobile)) {
        return std::nullopt;
    }
    return users_folder() / utf16_to_utf8(mobile);
}

std::optional<fs::path> AppPaths::user_file(std::u16string_view mobile,
                                            std::string_view extension) const {
    auto folder = user_folder(mobile);
    if (!folder) {
        return std::nullopt;
    }
    return *folder / (utf16_to_utf8(mobile) + std::string(extension));
}

std::optional<fs::path> AppPaths::user_settings_file(std::u16string_view mobile) const {
    return user_file(mobile, ".ini");
}

std::optional<fs::path> AppPaths::user_drafts_file(std::u16string_view mobile) const {
    return user_file(mobile, ".drafts");
}

std::optional<fs::path> AppPaths::user_database(std::u16string_view mobile) const {
    return user_file(mobile, ".db");
}

bool AppPaths::ensure_user_folder(std::u16string_view mobile) const {
    const auto folder = user_folder(mobile);
    // Parents come before children, and the first failure stops the chain.
    if (!folder || !ensure_private_directory(directory_) ||
        !ensure_private_directory(users_folder()) || !ensure_private_directory(*folder)) {
        return false;
    }
    tighten_private_file(global_settings_file());
    // Dereferencing is valid here: the same number already gave a folder above.
    tighten_private_file(*user_settings_file(mobile));
    tighten_private_file(*user_database(mobile));
    return true;
}

std::vector<std::u16string> AppPaths::known_users() const {
    std::vector<std::u16string> users;
    std::error_code error;
    // A missing or unreadable folder gives an empty list, not an exception.
    for (fs::directory_iterator entry(users_folder(), error), end; !error && entry != end;
         entry.increment(error)) {
        // A real folder (not a link to one) with an 11-digit name.
        const std::u16string name = utf8_to_utf16(entry->path().filename().string());
        // is_directory follows links, hence the separate symlink test.
        if (entry->is_directory(error) && !entry->is_symlink(error) && is_mobile_number(name)) {
            users.push_back(name);
        }
    }
    return users;
}
