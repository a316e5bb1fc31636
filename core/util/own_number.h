// The service number the core speaks as: the F header of every request it
// builds. Set when a login starts; read from every core thread.
#pragma once

#include <string>

namespace pellio {

void own_service_number_set(const char* number);
std::string own_service_number();

} // namespace pellio
