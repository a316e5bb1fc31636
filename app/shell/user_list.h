// Pieces the login window and the advanced settings share: the list of
// known users with the last one preselected, and labels named by their ids.
#pragma once

#include "settings/app_paths.h"

#include <QString>

class QComboBox;
class QLabel;
class QWidget;

// Empties the combo box, adds the known users in order, selects the first
// and then the global LastUser when it is among them. Emits no signals.
void fill_user_list(QComboBox* combo, const AppPaths& paths);

// A label whose objectName is its resource id.
QLabel* id_label(int id, const QString& text, QWidget* parent);
