#include "dialogs/reference_tables.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace reference_tables;

// Each lookup at its first and last entry, one past each end, negative
// values and (for provinces) case.
TEST(ReferenceTables, EveryLookupAtItsBoundaries) {
    EXPECT_EQ(province_count(), 34u);
    EXPECT_EQ(city_count(), 340u);
    const struct {
        std::u16string got;
        std::u16string_view expected;
    } cases[] = {
        {province_name(u"bj"), u"北京市"},         // first
        {province_name(u"mo"), u"澳门特别行政区"}, // last
        {province_name(u"ha"), u"河南省"},
        {province_name(u"BJ"), u"其它"}, // the code as it is: case counts
        {province_name(u""), u"其它"},
        {province_name(u"b"), u"其它"},
        {province_name(u"bjx"), u"其它"},
        {city_name(10), u"北京"},      // first
        {city_name(999), u"伊宁"},     // last
        {city_name(482), u"鸟兰浩特"}, // the names as the profiles have always shown them
        {city_name(554), u"准南"},
        {city_name(988), u"喀会"},
        {city_name(9), u"其它"},    // one before the first
        {city_name(1000), u"其它"}, // one after the last
        {city_name(99), u"其它"},
        {city_name(26), u"其它"}, // a gap
        {city_name(-10), u"其它"},
        {city_name(INT_MIN), u"其它"},
        {lunar_animal_name(1), u"鼠"},
        {lunar_animal_name(12), u"猪"},
        {lunar_animal_name(0), u""},
        {lunar_animal_name(13), u""},
        {lunar_animal_name(-1), u""},
        {horoscope_name(1), u"摩羯座"},
        {horoscope_name(12), u"射手座"},
        {horoscope_name(0), u""},
        {horoscope_name(13), u""},
        {gender_name(0), u"保密"},
        {gender_name(2), u"女"},
        {gender_name(3), u""},
        {gender_name(-1), u""},
        {blood_type_name(0), u"未知"},
        {blood_type_name(5), u"其它"},
        {blood_type_name(6), u""},
        {blood_type_name(INT_MIN), u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
    }
}

} // namespace
