/*
 * Turns profile XML into PersonalInfo records and stores the user's own data in the model. Two
 * tables pair attribute names with field offsets, and personal_info_from_element walks them to
 * fill a new record. The two reply readers parse a body and find their element; one then replaces
 * the whole own profile, while the other updates single texts of the user record. A body that does
 * not parse leaves the model as it was.
 */
#include "contacts/personal_info_xml.h"

#include "contacts/model.h"
#include "contacts/records.h"
#include "contacts/xml_reading.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstring>

namespace pellio {

namespace {

// `offset` is the byte position of a char* field in PersonalInfo; the reader writes a pointer
// there without checking the type.
struct TextAttribute {
    const char* name;
    size_t offset;
};
// The same pairing for int fields, kept apart because the value is written through an int*.
struct IntAttribute {
    const char* name;
    size_t offset;
};

// Builds the rows of both tables despite its name. Nothing checks the field's type, so a field put
// in the wrong table would be overwritten with a value of the wrong kind.
#define PELLIO_TEXT(attribute, field)                                                              \
    { attribute, offsetof(PersonalInfo, field) }
constexpr TextAttribute kTexts[] = {
    PELLIO_TEXT("nickname", nickname),
    PELLIO_TEXT("impresa", impresa),
    PELLIO_TEXT("nation", nation),
    PELLIO_TEXT("province", province),
    PELLIO_TEXT("mobile-no", mobile_no),
    PELLIO_TEXT("name", name),
    PELLIO_TEXT("birth-date", birth_date),
    PELLIO_TEXT("profile", profile),
    PELLIO_TEXT("occupation", occupation),
    PELLIO_TEXT("hobby", hobby),
    PELLIO_TEXT("personal-email", personal_email),
    PELLIO_TEXT("work-email", work_email),
    PELLIO_TEXT("other-email", other_email),
    PELLIO_TEXT("job-title", job_title),
    PELLIO_TEXT("home-phone", home_phone),
    PELLIO_TEXT("work-phone", work_phone),
    PELLIO_TEXT("other-phone", other_phone),
    PELLIO_TEXT("company", company),
    PELLIO_TEXT("company_website", company_website),
};
constexpr IntAttribute kInts[] = {
    PELLIO_TEXT("gender", gender),
    PELLIO_TEXT("city", city),
    PELLIO_TEXT("ivr-enabled", ivr_enabled),
    PELLIO_TEXT("portrait-crc", portrait_crc),
    PELLIO_TEXT("provisioning", provisioning),
    PELLIO_TEXT("birthday-valid", birthday_valid),
    PELLIO_TEXT("lunar-animal", lunar_animal),
    PELLIO_TEXT("horoscope", horoscope),
    PELLIO_TEXT("blood-type", blood_type),
    PELLIO_TEXT("primary-email", primary_email),
    PELLIO_TEXT("match-enabled", match_enabled),
};
#undef PELLIO_TEXT

} // namespace

PersonalInfo* personal_info_from_element(const tinyxml2::XMLElement* element) {
    if (element == nullptr) {
        return nullptr;
    }
    PersonalInfo* info = personal_info_new();
    if (info == nullptr) {
        return nullptr;
    }
    // The record is not shared yet, so plain stores are enough here. The caller receives
    // ownership.
    auto* bytes = reinterpret_cast<char*>(info);
    for (const TextAttribute& attribute : kTexts) {
        *reinterpret_cast<char**>(bytes + attribute.offset) =
            text_dup(element->Attribute(attribute.name));
    }
    for (const IntAttribute& attribute : kInts) {
        *reinterpret_cast<int*>(bytes + attribute.offset) =
            decimal_attribute(element, attribute.name);
    }
    return info;
}

void xml_paser_PersonalInfo(const char* body) {
    tinyxml2::XMLDocument document;
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return;
    }
    PersonalInfo* info = personal_info_from_element(child_at(&document, {"results", "personal"}));
    if (info != nullptr) {
        // Replaces the profile as a whole: an attribute missing from the reply does not keep its
        // earlier value. Without a results/personal element the old profile stays.
        model_set_own_personal_info(info);
    }
}

void xml_paser_own_user(const char* body) {
    tinyxml2::XMLDocument document;
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return;
    }
    const tinyxml2::XMLElement* user = child_at(&document, {"results", "user"});
    if (user == nullptr) {
        return;
    }
    // Held over both updates, so that readers under the lock do not see a new uri beside an old
    // mobile number.
    std::lock_guard guard(model_lock());
    UserRecord* record = user_record();
    // An absent or empty attribute says nothing new and must not wipe out a uri already known.
    if (const char* uri = user->Attribute("uri"); uri != nullptr && uri[0] != '\0') {
        model_store_text(&record->own_uri, uri);
    }
    if (const char* mobile = user->Attribute("mobile-no"); mobile != nullptr && mobile[0] != '\0') {
        model_store_text(&record->mobile_no, mobile);
    }
}

} // namespace pellio
