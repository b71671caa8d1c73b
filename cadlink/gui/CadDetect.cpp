/*
 * Finds the running CAD program. A modal detection window's 100 ms timer advances a tick from -9
 * to 8 and, from tick 1 on, tries one platform of vmState.PlatformOrder per tick. The window
 * closes when a platform connects, after tick 8, or when the user ends the detection or chooses a
 * platform. When nothing was found, vmDetectPlatform sends a running CAD program a load command so
 * that it registers itself with the CAD-side server, and it registers an AutoCAD linked over DDE
 * through AutoLISP. The shared detection record lets the pause and resume calls reach the window
 * while it exists, and the key helpers build the keyboard messages that confirm a load command.
 */
#include "cadlink/gui/CadDetect.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/gui/CadForms.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSeams.h"
#include "cadlink/link/CadServer.h"
#include "cadlink/link/CadWindowClass.h"
#include "cadlink/link/CadWindowMessages.h"
#include "foundation/MyUtls.h"
#include "foundation/NvDebug.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"
#include "ui_TVelmordetectFrm.h"

#include <QGuiApplication>
#include <QTimer>

#include <cmath>
#include <filesystem>

namespace {

// Shared by the timer and the pause and resume calls; form is set only while vmDetectPlatform runs
// its modal window.
struct TDetection {
    // Ticks -9 to 0 only move the progress bar, about one second at 100 ms a tick; ticks 1 to
    // lastTick each try PlatformOrder[tick - 1].
    int tick = -9;
    static constexpr int lastTick = 8;
    TVelmordetectFrm* form = nullptr;
};
TDetection detection;

// ShowNotRunningDialog as it was, however the detection ends.
class TNotRunningDialogSaver {
public:
    // Timer1Timer switches the flag off on every tick, so without this saver detection would leave
    // it off.
    TNotRunningDialogSaver() : saved_(vmState.ShowNotRunningDialog) {}
    ~TNotRunningDialogSaver() { vmState.ShowNotRunningDialog = saved_; }
    TNotRunningDialogSaver(const TNotRunningDialogSaver&) = delete;
    TNotRunningDialogSaver& operator=(const TNotRunningDialogSaver&) = delete;

private:
    bool saved_;
};

// An AutoLISP expression that creates the connector object named in the string, passes it the
// application object, 0 and Platform through AddCadApp, and releases it.
std::string ConnectorText(int Platform)
{
    return "(vl-load-com) (setq vmapp (vlax-get-or-create-object \"VelmorSvrConnector.VmConApplication\")) "
           "(vlax-invoke-method vmapp 'AddCadApp (vlax-get-Acad-Object) 0 " +
           std::to_string(Platform) + ") (vlax-release-object vmapp)";
}

// Prefixes are tried in the order given; 0 when no window matches any of them.
TWindowHandle FirstCaption(std::initializer_list<const char*> prefixes)
{
    for (const char* p : prefixes)
        if (const TWindowHandle w = FindWindowByCaption(p, 1))
            return w;
    return 0;
}

struct TRegistration {
    // The window the load command goes to; reg is the command text, and an empty reg means no
    // registration; keyMode means the load is confirmed by posted keys instead of a trailing CR.
    TWindowHandle window = 0;
    std::string reg;
    bool keyMode = false;
};

// The running CAD program that can register itself, and its command.
TRegistration FindRegistration()
{
    TRegistration r;
    // The AutoCAD family is tried first. In the IntelliCAD branch the else-if chain stops at the
    // first window found, so a progeCAD or ZwCAD window whose loader file is missing leaves reg
    // empty without trying the later classes.
    if (vmIsPlatformEnabled(cpAutoCad)) {
        r.window = FirstCaption({"AutoCAD ", "Bricscad ", "Dazerire "});
        if (r.window) {
            r.reg = ConnectorText(cpAutoCad);
            return r;
        }
    }
    if (!vmIsPlatformEnabled(cpIntelliCad))
        return r;
    if ((r.window = FirstCaption({"progeCAD 2010", "progeCAD 2011", "progeCAD 2012", "progeCAD 2013"}))) {
        const std::string loader = vmFindCadFile("Velmor_Loader_proge_1.vbi");
        if (!loader.empty()) {
            r.reg = "(command \"_-vbaload\" \"" + vmLispPathText(loader) + "\") (command \"_-vbarun\" \"AddCadApp\")";
            r.keyMode = true;
        }
    } else if ((r.window = vmFindWindowOfClass("ZwCADApplicationWindow"))) {
        const std::string loader = vmFindCadFile("Velmor_Loader_1.zvb");
        if (!loader.empty())
            r.reg = "(command \"_-vbaload\" \"" + vmLispPathText(loader) + "\" \"_-vbarun\" \"AddCadApp\")";
    } else if ((r.window = vmFindWindowOfClass("IntelliCADApplicationWindow")) ||
               (r.window = vmFindWindowOfClass("ICADApplicationWindow"))) {
        r.reg = ConnectorText(cpIntelliCad);
    }
    return r;
}

// The UTF-16 little-endian bytes of the text plus a two-byte terminator, e.g. "A" gives 41 00 00
// 00.
std::string Utf16WithZero(const std::string& Utf8)
{
    const QString text = Q(Utf8);
    std::string bytes;
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    bytes.append(2, '\0');
    return bytes;
}

// The CAD program registers itself with the CAD-side server when it loads
// the command sent to its main window.
void RegisterThroughServer()
{
    const TRegistration r = FindRegistration();
    if (r.reg.empty())
        return;
    try {
        // A server item count above the earlier one is what shows that the CAD program registered.
        const int before = vmServerItemCount();
        const std::string file = UniqueTempFileName(".lsp");
        // The load expression names the file without its ".lsp" extension.
        const std::string base = PathWithoutExt(file);
        if (!WriteFileAtomically(file, r.reg))
            return;
        const std::string path = vmLispPathText(base);
        // In key mode the CR is left out and posted as a key below instead.
        const std::string load = r.keyMode ? "(load \"" + path + "\")" : "(load\"" + path + "\")\r";
        vmSendCopyData(r.window, vmOwnWindowHandle(), 0, Utf16WithZero(load));
        if (r.keyMode) {
            // Enter confirms the load; after the wait, Escape is posted.
            vmPostKeys(r.window, "\r");
            vmSleep(1500);
            vmPostKeys(r.window, "\x1b");
        } else {
            vmSleep(1500);
        }
        std::error_code ec;
        // Removal errors are ignored through ec.
        std::filesystem::remove(file, ec);
        const int after = vmServerItemCount();
        if (before < after) {
            // The newest item is taken, the link is initialized over it and closed again.
            vmTakeServerItem(after - 1);
            vmInitialize();
            vmCloseLink();
        }
    } catch (const std::exception& e) {
        // A failed registration is only logged; the caller then sees whatever Platform
        // vmInitialize left.
        DebugLog(std::string("Rejestracja CADa nie powiodła się: ") + e.what());
    }
}

// An AutoCAD found over DDE registers itself through AutoLISP.
void RegisterAutoCadOverDde()
{
    TCadLinkState& s = vmState;
    try {
        const int before = vmServerItemCount();
        // Unlike the server path, the command runs through the existing DDE link and gets three
        // seconds to register.
        vmRunLisp(ConnectorText(cpAutoCad) + "\r");
        vmSleep(3000);
        const int after = vmServerItemCount();
        if (before < after) {
            vmTakeServerItem(after - 1);
            // Once registered, the link is switched to OLE before it is initialized again.
            s.UseOle = true;
            vmInitialize();
            vmSendCommand("_CMDACTIVE\r");
            vmCloseLink();
        }
    } catch (const std::exception& e) {
        DebugLog(std::string("Rejestracja AutoCADa przez DDE nie powiodła się: ") + e.what());
    }
}

void SetStaysOnTop(QWidget* w, bool on)
{
    const bool visible = w->isVisible();
    // Changing window flags hides a visible widget, so it is shown again.
    w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        w->show();
}

} // namespace

