// How presence ranks and counts, whoever lists the contacts: the display
// state (the core's presence, plus 32 from a mobile client), its sort
// weight and whether it counts as offline. Data tables, so the rules read
// as they are kept.
#pragma once

namespace client::presence {

// Added to the core's presence of a contact signed in from a mobile client.
inline constexpr int kMobileClient = 32;

int display_state(int core_state, bool from_mobile_client);
// The sort weight (lower first) for a display state.
int sort_weight(int display_state);
// Offline: 0, 68 and 75-78, with or without the mobile-client 32.
bool counts_offline(int display_state);

} // namespace client::presence
