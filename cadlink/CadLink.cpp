#include "cadlink/CadLink.h"

#include "cadlink/CadConnect.h"
#include "cadlink/CadFirstConnection.h"
#include "cadlink/CadLinkState.h"
#include "cadlink/CadPicks.h"
#include "cadlink/CadSelectionExport.h"

namespace {

// The link of CadLinkState.h.
class TVelmorLink final : public TCadLinkCalls {
public:
    void EnsureConnected() override
    {
        if (vmState.Platform == cpNone && vmInitialize())
            vmCloseLink();
    }
    int Platform() const override { return vmState.Platform; }
    int GetPoint(const std::string& Prompt, double& X, double& Y, double& Z) override
    {
        return vmpicks::GetPoint(Prompt, X, Y, Z);
    }
    int GetRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2) override
    {
        return vmpicks::GetRectangle(Prompt, X1, Y1, X2, Y2);
    }
    int ZoomToPoint(const std::string& Prompt, double X, double Y, double Z) override
    {
        return vmpicks::ZoomToPoint(Prompt, X, Y, Z);
    }
    void ExportCadSelection(std::string& FileName) override { vmExportCadSelection(FileName); }
};

TVelmorLink gVelmorLink;
TCadLinkCalls* gCalls = nullptr;

} // namespace

void SetCadLinkCalls(TCadLinkCalls* calls)
{
    gCalls = calls;
}

TCadLinkCalls& CadLinkCalls()
{
    return gCalls ? *gCalls : static_cast<TCadLinkCalls&>(gVelmorLink);
}

void vmEnsureConnected()
{
    CadLinkCalls().EnsureConnected();
}

int vmPlatform()
{
    return CadLinkCalls().Platform();
}

int vmGetPoint(const std::string& Prompt, double& X, double& Y, double& Z)
{
    X = Y = Z = 0;
    return CadLinkCalls().GetPoint(Prompt, X, Y, Z);
}

int vmGetRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2)
{
    return CadLinkCalls().GetRectangle(Prompt, X1, Y1, X2, Y2);
}

int vmZoomToPoint(const std::string& Prompt, double X, double Y, double Z)
{
    return CadLinkCalls().ZoomToPoint(Prompt, X, Y, Z);
}

void ExportCadSelection(std::string& FileName)
{
    CadLinkCalls().ExportCadSelection(FileName);
}
