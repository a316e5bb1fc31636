/*
 * Ties shortcut keys to menu command numbers, which go through the window's command() as menu
 * choices do, and tells whether a dialog is open under the window.
 */
#include "mainwin/main_keys.h"

#include "mainwin/main_menu.h"
#include "mainwin/main_window.h"
#include "widgets/shortcuts.h"

namespace main_keys {

void bind(PlMainWin& window) {
    using shortcuts::Key;
    const struct {
        Key key;
        int command;
    } keys[] = {
        {Key::Rename, main_menu::kViewInfo},
        {Key::Delete, main_menu::kDelete},
        {Key::Quit, main_menu::kLogOutAndExit},
        {Key::Help, main_menu::kShortcutHelp},
    };
    for (const auto& entry : keys) {
        // The number is copied, as the table is gone when the key is pressed.
        shortcuts::bind(&window, entry.key,
                        [&window, command = entry.command] { window.command(command); });
    }
}

bool dialog_open(const PlMainWin& window) {
    for (const QDialog* dialog : window.findChildren<QDialog*>()) {
        if (dialog->isVisible()) {
            return true;
        }
    }
    return false;
}

} // namespace main_keys
