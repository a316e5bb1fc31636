// The client's keyboard shortcuts as one table: the keys of each, what it
// does in words (the help box lists them), and the binding of the keys to
// a window's command. Enter on the contact tree and Escape in a dialog are
// the widgets' own keys; they are listed here so the help box is complete.
#pragma once

#include <QString>

#include <functional>
#include <span>

class QWidget;

namespace shortcuts {

enum class Key {
    NextPage,
    PreviousPage,
    ClosePage,
    FindInHistory,
    GoToPage, // Alt+1 ... Alt+9
    OpenChat,
    Rename,
    Delete,
    Quit,
    Help,
    CloseDialog,
};

struct Entry {
    Key key;
    const char* keys[2]; // portable key texts; the second may be null
    const char* what;    // a translatable text (context "shortcuts")
};

std::span<const Entry> entries();
// The keys as the user reads them ("Ctrl+Tab, Ctrl+PgDown").
QString keys_text(const Entry& entry);
QString what_text(const Entry& entry);

// The keys of `key` run `run` while `window` (or anything in it) is active.
void bind(QWidget* window, Key key, std::function<void()> run);
// Alt+1 ... Alt+9: `go_to` gets 0 ... 8.
void bind_pages(QWidget* window, std::function<void(int)> go_to);

} // namespace shortcuts
