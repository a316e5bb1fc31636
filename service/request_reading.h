// Readers of the argument documents clients send. Unusable input gives an
// empty result, never an exception.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The service number of "sip:NUMBER@domain…", or empty.
std::string uid_of_uri(const std::string& uri);
// The group number of "sip:PGNUMBER@domain…", or 0.
int group_of_uri(const std::string& uri);
// Every contact uri of a presence subscription, as service numbers.
std::vector<std::string> subscribed_uids(const char* body);
// Every group uri under args/…/groups, as group numbers.
std::vector<int> requested_groups(const char* body);
// presence/basic "value" of an argument document.
std::optional<int> basic_presence(const char* body);
// presence/extended type "sms" text read as days.
std::optional<int> refuse_sms_days(const char* body);
// The attribute of args/personal, when present.
std::optional<std::string> personal_attribute(const char* body, const char* name);
