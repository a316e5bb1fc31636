// Contact notifications on the registration dialog (BN "contact").
#pragma once

namespace pellio {

// UpdateBuddy changes relation status (event 80); AddBuddyApplication
// raises 93 with the request text and the asking user's uri.
void xml_paser_login(const char* body);

} // namespace pellio
