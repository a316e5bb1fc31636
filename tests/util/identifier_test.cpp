/*
 * Checks the mapping between URIs and signed 32-bit ids in both directions, and the test for
 * service numbers. An eleven-digit mobile number does not fit into 32 bits, so its three-digit
 * prefix is folded into a short lead and, for some prefixes, a minus sign. uri_to_id does the
 * folding, id_to_number_text undoes it, and the two tables have to agree.
 */
#include "pellio/pellio.h"
#include "support/heap.h"
#include "util/identifier.h"

#include <gtest/gtest.h>

using namespace pellio;

namespace {

TEST(UriToId, ReadsSipGroupAndTelUris) {
    struct Case {
        const char* uri;
        int32_t id;
    };
    // For example 158 12345678 becomes 20 12345678, and 159 12345678 becomes -1 12345678. Letters
    // before a group number and parameters after the host are dropped. Text without a usable
    // number gives 0.
    const Case cases[] = {
        {"sip:123456789@pellio.test", 123456789},
        {"sip:123456789@pellio.test;p=5012", 123456789},
        {"sip:PG4567@pellio.test", 4567},
        {"tel:15812345678", 2012345678},
        {"tel:15912345678", -112345678},
        {"tel:13912345678", 1912345678},
        {"tel:18812345678", -212345678},
        {"tel:18712345678", -312345678},
        {"tel:18512345678", -512345678},
        {"tel:15312345678", 1012345678},
        {"tel:13012345678", 1012345678},
        {"tel:15712345678", 1312345678},
        {"tel:10712345678", 712345678}, // unchanged digits
        {"no uri at all", 0},
        {nullptr, 0},
        {"sip:@pellio.test", 0},
        {"a@b", 0},
        {"tel:", 0},
        {"tel:1", 0},
        {"tel:19912345678", 0}, // does not fit into 32 bits
        {"sip:99999999999@pellio.test", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uri_to_id(c.uri), c.id) << (c.uri ? c.uri : "NULL");
    }
}

TEST(IdToNumberText, GivesTheServiceOrMobileNumber) {
    struct Case {
        int32_t id;
        const char* text;
    };
    const Case cases[] = {
        {123456789, "123456789"},    {4567, "4567"},
        {2012345678, "15812345678"}, {-112345678, "15912345678"},
        {1912345678, "13912345678"}, {-212345678, "18812345678"},
        {-312345678, "18712345678"}, {1012345678, "15012345678"},
        {1112345678, "15112345678"}, {1212345678, "15212345678"},
        {1312345678, "15712345678"}, {1400000001, "13400000001"},
        {-512345678, "18512345678"}, {-12345678, "18012345678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(take_text(id_to_number_text(c.id)), c.text) << c.id;
        EXPECT_EQ(take_text(pl_get_original_ID(c.id)), c.text) << c.id;
    }
}

// The prefixes 130 and 153 are not in this list because they share the lead 10 with 150:
// 13012345678 becomes 1012345678, which reads back as 15012345678.
TEST(IdToNumberText, MobileNumbersSurviveTheRoundTrip) {
    for (const char* number :
         {"13912345678", "15112345678", "15212345678", "15712345678", "15812345678", "15912345678",
          "18012345678", "18412345678", "18512345678", "18612345678", "18712345678", "18812345678",
          "18912345678"}) {
        const std::string uri = std::string("tel:") + number;
        EXPECT_EQ(take_text(id_to_number_text(uri_to_id(uri.c_str()))), number);
    }
}

// The values sit on the edges of 0 to 10000000 and 100000000 to 999999999, both ends included.
// Since 0 passes, this check does not catch a failed uri_to_id.
TEST(IsSidId, CoversBothServiceNumberRanges) {
    for (int32_t id : {0, 1, 10000000, 100000000, 123456789, 999999999}) {
        EXPECT_TRUE(is_sid_id(id)) << id;
    }
    for (int32_t id : {-1, 10000001, 99999999, 1000000000, 2012345678, -112345678}) {
        EXPECT_FALSE(is_sid_id(id)) << id;
    }
}

} // namespace
