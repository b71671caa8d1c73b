/*
 * Keeps the window operations in one static; SetCadWindowOps replaces them and CadWindowOps reads
 * them.
 */
#include "cadlink/CadWindowOps.h"

namespace {

TCadWindowOps& Ops()
{
    static TCadWindowOps ops;
    return ops;
}

} // namespace

void SetCadWindowOps(TCadWindowOps ops)
{
    Ops() = std::move(ops);
}

const TCadWindowOps& CadWindowOps()
{
    return Ops();
}
