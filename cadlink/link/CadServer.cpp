/*
 * Reads entries of the server's list of registered CAD programs. The count swallows every error
 * and answers 0, while taking an entry lets errors propagate to the caller.
 */
#include "cadlink/link/CadServer.h"

#include "cadlink/link/CadLinkState.h"

namespace {

constexpr const char* kServer = "VelmorSvr.VmApplication";

} // namespace

int vmServerItemCount()
{
    try {
        return GetActiveObject(kServer)->Get("CadAppItemCount").AsInt();
    } catch (const std::exception&) {
        return 0;
    }
}

void vmTakeServerItem(int Index)
{
    TCadLinkState& s = vmState;
    const TAutoObjectPtr server = GetActiveObject(kServer);
    auto item = [&](const char* member) {
        // The 0-based index goes as a 32-bit integer argument to each of the three indexed
        // properties.
        TAutoArgs args{TVariant(static_cast<std::int32_t>(Index))};
        return server->Get(member, args);
    };
    s.Platform = item("CadAppItemType").AsInt();
    s.VersionCode = item("CadAppItemVer").AsInt();  // rounded
    s.SuppliedApp = TVariant(item("CadAppItemIUnk").AsObject());
    // Set last, so an exception in any earlier read leaves AppSupplied unchanged, although
    // Platform or VersionCode may already have been overwritten.
    s.AppSupplied = true;
}