TVelmordetectFrm* vmDetectionForm()
{
    return detection.form;
}

TVelmordetectFrm::TVelmordetectFrm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TVelmordetectFrm>())
{
    ui->setupUi(this);
    // No close button; Escape still reaches reject.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TVelmordetectFrm::Timer1Timer);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TVelmordetectFrm::BitBtn1Click);
}

TVelmordetectFrm::~TVelmordetectFrm() = default;

void TVelmordetectFrm::CloseForm()
{
    // The timer is stopped first so that no tick runs after the window is closed.
    Timer1->stop();
    closed_ = true;
    done(mrOk);
}

void TVelmordetectFrm::Timer1Timer()
{
    // busy_ keeps a tick from starting while an earlier one is still inside vmInitialize.
    if (busy_ || closed_)
        return;
    busy_ = true;
    TCadLinkState& s = vmState;
    ui->Label1->repaint();
    s.ShowNotRunningDialog = false;
    int& tick = detection.tick;
    if (tick > 0 && tick <= TDetection::lastTick) {
        s.Platform = s.PlatformOrder[static_cast<size_t>(tick - 1)];
        if (vmIsPlatformEnabled(s.Platform)) {
            ui->Label1->setText(Q(GetTranslatedMessage("VelmordetectFrmMsg2", "Wykrywanie") + " " +
                                  vmPlatformLongName(s.Platform) + " ..."));
            ui->Label1->repaint();
            s.Linked = false;
            try {
                vmInitialize();
            } catch (const std::exception& e) {
                // A candidate whose first connection fails is a failed candidate.
                DebugLog(std::string("Błąd podczas wykrywania CADa: ") + e.what());
                s.Connected = false;
                s.Linked = false;
            }
            // closed_ is read again because the window may have been closed while vmInitialize
            // ran.
            if (closed_) {
                // The user ended the detection or chose meanwhile: that stands.
                busy_ = false;
                return;
            }
            if (s.Connected) {
                vmCloseLink();
                CloseForm();
                busy_ = false;
                return;
            }
        }
    }
    // Maps tick -9..8 onto 0..99, e.g. tick 0 gives lround(9 * 99 / 17) = 52.
    ui->glProgress1->setValue(static_cast<int>(std::lround((tick + 9) * 99.0 / 17)));
    // After the last candidate fails, the result is no platform.
    if (tick >= TDetection::lastTick) {
        s.Platform = cpNone;
        CloseForm();
    }
    ++tick;
    busy_ = false;
}

