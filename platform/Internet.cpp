/*
 * Reports whether the machine looks connected, from kernel tables rather than by contacting any
 * host. An installed override answers instead, so tests can fix the result. Otherwise a usable
 * default route or, failing that, any running non-loopback interface with an IPv4 or IPv6 address
 * counts as connected.
 */
#include "platform/Internet.h"

#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <sstream>
#include <string>
#include <sys/socket.h>

namespace {

std::function<bool()> gOverride;

bool InterfaceUp(const std::string& name)
{
    std::ifstream in("/sys/class/net/" + name + "/operstate");
    std::string state;
    in >> state;
    // "unknown" is also accepted, because some interfaces that carry traffic report it.
    return state == "up" || state == "unknown";
}

// /proc/net/route: a default route (destination 0) that is up, on a live interface.
bool HasDefaultRoute()
{
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, dest, gateway, flags;
        if (!(fields >> iface >> dest >> gateway >> flags))
            continue;
        // The flags field is hex. A malformed field makes stoul throw, and the catch in
        // IsInternetConnected turns that into false.
        const unsigned long f = std::stoul(flags, nullptr, 16);
        if (dest == "00000000" && (f & 0x1u) != 0 && iface != "lo" && InterfaceUp(iface))
            return true;
    }
    return false;
}

bool HasLiveInterface()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
        if (a->ifa_addr == nullptr)
            continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const unsigned flags = a->ifa_flags;
        // The loop stops at the first address on an interface that is up, running and not
        // loopback.
        found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

bool IsInternetConnected()
{
    if (gOverride)
        return gOverride();
    try {
        // Failure reading /proc or /sys yields false, not an exception.
        return HasDefaultRoute() || HasLiveInterface();
    } catch (...) {
        return false;
    }
}

void SetInternetConnectedOverride(std::function<bool()> answer)
{
    gOverride = std::move(answer);
}
