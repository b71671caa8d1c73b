/*
 * Routes every call to whichever session it was built with, the CAD session (cad_) or the
 * MicroStation-family session (mstn_), and forwards profile, journal and caption to it. Start
 * registers the application object and the profile's class factories once, keeping their cookies
 * for Stop to revoke; started_ guards both, and each transition is journalled. Key-ins, DDE
 * executes and WM_COPYDATA texts run at once on the CAD command line. For MicroStation a key-in
 * runs at once, while DDE and copy-data texts are queued until Idle. Other products of the mstn
 * family have no command line, so their key-ins are journalled as errors and their copy data is
 * refused.
 */
#include "tools/cadhost/host/HostSession.h"

#include <strings.h>
#include <unistd.h>

#include "foundation/Encoding.h"
#include "tools/cadhost/acad/CommandLine.h"
#include "tools/cadhost/mstn/MstnSession.h"

// These forwarders assume exactly one of cad_ and mstn_ is set, as the two constructors ensure; a
// null cad_ means mstn_ is dereferenced.
const TCadProfile& THostSession::Profile() const { return cad_ ? cad_->Profile() : mstn_->Profile(); }

TJournal& THostSession::Journal() { return cad_ ? cad_->Journal() : mstn_->Journal(); }

std::string THostSession::Caption() const { return cad_ ? cad_->Caption() : mstn_->Caption(); }

// Only CAD sessions keep the listener; for an mstn session it is dropped, so caption changes are
// never reported there.
void THostSession::SetCaptionListener(std::function<void()> listener)
{
    if (cad_)
        cad_->onDocumentChanged = std::move(listener);
}

void THostSession::Start()
{
    // A repeated Start does nothing, so objects and factories are never registered twice.
    if (started_)
        return;
    if (cad_) {
        cad_->RegisterObjects();
    } else if (!mstn_->IsMicroStation() || Profile().objectModel) {
        TAutoObjectPtr app = mstn_->Application();
        for (const auto& id : Profile().progIds)
            cookies_.push_back(RegisterActiveObject(id, app));
    }
    // The factory lambda reads the profile at each creation, so onCreate "raise" makes creation
    // fail and "hang" blocks the host for good.
    for (const auto& id : Profile().classFactories)
        factories_.push_back(RegisterClassFactory(id, [this, id]() -> TAutoObjectPtr {
            if (Profile().onCreate == "raise")
                throw EAutoError(aeException, "The object could not be created");
            while (Profile().onCreate == "hang")
                ::pause();  // stops answering until killed
            // The case-insensitive match gives MicroStation a fresh scan-criteria object; every
            // other id yields the application object.
            if (mstn_ && mstn_->IsMicroStation() && strcasecmp(id.c_str(), "MicroStationDGN.ElementScanCriteria") == 0)
                return mstn::MakeMstnScanCriteria(mstn_->Host());
            return cad_ ? cad_->Application() : mstn_->Application();
        }));
    started_ = true;
    TJson o = TJson::Object();
    o.Set("profile", Profile().profileName);
    TJson ids = TJson::Array();
    for (const auto& id : Profile().progIds)
        ids.Push(id);
    o.Set("progIds", ids);
    o.Set("windowClass", Profile().windowClass);
    Journal().Add("session", "start", o);
}

void THostSession::Stop()
{
    if (!started_)
        return;
    // Clearing both cookie lists lets a later Start register again.
    if (cad_)
        cad_->RevokeObjects();
    for (int c : cookies_)
        RevokeActiveObject(c);
    cookies_.clear();
    for (int c : factories_)
        RevokeClassFactory(c);
    factories_.clear();
    started_ = false;
    Journal().Add("session", "stop", TJson::Object());
}

void THostSession::KeyIn(const std::string& text)
{
    if (mstn_) {
        // A refused MicroStation key-in is swallowed here, so KeyIn never throws for it.
        if (mstn_->IsMicroStation()) {
            try {
                mstn_->Host().KeyIn(text);
            } catch (const EAutoError&) {
                // a refused key-in, journalled
            }
        } else {
            TJson o = TJson::Object();
            o.Set("text", text);
            o.Set("message", "no command line");
            Journal().Add("keyin-error", "", o);
        }
        return;
    }
    // The source tag "keyboard" tells this path apart from "DDE" and "WM_COPYDATA".
    cad_->CommandLine().Run(text, "keyboard");
    cad_->NoteCommandRun();
}

bool THostSession::DdeExecute(const std::string& service, const std::string& topic, const std::string& text)
{
    bool ours = false;
    // The service must match one of the profile's DDE services, ignoring case. The topic must be
    // "keyin" for mstn sessions and "SYSTEM" for CAD ones, also ignoring case. For example,
    // service "ustn" with topic "KEYIN" is accepted when the profile lists "Ustn". Every execute
    // is journalled before the check decides.
    for (const auto& s : Profile().ddeServices)
        ours = ours || strcasecmp(s.c_str(), service.c_str()) == 0;
    const char* ourTopic = mstn_ ? "keyin" : "SYSTEM";
    bool accepted = ours && strcasecmp(topic.c_str(), ourTopic) == 0;
    TJson o = TJson::Object();
    o.Set("service", service);
    o.Set("topic", topic);
    o.Set("accepted", accepted);
    Journal().Add("dde", "execute", o);
    if (!accepted)
        return false;
    if (mstn_) {
        try {
            mstn_->Host().QueueKeyIn(text);
        } catch (const EAutoError&) {
            return false;  // a refused key-in
        }
        return true;
    }
    cad_->CommandLine().Run(text, "DDE");
    cad_->NoteCommandRun();
    return true;
}

long THostSession::CopyData(unsigned long long dwData, const std::string& utf16Bytes)
{
    TJson o = TJson::Object();
    o.Set("dwData", static_cast<long long>(dwData));
    o.Set("bytes", static_cast<long long>(utf16Bytes.size()));
    Journal().Add("copydata", "receive", o);
    // Only data code 0 carries a command text; any other code, or a non-MicroStation mstn product,
    // gets result 0, and an accepted text gets 1.
    if (dwData != 0 || (mstn_ && !mstn_->IsMicroStation()))
        return 0;
    if (mstn_) {
        try {
            mstn_->Host().QueueKeyIn(Utf16ToUtf8(utf16Bytes));
        } catch (const EAutoError&) {
            return 0;  // a refused key-in
        }
        return 1;
    }
    cad_->CommandLine().Run(Utf16ToUtf8(utf16Bytes), "WM_COPYDATA");
    cad_->NoteCommandRun();
    return 1;
}

void THostSession::Idle()
{
    // Non-MicroStation mstn sessions have nothing waiting, so Idle does nothing for them.
    if (cad_)
        cad_->RunPending();
    else if (mstn_->IsMicroStation())
        mstn_->Host().RunQueue();
}

bool THostSession::QuitRequested() const { return cad_ ? cad_->quitRequested : mstn_->QuitRequested(); }

void THostSession::SetWindowHandle(long long hwnd)
{
    if (cad_)
        cad_->windowHandle = hwnd;
}

void THostSession::SetPointRequester(TPointRequester r)
{
    if (cad_)
        cad_->pointRequester = std::move(r);
}

std::string Utf16ToUtf8(const std::string& bytes)
{
    std::string text = DecodeText(std::string("\xFF\xFE", 2) + bytes);
    // The text is cut at its first zero, so a decoded "LINE\0" runs as "LINE".
    size_t zero = text.find('\0');
    return zero == std::string::npos ? text : text.substr(0, zero);
}
