// An in-host library: reports its arguments to the host's application.
#include "platform/Automation.h"
#include "platform/InHostExport.h"

extern "C" std::int32_t TransformActiveDesign(TAutoObject* HostApp, double HostVersion, std::int32_t HostPlatform,
                                              const char* ParamFileName)
{
    try {
        TAutoArgs args{TVariant(HostVersion), TVariant(HostPlatform), TVariant(std::string(ParamFileName))};
        HostApp->Invoke("Report", args);
        return VM_S_OK;
    } catch (...) {
        return VM_E_UNEXPECTED;
    }
}

// Another export of the same library: the server must never call it.
extern "C" std::int32_t GetFormats(TAutoObject* HostApp, double HostVersion, std::int32_t HostPlatform,
                                   const char* ParamFileName)
{
    return TransformActiveDesign(HostApp, HostVersion, HostPlatform, ParamFileName);
}
