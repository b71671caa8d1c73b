#include "app/CommandLineBatch.h"

#include "app/AppIdentity.h"
#include "app/DorvikMain.h"
#include "app/PointBase.h"
#include "app/TransformSetup.h"
#include "app/Updates.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSettings.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The value of a transformation switch; false for any other argument.
bool SwitchValue(const std::string& arg, const char* name, std::string& value)
{
    if (arg.rfind(name, 0) != 0)
        return false;
    value = DequoteArgument(arg.substr(9));
    return true;
}

bool IsRegularFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The systems of the window's choices before the list is read.
const std::vector<std::string> kStartingSystemNames = {
    "1965/1", "1965/2", "1965/3", "1965/4", "1965/5", "GUGiK-80",
    "2000/5", "2000/6", "2000/7", "2000/8", "1992",
};

// The listed name equal to name, ignoring case; empty when none is.
std::string ListedName(const std::vector<std::string>& names, const std::string& name)
{
    const QString wanted = Q(name);
    if (wanted.isEmpty())
        return {};
    for (const std::string& n : names)
        if (Q(n).compare(wanted, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}

} // namespace

void RunTransformationSwitches(const std::vector<std::string>& args, const TSwitchCalls& calls)
{
    std::string srcFile, dstFile, value;
    // Files already rewritten in place by this command line: their
    // coordinates are transformed ones now and must not be transformed again.
    std::vector<fs::path> rewritten;
    for (const std::string& arg : args) {
        if (SwitchValue(arg, "/srcproj:", value))
            calls.SelectSource(value);
        else if (SwitchValue(arg, "/dstproj:", value))
            calls.SelectDest(value);
        else if (!SwitchValue(arg, "/srcfile:", srcFile) && !SwitchValue(arg, "/dstfile:", dstFile))
            continue;  // another switch changes nothing to run again

        std::error_code ec;
        if (srcFile.empty() || dstFile.empty() || !IsRegularFile(srcFile))
            continue;
        const bool inPlace = fs::equivalent(srcFile, dstFile, ec);
        const fs::path canonical = fs::canonical(srcFile, ec);
        if (inPlace && std::find(rewritten.begin(), rewritten.end(), canonical) != rewritten.end())
            continue;
        const bool ran = calls.TransformFile(srcFile, dstFile);
        if (inPlace && ran)
            rewritten.push_back(canonical);
        // A run that wrote nothing (an empty source) leaves an empty file;
        // a failed one leaves none, nothing to be taken for a result.
        const bool written = fs::exists(dstFile, ec);
        if (!written && ran)
            WriteStringToFile("", dstFile);
        BatchRunDone = true;
        BatchExitStatus = (ran && written) ? 0 : 1;
    }
    // A named source that is missing fails the run instead of leaving the
    // window waiting for a user.
    if (!BatchRunDone && !srcFile.empty() && !dstFile.empty() && !IsRegularFile(srcFile)) {
        MessageDlg(Q(FormatMessageText(GetTranslatedMessage("msgFileNotFound", "Nie znaleziono pliku %s"),
                                       {srcFile})),
                   mtError, mbOK);
        BatchRunDone = true;
        BatchExitStatus = 1;
    }
}

bool SwitchesRunBatch(const std::vector<std::string>& args)
{
    std::string srcFile, dstFile;
    for (const std::string& arg : args) {
        if (!SwitchValue(arg, "/srcfile:", srcFile) && !SwitchValue(arg, "/dstfile:", dstFile))
            continue;
        if (!srcFile.empty() && !dstFile.empty() && IsRegularFile(srcFile))
            return true;
    }
    return !srcFile.empty() && !dstFile.empty();
}

bool RunCommandLineBatch(const std::vector<std::string>& args)
{
    if (!SwitchesRunBatch(args))
        return false;
    // As the window's creation and first showing: the engine's degree
    // detection, language and title, the listed systems, the transformation
    // between systems (the global corrections' box is enabled only by the
    // user's choice of a system), the registration and the CAD link's
    // switches.
    AutoDegrees = true;
    ReadProgramLanguage();
    QCoreApplication::setApplicationName(Q(AppProductAndVersion()));
    const std::vector<std::string> names = FindTransfDir() ? GetProjectionNames(true) : kStartingSystemNames;
    TransformMethod = tmBetweenSystems;
    RegisterProgramPath("");
    vmState.VbaCheckPending = true;
    vmParseCommandLine();

    std::string source, dest;
    bool toDeg = false;
    TSwitchCalls calls;
    calls.SelectSource = [&](const std::string& name) { source = ListedName(names, name); };
    calls.SelectDest = [&](const std::string& name) { dest = ListedName(names, name); };
    calls.TransformFile = [&](const std::string& srcPath, const std::string& dstPath) {
        toDeg = false;
        SetAcceptRangesFromSystem(source);
        return SetupBetweenSystems(source, dest, false) &&
               TransformBatchFile(srcPath, dstPath, FileTransformContextOf(toDeg));
    };
    RunTransformationSwitches(args, calls);
    if (!BatchRunDone)
        return false;  // the source went away meanwhile: the window takes the switches
    CheckUpdatesAtExit();
    return true;
}
