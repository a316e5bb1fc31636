/*
 * Turns the contact notifications in one XML body into model changes and events. UpdateBuddy
 * entries are applied while the model lock is held; their events are collected meanwhile and
 * delivered after it is released, so receivers do not run under that lock. AddBuddyApplication
 * leaves the model alone and hands its texts straight to the system receiver. Other event types
 * are ignored.
 */
#include "contacts/contact_events.h"

#include "contacts/model.h"
#include "contacts/pending_events.h"
#include "contacts/xml_reading.h"
#include "engine/events.h"
#include "util/identifier.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>

namespace pellio {

namespace {

using tinyxml2::XMLElement;

// The caller must hold the model lock, because accounts are changed in place. Unknown accounts are
// skipped: of three buddies with one unknown, two events are queued.
void set_update_buddy(const XMLElement* event, PendingEvents* events) {
    for (const XMLElement* buddy = child_at(event, {"contacts", "buddies", "buddy"});
         buddy != nullptr; buddy = buddy->NextSiblingElement("buddy")) {
        int32_t id = 0;
        Account* account = account_of_uri(buddy, &id);
        if (account == nullptr) {
            continue;
        }
        if (const char* relation = buddy->Attribute("relation-status")) {
            model_store(&account->relation_status, read_decimal_int32(relation, strlen(relation)));
        }
        // Queued even when relation-status is absent and the old value stays.
        events->add(PL_BUDDY_CHANGED, 0, id);
    }
}

void set_add_buddy_application(const XMLElement* event) {
    const XMLElement* application = event->FirstChildElement("application");
    if (application == nullptr) {
        return;
    }
    // Attribute texts belong to the parsed document, so the receiver gets copies that can outlive
    // it.
    char* description = text_dup(application->Attribute("desc"));
    char* uri = text_dup(application->Attribute("uri"));
    // The receiver owns both texts; with nobody to receive them they are freed here.
    if (!emit_system_event(PL_ADD_BUDDY_REQUEST, reinterpret_cast<intptr_t>(description),
                           reinterpret_cast<intptr_t>(uri))) {
        free(description);
        free(uri);
    }
}

} // namespace

void xml_paser_login(const char* body) {
    for_each_event(body, [](const char* type, const XMLElement* event) {
        if (is_type(type, "UpdateBuddy")) {
            PendingEvents pending;
            {
                std::lock_guard guard(model_lock());
                set_update_buddy(event, &pending);
            }
            pending.deliver();
        } else if (is_type(type, "AddBuddyApplication")) {
            set_add_buddy_application(event);
        }
    });
}

} // namespace pellio
