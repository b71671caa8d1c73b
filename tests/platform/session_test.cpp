// Automation calls into a second process of the session.
#include "SessionFixture.h"

#include "platform/AutoWire.h"
#include "platform/Dde.h"
#include "platform/Session.h"
#include "platform/WindowMessages.h"
#include "tests/support/EnvScope.h"
#include "tests/support/IdleHolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Local object whose Ping counts calls, runs onPing, replaces its first argument with ten times
// its value as a by-reference result and returns the value plus 100: Ping(4.0) leaves 40 in the
// argument and returns 104.
class TPinger : public TAutoDispatch {
public:
    // Runs inside the call before the result is computed, so a test can act while the caller is
    // still waiting for the answer.
    std::function<void()> onPing;
    int pings = 0;
    TPinger()
    {
        Method("Ping", [this](TAutoArgs& a) {
            ++pings;
            if (onPing)
                onPing();
            double x = a.at(0).AsDouble();
            a[0] = TVariant(x * 10);
            return TVariant(x + 100);
        });
    }
};

// Counts each rejected call handed to it and answers 0 for a retry-later rejection, -1 for any
// other kind; the busy test relies on 0 leading to another try.
class TCountingFilter : public TAutoMessageFilter {
public:
    int retries = 0;
    int RetryRejectedCall(int, int rejectType) override
    {
        ++retries;
        return rejectType == SERVERCALL_RETRYLATER ? 0 : -1;
    }
};

// Each test starts its own peer and looks up the object that peer registered. TearDown puts back
// the session-wide filter, hook, timeout and retry limit, so one test's settings never reach the
// next test.
class SessionCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.Ready());
        app = GetActiveObject("Dorvik.TestPeer");
    }
    void TearDown() override
    {
        RegisterMessageFilter(nullptr);
        SetSessionWaitHook(nullptr);
        SetAutoCallTimeout(0);
        SetAutoRetryLimit(100);
    }
    // Returns the code of an EAutoError thrown by f, or 0 when f throws nothing; other exceptions
    // pass through.
    std::int32_t CodeOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const EAutoError& e) {
            return e.Code();
        }
        return 0;
    }
    // Declared before app, so the peer is running when SetUp looks it up; members are destroyed in
    // reverse order, so app is released before the peer is killed.
    TPeerProcess peer;
    TAutoObjectPtr app;
};

TEST_F(SessionCallTest, VariantsAndByReferenceArgumentsCross)
{
    auto local = std::make_shared<TPinger>();
    TVarArray mixed;
    mixed.lowerBound = 1;
    mixed.items = {TVariant("x"), TVariant::DoubleArray({0.5, 2}, 0)};
    // Covers every variant kind: an int64 beyond 32 bits, non-ASCII text, a double array with
    // lower bound -1, and a mixed array that nests a double array.
    const TVariant values[] = {TVariant(), TVariant::Null(), TVariant(false), TVariant(std::int32_t(-7)),
                               TVariant(std::int64_t(-1) << 50), TVariant(3.25), TVariant("\xC5\xBC\xC3\xB3\xC5\x82w"),
                               TVariant::DoubleArray({1, 2, 3}, -1), TVariant::Array(mixed)};
    for (const TVariant& v : values)
        EXPECT_EQ(Describe(app->Call("Echo", {v})), Describe(v));
    // Our own object comes back as itself, not as a proxy of a proxy.
    EXPECT_EQ(app->Call("Echo", {TVariant(TAutoObjectPtr(local))}).AsObject(), local);
    // A double and an int32 mixed: 2.5 + 4 gives 6.5; the upper-case name also checks that member
    // names match regardless of case.
    EXPECT_EQ(app->Call("ADD", {TVariant(2.5), TVariant(std::int32_t(4))}).AsDouble(), 6.5);
    // Invoke writes the peer's by-reference changes back into xy, so 1.5 and -4 come back as 2.5
    // and -8.
    TAutoArgs xy{TVariant(1.5), TVariant(-4.0)};
    EXPECT_TRUE(app->Invoke("Transform", xy).AsBool());
    EXPECT_EQ(xy[0].AsDouble(), 2.5);
    EXPECT_EQ(xy[1].AsDouble(), -8.0);
}

