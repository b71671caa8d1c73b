// The CAD's version number, the guarded object creation and the link's
// sibling files.
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/link/CadLinkState.h"
#include "foundation/AppIniFile.h"
#include "foundation/Funkcje.h"
#include "foundation/GWindows.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/ShFolders.h"

#include <cmath>
#include <filesystem>

namespace {

// MicroStation's version text from a generated macro; empty when it did not run.
std::string MacroVersionText()
{
    // The macro writes the version on its first line and the product on its second; only the first
    // line is read back.
    const std::string file = UniqueTempFileName(".tmp");
    vmMacroLines = {"Sub main",
                    "Dim version as String",
                    "Dim product as Integer",
                    "version = MbeSession.msVersion",
                    "product = MbeSession.msProduct",
                    "Open " + vmBasicString(file) + " For Output As #1",
                    "Print #1,version",
                    "Print #1,product",
                    "Close #1",
                    "End Sub"};
    std::string text;
    if (vmRunMacroAndWait() >= 1 && vmRegularFileExists(file))
        text = vmFirstLineOfFile(file);
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing.
    std::filesystem::remove(file, ec);
    return text;
}

// The whole number of the first two characters of a version property.
float LeadingVersion(const std::string& member)
{
    try {
        const std::string text = vmState.App.AsObject()->Get(member).AsString();
        // Only the first two characters count: "24.1" gives 24, and "9.0" gives "9." and so 9. Any
        // failure of the object model gives 0.
        return std::trunc(static_cast<float>(StrToFloatTolerant(text.substr(0, 2))));
    } catch (const std::exception&) {
        return 0;
    }
}

float ReadVersion()
{
    TCadLinkState& s = vmState;
    switch (s.Platform) {
    case cpMicroStation7:
    case cpMicroStation8: {
        std::string text;
        if (s.UseOle && s.Platform == cpMicroStation8) {
            try {
                // FullName is read and its value dropped before Version is read; an error in
                // either read makes the version 0.
                const TAutoObjectPtr app = s.App.AsObject();
                app->Get("FullName");
                text = app->Get("Version").AsString();
            } catch (const std::exception&) {
                return 0;
            }
        } else {
            text = MacroVersionText();
        }
        return vmVersionFromText(text);
    }
    case cpAutoCad:
    case cpIntelliCad:
        // Without OLE these platforms give -100, as does any platform not listed below.
        return s.UseOle ? LeadingVersion("version") : -100;
    case cpTurboCad:
        return LeadingVersion("version");
    case cpDesignCad:
        return LeadingVersion("ProgramVersion");
    default:
        return -100;
    }
}

} // namespace

float vmVersionFromText(const std::string& Text)
{
    if (Text.size() < 2)
        return 0;
    std::string t = Text;
    ReplaceAll(t, "x86", "");
    ReplaceAll(t, "x64", "");
    ReplaceAll(t, "Wersja", "Version");
    // Cut through "Version" before the dots are handled, so a dot in front
    // of it cannot take the place of the decimal point.
    const size_t v = t.find("Version");
    if (v != std::string::npos)
        t.erase(0, v + 7);
    const size_t firstDot = t.find('.');
    if (firstDot != std::string::npos) {
        t[firstDot] = ',';
        ReplaceAll(t, ".", "");
    }
    ReplaceAll(t, "-", "");
    ReplaceAll(t, "e", "");
    ReplaceAll(t, "E", "");
    return static_cast<float>(StrToFloatTolerant(t));
}

float vmGetCadVersion()
{
    vmEnsureConnected();
    // The link is closed again only when this call opened it, so a link that was already open
    // stays open. The result is also kept in the state as CadVersion.
    const bool opened = vmOpenLink();
    const float result = ReadVersion();
    if (opened)
        vmCloseLink();
    vmState.CadVersion = result;
    return result;
}

void vmCreateOleObjectGuarded(const std::string& ProgID, TVariant& App)
{
    static const char* const kKey = "SOFTWARE\\Norvel\\Velmor\\coLog";
    // A mark per ProgID is kept in the current user's registry: "0" while a creation runs, "1"
    // once it returns or throws, and "2" after the user declined a retry. Only a creation that
    // never came back leaves "0" behind.
    if (vmState.UseAutoSettings) {
        const std::string mark = RegReadString(HKEY_CURRENT_USER, kKey, ProgID);
        bool declined = false;
        if (mark == "0") {
            // A former creation never came back.
            CadLinkGui().PauseDetection();
            std::string text = GetTranslatedMessage(
                "VelmorcoErrorDetected",
                "Wykryto problem podczas ostatniego uruchomienia.#13Kliknij Tak aby spróbować ponownie z "
                "zachowaniem tych samych ustawień.#13Kliknij Nie, jeśli chcesz zmienić ustawienia na bardziej "
                "kompatybilne - może to spowodować zmniejszenie wydajności.");
            ReplaceAll(text, "\r", "\n");
            // The question is asked while detection is paused. A No answer also marks the ProgID
            // "2" for later runs.
            declined = !CadLinkGui().ConfirmRetryCreation(text);
            if (declined)
                RegWriteString(HKEY_CURRENT_USER, kKey, ProgID, "2");
            CadLinkGui().ResumeDetection();
        }
        // A decline, made now or in an earlier run, makes creation fail as if the class were not
        // registered, without trying it.
        if (declined || mark == "2")
            throw EAutoError(aeClassNotRegistered, "Class not registered: " + ProgID);
    }
    RegWriteString(HKEY_CURRENT_USER, kKey, ProgID, "0");
    TAutoObjectPtr object;
    try {
        object = CreateAutoObject(ProgID);
    } catch (...) {
        // A failed creation still writes "1", so an ordinary error does not raise the question
        // next time. The exception is then rethrown.
        RegWriteString(HKEY_CURRENT_USER, kKey, ProgID, "1");
        throw;
    }
    vmState.LastAppInterface = object;
    App = TVariant(object);
    RegWriteString(HKEY_CURRENT_USER, kKey, ProgID, "1");
}

std::string vmFindCadFile(const std::string& Name)
{
    const std::string dir = ProgramDir();  // ends with "/"
    // With a program folder of "C:/A/B/", folder is "C:/A/B" and parent is "C:/A/". When folder
    // has no slash, rfind gives npos, plus one gives 0, and parent is empty and skipped.
    const std::string folder = dir.substr(0, dir.size() - 1);
    const std::string parent = folder.substr(0, folder.rfind('/') + 1);
    const std::string common = GetSpecialFolderPath(CSIDL_COMMON_APPDATA);
    std::vector<std::string> candidates = {dir + "Velmor/" + Name, dir + Name};
    if (!parent.empty())
        candidates.push_back(parent + "Velmor/" + Name);
    if (!common.empty())
        candidates.push_back(common + "/Pellwick Shared/Velmor/" + Name);
    // The first candidate that is a regular file wins, in the order listed: the program folder's
    // subfolder, the program folder, the parent's subfolder, then common application data. If none
    // exists, the result is an empty string.
    for (const std::string& c : candidates)
        if (vmRegularFileExists(c))
            return c;
    return std::string();
}
