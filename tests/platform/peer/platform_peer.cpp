// A second process of the user's session for the platform tests. It
// registers "Dorvik.TestPeer" (also the application object of a CAD
// program), two windows, a DDE service and the CAD-side server, prints
// "ready" and serves until Quit.
#include "platform/Dde.h"
#include "platform/Session.h"
#include "platform/VelmorServer.h"
#include "platform/WindowMessages.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Number of incoming calls the filter still rejects. SetBusy sets it and each rejected call lowers
// it by one, so SetBusy(3) makes the next three calls to other members answer retry-later.
int gBusy = 0;
// Quit sets this, and the main loop's stop predicate reads it, so the peer leaves RunMessageLoop
// and shuts the session down.
bool gQuit = false;
// Text logs that tests read back through Posted, DdeTexts and LastReport.
std::string gPosted, gDde, gReport;

class TBusyFilter : public TAutoMessageFilter {
public:
    int HandleInComingCall(const std::string& member) override
    {
        // SetBusy is always let through, so a test can clear the busy count even while other calls
        // are being refused.
        if (gBusy > 0 && !SameMemberName(member, "SetBusy")) {
            --gBusy;
            return SERVERCALL_RETRYLATER;
        }
        return SERVERCALL_ISHANDLED;
    }
    int RetryRejectedCall(int, int) override { return -1; }
};

class TChild : public TAutoDispatch {
public:
    TChild()
    {
        Property("Value", [this](TAutoArgs&) { return value_; }, [this](TAutoArgs&, const TVariant& v) { value_ = v; });
    }

private:
    TVariant value_;
};

class TPeer : public TAutoDispatch {
public:
    TPeer()
    {
        Method("Add", [](TAutoArgs& a) { return TVariant(a.at(0).AsDouble() + a.at(1).AsDouble()); });
        Method("Transform", [](TAutoArgs& a) {
            // Transform writes back into its arguments, so the caller sees by-reference results:
            // inputs 3 and 5 come back as 4 and 10.
            a.at(0) = TVariant(a[0].AsDouble() + 1);
            a.at(1) = TVariant(a[1].AsDouble() * 2);
            return TVariant(true);
        });
        Method("Echo", [](TAutoArgs& a) { return a.at(0); });
        Method("Fail", [](TAutoArgs& a) -> TVariant { throw EAutoError(a.at(0).AsInt(), a.at(1).AsString()); });
        Method("Throw", [](TAutoArgs&) -> TVariant { throw std::runtime_error("boom"); });
        // Calls Ping on the object in a(0), copies Ping's possibly changed argument back into
        // a(1), and returns Ping's result plus one. For example, a Ping that returns 2 gives 3.
        Method("CallBack", [](TAutoArgs& a) {
            TAutoArgs inner{a.at(1)};
            TVariant r = a.at(0).AsObject()->Invoke("Ping", inner);
            a[1] = inner[0];
            return TVariant(r.AsDouble() + 1);
        });
        // The reference is held until DropKept, so KeptGet can reach the object in a later call.
        Method("Keep", [this](TAutoArgs& a) { kept_ = a.at(0).AsObject(); return TVariant(); });
        Method("KeptGet", [this](TAutoArgs& a) { return kept_->Get(a.at(0).AsString()); });
        Property("Pid", [](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(::getpid())); });
        Method("DropKept", [this](TAutoArgs&) { kept_.reset(); return TVariant(); });
        Method("MakeChild", [this](TAutoArgs&) {
            auto c = std::make_shared<TChild>();
            children_.push_back(c);
            return TVariant(TAutoObjectPtr(c));
        });
        // Children are held only weakly, so the count drops as callers release the objects that
        // MakeChild returned.
        Method("LiveChildren", [this](TAutoArgs&) {
            std::int32_t n = 0;
            for (auto& w : children_)
                n += w.expired() ? 0 : 1;
            return TVariant(n);
        });
        Method("SetBusy", [](TAutoArgs& a) { gBusy = a.at(0).AsInt(); return TVariant(); });
        // pause() blocks until a signal arrives, so the caller waits until the peer is signalled
        // or killed.
        Method("Hang", [](TAutoArgs&) { ::pause(); return TVariant(); });
        // Pings a(0) a(1) times, serving the session for a(2) ms between.
        Method("PingFor", [](TAutoArgs& a) {
            const int times = a.at(1).AsInt();
            for (int i = 0; i < times; ++i) {
                TAutoArgs inner{TVariant(double(i))};
                a.at(0).AsObject()->Invoke("Ping", inner);
                // The stop predicate is never true, so each pause lasts the whole a(2) ms.
                RunMessageLoop([] { return false; }, a.at(2).AsInt());
            }
            return TVariant(times);
        });
        // Ends the process as a normal exit does, without leaving the session first.
        Method("Exit", [](TAutoArgs&) -> TVariant { std::exit(0); });
        Method("Posted", [](TAutoArgs&) { return TVariant(gPosted); });
        Method("DdeTexts", [](TAutoArgs&) { return TVariant(gDde); });
        Method("Report", [](TAutoArgs& a) {
            gReport = a.at(0).AsString() + " " + a.at(1).AsString() + " " + a.at(2).AsString();
            return TVariant();
        });
        Method("LastReport", [](TAutoArgs&) { return TVariant(gReport); });
        Method("CreateObjectInMicroStation", [](TAutoArgs& a) { return TVariant(CreateAutoObject(a.at(0).AsString())); });
        Method("RegisterWithConnector", [this](TAutoArgs& a) {
            TAutoObjectPtr con = CreateAutoObject(VmConnectorProgId);
            con->Call("AddCadApp", {TVariant(self_.lock()), TVariant(std::int32_t(0)), a.at(0)});
            return TVariant();
        });
        Method("Lookup", [](TAutoArgs& a) { return TVariant(GetActiveObject(a.at(0).AsString())); });
        Method("Create", [](TAutoArgs& a) { return TVariant(CreateAutoObject(a.at(0).AsString())); });
        Method("Notify", [](TAutoArgs& a) {
            std::intptr_t result = 0;
            // Sends the 2 bytes "hi" with dwData 9 to the handle the test passes in. It returns
            // the receiver's result, or -1 when the send failed.
            bool sent = SendCopyData(static_cast<TWindowHandle>(a.at(0).AsInt64()), 0, 9, "hi", 2, -1, result);
            return TVariant(sent ? static_cast<std::int64_t>(result) : std::int64_t(-1));
        });
        Method("Quit", [](TAutoArgs&) { gQuit = true; return TVariant(); });
    }
    // A weak pointer to the object itself, filled in by main after construction, so members can
    // hand out this object without keeping it alive.
    std::weak_ptr<TAutoObject> self_;

