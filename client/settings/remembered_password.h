// The remembered password as it is stored in a user settings file.
#pragma once

#include "security/data_protection.h"

#include <optional>
#include <string>

// The text to store for a password (protected), or nullopt when it cannot
// be protected; then nothing is remembered.
std::optional<std::u16string> protect_password(std::u16string_view password,
                                               const DataProtector& protector);
// The password a stored value holds: the protected form, or the earlier form
// of five decimal digits per UTF-16 character. nullopt for anything else.
std::optional<std::u16string> read_remembered_password(std::u16string_view stored,
                                                       const DataProtector& protector);
// True when a stored value is in the earlier form and should be rewritten.
bool is_earlier_password_form(std::u16string_view stored);
