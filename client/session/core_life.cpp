#include "session/core_life.h"

#include "pellio/pellio.h"

namespace client::core_life {

bool start() {
    return pl_init() == 1;
}

void log_out() {
    pl_loginout();
}

void stop() {
    pl_terminate();
}

} // namespace client::core_life
