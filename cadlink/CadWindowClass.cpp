/*
 * Answers window-class lookups through one replaceable probe held in a function-local static; a
 * class exists when the probe returns a nonzero handle.
 */
#include "cadlink/CadWindowClass.h"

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
    return Probe() ? Probe()(ClassName) : 0;
}

bool vmWindowClassExists(const std::string& ClassName)
{
    return vmFindWindowOfClass(ClassName) != 0;
}