void TVelmordetectFrm::BitBtn1Click()
{
    Timer1->stop();
    vmState.Platform = cpNone;
    // Cancelling the choice, or choosing nothing, counts as the user ending the detection.
    if (!vmChoosePlatform() || vmState.Platform == cpNone)
        EndByUser();
    CloseForm();
}

void TVelmordetectFrm::reject()
{
    Timer1->stop();
    EndByUser();
    CloseForm();
}

void TVelmordetectFrm::EndByUser()
{
    vmState.Platform = cpNone;
    endedByUser_ = true;
}

bool vmDetectPlatform()
{
    TCadLinkState& s = vmState;
    const TNotRunningDialogSaver saver;
    detection.tick = -9;
    {
        // Scoped so that the window is gone before any registration starts.
        TVelmordetectFrm frm;
        detection.form = &frm;
        if (GlobalLanguage)
            GlobalLanguage->Translate();
        frm.setWindowTitle(QGuiApplication::applicationDisplayName());
        frm.ui->Label1->setText(Q(GetTranslatedMessage("VelmordetectFrmMsg1", "Wykrywanie platformy CAD...")));
        frm.Timer1->start();
        try {
            ExecModal(frm);
        } catch (...) {
            // The record must not keep a pointer to the destroyed form.
            detection.form = nullptr;
            throw;
        }
        frm.Timer1->stop();
        detection.form = nullptr;
        // Ended by the user: no registration, no further attempt or dialog.
        if (frm.EndedByUser()) {
            s.Platform = cpNone;
            vmEndCallByUser();
            return false;
        }
    }
    // Registration through the server is tried only when detection found nothing.
    if (s.Platform == cpNone)
        RegisterThroughServer();
    if (s.Platform == cpAutoCad && !s.UseOle && s.UseAutoSettings)
        RegisterAutoCadOverDde();
    return s.Platform != cpNone;
}

void vmPauseDetection()
{
    if (TVelmordetectFrm* f = detection.form) {
        f->Timer1->stop();
        SetStaysOnTop(f, false);
    }
}

void vmResumeDetection()
{
    if (TVelmordetectFrm* f = detection.form) {
        // A closed window's timer is not restarted.
        if (!f->Closed())
            f->Timer1->start();
        SetStaysOnTop(f, true);
    }
}

unsigned vmScanCode(unsigned VirtualKey)
{
    // Indexed by the letter's offset from 'A'.
    static const unsigned char letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (VirtualKey == 0x0D)
        return 0x1C;
    if (VirtualKey == 0x1B)
        return 0x01;
    if (VirtualKey >= 'A' && VirtualKey <= 'Z')
        return letters[VirtualKey - 'A'];
    if (VirtualKey == '0')
        return 0x0B;
    // Digits '1' to '9' take consecutive codes, e.g. '5' gives 0x02 + 4 = 0x06.
    if (VirtualKey >= '1' && VirtualKey <= '9')
        return 0x02 + (VirtualKey - '1');
    return 0;
}

std::intptr_t vmKeyLParam(unsigned Message, unsigned VirtualKey)
{
    // E.g. the key-up of Enter (scan code 0x1C) gives 0x001C0001 | 0xC0000000 = 0xC01C0001; a
    // character message gets only the repeat count and the scan code.
    std::uintptr_t l = 1 | (static_cast<std::uintptr_t>(vmScanCode(VirtualKey)) << 16);
    if (Message == WM_KEYDOWN)
        l |= 1u << 30;
    else if (Message == WM_KEYUP)
        l |= (1u << 30) | (1u << 31);
    return static_cast<std::intptr_t>(l);
}

void vmPostKeys(TWindowHandle Window, const std::string& Keys)
{
    const QString units = Q(Keys);
    auto post = [Window](unsigned message, unsigned wParam, unsigned vk) {
        vmPostMessage(Window, message, wParam, vmKeyLParam(message, vk));
    };
    for (qsizetype i = 0; i < units.size(); ++i) {
        const unsigned u = units[i].unicode();
        // A prefix at the end of Keys has no code after it and is dropped.
        if (u == 0 || u == 1) {
            if (++i >= units.size())
                break;
            const unsigned vk = units[i].unicode();
            post(u == 0 ? WM_KEYDOWN : WM_KEYUP, vk, vk);
        } else if (u < 32) {
            // The unit itself serves as the virtual key, so "\r" posts the Enter key with scan
            // code 0x1C.
            post(WM_KEYDOWN, u, u);
            post(WM_CHAR, u, u);
            post(WM_KEYUP, u, u);
        } else {
            // The key the character is typed with: letters by their capital.
            const unsigned vk = (u >= 'a' && u <= 'z') ? u - 32 : u;
            // wParam is the character and only the scan code comes from vk; characters outside the
            // scan-code table get scan code 0.
            post(WM_CHAR, u, vk);
        }
    }
}
