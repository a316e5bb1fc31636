// Where the program lives once the user is signed in: in the desktop's tray
// when there is one and the user asked for it (the start-in-tray option, or
// --minimized for one run), else in its main window. Without a tray the
// window always shows and closing it ends the program: the program is never
// running out of the user's reach.
#pragma once

namespace tray_rules {

struct Placement {
    bool window_at_start;    // the main window shows after the sign-in
    bool close_hides_window; // closing it leaves the program in the tray
    bool operator==(const Placement&) const = default;
};

Placement place(bool tray_available, bool start_in_tray_option, bool minimized_flag);

} // namespace tray_rules
