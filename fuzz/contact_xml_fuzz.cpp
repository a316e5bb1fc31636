// Replies and notifications about contacts as hostile input: the first
// byte picks the reader (contact list, presence, contact events, own
// profile), the rest is the body. A small model is installed first so that
// notifications find contacts to change.
#include "contacts/contact_events.h"
#include "contacts/contact_list_xml.h"
#include "contacts/model.h"
#include "contacts/personal_info_xml.h"
#include "contacts/presence.h"

#include <cstdint>
#include <string>

using namespace pellio;

namespace {

void install_small_model() {
    static const bool done = [] {
        user_record_set_login("123456789", "x");
        model_install_contact_list(
            xml_paser_contact_list("<results><contacts><buddy-lists><buddy-list id=\"1\" "
                                   "name=\"F\" /></buddy-lists><buddies>"
                                   "<b uri=\"sip:100000001@pellio.test\" relation-status=\"1\" />"
                                   "<b uri=\"sip:100000002@pellio.test\" relation-status=\"0\" "
                                   "/></buddies></contacts></results>"));
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    install_small_model();
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        if (ContactList* list = xml_paser_contact_list(body.c_str())) {
            std::lock_guard guard(model_lock());
            contact_list_free(list);
        }
        break;
    case 1:
        xml_paser_presence(body.c_str());
        break;
    case 2:
        xml_paser_login(body.c_str());
        break;
    default:
        xml_paser_PersonalInfo(body.c_str());
        break;
    }
    return 0;
}