TEST_F(SessionCallTest, RegistrationsOfEitherProcessAreFoundFromBoth)
{
    auto local = std::make_shared<TPinger>();
    // Both registrations live in this process; the factory makes a new TPinger for each creation.
    int active = RegisterActiveObject("Dorvik.LocalPinger", local);
    int factory = RegisterClassFactory("Dorvik.MadeHere", [] { return std::make_shared<TPinger>(); });
    // In this process the object itself, not a proxy.
    EXPECT_EQ(GetActiveObject("dorvik.localpinger"), local);
    TAutoArgs x{TVariant(4.0)};
    // Together with the lower-case lookup above, PING shows that names and members match
    // regardless of case; 4 becomes 40 in place and 104 is returned.
    EXPECT_EQ(GetActiveObject("Dorvik.LocalPinger")->Invoke("PING", x).AsDouble(), 104.0);
    EXPECT_EQ(x[0].AsDouble(), 40.0);
    // The other process finds both, and our object comes back as itself.
    EXPECT_EQ(app->Call("Lookup", {TVariant("Dorvik.LocalPinger")}).AsObject(), local);
    // The peer asks this process's factory to make the object and hands back a reference to it.
    TAutoObjectPtr made = app->Call("Create", {TVariant("Dorvik.MadeHere")}).AsObject();
    EXPECT_EQ(made->Call("Ping", {TVariant(1.0)}).AsDouble(), 101.0);
    // The one ping is from the direct Invoke above; the made object is a separate TPinger, so its
    // Ping doesn't count here.
    EXPECT_EQ(local->pings, 1);
    // After revoking, the peer's lookups fail with the same codes as for names that were never
    // registered.
    RevokeActiveObject(active);
    RevokeClassFactory(factory);
    EXPECT_EQ(CodeOf([&] { app->Call("Lookup", {TVariant("Dorvik.LocalPinger")}); }), aeNotRunning);
    EXPECT_EQ(CodeOf([&] { app->Call("Create", {TVariant("Dorvik.MadeHere")}); }), aeClassNotRegistered);
}

TEST_F(SessionCallTest, ErrorsCrossWithCodeAndText)
{
    // The cast keeps a code with the top bit set as a negative int32, and the test expects it to
    // arrive unchanged.
    const std::int32_t custom = static_cast<std::int32_t>(0x80041234);
    try {
        app->Call("Fail", {TVariant(custom), TVariant("Rysunek \xC5\xBC nie istnieje")});
        FAIL() << "no error";
    } catch (const EAutoError& e) {
        EXPECT_EQ(e.Code(), custom);
        EXPECT_STREQ(e.what(), "Rysunek \xC5\xBC nie istnieje");
    }
    try {
        // A plain exception thrown in the peer arrives as aeException, with its message as the
        // text.
        app->Call("Throw");
        FAIL() << "no error";
    } catch (const EAutoError& e) {
        EXPECT_EQ(e.Code(), aeException);
        EXPECT_STREQ(e.what(), "boom");
    }
    EXPECT_EQ(CodeOf([&] { app->Call("NoSuchMember"); }), aeUnknownName);
    EXPECT_EQ(CodeOf([&] { GetActiveObject("Dorvik.NobodyRegisteredThis"); }), aeNotRunning);
    EXPECT_EQ(CodeOf([&] { CreateAutoObject("Dorvik.NoFactory"); }), aeClassNotRegistered);
}

TEST_F(SessionCallTest, NestedCallBackIsServedWhileWaiting)
{
    auto local = std::make_shared<TPinger>();
    // The peer calls local's Ping while this thread is blocked in Invoke, so the wait must serve
    // incoming calls or both processes would wait on each other.
    TAutoArgs args{TVariant(TAutoObjectPtr(local)), TVariant(2.0)};
    EXPECT_EQ(app->Invoke("CallBack", args).AsDouble(), 103.0);
    EXPECT_EQ(local->pings, 1);
    EXPECT_EQ(args[1].AsDouble(), 20.0) << "the nested call's by-reference result came back";
}

