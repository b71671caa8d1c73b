// The object-model dump writer's link over the CAD link's state.
#include "cadlink/dumps/CadEntityRead.h"
#include "cadlink/dumps/MstnDumpOle.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/service/CadElementIdentity.h"

namespace {

class TStateDumpLink : public TMstnDumpLink {
public:
    TAutoObjectPtr Application() override { return vmState.App.AsObjectOrNull(); }
    // Read from the program when the link has none yet.
    double CadVersion() override
    {
        if (vmState.CadVersion <= 0 && vmState.Connected)
            vmGetCadVersion();
        return vmState.CadVersion;
    }
    std::string GetElement(const std::string& Prompt, double& X, double& Y) override
    {
        TElementPick pick = vmPickElement(Prompt);
        if (!pick.Handle.empty()) {
            X = pick.X;
            Y = pick.Y;
        }
        return pick.Handle;
    }
    double LastPickZ() override { return vmLastElementPick().Z; }
    std::string LastPickModel() override { return vmLastElementPick().Model; }
    TAutoObjectPtr ElementByHandleInModel(const std::string& Handle, const std::string& Model) override
    {
        TVariant element;
        // The active model's reference is 0.
        vmElementByHandleInModel(TVariant(Handle), Model.empty() ? "0" : Model, element);
        return element.AsObjectOrNull();
    }
    // The active model's "UnitFactor" as the program reports it; 1 when it
    // reports none.
    double TextSizeFactor() override
    {
        try {
            TAutoObjectPtr app = vmState.App.AsObjectOrNull();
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
    static TStateDumpLink link;
    return link;
}
