/*
 * Looks up a window of a class through one process-wide probe, which starts empty on first use;
 * while the probe stays empty, the platform's FindWindow answers.
 */
#include "cadlink/link/CadWindowClass.h"

#include "platform/WindowMessages.h"

namespace {

TWindowClassProbe& Probe()
{
    static TWindowClassProbe probe;
    return probe;
}

} // namespace

void SetWindowClassProbe(TWindowClassProbe probe)
{
    Probe() = std::move(probe);
}

TWindowHandle vmFindWindowOfClass(const std::string& ClassName)
{
    return Probe() ? Probe()(ClassName) : FindWindow(ClassName, "");
}

bool vmWindowClassExists(const std::string& ClassName)
{
    return vmFindWindowOfClass(ClassName) != 0;
}
