// The main window's keyboard shortcuts, each one of its menu commands: F2
// changes the selected contact's display name (its information opens at
// that field), Delete deletes it (the window asks first), Ctrl+Q logs out
// and quits, F1 lists every shortcut. Enter is the tree's (TreeGestures).
#pragma once

class PlMainWin;

namespace main_keys {

void bind(PlMainWin& window);
// True while a dialog of the window is open: Escape is then the dialog's.
bool dialog_open(const PlMainWin& window);

} // namespace main_keys
