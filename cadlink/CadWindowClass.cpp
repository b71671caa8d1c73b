#include "cadlink/CadWindowClass.h"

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

bool vmWindowClassExists(const std::string& ClassName)
{
    if (Probe())
        return Probe()(ClassName);
    return FindWindow(ClassName, "") != 0;
}
