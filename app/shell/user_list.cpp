/*
 * Fills a combo box with the known users and picks the one to show first, and makes labels that
 * can be found by number.
 */
#include "shell/user_list.h"

#include "settings/ini_wr.h"
#include "settings/settings_keys.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>

void fill_user_list(QComboBox* combo, const AppPaths& paths) {
    // Holds the combo box's signals back until return, so a caller that reacts to the selection
    // must load its data itself afterwards.
    const QSignalBlocker quiet(combo);
    combo->clear();
    std::vector<std::u16string> users = paths.known_users();
    std::sort(users.begin(), users.end());
    for (const std::u16string& user : users) {
        combo->addItem(QString::fromStdU16String(user));
    }
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
    const QString last_user = QString::fromStdU16String(ini_value(
        settings_keys::kOptionSection, settings_keys::kLastUser, paths.global_settings_file()));
    // An empty or unknown last user keeps the first entry selected, or none (-1) when the list is
    // empty.
    if (const int last = combo->findText(last_user); !last_user.isEmpty() && last >= 0) {
        combo->setCurrentIndex(last);
    }
}

QLabel* id_label(int id, const QString& text, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setObjectName(QString::number(id));
    return made;
}
