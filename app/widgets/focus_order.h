// The keyboard's way through a window: Tab follows the layout, the order a
// user reads it in (the order the controls were made in is not), and a
// dialog gives the focus back to where it came from when it closes.
#pragma once

#include <initializer_list>
#include <utility>

class QDialog;
class QLabel;
class QWidget;

namespace focus_order {

// Chains every control of `window` that takes the focus by Tab in the
// order its layouts show them (a tab widget: its tabs, then its pages).
// Called again after controls were added.
void follow_layout(QWidget* window);

// The label names the field: its buddy, and the field's accessible name
// (a list would otherwise be named by its current entry).
void label_field(QLabel* label, QWidget* field);
// The same for labels found by their ids.
void label_fields(QWidget* window, std::initializer_list<std::pair<int, QWidget*>> labels);

// When `dialog` closes, the focus goes back to the control that had it
// when this was called (if it is still there).
void return_on_close(QDialog* dialog);

} // namespace focus_order
