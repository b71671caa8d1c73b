/*
 * Asks a COM server created inside the CAD process to load the in-host library and call one of its
 * functions, after checking once that the server answers. MicroStation V8 reaches the server
 * through the object model, where MstnServer creates it and fills the leading arguments. The
 * AutoCAD family gets an AutoLISP program built from LispHead, the method's own string arguments
 * and kLispTail, wrapped by vmLispWithErrorFile and started with vmStartLisp. vmRunDllFunc runs
 * vmTestServer itself and sends nothing when vmState.ServerTested is not 1. Files stand in for
 * answers: the server creating M answers the test, and a failure file is removed before each
 * AutoLISP request so that an older one is not taken for the new request's.
 */
#include "cadlink/service/CadInHostRequest.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/channels/MstnObjects.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/service/LibraryParamFile.h"
#include "foundation/AppIniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/TempEx.h"

#include <filesystem>

namespace {

const char* const kServerProgId = "VelmorSvr.VmApplication";

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Leaves the call open: with method Test, version 5 and platform 3 it ends in "(vlax-invoke-method
// vmapp 'Test (vlax-get-Acad-Object) 5 3". Callers then add their arguments, and kLispTail closes
// the call and releases the object.
std::string LispHead(const std::string& method, int VersionCode, int Platform)
{
    return std::string("(vl-load-com) (setq vmapp (vlax-create-object \"") + kServerProgId +
           "\")) (vlax-invoke-method vmapp '" + method + " (vlax-get-Acad-Object) " +
           std::to_string(VersionCode) + " " + std::to_string(Platform);
}

const char* const kLispTail = ") (vlax-release-object vmapp)";

// The server made inside MicroStation, with the arguments every call starts with.
TAutoObjectPtr MstnServer(TAutoArgs& args)
{
    TMstnApplication app = TMstnApplication::FromLink();
    TAutoObjectPtr server = app.CreateObjectInMicroStation(kServerProgId);
    // The leading arguments follow LispHead's order (the CAD's application object, VersionCode,
    // Platform); callers append their own after them.
    args = {TVariant(app.Object()), std::int64_t(vmState.VersionCode), std::int32_t(vmState.Platform)};
    return server;
}

// The test over AutoLISP, sent without waiting for the command's end: its
// end marker, written after the server's call (or the CAD's error, by the
// error handler), is awaited instead. A marker not seen within the wait
// leaves both files to the next start, as the CAD may still write them.
void AwaitLispServerTest(const std::string& M)
{
    const TCadLinkState& s = vmState;
    const std::string marker = UniqueTempFileName();
    std::error_code ec;
    // Removed first, so only a marker written during this wait counts.
    std::filesystem::remove(marker, ec);
    const std::string program =
        vmLispWithErrorFile(vmTestServerLisp(s.VersionCode, s.Platform, M) + " " + vmLispEndMarker(marker), marker);
    TLispLoad load;
    // vmStartLisp must report 1 before the wait starts; a program that did not start is handled
    // like a marker that never came.
    const bool seen = vmStartLisp(program, load) == 1 &&
                      CadLinkGui().WaitForFile(marker, 1, vmCommunicationText(), 1, vmAnswerWaitSeconds,
                                               s.NotRespondingText) > 0;
    if (seen) {
        std::filesystem::remove(marker, ec);
    } else {
        RegisterTempFile(marker, 1);
        RegisterTempFile(M, 1);
    }
}

} // namespace

std::string vmLispString(const std::string& Text)
{
    return "\"" + vmLispPathText(Text) + "\"";
}

std::string vmTestServerLisp(int VersionCode, int Platform, const std::string& M)
{
    return LispHead("Test", VersionCode, Platform) + " " + vmLispString(M) + kLispTail;
}