TEST_F(SessionCallTest, ObjectReferencesKeepTheirOwnersAlive)
{
    // MakeChild returns a reference to an object the peer owns and counts; Put and Get use
    // differently cased member names.
    TAutoObjectPtr child = app->Call("MakeChild").AsObject();
    child->Put("Value", TVariant("kept"));
    EXPECT_EQ(child->Get("value").AsString(), "kept");
    EXPECT_EQ(app->Call("LiveChildren").AsInt(), 1);
    // Dropping the last reference sends a release that the peer must handle before the next call,
    // so the count reads 0 at once.
    child.reset();
    EXPECT_EQ(app->Call("LiveChildren").AsInt(), 0) << "the release reached the owner first";

    auto local = std::make_shared<TPinger>();
    // While the peer keeps our object, this process holds an extra reference for it; DropKept
    // brings use_count back to 1.
    app->Call("Keep", {TVariant(TAutoObjectPtr(local))});
    EXPECT_GT(local.use_count(), 1);
    app->Call("DropKept");
    EXPECT_EQ(local.use_count(), 1);
}

TEST_F(SessionCallTest, AReferencePassedOnReachesItsOwnerDirectly)
{
    // The new peer registers the same name and lookups return the newest registration, so other is
    // the third process while app stays the first peer, as the pid checks confirm.
    TPeerProcess third;
    ASSERT_TRUE(third.Ready());
    TAutoObjectPtr other = GetActiveObject("Dorvik.TestPeer");  // the newest registration
    ASSERT_EQ(other->Get("Pid").AsInt(), third.Pid());
    ASSERT_EQ(app->Get("Pid").AsInt(), peer.Pid());

    TAutoObjectPtr child = app->Call("MakeChild").AsObject();
    child->Put("Value", TVariant(std::int32_t(42)));
    // The first peer's object is handed to the third process through this one; after reset only
    // the third process holds it.
    other->Call("Keep", {TVariant(child)});
    child.reset();
    EXPECT_EQ(app->Call("LiveChildren").AsInt(), 1) << "the third process holds it";
    EXPECT_EQ(other->Call("KeptGet", {TVariant("Value")}).AsInt(), 42);
    other->Call("DropKept");
    // That release travels on the third process's own connection.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls because the release comes on a different connection, which is not ordered with this
    // process's calls.
    while (app->Call("LiveChildren").AsInt() != 0 && std::chrono::steady_clock::now() < deadline)
        ;
    EXPECT_EQ(app->Call("LiveChildren").AsInt(), 0);
}

TEST_F(SessionCallTest, BusyAnswersAreRetriedWithinTheBound)
{
    // Without a filter a busy answer fails at once.
    app->Call("SetBusy", {TVariant(std::int32_t(1))});
    // With no filter registered, one busy answer is enough to fail the call.
    EXPECT_EQ(CodeOf([&] { app->Call("Add", {TVariant(1.0), TVariant(1.0)}); }), aeCallRejected);

    auto filter = std::make_shared<TCountingFilter>();
    RegisterMessageFilter(filter);
    app->Call("SetBusy", {TVariant(std::int32_t(3))});
    // With the filter returning 0 the call is tried again after each of the three busy answers, so
    // it succeeds with retries equal to 3.
    EXPECT_EQ(app->Call("Add", {TVariant(1.0), TVariant(2.0)}).AsDouble(), 3.0);
    EXPECT_EQ(filter->retries, 3);

    filter->retries = 0;
    // With the peer busy far longer than the limit of 5, the call gives up after five retries with
    // aeCallRejected.
    SetAutoRetryLimit(5);
    app->Call("SetBusy", {TVariant(std::int32_t(1000))});
    EXPECT_EQ(CodeOf([&] { app->Call("Add", {TVariant(1.0), TVariant(2.0)}); }), aeCallRejected);
    EXPECT_EQ(filter->retries, 5);
    // Clears the busy state so the peer serves normally again.
    app->Call("SetBusy", {TVariant(std::int32_t(0))});
}

