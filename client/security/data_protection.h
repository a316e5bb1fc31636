// Protection of the remembered password: AES-256-GCM under a random
// per-user key kept in a file only its owner can read (0600). The stored
// form is "PLP1:" followed by hexadecimal text, so it can never be mistaken
// for the earlier all-digit form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class DataProtector {
public:
    // $XDG_CONFIG_HOME/libpellio/protect.key, else ~/.config/libpellio/protect.key.
    static std::filesystem::path default_key_file();

    explicit DataProtector(std::filesystem::path key_file = default_key_file());

    // The protected text, or nullopt when no key can be had.
    std::optional<std::string> protect(std::u16string_view secret) const;
    // The secret, or nullopt when the text is not ours or was changed.
    std::optional<std::u16string> unprotect(std::string_view text) const;

private:
    // Reads the key, creating it on first use.
    bool load_key(unsigned char key[32], bool create) const;
    std::filesystem::path key_file_;
};
