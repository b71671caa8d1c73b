// Windows, WM_COPYDATA and posted messages of a second process, and DDE.
#include "SessionFixture.h"

#include "platform/Dde.h"
#include "platform/Session.h"
#include "platform/Shell.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <unistd.h>

namespace {

class WindowMessageTest : public ::testing::Test {
protected:
    // Starts a peer process and creates a window whose handler records each WM_COPYDATA as its
    // dwData and its bytes, answering 1, and answers 0 to other messages.
    void SetUp() override
    {
        ASSERT_TRUE(peer.Ready());
        own = CreateSessionWindow("DorvikTestWindow", "Dorvik test", [this](TWindowHandle, const TWindowMessage& m) {
            if (m.msg != WM_COPYDATA || !m.copyData)
                return std::intptr_t(0);
            // The string takes cbData as its length, so zero bytes inside the payload are kept.
            received.push_back({m.copyData->dwData,
                                std::string(static_cast<const char*>(m.copyData->lpData), m.copyData->cbData)});
            return std::intptr_t(1);
        });
        ASSERT_NE(own, 0u);
        // The caption carries the peer's pid, so only this peer's main window can match.
        peerMain = FindWindow("DorvikPeerClass", "Peer " + std::to_string(peer.Pid()));
        ASSERT_NE(peerMain, 0u);
    }
    void TearDown() override { DestroySessionWindow(own); }
    TPeerProcess peer;
    TWindowHandle own = 0;
    TWindowHandle peerMain = 0;
    std::vector<std::pair<std::uintptr_t, std::string>> received;
};

TEST_F(WindowMessageTest, WindowsOfAllProcessesAreFoundByClassAndCaption)
{
    // Class lookup ignores case: "mstntop" finds a window whose class is "MstnTop".
    TWindowHandle mstn = FindWindow("mstntop", "");
    ASSERT_NE(mstn, 0u);
    TWindowInfo info;
    ASSERT_TRUE(GetSessionWindow(mstn, info));
    EXPECT_EQ(info.pid, peer.Pid());
    EXPECT_EQ(info.className, "MstnTop");
    EXPECT_EQ(FindWindowByCaption("plan.dgn", 0), mstn);
    EXPECT_EQ(FindWindowByCaption("MicroStation V8", 1), mstn);
    // Mode 1 matches only at the start of a caption, so text in the middle finds nothing.
    EXPECT_EQ(FindWindowByCaption("V8", 1), 0u);
    EXPECT_EQ(FindWindow("MstnTop", "other caption"), 0u);

    // The newest window is on top; raising changes the order.
    TWindowHandle second = CreateSessionWindow("DorvikTestWindow", "Dorvik test 2", [](TWindowHandle, const TWindowMessage&) {
        return std::intptr_t(0);
    });
    // The newest window sits above own, so the prefix search finds it first. After
    // BringWindowToTop, own is found instead.
    EXPECT_EQ(FindWindowByCaption("Dorvik test", 1), second);
    EXPECT_TRUE(BringWindowToTop(own));
    EXPECT_EQ(FindWindowByCaption("Dorvik test", 1), own);
    DestroySessionWindow(second);
    EXPECT_FALSE(IsWindow(second));

    EXPECT_TRUE(ShowWindow(mstn, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(mstn));
    EXPECT_TRUE(ShowWindow(mstn, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(mstn));
    EXPECT_TRUE(SetForegroundWindow(mstn));
    EXPECT_EQ(GetForegroundWindow(), mstn);
    // Making mstn the foreground window also puts it first in the session list.
    EXPECT_EQ(ListSessionWindows().front().handle, mstn);

    bool setterCalled = false;
    SetTopmostSetter([&](TWindowHandle, bool) { setterCalled = true; });
    SetWindowTopmost(mstn, true);
    SetTopmostSetter(nullptr);
    ASSERT_TRUE(GetSessionWindow(mstn, info));
    // The topmost flag is read back through GetSessionWindow, which shows the change was recorded.
    EXPECT_TRUE(info.topmost);
    EXPECT_FALSE(setterCalled) << "another process's window is only recorded";

    // Killing the peer removes its windows from the session. Lookups then fail, and a send to its
    // main window returns false and resets result from 7 to 0.
    peer.Kill();
    EXPECT_FALSE(IsWindow(mstn));
    EXPECT_EQ(FindWindowByCaption("plan.dgn", 0), 0u);
    std::intptr_t result = 7;
    EXPECT_FALSE(SendCopyData(peerMain, own, 2, "x", 1, 5000, result));
    EXPECT_EQ(result, 0);
}

TEST_F(WindowMessageTest, MessagesToAHandleGoToTheProcessItNames)
{
    TWindowHandle gone = CreateSessionWindow("DorvikTestWindow", "gone", [](TWindowHandle, const TWindowMessage&) {
        return std::intptr_t(0);
    });
    DestroySessionWindow(gone);
    // Each handle maps to the pid of the process that owns its window. A destroyed, zero or
    // unknown handle maps to 0.
    const struct {
        TWindowHandle wnd;
        pid_t process;
    } cases[] = {
        {own, ::getpid()},
        {peerMain, peer.Pid()},
        {gone, 0},
        {0, 0},
        {0x1234, 0},                   // no session window's handle
        {0x8000000000000001ull, 0},    // nor this
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowMessageProcess(c.wnd), c.process) << std::hex << c.wnd;
}

TEST_F(WindowMessageTest, CopyDataArrivesByteForByteWithANestedReply)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // All 256 byte values, then 70000 zero bytes and a tail. A payload cut at a zero byte or near
    // 64 KiB would fail the comparison.
    bytes += std::string(70000, '\0') + "end";
    std::intptr_t result = 0;
    ASSERT_TRUE(SendCopyData(peerMain, own, 2, bytes.data(), bytes.size(), 20000, result));
    EXPECT_EQ(result, 1) << "the peer's own nested send to us was answered";
    ASSERT_EQ(received.size(), 1u);
    // dwData 3 marks the send the peer made to own while this send was still waiting for its
    // reply.
    EXPECT_EQ(received[0].first, 3u);
    // EXPECT_TRUE on the comparison keeps gtest from printing both 70 KB strings when it fails.
    EXPECT_TRUE(received[0].second == bytes);

    // The point exchange: 25 bytes out, the 21-byte reply delivered to our
    // window before the send returns.
    char request[25] = {};
    // Request layout: the two doubles in bytes 0 to 15, the reply window handle in bytes 16 to 23,
    // and byte 24 left zero.
    double xy[2] = {5501234.25, 7401234.5};
    std::uint64_t replyTo = own;
    std::memcpy(request, xy, 16);
    std::memcpy(request + 16, &replyTo, 8);
    ASSERT_TRUE(SendCopyData(peerMain, own, 1, request, sizeof request, 20000, result));
    EXPECT_EQ(result, 1);
    ASSERT_EQ(received.size(), 2u);
    ASSERT_EQ(received[1].second.size(), 21u);
    double back[2];
    std::memcpy(back, received[1].second.data(), 16);
    // The peer returns each coordinate doubled, for example 5501234.25 becomes 11002468.5, which a
    // double holds exactly.
    EXPECT_EQ(back[0], xy[0] * 2);
    EXPECT_EQ(back[1], xy[1] * 2);

    // A handle that belongs to no window fails within the 1000 ms timeout.
    EXPECT_FALSE(SendCopyData(0x4000000000000001ull, own, 1, request, sizeof request, 1000, result));

    // Sent to us while we wait in an automation call.
    TAutoObjectPtr app = GetActiveObject("Dorvik.TestPeer");
    // During this automation call the peer's Notify sends dwData 9 with "hi" to own. It lands only
    // because waiting for the reply still dispatches window messages. Notify returns the handler's
    // answer, 1.
    EXPECT_EQ(app->Call("Notify", {TVariant(static_cast<std::int64_t>(own))}).AsInt64(), 1);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2], (std::pair<std::uintptr_t, std::string>(9, "hi")));
}

