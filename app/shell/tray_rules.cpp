/*
 * Combines tray availability, the saved option and the one-run flag into two opposite answers.
 */
#include "shell/tray_rules.h"

namespace tray_rules {

Placement place(bool tray_available, bool start_in_tray_option, bool minimized_flag) {
    const bool in_tray = tray_available && (start_in_tray_option || minimized_flag);
    return Placement{!in_tray, in_tray};
}

} // namespace tray_rules
