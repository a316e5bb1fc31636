/*
 * Maps contact URIs to 32-bit identifiers and identifiers back to number text. uri_to_id reads a
 * sip number as it stands, but for a tel number it first folds the two digits after the leading 1
 * into a smaller or negative prefix. id_to_number_text splits off the last eight digits and
 * unfolds the prefix, so a change to a folded prefix needs the matching case there.
 */
#include "util/identifier.h"

#include "util/text.h"

#include <climits>
#include <cstring>
#include <string>

namespace pellio {

namespace {

// Service numbers: 0 to 10,000,000 and 100,000,000 to 999,999,999.
constexpr int32_t kShortSidMax = 10000000;
constexpr int32_t kSidMin = 100000000;
constexpr int32_t kSidMax = 999999999;
constexpr int32_t kMobileBlock = 100000000; // eight trailing digits

// A mobile number's second and third digit folded into the identifier's
// leading characters, so that an eleven-digit number fits into 32 bits.
std::string fold_mobile_prefix(char second, char third) {
    const bool third_is_digit = third >= '0' && third <= '9';
    if (second == '3' && third_is_digit) {
        return std::string{'1', third};
    }
    if (second == '5') {
        switch (third) {
        case '0':
        case '3':
        case '4':
        case '5':
        case '6':
            return "10";
        case '1':
            return "11";
        case '2':
            return "12";
        case '7':
            return "13";
        case '8':
            return "20";
        case '9':
            return "-1";
        default:
            break;
        }
    }
    // The minus sign makes room in 32 bits: 18912345678 becomes -912345678.
    if (second == '8' && third_is_digit) {
        switch (third) {
        case '7':
            return "-3";
        case '8':
            return "-2";
        default:
            return std::string{'-', third};
        }
    }
    // Other prefixes stay unfolded: 14512345678 leaves 4512345678, which is above INT32_MAX, so
    // read_identifier answers 0.
    return std::string{second, third};
}

int32_t read_identifier(const char* text, size_t length) {
    const DecimalValue number = read_decimal(text, length);
    if (!number.has_digits || number.value > INT32_MAX || number.value < INT32_MIN) {
        return 0;
    }
    return static_cast<int32_t>(number.value);
}

} // namespace

int32_t uri_to_id(const char* uri) {
    if (uri == nullptr) {
        return 0;
    }
    const size_t length = strlen(uri);
    if (const char* at = strchr(uri, '@'); at != nullptr) {
        // Skips "sip:PG" or "sip:", so "sip:PG123@x" reads the three characters from 6 up to the
        // "@" at 9.
        const size_t start = strstr(uri, "sip:PG") != nullptr ? 6 : 4;
        const size_t end = static_cast<size_t>(at - uri);
        if (end <= start) {
            return 0;
        }
        return read_identifier(uri + start, end - start);
    }
    if (strstr(uri, "tel:") != nullptr) {
        // The number without "tel:" and without its leading 1.
        constexpr size_t start = 5;
        if (length <= start) {
            return 0;
        }
        // For "tel:13812345678" this holds 3812345678; folding "38" to "18" gives 1812345678.
        std::string text(uri + start, length - start);
        if (text.size() >= 2) {
            text.replace(0, 2, fold_mobile_prefix(text[0], text[1]));
        }
        return read_identifier(text.data(), text.size());
    }
    return 0;
}

char* id_to_number_text(int32_t id) {
    if (is_sid_id(id)) {
        return text_printf("%d", id);
    }
    // Division truncates towards zero, so -912345678 gives q = -9 and rest = -12345678.
    const int32_t q = id / kMobileBlock;
    int32_t rest = id % kMobileBlock;
    int prefix;
    switch (q) {
    case 10:
        prefix = 150;
        break;
    case 11:
        prefix = 151;
        break;
    case 12:
        prefix = 152;
        break;
    case 13:
        prefix = 157;
        break;
    case 20:
        prefix = 158;
        break;
    case -1:
        prefix = 159;
        break;
    case -2:
        prefix = 188;
        break;
    case -3:
        prefix = 187;
        break;
    default:
        // Here 18 gives 138 and -9 gives 189. The prefix "-0" of a 180 number leaves q at 0, so
        // only the sign of id tells it apart.
        prefix = q < 0 || (q == 0 && id < 0) ? 180 - q % 10 : 130 + q % 10;
        break;
    }
    // Every negative identifier comes from a folded "minus sign, digit" prefix
    // (159 and 18d): its eight trailing digits are the magnitude of the rest.
    if (id < 0) {
        rest = -rest;
    }
    // Padding restores leading zeros: a rest of 42 is written as 00000042.
    return text_printf("%d%08d", prefix, rest);
}

bool is_sid_id(int32_t id) {
    return (id >= 0 && id <= kShortSidMax) || (id >= kSidMin && id <= kSidMax);
}

} // namespace pellio