std::string vmRunDllFuncLisp(int VersionCode, int Platform, const std::string& Base,
                             const std::string& FuncName, const std::string& Param)
{
    return LispHead("RunVmDllFunc", VersionCode, Platform) + " " + vmLispString(Base) + " " +
           vmLispString(FuncName) + " " + vmLispString(Param) + kLispTail;
}

std::string vmLispWithErrorFile(const std::string& Program, const std::string& ErrorFile)
{
    // The handler puts the previous *error* back before it writes, and the same restore follows
    // Program, so the old handler returns whether Program succeeds or fails.
    return "(defun vm_err (msg) (setq *error* vm_olderr) (if (setq vm_errf (open " + vmLispString(ErrorFile) +
           " \"w\")) (progn (princ \"error: \" vm_errf) (princ msg vm_errf) (close vm_errf))) (princ)) "
           "(setq vm_olderr *error* *error* vm_err) " +
           Program + " (setq *error* vm_olderr)";
}

std::string vmLibraryBase(const std::string& LibName)
{
    if (LibName.empty())
        return PathWithoutExt(ProgramPath()) + "Lib";
    if (LibName.find('/') != std::string::npos)
        return LibName;
    // A bare name such as geo becomes ProgramDir() + "geo", still without an extension.
    return ProgramDir() + LibName;
}

bool vmTestServer()
{
    // Held for the whole test, so the link stays open while the server is created and asked.
    TLinkForCall link;
    TCadLinkState& s = vmState;
    // -1 means not tested yet; 0 and 1 are kept, so a failed test is not repeated until
    // ServerTested is set back to -1.
    if (s.ServerTested == -1) {
        const std::string M = UniqueTempFileName();
        // The server's creating it is the answer.
        std::error_code removed;
        std::filesystem::remove(M, removed);
        if (s.Platform == cpMicroStation8 && s.UseOle) {
            try {
                TAutoArgs args;
                TAutoObjectPtr server = MstnServer(args);
                args.emplace_back(M);
                server->Invoke("Test", args);
            } catch (const std::exception&) {
            }
        } else if (s.Platform == cpAutoCad || s.Platform == cpIntelliCad) {
            AwaitLispServerTest(M);
        }
        std::error_code ec;
        // Platforms other than these three never create M, so their result is 0.
        if (FileExists(M)) {
            std::filesystem::remove(M, ec);
            s.ServerTested = 1;
        } else {
            s.ServerTested = 0;
        }
    }
    return s.ServerTested == 1;
}

TDllRequest vmRunDllFunc(const std::string& LibName, const std::string& FuncName, const std::string& Param)
{
    TDllRequest request;
    if (!vmTestServer())
        return request;
    const std::string base = vmLibraryBase(LibName);
    // Either file is enough; the base is passed on without an extension.
    if (!FileExists(base + ".so") && !FileExists(base + "64.so"))
        return request;
    TCadLinkState& s = vmState;
    if (s.Platform == cpMicroStation8) {
        try {
            TAutoArgs args;
            TAutoObjectPtr server = MstnServer(args);
            args.insert(args.end(), {TVariant(base), TVariant(FuncName), TVariant(Param)});
            server->Invoke("RunVmDllFunc", args);
            // Set only once Invoke returns; an exception from MstnServer or Invoke leaves it
            // false.
            request.Sent = true;
        } catch (const std::exception&) {
        }
        return request;
    }
    if (s.Platform == cpAutoCad || s.Platform == cpIntelliCad) {
        // Param is appended to the temporary folder, so the failure file lies beside the parameter
        // file only when Param names that file within the folder.
        const std::string failure = LibraryFailureFileName(GetTempDir() + Param);
        std::error_code ec;
        std::filesystem::remove(failure, ec);
        const std::string program =
            vmLispWithErrorFile(vmRunDllFuncLisp(s.VersionCode, s.Platform, base, FuncName, Param), failure);
        // Platforms other than MicroStation V8 and the AutoCAD family end here with Sent still
        // false.
        request.Sent = vmStartLisp(program, request.Load) == 1;
    }
    return request;
}
