/*
 * Converts a password between plain text and the text kept in the settings. Storing yields the
 * protector's sealed form, while reading tries that form first and falls back to decimal digits.
 */
#include "settings/remembered_password.h"

#include "text/text_codec.h"

std::optional<std::u16string> protect_password(std::u16string_view password,
                                               const DataProtector& protector) {
    const auto sealed = protector.protect(password);
    if (!sealed) {
        return std::nullopt;
    }
    return utf8_to_utf16(*sealed);
}

bool is_earlier_password_form(std::u16string_view stored) {
    // Zero is a multiple of five, so an empty value needs its own test or it would decode as an
    // empty password.
    if (stored.empty() || stored.size() % 5 != 0) {
        return false;
    }
    for (char16_t c : stored) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

std::optional<std::u16string> read_remembered_password(std::u16string_view stored,
                                                       const DataProtector& protector) {
    if (auto password = protector.unprotect(utf16_to_utf8(stored))) {
        return password;
    }
    if (!is_earlier_password_form(stored)) {
        return std::nullopt;
    }
    std::u16string password;
    for (size_t at = 0; at < stored.size(); at += 5) {
        // "0006500066" becomes 65 and 66, "AB". Five digits can reach 99999, hence the range check
        // before the cast.
        unsigned code = 0;
        for (size_t i = at; i < at + 5; ++i) {
            code = code * 10 + static_cast<unsigned>(stored[i] - u'0');
        }
        if (code > 0xFFFF) {
            return std::nullopt; // not a UTF-16 character: not a password
        }
        password.push_back(static_cast<char16_t>(code));
    }
    return password;
}
