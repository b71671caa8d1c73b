#include "cadlink/CadChannelsPending.h"

#include "cadlink/CadCodes.h"
#include "cadlink/CadLinkState.h"

namespace {

bool PointObjectMode()
{
    return vmState.Platform == cpIntelliCad && vmState.PointObjects;
}

} // namespace

int vmSendCommand(const std::string&)
{
    return 0;
}

int vmRunLisp(const std::string& Expression)
{
    TCadLinkState& s = vmState;
    if (s.Platform != cpIntelliCad || !s.UseOle || s.IcadDocumentCommand)
        return 0;
    try {
        s.Document.AsObject()->Call("EvaluateLispExpression", {Expression});
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int vmSetSystemVariable(const std::string&, const TVariant&)
{
    return 0;
}

void vmMakePoint(TVariant& Point, double X, double Y, double Z)
{
    if (PointObjectMode()) {
        TVariant library = vmState.App.AsObject()->Get("Library");
        Point = library.AsObject()->Call("CreatePoint", {X, Y, Z});
        return;
    }
    Point = TVariant::DoubleArray({X, Y, Z});
}

void vmCheckModelSpaceHandles()
{
    TCadLinkState& s = vmState;
    s.ModelSpaceIndexBase = 0;
    if (s.Platform != cpIntelliCad || s.VersionCode == cvGstarCad2010 || s.VersionCode == cvGstarCad2012)
        return;
    int count = 0;
    try {
        count = s.ModelSpace.AsObject()->Get("count").AsInt();
    } catch (const std::exception&) {
        count = 0;
    }
    if (count <= 0)
        return;
    try {
        TVariant ms = s.Document.AsObject()->Get("ModelSpace");
        if (ms.AsObject()->Call("Item", {std::int32_t(0)}).AsObject()->Get("Handle").AsString().empty())
            s.ModelSpaceIndexBase = 1;
    } catch (const std::exception&) {
        s.ModelSpaceIndexBase = 1;
    }
}
