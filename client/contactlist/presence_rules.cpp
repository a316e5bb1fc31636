/*
 * Ranks display states and picks out the offline ones by linear search in small tables; both
 * lookups expect the value display_state makes, with the mobile-client 32 already added.
 */
#include "contactlist/presence_rules.h"

#include <algorithm>
#include <iterator>

namespace client::presence {

namespace {

struct StateWeight {
    int state;
    int weight;
};

constexpr StateWeight kWeights[] = {
    {66, 0},   {98, 5},   {71, 10}, {67, 20},  {70, 20}, {99, 25}, {102, 25}, {103, 25},
    {69, 30},  {72, 30},  {73, 30}, {64, 40},  {74, 40}, {96, 45}, {101, 45}, {104, 45},
    {105, 45}, {106, 45}, {68, 50}, {100, 50}, {78, 60}, {75, 70}, {76, 90},  {77, 100},
};
// States missing from kWeights, such as 0 or 107, get this weight: after 75 (70) and before 76
// (90).
constexpr int kOtherWeight = 80;

constexpr int kOfflineStates[] = {0, 68, 75, 76, 77, 78};

} // namespace

int display_state(int core_state, bool from_mobile_client) {
    return core_state + (from_mobile_client ? kMobileClient : 0);
}

int sort_weight(int state) {
    const auto* found =
        std::find_if(std::begin(kWeights), std::end(kWeights),
                     [state](const StateWeight& entry) { return entry.state == state; });
    return found != std::end(kWeights) ? found->weight : kOtherWeight;
}

bool counts_offline(int state) {
    return std::any_of(std::begin(kOfflineStates), std::end(kOfflineStates), [state](int offline) {
        // Each entry matches two states: 68 also covers 100 (68 + 32), and 0 also covers 32.
        return state == offline || state == offline + kMobileClient;
    });
}

} // namespace client::presence