TEST_F(SessionCallTest, PeerKilledDuringACallFailsAtOnce)
{
    SetAutoCallTimeout(60000);  // only a guard: the answer must come from the closed connection
    auto local = std::make_shared<TPinger>();
    // The peer is killed from inside its own nested call back into us, so the outer CallBack waits
    // on a connection that closes; it must end as aeDisconnected well before the 60 s timeout.
    local->onPing = [&] { peer.Kill(); };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CodeOf([&] { app->Call("CallBack", {TVariant(TAutoObjectPtr(local)), TVariant(1.0)}); }),
              aeDisconnected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // After that, calls fail without waiting and the dead peer's registration is no longer found.
    EXPECT_EQ(CodeOf([&] { app->Call("Add", {TVariant(1.0), TVariant(1.0)}); }), aeDisconnected);
    EXPECT_EQ(CodeOf([&] { GetActiveObject("Dorvik.TestPeer"); }), aeNotRunning);
}

TEST_F(SessionCallTest, AHungPeerFailsEveryWayOfReachingItAsAnEndedOneWhileTheHookTurns)
{
    // The window is found by class and by a title that contains the peer's pid, and the DDE link
    // is opened before the peer hangs.
    const TWindowHandle peerWindow = FindWindow("DorvikPeerClass", "Peer " + std::to_string(peer.Pid()));
    ASSERT_NE(peerWindow, 0u);
    TDdeClientConv conv;
    ASSERT_TRUE(conv.SetLink("DorvikPeer", "keyin"));
    SetAutoCallTimeout(300);
    int turns = 0;
    SetSessionWaitHook([&] { ++turns; });
    // Hang keeps the peer from answering, so once 300 ms pass the call is given up as
    // disconnected.
    EXPECT_EQ(CodeOf([&] { app->Call("Hang"); }), aeDisconnected);
    EXPECT_GE(turns, 2) << "the hook turns while the call waits";
    // The peer stays stuck: messages without a time limit of their own and
    // DDE requests end at the bound too, as does the next call.
    std::intptr_t result = 0;
    EXPECT_FALSE(SendCopyData(peerWindow, 0, 2, "x", 1, -1, result));
    EXPECT_FALSE(conv.ExecuteMacro("text", true));
    EXPECT_EQ(CodeOf([&] { app->Call("Add", {TVariant(1.0), TVariant(1.0)}); }), aeDisconnected);
}

TEST_F(SessionCallTest, APeerThatKeepsCallingBackIsNotCutOff)
{
    // The call lasts twice the bound, the peer calling back meanwhile (as a
    // walk asking for points does).
    SetAutoCallTimeout(1500);
    auto local = std::make_shared<TPinger>();
    EXPECT_EQ(app->Call("PingFor", {TVariant(TAutoObjectPtr(local)), TVariant(std::int32_t(6)),
                                    TVariant(std::int32_t(500))})
                  .AsInt(),
              6);
    EXPECT_EQ(local->pings, 6);
}

