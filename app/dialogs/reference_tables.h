// The names the profile dialogs show for a profile's coded values: the
// province (a short text code), the city (its telephone area code), the
// lunar animal, horoscope, gender and blood type (small numbers). Constant
// data tables; a value outside a table answers "其它" (province, city) or
// an empty text (the rest), and never reads past the table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reference_tables {

std::u16string province_name(std::u16string_view code); // exact code, case counts
std::u16string city_name(int code);
std::u16string lunar_animal_name(int value); // 1-12
std::u16string horoscope_name(int value);    // 1-12
std::u16string gender_name(int value);       // 0-2
std::u16string blood_type_name(int value);   // 0-5

// How many rows the two long tables hold.
size_t province_count();
size_t city_count();

} // namespace reference_tables
