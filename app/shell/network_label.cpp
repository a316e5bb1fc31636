/*
 * Turns an interface name into a translated label and a sort rank by matching its beginning
 * against a table of prefixes. The table's row order is the rank, so moving a row changes the
 * order of the list.
 */
#include "shell/network_label.h"

#include <iterator>

namespace {

// Interface names by the prefixes Linux gives each kind.
struct Kind {
    // Ends with nullptr, which stops the search; the longest row has five prefixes plus that end
    // mark.
    const char* prefixes[6];
    const char* words; // translated in NetworkLabel's context
};

const Kind kKinds[] = {
    {{"eth", "en", "em", "p", nullptr}, QT_TRANSLATE_NOOP("NetworkLabel", "有线网络")},
    {{"wl", "wlan", "ath", nullptr}, QT_TRANSLATE_NOOP("NetworkLabel", "无线网络")},
    {{"ww", "rmnet", "usb", "ppp", nullptr}, QT_TRANSLATE_NOOP("NetworkLabel", "移动网络")},
    {{"tun", "tap", "wg", "vpn", nullptr}, QT_TRANSLATE_NOOP("NetworkLabel", "VPN")},
    {{"docker", "br", "virbr", "veth", "vnet", nullptr},
     QT_TRANSLATE_NOOP("NetworkLabel", "虚拟网络")},
    {{"lo", nullptr}, QT_TRANSLATE_NOOP("NetworkLabel", "本机")},
};

} // namespace

// The first matching row wins: "eth0" gets rank 0, "wlan0" rank 1 and "docker0" rank 4. A name
// that matches no row gets rank 6, after all six kinds, with a general word for network.
NetworkLabel NetworkLabel::of(const QString& interface_name) {
    for (size_t rank = 0; rank < std::size(kKinds); ++rank) {
        for (const char* const* prefix = kKinds[rank].prefixes; *prefix != nullptr; ++prefix) {
            if (interface_name.startsWith(QLatin1String(*prefix))) {
                return {static_cast<int>(rank),
                        tr(kKinds[rank].words) + QStringLiteral(" (%1)").arg(interface_name)};
            }
        }
    }
    return {static_cast<int>(std::size(kKinds)),
            tr("网络") + QStringLiteral(" (%1)").arg(interface_name)};
}