// True when the other end closed the connection without answering.
bool ClosedWithoutAnswer(int fd, int timeoutMs)
{
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

// Prefixes body with its length as four little-endian bytes: a 1-byte body gets 01 00 00 00.
std::string Frame(const std::string& body)
{
    std::string f(4, '\0');
    for (int i = 0; i < 4; ++i)
        f[static_cast<size_t>(i)] = static_cast<char>(body.size() >> (8 * i));
    return f + body;
}

TEST_F(SessionCallTest, MalformedFramesCloseTheConnection)
{
    // A valid call, encoded once; the faulty frames are cut from it and the intact one is sent at
    // the end.
    TCallFrame call;
    call.callId = 1;
    call.op = TCallOp::GetActive;
    call.name = "Dorvik.TestPeer";
    const std::string good = EncodeCall(call, nullptr);
    // The first case claims about 2 GiB but sends one byte; the truncated case drops the 4-byte
    // header and the body's last 4 bytes, and the count case keeps a prefix of the body and
    // appends an all-ones count.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"length beyond the bound", std::string("\xFF\xFF\xFF\x7F", 4) + "x"},
        {"zero length", std::string(4, '\0')},
        {"unknown kind", Frame("\x63")},
        {"truncated call", Frame(good.substr(4, good.size() - 8))},
        {"argument count", Frame(good.substr(4, 37) + std::string("\xFF\xFF\xFF\xFF", 4))},
    };
    for (const auto& c : cases) {
        // A fresh raw connection for each case, since each bad frame is expected to end its own
        // connection.
        int fd = ConnectRaw(peer.Pid());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        // A bad frame must end the connection with no reply within 20 s.
        EXPECT_TRUE(ClosedWithoutAnswer(fd, 20000)) << c.what;
        ::close(fd);
    }
    // A well-formed frame is answered, and the peer still serves.
    int fd = ConnectRaw(peer.Pid());
    ASSERT_GE(fd, 0);
    ::send(fd, good.data(), good.size(), MSG_NOSIGNAL);
    EXPECT_FALSE(ClosedWithoutAnswer(fd, 20000));
    ::close(fd);
    // The peer keeps serving this process's own connection after dropping the bad ones.
    EXPECT_EQ(app->Call("Add", {TVariant(1.0), TVariant(1.0)}).AsDouble(), 2.0);
}

// The reply's frame, read whole within a bound; empty when none came.
TEST_F(SessionCallTest, APeerThatDoesNotReadItsAnswersNeitherStopsTheServerNorFillsIt)
{
    // A raw GetActive gives the peer object's id; the reader's callback records the reference and
    // returns an empty pointer, so no proxy is made.
    int fd = ConnectRaw(peer.Pid());
    ASSERT_GE(fd, 0);
    TCallFrame call;
    call.callId = 1;
    call.op = TCallOp::GetActive;
    call.name = "Dorvik.TestPeer";
    std::string frame = EncodeCall(call, nullptr);
    ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    const std::string body = ReadReply(fd, 20000);
    ASSERT_FALSE(body.empty());
    TWireObjectRef ref;
    TWireReader reader(body, [&](const TWireObjectRef& r) {
        ref = r;
        return TAutoObjectPtr();
    });
    DecodeReply(reader);
    ASSERT_NE(ref.id, 0u);
    // Echoes of a megabyte each, far more than the socket holds, never read.
    call.op = TCallOp::Invoke;
    call.objId = ref.id;
    call.name = "Echo";
    // A 1 MiB argument, so each echoed answer is that large and the unread answers soon fill the
    // socket.
    call.args = {TVariant(std::string(1 << 20, 'e'))};
    SetAutoCallTimeout(5000);
    bool closed = false;
    // A blocking send that doesn't take the whole frame means the peer has stopped reading or
    // closed, which ends the loop.
    for (int i = 0; i < 24 && !closed; ++i) {
        call.callId = 2 + static_cast<std::uint64_t>(i);
        frame = EncodeCall(call, nullptr);
        closed = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size());
        // Partway through, this process's own call must still be served, within the 5 s timeout,
        // while the raw connection's answers pile up.
        if (i == 8) {
            EXPECT_EQ(app->Call("Add", {TVariant(1.0), TVariant(2.0)}).AsDouble(), 3.0) << "served meanwhile";
        }
    }
    // Past the bound of unread answers the peer drops the connection.
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads and discards until recv reports the close, or gives up after 20 s.
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[65536];
        ended = ::recv(fd, buf, sizeof buf, 0) <= 0;
    }
    ::close(fd);
    EXPECT_TRUE(ended);
    EXPECT_EQ(app->Call("Add", {TVariant(1.0), TVariant(1.0)}).AsDouble(), 2.0);
}

