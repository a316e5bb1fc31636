// How the contact tree draws a contact: the image of its display state, its
// sort key and the item texts. The display state, its weight and what counts
// as offline are the client layer's (client::presence), the same for the
// terminal client. Data tables, so the rules read as they are kept.
#pragma once

#include <QString>

namespace contact_display {

// Images of the tree besides the contact states.
inline constexpr int kListImage = 16;      // buddy lists, the two root nodes, group chats
inline constexpr int kHighlightImage = 17; // a new message waits
inline constexpr int kImageCount = 18;
// The image (0-15) for a display state; 0 for any state not listed.
int image_for_state(int display_state);

// Where a contact sorts in its list: by weight, then by name without regard
// to case (the name is folded once, so sorting compares plainly).
struct SortKey {
    int weight = 0;
    QString folded_name;
    bool operator<(const SortKey& other) const;
};
SortKey sort_key(int display_state, const QString& show_name);

// A buddy list's (or the ungrouped node's) text: the name, and once it has
// contacts "(online/total)" and four blanks.
QString list_text(const QString& name, int online, int total);
// A contact's text: its show name (with impresa) and four blanks.
QString contact_text(const QString& show_name);

} // namespace contact_display
