#include "widgets/contact_display.h"

#include <algorithm>
#include <iterator>

namespace contact_display {

namespace {

// A value per display state, with one for every state not listed.
struct StateValue {
    int state;
    int value;
};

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

constexpr StateValue kWeights[] = {
    {66, 0},   {98, 5},   {71, 10}, {67, 20},  {70, 20}, {99, 25}, {102, 25}, {103, 25},
    {69, 30},  {72, 30},  {73, 30}, {64, 40},  {74, 40}, {96, 45}, {101, 45}, {104, 45},
    {105, 45}, {106, 45}, {68, 50}, {100, 50}, {78, 60}, {75, 70}, {76, 90},  {77, 100},
};
constexpr int kOtherWeight = 80;

constexpr int kOfflineStates[] = {0, 68, 75, 76, 77, 78};

constexpr const char* kBlanks = "    ";

} // namespace

int display_state(int core_state, bool from_mobile_client) {
    return core_state + (from_mobile_client ? kMobileClient : 0);
}

int image_for_state(int state) {
    return value_for(kImages, state, 0);
}

int sort_weight(int state) {
    return value_for(kWeights, state, kOtherWeight);
}

bool counts_offline(int state) {
    return std::any_of(std::begin(kOfflineStates), std::end(kOfflineStates), [state](int offline) {
        return state == offline || state == offline + kMobileClient;
    });
}

bool SortKey::operator<(const SortKey& other) const {
    if (weight != other.weight) {
        return weight < other.weight;
    }
    return QString::compare(folded_name, other.folded_name, Qt::CaseSensitive) < 0;
}

SortKey sort_key(int display_state, const QString& show_name) {
    return SortKey{sort_weight(display_state), show_name.toCaseFolded()};
}

QString list_text(const QString& name, int online, int total) {
    if (total == 0) {
        return name;
    }
    return name + QStringLiteral("(%1/%2)").arg(online).arg(total) + QLatin1String(kBlanks);
}

QString contact_text(const QString& show_name) {
    return show_name + QLatin1String(kBlanks);
}

} // namespace contact_display
