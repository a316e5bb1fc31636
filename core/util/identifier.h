// Conversions between contact URIs and the numeric contact identifiers that
// key the contact model. Service numbers are used as they are; a mobile-only
// contact gets an identifier folded from its mobile number.
#pragma once

#include <cstdint>

namespace pellio {

// Identifier of a "sip:" user, "sip:PG" group or "tel:" URI; 0 when the text
// is no usable URI (also when the number does not fit into 32 bits).
int32_t uri_to_id(const char* uri);
// New string with the service or mobile number the identifier stands for.
char* id_to_number_text(int32_t id);
// True for identifiers in the service-number ranges.
bool is_sid_id(int32_t id);

} // namespace pellio
