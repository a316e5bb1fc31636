/*
 * Turns the action document of an "IN" request into a heap-allocated FileOffer, answers 200 and
 * passes the record on with PL_FILE_OFFERED; an "O" request just gets its own body back. Both
 * handlers ignore a message whose status is not 0, since that is a reply and must not be answered.
 */
#include "messaging/file_offers.h"

#include "engine/events.h"
#include "messaging/inbound.h"
#include "pellio/pellio.h"
#include "util/identifier.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <cstdlib>

namespace pellio {

namespace {

// Copied because the attribute's text belongs to the parsed document, which dies when file_offer
// returns, while the offer lives on.
char* attribute_copy(const tinyxml2::XMLElement* element, const char* name) {
    return text_dup(element->Attribute(name));
}

// Takes each string and then the record; a string added to FileOffer must be freed here too.
void free_offer(FileOffer* offer) {
    free(offer->file_id);
    free(offer->transfer_id);
    free(offer->url);
    free(offer->file_name);
    free(offer->md5);
    free(offer->transfer_type);
    free(offer);
}

} // namespace

void file_offer(const SipcMessage* message) {
    if (message->status != 0 || message->body == nullptr) {
        return;
    }
    tinyxml2::XMLDocument document;
    if (document.Parse(message->body) != tinyxml2::XML_SUCCESS) {
        return;
    }
    const tinyxml2::XMLElement* action = document.FirstChildElement("action");
    const tinyxml2::XMLElement* transmit =
        action != nullptr ? action->FirstChildElement("transmit") : nullptr;
    const tinyxml2::XMLElement* file =
        action != nullptr ? action->FirstChildElement("file") : nullptr;
    if (transmit == nullptr || file == nullptr) {
        return; // unreadable: no acknowledgement
    }
    auto* offer = static_cast<FileOffer*>(calloc(1, sizeof(FileOffer)));
    if (offer == nullptr) {
        return;
    }
    offer->sender = uri_to_id(sipc_get_header(message, "F"));
    offer->file_id = attribute_copy(file, "id");
    offer->transfer_id = attribute_copy(transmit, "session-id");
    offer->url = attribute_copy(file, "url");
    offer->file_name = attribute_copy(file, "name");
    offer->size = file->IntAttribute("size", 0);
    offer->md5 = attribute_copy(file, "md5");
    offer->transfer_type = attribute_copy(transmit, "type");
    // Answered before the event, so the reply neither waits for the receiver's callback nor
    // depends on there being one.
    answer_request_ok(message, "IN");
    const int32_t sender = offer->sender;
    if (!emit_system_event(PL_FILE_OFFERED, reinterpret_cast<intptr_t>(offer), sender)) {
        free_offer(offer); // nobody to hand it to
    }
}

void content_share(const SipcMessage* message) {
    if (message->status == 0) {
        answer_request_ok(message, "O", message->body); // the same body back
    }
}

} // namespace pellio
