// What a screen reader says for a contact item: its name and its presence
// in words ("韩梅梅, 在线"), since the state image says nothing to it; and
// the words of an item whose messages wait unseen.
#pragma once

#include <QString>

class QTreeWidgetItem;

namespace presence_words {

// A display state (the core's presence, plus 32 from a mobile client) in words.
QString of_state(int display_state);
// A contact item's spoken text: the shown name, then the presence.
QString contact(const QString& shown_name, int display_state);
// A buddy list's spoken text: its name and how many of its contacts are online.
QString list(const QString& shown_name, int online, int total);
// Sets or clears the spoken "new messages" of an item.
void set_unread(QTreeWidgetItem* item, bool unread);

} // namespace presence_words
