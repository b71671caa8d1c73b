// The object-model dump writer's link over the CAD link's state.
#include "cadlink/CadElementIdentity.h"
#include "cadlink/CadEntityRead.h"
#include "cadlink/CadLinkState.h"
#include "cadlink/MstnDumpOle.h"

namespace {

// Answers the dump writer's questions from the shared vmState and the element-pick routines.
class TStateDumpLink : public TMstnDumpLink {
public:
    TAutoObjectPtr Application() override { return vmState.App.AsObjectOrNull(); }
    double CadVersion() override { return vmState.CadVersion; }
    // X and Y are written only when a handle was picked; with an empty handle they keep the
    // caller's values.
    std::string GetElement(const std::string& Prompt, double& X, double& Y) override
    {
        TElementPick pick = vmPickElement(Prompt);
        if (!pick.Handle.empty()) {
            X = pick.X;
            Y = pick.Y;
        }
        return pick.Handle;
    }
    // Z and the model come from the last pick, so these are meaningful only after GetElement.
    double LastPickZ() override { return vmLastElementPick().Z; }
    std::string LastPickModel() override { return vmLastElementPick().Model; }
    TAutoObjectPtr ElementByHandleInModel(const std::string& Handle, const std::string& Model) override
    {
        TVariant element;
        vmElementByHandleInModel(TVariant(Handle), Model, element);
        // Returns null when the lookup left no object in element.
        return element.AsObjectOrNull();
    }
    // The active model's "UnitFactor" as the program reports it; 1 when it
    // reports none.
    double TextSizeFactor() override
    {
        try {
            TAutoObjectPtr app = vmState.App.AsObjectOrNull();
            // An error raised as std::exception anywhere along this chain, such as a missing
            // active model, falls through to 1.0.
            if (app)
                return app->Get("ActiveModelReference").AsObject()->Get("UnitFactor").AsDouble();
        } catch (const std::exception&) {
            // None reported.
        }
        return 1.0;
    }
};

} // namespace

TMstnDumpLink& vmStateDumpLink()
{
    // Built on the first call; the same object is returned on every later call.
    static TStateDumpLink link;
    return link;
}