TEST_F(SessionCallTest, ConnectionsBeyondTheBoundAreClosedAtOnce)
{
    TCallFrame call;
    call.callId = 1;
    call.op = TCallOp::GetActive;
    call.name = "Dorvik.TestPeer";
    const std::string frame = EncodeCall(call, nullptr);
    std::vector<int> fds;
    // Twenty raw connections from this one process, opened before any is used.
    for (int i = 0; i < 20; ++i)
        fds.push_back(ConnectRaw(peer.Pid()));
    int answered = 0, closed = 0;
    for (int fd : fds) {
        ASSERT_GE(fd, 0);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        // The same call on each connection: a few are answered and the rest closed without answer,
        // while app's connection keeps working.
        if (ClosedWithoutAnswer(fd, 20000))
            ++closed;
        else
            ++answered;
    }
    for (int fd : fds)
        ::close(fd);
    EXPECT_GE(answered, 1);
    EXPECT_LE(answered, 4) << "a few of one process are served";
    EXPECT_GE(closed, 16);
    EXPECT_EQ(app->Call("Add", {TVariant(1.0), TVariant(1.0)}).AsDouble(), 2.0) << "the first connection stays";
}

TEST(SessionPeers, IdleAndStuckPeersNeverShutOthersOut)
{
    TPeerProcess server;
    ASSERT_TRUE(server.Ready());
    // The bound of connections held by four other processes, four each.
    TIdleHolders holders(server.Pid(), "Dorvik.TestPeer", 4, 4, true);
    ASSERT_TRUE(holders.Ready());
    TAutoObjectPtr app = GetActiveObject("Dorvik.TestPeer");
    ASSERT_EQ(app->Get("Pid").AsInt(), server.Pid()) << "a new peer is served";
    TAutoObjectPtr child = app->Call("MakeChild").AsObject();
    child->Put("Value", TVariant("kept"));
    auto local = std::make_shared<TPinger>();
    app->Call("Keep", {TVariant(TAutoObjectPtr(local))});

    // Now only the stuck connection, if it is still there, has been idle
    // longer than this process's: two connections of a newcomer take their
    // places, and this process's object references stay.
    ASSERT_TRUE(holders.CallAgain());
    TIdleHolders newcomer(server.Pid(), "Dorvik.TestPeer", 1, 2, false);
    ASSERT_TRUE(newcomer.Ready());
    EXPECT_EQ(child->Get("Value").AsString(), "kept");
    EXPECT_EQ(app->Call("LiveChildren").AsInt(), 1);
    EXPECT_GT(local.use_count(), 1) << "the server's reference to ours stays too";
    child.reset();
    EXPECT_EQ(app->Call("LiveChildren").AsInt(), 0) << "the release still counts";
}

TEST(SessionPeers, AnotherUsersPeerIsRefused)
{
    // Switching to another uid in the child below needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a peer of another user needs root to be created";
    int cookie = RegisterActiveObject("Dorvik.TestSecret", std::make_shared<TPinger>());
    // A non-negative descriptor is required before the socket path built from this process's pid
    // is used.
    ASSERT_GE(SessionDescriptor(), 0);
    // Open the folders so that only the credential check stands in the way.
    const std::string dir = RuntimeFolder();
    const std::string sock = dir + "/p" + std::to_string(::getpid()) + ".sock";
    ::chmod(SessionScratchRoot().c_str(), 0711);
    ::chmod(dir.c_str(), 0711);
    ::chmod(sock.c_str(), 0666);
    TCallFrame call;
    call.callId = 1;
    call.op = TCallOp::GetActive;
    call.name = "Dorvik.TestSecret";
    const std::string frame = EncodeCall(call, nullptr);
    // The child switches to another user and sends the same call; its exit code carries the
    // outcome, so no gtest assertion runs in the child.
    pid_t child = ::fork();
    if (child == 0) {
        // setgid comes first because after setuid drops root the process could no longer change
        // its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(3);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        ::_exit(ClosedWithoutAnswer(fd, 20000) ? 0 : 1);
    }
    // Modes are restored and the object revoked before asserting, so a failed assertion doesn't
    // leave the folders open.
    int status = WaitExit(child, 30000);
    ::chmod(sock.c_str(), 0600);
    ::chmod(dir.c_str(), 0700);
    ::chmod(SessionScratchRoot().c_str(), 0700);
    RevokeActiveObject(cookie);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no other user, 3: could not connect, 1: answered";
}

