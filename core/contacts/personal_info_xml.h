// Profiles read from "personal" elements, and the reply to GetPersonalInfo.
#pragma once

#include "pellio/pellio.h"

namespace tinyxml2 {
class XMLElement;
}

namespace pellio {

// A new profile from the element's attributes (fields 1 to 30), or NULL.
PersonalInfo* personal_info_from_element(const tinyxml2::XMLElement* element);
// Reads results/personal of a GetPersonalInfo reply into the own profile.
void xml_paser_PersonalInfo(const char* body);
// Reads results/user of the accepting REGISTER reply: the own uri and mobile number.
void xml_paser_own_user(const char* body);

} // namespace pellio
