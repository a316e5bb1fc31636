// The user's own settings commands: presence, impresa, nickname, refuse-SMS
// days, and the score.
#pragma once

#include "pellio/pellio.h"

#include <string>

namespace pellio {

// Told of every presence the service accepted for the user, so that the next
// registration uses it (the login presence lives in a layer beside this one).
using OwnStateHook = void (*)(int presence);
void personal_settings_on_state_set(OwnStateHook hook);

// Sends GetScore (at most one at a time).
void get_score();

// Reply readers; an unusable body gives NULL or 0.
char* xml_paser_usr_get_impresa(const char* body);
char* xml_paser_usr_get_nickname(const char* body);
int xml_paser_usr_get_refuse_sms_day(const char* body);
int xml_paser_score(const char* body);

// The first `limit` bytes of `text`, cut back so that no UTF-8 character is split.
std::string cut_utf8(const std::string& text, size_t limit);

} // namespace pellio