TEST(SessionPeers, RuntimeFolderIsPrivate)
{
    // The folder must be owned by this user with mode 0700, and asking again after it is widened
    // to 0755 must give the same path and narrow it back.
    const std::string dir = RuntimeFolder();
    ASSERT_FALSE(dir.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(RuntimeFolder(), dir);
    ::stat(dir.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a widened folder is narrowed again";
}

// What may lie under a name of the user's series in a shared folder.
enum class TPlant { Nothing, OtherUser, OtherUserPrivate, Link, File, OpenOwn, Own };

// Plants what at path; false when that needs root and this is not.
bool Plant(TPlant what, const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    switch (what) {
    case TPlant::Nothing: return true;
    // chown to another user needs root, so without root the case reports it can't be planted and
    // the test skips it.
    case TPlant::OtherUser:
    case TPlant::OtherUserPrivate:
        if (::geteuid() != 0)
            return false;
        fs::create_directory(path);
        ::chmod(path.c_str(), what == TPlant::OtherUser ? 0777 : 0700);
        return ::chown(path.c_str(), 65534, 65534) == 0;
    // A link to a real folder: only lstat, not stat, tells it apart from a directory.
    case TPlant::Link: {
        const fs::path target = path.string() + ".target";
        fs::create_directory(target);
        ::chmod(target.c_str(), 0755);
        fs::create_directory_symlink(target, path);
        return true;
    }
    // An empty regular file in the folder's place.
    case TPlant::File: std::fclose(std::fopen(path.c_str(), "w")); return true;
    // A folder of this user, private or open to others.
    case TPlant::OpenOwn:
    case TPlant::Own:
        fs::create_directory(path);
        ::chmod(path.c_str(), what == TPlant::OpenOwn ? 0755 : 0700);
        return true;
    }
    return false;
}

TEST(SessionPeers, ASharedRuntimeFolderNotTheUsersOwnGivesWayToTheSameOneInEveryProcess)
{
    namespace fs = std::filesystem;
    // The first name is the prefix followed by the uid; "-1" and "-2" name the next candidates.
    const std::string name = "dorvik-" + std::to_string(::getuid());
    const struct {
        const char* what;
        TPlant first, second, third;  // at name, name-1, name-2
        int chosen;                   // 0: name, else name-<chosen>
    } cases[] = {
        {"nothing there", TPlant::Nothing, TPlant::Nothing, TPlant::Nothing, 0},
        {"another user's private folder", TPlant::OtherUserPrivate, TPlant::Nothing, TPlant::Nothing, 1},
        {"another user's open folder", TPlant::OtherUser, TPlant::Nothing, TPlant::Nothing, 1},
        {"a link to a folder", TPlant::Link, TPlant::Nothing, TPlant::Nothing, 1},
        {"a file", TPlant::File, TPlant::Nothing, TPlant::Nothing, 1},
        {"the user's folder open to others", TPlant::OpenOwn, TPlant::Nothing, TPlant::Nothing, 1},
        {"the next name taken too", TPlant::OtherUserPrivate, TPlant::Link, TPlant::Nothing, 2},
        // One made while the first names were taken stays the meeting place.
        {"the first name freed again", TPlant::Nothing, TPlant::File, TPlant::Own, 2},
    };
    int row = 0;
    for (const auto& c : cases) {
        // Each case gets its own base with mode 01777, world-writable with the sticky bit, like a
        // shared temp folder.
        const fs::path base = fs::path(SessionScratchRoot()) / ("shared" + std::to_string(row++));
        fs::create_directories(base);
        ::chmod(base.c_str(), 01777);
        const fs::path names[] = {base / name, base / (name + "-1"), base / (name + "-2")};
        // Skipped when a case needs root and this process lacks it.
        if (!Plant(c.first, names[0]) || !Plant(c.second, names[1]) || !Plant(c.third, names[2]))
            continue;  // a folder of another user needs root to be made
        struct stat before {};
        ::lstat(names[0].c_str(), &before);
        TEnvScope env;
        // Clears the other two variables so the folder is chosen under TMPDIR alone.
        env.Set("DORVIK_RUNTIME_DIR", nullptr);
        env.Set("XDG_RUNTIME_DIR", nullptr);
        env.Set("TMPDIR", base.c_str());
        const std::string dir = RuntimeFolder();
        // For example, a file at the first name gives name-1, and when name-1 is taken too the
        // choice is name-2.
        EXPECT_EQ(dir, names[c.chosen].string()) << c.what;
        struct stat st {};
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << c.what << ": " << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_uid, ::getuid()) << c.what;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << c.what;
        if (c.chosen != 0 && c.first != TPlant::Nothing) {
            ASSERT_EQ(::lstat(names[0].c_str(), &st), 0) << c.what;
            EXPECT_EQ(st.st_mode, before.st_mode) << c.what << ": what was there is left alone";
            EXPECT_EQ(st.st_uid, before.st_uid) << c.what;
        }
        // Asking again gives the same folder, which is what lets separate processes meet in one
        // place.
        EXPECT_EQ(RuntimeFolder(), dir) << c.what;
    }
}

TEST(SessionPeers, ProcessesMeetInTheSharedFolderAnotherUserTookTheNameOf)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::path(SessionScratchRoot()) / "taken";
    fs::create_directories(base);
    ::chmod(base.c_str(), 01777);
    const std::string name = "dorvik-" + std::to_string(::getuid());
    // Another user's folder where root may make one, else a link.
    if (!Plant(TPlant::OtherUserPrivate, base / name))
        Plant(TPlant::Link, base / name);
    // Ends this process's session so that its next use picks the folder under the variables set
    // below.
    SessionShutdown();
    {
        TEnvScope env;
        env.Set("DORVIK_RUNTIME_DIR", nullptr);
        env.Set("XDG_RUNTIME_DIR", nullptr);
        env.Set("TMPDIR", base.c_str());
        // The peer copies this process's environment, so it chooses its folder under the same
        // variables.
        TPeerProcess peer;
        ASSERT_TRUE(peer.Ready());
        TAutoObjectPtr app = GetActiveObject("Dorvik.TestPeer");
        EXPECT_EQ(app->Get("Pid").AsInt(), peer.Pid()) << "both processes are in " << RuntimeFolder();
        EXPECT_EQ(RuntimeFolder(), (base / (name + "-1")).string());
        app.reset();
        peer.Kill();
        // Shut down again inside the scope, so the session is not left in the temporary folder
        // once the variables are restored.
        SessionShutdown();
    }
    // The next test's session is in the scratch folder again.
    EXPECT_EQ(RuntimeFolder(), SessionScratchRoot() + "/rt");
}