private:
    TAutoObjectPtr kept_;
    std::vector<std::weak_ptr<TChild>> children_;
};

// dwData 1: a point request (X, Y, reply window), answered by a 21-byte
// reply of 2X, 2Y. dwData 2: the bytes go back to the sender as dwData 3.
std::intptr_t PeerWindowProc(TWindowHandle, const TWindowMessage& m)
{
    if (m.msg == WM_COPYDATA && m.copyData) {
        const TCopyData& cd = *m.copyData;
        // A request needs at least 24 bytes: two doubles (16 bytes) followed by an 8-byte reply
        // handle. Shorter data falls through and returns 0.
        if (cd.dwData == 1 && cd.cbData >= 24) {
            double xy[2];
            std::uint64_t reply;
            std::memcpy(xy, cd.lpData, 16);
            std::memcpy(&reply, static_cast<const char*>(cd.lpData) + 16, 8);
            // The first 16 bytes carry the doubled values and the rest stay zero. For example, the
            // request (1.5, -2) is answered with (3, -4).
            char out[21] = {};
            double r[2] = {xy[0] * 2, xy[1] * 2};
            std::memcpy(out, r, 16);
            std::intptr_t result = 0;
            SendCopyData(static_cast<TWindowHandle>(reply), 0, 1, out, sizeof out, -1, result);
            return 1;
        }
        if (cd.dwData == 2) {
            std::intptr_t result = 0;
            // wParam carries the sender's window, and the echo's result becomes this message's
            // result.
            SendCopyData(static_cast<TWindowHandle>(m.wParam), 0, 3, cd.lpData, cd.cbData, -1, result);
            return result;
        }
        return 0;
    }
    // Every message other than WM_COPYDATA is logged as "msg:wParam;" for the Posted member.
    gPosted += std::to_string(m.msg) + ":" + std::to_string(m.wParam) + ";";
    return 0;
}

} // namespace

int main()
{
    // Ignoring SIGPIPE means that writing to a closed pipe or socket returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto peer = std::make_shared<TPeer>();
    peer->self_ = peer;
    RegisterActiveObject("Dorvik.TestPeer", peer);
    RegisterMessageFilter(std::make_shared<TBusyFilter>());
    RegisterCadSideServer();
    CreateSessionWindow("MstnTop", "MicroStation V8 - plan.dgn", PeerWindowProc);
    CreateSessionWindow("DorvikPeerClass", "Peer " + std::to_string(::getpid()), PeerWindowProc);
    RegisterDdeService("DorvikPeer", {"keyin"}, [](const std::string& topic, const std::string& text) {
        gDde += topic + ":" + text + ";";
        // Returns false only for the text "reject", after logging it like every other text.
        return text != "reject";
    });
    // The line is printed only after every registration and is flushed at once, because stdout to
    // a pipe is buffered; a waiting test therefore knows the peer can be reached.
    std::printf("ready %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    RunMessageLoop([] { return gQuit; });
    SessionShutdown();
    return 0;
}
