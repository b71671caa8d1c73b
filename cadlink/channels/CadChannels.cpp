// The running application, point values and the model-space index base.
#include "cadlink/channels/CadChannels.h"

#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadLinkState.h"

#include <cmath>

// A supplied application is returned as is and does not touch LastAppInterface. Otherwise the
// running object is stored before App is set, so if GetActiveObject raises, both stay unchanged.
void vmGetActiveApplication(const std::string& ProgID, TVariant& App)
{
    if (vmState.AppSupplied) {
        App = vmState.SuppliedApp;
        return;
    }
    TAutoObjectPtr object = GetActiveObject(ProgID);
    vmState.LastAppInterface = object;
    App = TVariant(object);
}

namespace {

// Point objects are used only when the platform is IntelliCAD and its PointObjects switch is on;
// every other case uses the array form.
bool PointObjects()
{
    return vmState.Platform == cpIntelliCad && vmState.PointObjects;
}

} // namespace

void vmMakePoint(TVariant& Point, double X, double Y, double Z)
{
    if (PointObjects())
        Point = vmCall(vmGet(vmState.App, "Library"), "CreatePoint", {X, Y, Z});
    else
        Point = TVariant::DoubleArray({X, Y, Z}, 0);
}

void vmReadPoint(const TVariant& Point, double& X, double& Y, double& Z)
{
    try {
        // The values go into locals first, so a failure on any coordinate leaves all three outputs
        // untouched.
        double x, y, z;
        if (PointObjects()) {
            x = vmGet(Point, "x").AsDouble();
            y = vmGet(Point, "y").AsDouble();
            z = vmGet(Point, "z").AsDouble();
        } else {
            const TVarArray& a = Point.AsArray();
            auto at = [&a](int index) {
                // Indices are relative to the array's lower bound: with bound 1 and three items,
                // at(0) gives i = -1 and raises, so the point is not read.
                const long i = static_cast<long>(index) - a.lowerBound;
                if (i < 0 || i >= static_cast<long>(a.items.size()))
                    throw EAutoError(aeFailed, "Array index out of bounds");
                return a.items[static_cast<size_t>(i)].AsDouble();
            };
            x = at(0);
            y = at(1);
            z = at(2);
            // Only a height that is practically zero is flattened; its sign stays.
            if (std::fabs(z) < 1e-100)
                z = 0;
        }
        X = x;
        Y = y;
        Z = z;
    } catch (const std::exception&) {
    }
}

void vmCheckModelSpaceHandles()
{
    TCadLinkState& s = vmState;
    // Reset on each call, so only the probe below can set base 1.
    s.ModelSpaceIndexBase = 0;
    // Other platforms and the two GstarCAD versions keep base 0 without a probe.
    if (s.Platform != cpIntelliCad || s.VersionCode == cvGstarCad2010 || s.VersionCode == cvGstarCad2012)
        return;
    int count = 0;
    try {
        count = vmGet(s.ModelSpace, "count").AsInt();
    } catch (const std::exception&) {
        count = 0;
    }
    // An empty model space, or one whose count cannot be read, cannot be probed, so the base stays
    // 0.
    if (count <= 0)
        return;
    try {
        const TVariant modelSpace = vmGet(vmGet(s.App, "ActiveDocument"), "ModelSpace");
        // If Item(0) has an empty handle, or the probe raises, the collection is taken to start at
        // index 1.
        if (vmGet(vmCall(modelSpace, "Item", {TVariant(std::int32_t{0})}), "Handle").AsString().empty())
            s.ModelSpaceIndexBase = 1;
    } catch (const std::exception&) {
        s.ModelSpaceIndexBase = 1;
    }
}