TEST(SessionPeers, AProcessLeavesNoSocketAtItsExitAndStaleOnesAreCleared)
{
    namespace fs = std::filesystem;
    const fs::path dir = RuntimeFolder();
    // What a process that ended without leaving left behind.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const fs::path staleSocket = dir / ("p" + std::to_string(dead) + ".sock");
    const fs::path staleEntry = dir / ("rot.00." + std::to_string(dead) + ".1");
    std::fclose(std::fopen(staleSocket.c_str(), "w"));
    std::fclose(std::fopen(staleEntry.c_str(), "w"));

    TPeerProcess peer;
    ASSERT_TRUE(peer.Ready());
    // Both stale entries must be gone once the peer has joined the session.
    EXPECT_FALSE(fs::exists(staleSocket)) << "cleared when a process joins";
    EXPECT_FALSE(fs::exists(staleEntry));
    const fs::path own = dir / ("p" + std::to_string(peer.Pid()) + ".sock");
    EXPECT_TRUE(fs::exists(own));
    TAutoObjectPtr app = GetActiveObject("Dorvik.TestPeer");
    // The call throws because the peer exits instead of answering it.
    EXPECT_THROW(app->Call("Exit"), EAutoError);
    const int status = WaitExit(peer.Pid(), 20000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_FALSE(fs::exists(own)) << "withdrawn at a normal exit";
    // No entry in the folder may carry the exited peer's pid between dots, the way its
    // registration entries do.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find("." + std::to_string(peer.Pid()) + "."), std::string::npos)
            << e.path();
}

} // namespace
