// The contact management commands: buddy lists created, renamed and
// deleted; contacts renamed, moved, deleted, added (by service or mobile
// number), put on and off the blacklist; contact requests answered; one
// contact's profile fetched again. Each is a service request whose reply
// changes the model and reports one event.
#pragma once

#include "pellio/pellio.h"

#include <optional>
#include <string>

namespace pellio {

// What the replies name. Readers give nullopt when the path is missing.
struct ListReply {
    int32_t id;
    std::optional<std::string> name;
};
struct BuddyReply {
    int32_t id;
    std::optional<std::string> text; // local name, or the uri of a blacklist entry
    int32_t list;                    // buddy-lists of a move
};

std::optional<ListReply> xml_paser_rename_group_info(const char* body);
std::optional<BuddyReply> xml_paser_rename_buddy_info(const char* body);
std::optional<BuddyReply> xml_paser_addtoblacklist_info(const char* body);
std::optional<BuddyReply> xml_paser_move_group_buddy_info(const char* body);
// Reads every contact with a "personal" element into its account's profile;
// event 80 for each known one.
void xml_paser_contact_info(const char* body);

} // namespace pellio
