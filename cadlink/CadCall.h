#pragma once
// Helpers shared by the channel routines: late-bound member access on
// vmState's objects (the link for one call is TLinkForCall of CadConnect.h).
#include "cadlink/CadConnect.h"
#include "cadlink/CadLinkState.h"
#include "platform/Automation.h"

#include <string>

inline TVariant vmCall(const TVariant& object, const std::string& name, TAutoArgs args = {})
{
    return object.AsObject()->Invoke(name, args);
}

inline TVariant vmGet(const TVariant& object, const std::string& name)
{
    return object.AsObject()->Get(name);
}

inline bool vmIsMicroStation(int platform)
{
    return platform == cpMicroStation7 || platform == cpMicroStation8;
}

// The AutoCAD family (12) or the IntelliCAD family (21).
inline bool vmIsAcadOrIcad(int platform)
{
    return platform == cpAutoCad || platform == cpIntelliCad;
}

// Commands of the IntelliCAD family go through the application's RunCommand.
inline bool vmUsesRunCommand()
{
    return vmState.Platform == cpIntelliCad && !vmState.IcadDocumentCommand;
}

// The document's "CMDACTIVE"; raises when it cannot be read.
int vmReadCmdActive();