TEST_F(WindowMessageTest, PostedKeysAndUserMessagesArriveInOrder)
{
    TAutoObjectPtr app = GetActiveObject("Dorvik.TestPeer");
    EXPECT_TRUE(PostMessage(peerMain, WM_KEYDOWN, VK_RETURN, 0));
    EXPECT_TRUE(PostMessage(peerMain, WM_USER, 0, 0));
    EXPECT_FALSE(PostMessage(peerMain, WM_COPYDATA, 0, 0)) << "WM_COPYDATA is only sent";
    const std::string expected = "256:13;1024:0;";
    std::string posted;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls the peer's record until both posted messages appear in posting order, or 20 s pass.
    // The loop body is empty because the call itself is the wait.
    while ((posted = app->Call("Posted").AsString()) != expected && std::chrono::steady_clock::now() < deadline)
        ;
    EXPECT_EQ(posted, expected);
}

TEST_F(WindowMessageTest, DdeExecutesTextsInTheServersProcess)
{
    TAutoObjectPtr app = GetActiveObject("Dorvik.TestPeer");
    TDdeClientConv conv;
    // A wrong service or topic refuses the link, and executing without a link fails.
    EXPECT_FALSE(conv.SetLink("DorvikPeer", "SYSTEM"));
    EXPECT_FALSE(conv.SetLink("AutoCAD.DDE", "SYSTEM"));
    EXPECT_FALSE(conv.ExecuteMacro("lost", true));
    ASSERT_TRUE(conv.SetLink("DORVIKPEER", "KeyIn"));
    // With the wait flag set, the result is the peer's answer: it accepts the macro and rejects
    // "reject".
    EXPECT_TRUE(conv.ExecuteMacro("MACRO wait.bas", true, 20000));
    EXPECT_FALSE(conv.ExecuteMacro("reject", true, 20000));
    EXPECT_TRUE(conv.ExecuteMacro("RD=plan.dgn", false));
    // All three texts reached the peer, the rejected one too, each recorded with its topic and in
    // order.
    EXPECT_EQ(app->Call("DdeTexts").AsString(), "KeyIn:MACRO wait.bas;KeyIn:reject;KeyIn:RD=plan.dgn;");

    // A service registered in this process is reached through the same client class. Its handler
    // accepts only "ok", and once the service is revoked the link is refused.
    int cookie = RegisterDdeService("Ustn", {"keyin"}, [](const std::string&, const std::string& t) { return t == "ok"; });
    TDdeClientConv local;
    ASSERT_TRUE(local.SetLink("Ustn", "keyin"));
    EXPECT_TRUE(local.ExecuteMacro("ok", true));
    RevokeDdeService(cookie);
    EXPECT_FALSE(local.SetLink("Ustn", "keyin"));
}

} // namespace
