/*
 * Maps display states to images and builds the sort keys and texts for the contact tree. Image
 * lookup is a table search with a fallback, while the ordering takes its weight from the presence
 * rules and breaks ties by folded name.
 */
#include "widgets/contact_display.h"

#include "contactlist/presence_rules.h"

#include <algorithm>
#include <iterator>

namespace contact_display {

namespace {

// A value per display state, with one for every state not listed.
struct StateValue {
    int state;
    int value;
};

// Scans in table order, so the first entry for a state wins; an unlisted state gives `otherwise`.
template <size_t N> int value_for(const StateValue (&table)[N], int state, int otherwise) {
    const auto* found =
        std::find_if(std::begin(table), std::end(table),
                     [state](const StateValue& entry) { return entry.state == state; });
    return found != std::end(table) ? found->value : otherwise;
}

// Display states with an image of their own; everything else shows image 0.
constexpr StateValue kImages[] = {
    {77, 1},   {78, 2},   {75, 3},   {76, 4},  {72, 5},   {69, 6},   {66, 7},  {71, 8},
    {67, 9},   {70, 10},  {73, 11},  {64, 12}, {74, 12},  {98, 13},  {96, 14}, {101, 14},
    {104, 14}, {105, 14}, {106, 14}, {99, 15}, {102, 15}, {103, 15},
};

constexpr const char* kBlanks = "    ";

} // namespace

int image_for_state(int state) {
    return value_for(kImages, state, 0);
}

bool SortKey::operator<(const SortKey& other) const {
    // Weight decides alone when it differs. Equal weights and equal folded names compare as
    // neither less, which keeps this a valid ordering for sorting.
    if (weight != other.weight) {
        return weight < other.weight;
    }
    return QString::compare(folded_name, other.folded_name, Qt::CaseSensitive) < 0;
}

SortKey sort_key(int display_state, const QString& show_name) {
    return SortKey{client::presence::sort_weight(display_state), show_name.toCaseFolded()};
}

QString list_text(const QString& name, int online, int total) {
    // An empty list shows its bare name; "Work" with 2 of 5 online becomes "Work(2/5)" and the
    // blanks.
    if (total == 0) {
        return name;
    }
    return name + QStringLiteral("(%1/%2)").arg(online).arg(total) + QLatin1String(kBlanks);
}

QString contact_text(const QString& show_name) {
    return show_name + QLatin1String(kBlanks);
}

} // namespace contact_display
