// The AutoCAD family's once-per-run check that VBA macros work.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/gui/CadDetect.h"
#include "cadlink/gui/CadForms.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadSeams.h"
#include "cadlink/link/CadSettings.h"
#include "cadlink/link/CadText.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/Wait.h"
#include "platform/Windows.h"

#include <QTimer>

#include <filesystem>

namespace {

// The error_code overload keeps a missing file or a failed removal from raising, so the check can
// clear its marker both before and after it runs.
void DeleteCheckFile(const std::string& file)
{
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

// Carriage returns in the translated text become newlines, so the message shows on separate lines.
QString MessageText(const char* key, const char* polish)
{
    std::string text = GetTranslatedMessage(key, polish);
    ReplaceAll(text, "\r", "\n");
    return Q(text);
}

void WarnVbaDoesNotWork()
{
    const TCadLinkState& s = vmState;
    // A version of 18.0 on anything but Bricscad takes the first branch, a yes/no question
    // offering the VBA module download. A version of 17.0, or any Bricscad, gets a warning with OK
    // only.
    if (vmGetCadVersion() > 17.9f && s.CadName != "Bricscad") {
        const int answer = MessageDlg(
            MessageText("Velmoracad2010VBAproblem",
                        "Wystąpił problem z uruchomieniem makr VBA potrzebnych do prawidłowego działania "
                        "programu.#13Możliwe przyczyny:#13-obsługa VBA nie jest zainstalowana#13-program "
                        "zabezpieczający blokuje działanie makr VBA#13-zbyt niskie uprawnienia.#13Czy chcesz "
                        "teraz pobrać i zainstalować moduł Microsoft VBA?"),
            mtWarning, mbYes | mbNo);
        // Only Yes opens the support address; No closes the question and nothing more happens.
        if (answer == mrYes)
            vmOpenSupportUrl(vmGeneralSetting(vmVbaSupportUrlValue));
    } else {
        MessageDlg(MessageText("VelmoracadVBAproblem",
                               "Wykryto prawdopodobne działanie programu zabezpieczającego, blokującego "
                               "wykonywanie makr VBA niezbędnych do prawidłowego działania programu. Należy "
                               "zmienić ustawienia programu zabezpieczającego tak,aby makra VBA mogły wykonywać "
                               "operacje zapisu do pliku, lub uruchomić AutoCAD z uprawnieniami administratora."),
                   mtWarning, mbOK);
    }
}

} // namespace

// Pending is cleared and ran is set first, so the check is not queued a second time. A running
// detection's timer is stopped so that no detection step fires while commands go to the CAD
// program.
void vmCheckVba()
{
    TCadLinkState& s = vmState;
    s.VbaCheckPending = false;
    s.VbaCheckRan = true;
    if (TVelmordetectFrm* f = vmDetectionForm())
        f->Timer1->stop();
    // The marker is removed before the macro runs, so only a file written by this run can count as
    // success.
    const std::string check = GetTempDir() + "Velmor_chk.tmp";
    DeleteCheckFile(check);
    const std::string project = "\"" + s.VbaProject + "\"";
    bool ok;
    // A project that cannot be named leaves ok false, which leads into the failure handling below.
    if (!vmCommandPathAllowed(s.VbaProject)) {
        // The project cannot be named on the command line: no check runs.
        ok = false;
    } else if (s.CadName == "Bricscad") {
        // Bricscad loads the project, then runs the macro by name. Only the run's answer of 1
        // counts; the load's answer is ignored.
        vmSendCommandEx(s.CancelPrefix + "_-VBALOAD " + project + "\r", true);
        ok = vmSendCommandEx(s.CancelPrefix + "_-VBARUN VbaCheck\r", true) == 1;
    } else {
        // Other programs run the macro, qualified by its project and module, in a single command.
        ok = vmSendCommand(s.CancelPrefix + "_-VBARUN \"" + s.VbaProject + "!ThisDrawing.VbaCheck\"\r") == 1;
    }
    std::error_code ec;
    // Used only when the command succeeded but the marker is not there yet. After a 500 ms pause,
    // WaitForFile shows the communication message and then the not-responding message; a nonzero
    // result counts as success.
    if (ok && !std::filesystem::exists(check, ec)) {
        vmSleep(500);
        ok = WaitForFile(check, 1,
                         FormatMessageText(GetTranslatedMessage("VelmorconMsg", "Komunikacja z %s ..."), {s.CadName}),
                         2, 5,
                         FormatMessageText(GetTranslatedMessage("VelmorNotResponding", "Program %s nie odpowiedział."),
                                           {s.CadName})) != 0;
    }
    // The project is unloaded whenever it could be named, whether the check passed or not.
    if (vmCommandPathAllowed(s.VbaProject))
        vmSendCommand("_VBAUNLOAD " + project + "\r");
    if (!ok) {
        std::string name;
        // The upper-cased FullName of the application is read; a raise leaves the name empty.
        // Without OLE, a top-level window with an "AutoCAD LT" caption stands in for the name.
        if (s.UseOle) {
            try {
                name = vmUpperText(vmGet(s.App, "FullName").AsString());
            } catch (const std::exception&) {
            }
        } else if (FindWindowByCaption("AutoCAD LT", 1)) {
            name = "LT";
        }
        // A name containing "LT" marks the variant as LT without VBA and shows no warning. Either
        // way, VBA use and VBA preference are switched off.
        if (name.find("LT") != std::string::npos)
            s.VersionCode = cvAutoCadLtNoVba;
        else
            WarnVbaDoesNotWork();
        s.UseVba = false;
        s.PreferVba = false;
    }
    // The marker is removed again, so the next check starts without it.
    DeleteCheckFile(check);
}
