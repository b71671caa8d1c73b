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

bool vmWindowClassExists(const std::string& ClassName)
{
    return Probe() && Probe()(ClassName);
}
