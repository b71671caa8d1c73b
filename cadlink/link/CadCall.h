#pragma once
// Helpers shared by the channel routines: late-bound member access on
// vmState's objects (the link for one call is TLinkForCall of CadConnect.h).
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "platform/Automation.h"

#include <filesystem>

#include <string>
#include <vector>

inline bool vmRegularFileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The first line of a file a generated program wrote; empty when none.
inline std::string vmFirstLineOfFile(const std::string& path)
{
    std::string text;
    ReadFileBytes(path, text);
    const std::vector<std::string> lines = SplitTextLines(text);
    return lines.empty() ? std::string() : lines.front();
}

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
