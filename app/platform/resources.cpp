#include "platform/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void register_resources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(pellio);
        return true;
    }();
    (void)registered;
}
