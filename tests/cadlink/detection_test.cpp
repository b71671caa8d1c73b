// Detection of the running CAD program, offscreen: the detection window's
// timer handler is called by the test until the window closes; the
// registration through the CAD-side server end to end with the simulated
// CAD program; the key strokes posted to a window; the message filter.
#include "cadlink/gui/CadDetect.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadMessageFilter.h"
#include "foundation/GWindows.h"
#include "platform/Session.h"
#include "tests/cadlink/CadhostLink.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <set>

namespace {

// One message as handed to the window layer's post hook; the key table test reuses this type for
// its expected messages.
struct TPosted {
    TWindowHandle window;
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// The ASCII text of UTF-16 bytes, up to the terminating zero.
std::string AsciiOfUtf16(const std::string& bytes)
{
    std::string text;
    // Only the low byte of each two-byte unit is kept, and a trailing odd byte is dropped; for
    // example, the bytes "a\0b\0\0\0x\0" give "ab".
    for (size_t i = 0; i + 1 < bytes.size() && (bytes[i] || bytes[i + 1]); i += 2)
        text += bytes[i];
    return text;
}

// One copy-data message: the target window, the sending window, the data code and the raw bytes.
struct TCopyData {
    TWindowHandle window, sender;
    std::uintptr_t dataCode;
    std::string bytes;
};

// Runs detection offscreen: instead of showing the detection window, the modal hook drives the
// window's timer step by step and records what each tick changed.
class Detection : public CadhostLinkTest {
protected:
    void SetUp() override
    {
        CadhostLinkTest::SetUp();
        // The detection window: its timer handler runs until it closes.
        modalAnswer = [this](QDialog& d) {
            auto* f = qobject_cast<TVelmordetectFrm*>(&d);
            if (!f)
                return int(chooseAnswer ? chooseAnswer(d) : mrCancel);
            EXPECT_TRUE(f->Timer1->isActive());
            // The loop is capped at 100 ticks so that a window that never closes cannot hang the
            // test. onEvent runs before each tick, and the window is checked again so that a
            // window closed by onEvent gets no further tick.
            for (int n = 0; n < 100 && !f->Closed(); ++n) {
                if (onEvent)
                    onEvent(*f);
                if (f->Closed())
                    break;
                f->Timer1Timer();
                ++events;
                labels.insert(f->findChild<QLabel*>("Label1")->text().toStdString());
                progress = f->findChild<QProgressBar*>("glProgress1")->value();
                // The flag is sampled after every tick, so the tests can tell whether the
                // not-running dialog was ever enabled during the attempts rather than only at the
                // end.
                showDialogDuringAttempts = showDialogDuringAttempts || vmState.ShowNotRunningDialog;
            }
            // The timer must be stopped by the time the window has closed.
            EXPECT_FALSE(f->Timer1->isActive());
            return int(mrOk);
        };
        // The messages are recorded, then sent and posted over the session.
        SetCadWindowLayer({[this](TWindowHandle w, TWindowHandle sender, std::uintptr_t code, const std::string& b) {
                               copies.push_back({w, sender, code, b});
                               std::intptr_t result = 0;
                               // The copy-data message is sent for real with a 10-second timeout;
                               // if sending fails, the result is 0.
                               return SendCopyData(w, sender, code, b.data(), b.size(), 10000, result) ? result : 0;
                           },
                           [this](TWindowHandle w, unsigned m, std::uintptr_t wp, std::intptr_t lp) {
                               posted.push_back({w, m, wp, lp});
                               PostMessage(w, m, wp, lp);
                           },
                           [] { return TWindowHandle(555); }, {}});
    }
    // progress stays at -1 until the first tick reads the bar.
    int events = 0, progress = -1;
    bool showDialogDuringAttempts = false;
    std::set<std::string> labels;
    std::function<void(TVelmordetectFrm&)> onEvent;
    std::function<int(QDialog&)> chooseAnswer;
    std::vector<TCopyData> copies;
    std::vector<TPosted> posted;
};

TEST_F(Detection, AllCandidatesFailing)
{
    EXPECT_FALSE(vmInitialize());
    EXPECT_EQ(events, 18);  // ticks -9 to 8
    EXPECT_EQ(progress, 99);
    EXPECT_EQ(vmState.Platform, cpNone);
    // The not-running dialog is switched on only after all attempts have failed, and it is shown
    // exactly once.
    EXPECT_FALSE(showDialogDuringAttempts);
    EXPECT_TRUE(vmState.ShowNotRunningDialog);
    EXPECT_EQ(notRunningShown, 1);
    EXPECT_EQ(labels.size(), 9u);  // the start text and the eight candidates
}

TEST_F(Detection, ADisabledCodeIsSkipped)
{
    // The second slot holds a different value from the other seven; only one candidate label
    // appears, so the slots holding the other value are skipped.
    for (int n = 1; n <= 8; ++n)
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor", "vmPlatform" + std::to_string(n),
                       n == 2 ? "12" : "50");
    EXPECT_FALSE(vmInitialize());
    EXPECT_EQ(labels, (std::set<std::string>{"Wykrywanie platformy CAD...", "Wykrywanie AutoCAD/BricsCAD ..."}));
}

TEST_F(Detection, ACandidateThatAnswersEndsTheDetection)
{
    // With the dvb file in place and an AutoCAD profile running, the attempt at tick 4 answers.
    PutCadFile("Velmor_1_2.dvb");
    StartCad("acad2018");
    EXPECT_TRUE(vmInitialize());
    vmCloseLink();
    EXPECT_EQ(events, 14);  // the fourth preferred platform, at tick 4
    EXPECT_EQ(vmState.Platform, cpAutoCad);
    EXPECT_TRUE(vmState.Connected);
    EXPECT_FALSE(vmState.UseAutoSettings);
    EXPECT_FALSE(vmState.Detecting);
    EXPECT_TRUE(vmState.ShowNotRunningDialog);
    EXPECT_EQ(notRunningShown, 0);
}

TEST_F(Detection, CancelThenCancel)
{
    // The first onEvent runs before any tick and cancels the detection window, which leads to the
    // selection dialog, counted in choices.
    onEvent = [](TVelmordetectFrm& f) { f.BitBtn1Click(); };
    int choices = 0;
    chooseAnswer = [&](QDialog& d) {
        choices += qobject_cast<TVelmorselectFrm*>(&d) != nullptr;
        return int(mrCancel);
    };
    EXPECT_FALSE(vmInitialize());
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(vmState.Platform, cpNone);
}

// The user ends the detection (the window closed, or the own choice
// cancelled): no platform, no registration of a program found by its
// window, no not-running dialog; that call ends there, the next detects.
TEST_F(Detection, EndedByTheUserItTriesNothingMore)
{
    // The ProgID is not registered with the session, so the program can be found only by its
    // window.
    const TWindowHandle window = StartCad("intersoft-icad10", {{"Product", "ProgIDs", "Unlisted.Application"}});
    ASSERT_NE(window, 0u);
    const struct {
        const char* what;
        std::function<void(TVelmordetectFrm&)> end;
    } cases[] = {
        {"closed", [](TVelmordetectFrm& f) { f.reject(); }},
        {"own choice cancelled", [](TVelmordetectFrm& f) { f.BitBtn1Click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        copies.clear();
        notRunningShown = 0;
        vmState.Platform = cpNone;
        onEvent = [&](TVelmordetectFrm& f) {
            // The detection is ended by the user after two ticks, partway through the candidates.
            if (events == 2)
                c.end(f);
        };
        EXPECT_FALSE(vmInitialize());
        EXPECT_TRUE(vmState.CallEndedByUser);
        // A second call in the same turn of the event loop also fails at once, adding no tick,
        // because CallEndedByUser is still set.
        EXPECT_FALSE(vmInitialize());
        EXPECT_EQ(events, 2);
        EXPECT_EQ(vmState.Platform, cpNone);
        EXPECT_FALSE(vmState.Connected);
        EXPECT_TRUE(copies.empty());
        EXPECT_EQ(RegisteredPrograms(), 0);
        EXPECT_EQ(notRunningShown, 0);
        // The flag is cleared only once queued events have been processed, so the next call
        // detects again.
        QCoreApplication::processEvents();
        EXPECT_FALSE(vmState.CallEndedByUser);
        events = 0;
    }
    // Not ended, the same detection registers the program.
    onEvent = nullptr;
    EXPECT_TRUE(vmInitialize());
    vmCloseLink();
    EXPECT_EQ(copies.size(), 1u);
    EXPECT_EQ(vmState.Platform, cpIntelliCad);
}

TEST_F(Detection, PauseAndResumeWhileTheWindowExists)
{
    // Pausing with no detection window does nothing and must not fail.
    vmPauseDetection();  // no window: nothing happens
    bool checked = false;
    onEvent = [&](TVelmordetectFrm& f) {
        if (checked)
            return;
        checked = true;
        // Pausing stops the timer and drops the stay-on-top flag; resuming restores both.
        vmPauseDetection();
        EXPECT_FALSE(f.Timer1->isActive());
        EXPECT_FALSE(f.windowFlags() & Qt::WindowStaysOnTopHint);
        vmResumeDetection();
        EXPECT_TRUE(f.Timer1->isActive());
        EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    };
    EXPECT_FALSE(vmInitialize());
    EXPECT_TRUE(checked);
    // Once the call has returned, no detection window is left.
    EXPECT_EQ(vmDetectionForm(), nullptr);
}

TEST_F(Detection, ARaisingCandidateCountsAsFailed)
{
    // The unprotected version read of the AutoCAD family raises.
    for (int n = 1; n <= 8; ++n)
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor", "vmPlatform" + std::to_string(n),
                       n == 4 ? "12" : "50");
    StartCad("acad2018", {{"Faults", "Version", "raise"}});
    // The raise is caught inside the attempt, and detection runs through all 18 ticks.
    EXPECT_NO_THROW(EXPECT_FALSE(vmInitialize()));
    EXPECT_EQ(events, 18);
    EXPECT_EQ(vmState.Platform, cpNone);
    EXPECT_TRUE(vmState.ShowNotRunningDialog);
}

TEST_F(Detection, AnEventDuringAnAttemptIsIgnored)
{
    // The VBA check's pause inside the attempt lets a timer event come.
    int nestedCalls = 0, changed = 0;
    bool timerStopped = true;
    StartCad("acad2018-novba");
    // Every pause inside an attempt fires the timer handler again, as a real timer event arriving
    // during the VBA check would.
    SetCadSleeper([&](int) {
        if (TVelmordetectFrm* f = vmDetectionForm()) {
            auto* bar = f->findChild<QProgressBar*>("glProgress1");
            const int before = bar->value();
            f->Timer1Timer();
            ++nestedCalls;
            // A nested tick that moved the progress bar or closed the window would count as a
            // change; there must be none.
            changed += bar->value() != before || f->Closed();
            // The timer has to be stopped during every pause.
            timerStopped = timerStopped && !f->Timer1->isActive();
        }
    });
    PutCadFile("Velmor_1_2.dvb");
    // Setting VbaCheckPending makes the attempt pause for the VBA check, so the sleeper above
    // runs.
    vmState.VbaCheckPending = true;
    EXPECT_TRUE(vmInitialize());
    vmCloseLink();
    EXPECT_GE(nestedCalls, 1);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(timerStopped);
    EXPECT_EQ(vmState.Platform, cpAutoCad);
    EXPECT_EQ(events, 14);
}

TEST_F(Detection, RegistrationOfAProgramFoundByItsWindow)
{
    // Found only by its window class: its application is not registered.
    const TWindowHandle window =
        StartCad("intersoft-icad10", {{"Product", "ProgIDs", "Unlisted.Application"}});
    EXPECT_TRUE(vmInitialize());
    vmCloseLink();
    ASSERT_EQ(copies.size(), 1u);
    const TCopyData& c = copies[0];
    EXPECT_EQ(c.window, window);
    // The sender is the own window handle 555 returned by the window layer.
    EXPECT_EQ(c.sender, 555u);
    EXPECT_EQ(c.dataCode, 0u);
    const std::string text = AsciiOfUtf16(c.bytes);
    // The load command starts with "(load\"" and ends with a carriage return, so the program runs
    // it without any posted key.
    EXPECT_EQ(text.rfind("(load\"", 0), 0u);
    EXPECT_EQ(text.back(), '\r');
    // The text is UTF-16 with one terminating zero unit, so the byte count is twice the number of
    // characters plus one.
    EXPECT_EQ(c.bytes.size(), 2 * (text.size() + 1));
    EXPECT_EQ(c.bytes.substr(c.bytes.size() - 2), std::string(2, '\0'));
    EXPECT_TRUE(posted.empty());
    // The single 1500 ms pause gives the program time to run the load.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1500), 1);
    EXPECT_EQ(RegisteredPrograms(), 1);
    EXPECT_EQ(vmState.Platform, cpIntelliCad);
    EXPECT_TRUE(vmState.AppSupplied);
    EXPECT_TRUE(vmState.Connected);
    EXPECT_EQ(vmState.SuppliedApp.AsObject()->Get("Version").AsString(), "10.1.20");
    // The load file is gone.
    for (const auto& e : std::filesystem::directory_iterator(dir / "tmp"))
        EXPECT_NE(e.path().extension(), ".lsp") << e.path();
}

TEST_F(Detection, ProgeCadRegistersInKeyMode)
{
    // The keys typed into its command line run the load; the pause ends
    // once the program has registered.
    PutCadFile("Velmor_Loader_proge_1.vbi");
    const TWindowHandle window = StartCad("progecad2011", {{"Product", "ProgIDs", "Unlisted.Application"}});
    // The 1500 ms pause ends as soon as the program has registered, rather than running its full
    // length.
    sleepUntil = [] { return RegisteredPrograms() > 0; };
    sleepUntilMs = 1500;
    EXPECT_TRUE(vmInitialize());
    vmCloseLink();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].window, window);
    const std::string text = AsciiOfUtf16(copies[0].bytes);
    // In key mode the command begins with "(load \"" and ends with ')'; the carriage return that
    // runs it is posted as keys.
    EXPECT_EQ(text.rfind("(load \"", 0), 0u);
    EXPECT_EQ(text.back(), ')');
    // CR, then after the pause ESC.
    std::vector<std::pair<unsigned, std::uintptr_t>> keys;
    for (const TPosted& p : posted)
        keys.push_back({p.message, p.wParam});
    const std::vector<std::pair<unsigned, std::uintptr_t>> expected = {
        {WM_KEYDOWN, 13}, {WM_CHAR, 13}, {WM_KEYUP, 13}, {WM_KEYDOWN, 27}, {WM_CHAR, 27}, {WM_KEYUP, 27}};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(RegisteredPrograms(), 1);
    EXPECT_EQ(vmState.Platform, cpIntelliCad);
    EXPECT_TRUE(vmState.AppSupplied);
    EXPECT_EQ(JournalCount("macro", "AddCadApp"), 1u);
    EXPECT_EQ(JournalCount("keyin", "keyboard"), 1u);
}

TEST_F(Detection, NoRegistrationWhenTheProgramDoesNotRunTheLoad)
{
    // The program receives the load text but runs no Lisp, so no registration follows and
    // detection falls back to failure.
    StartCad("intersoft-icad10", {{"Product", "ProgIDs", "Unlisted.Application"}, {"Behaviour", "Lisp", "none"}});
    EXPECT_FALSE(vmInitialize());
    EXPECT_EQ(RegisteredPrograms(), 0);
    EXPECT_EQ(copies.size(), 1u);
    EXPECT_EQ(vmState.Platform, cpNone);
    EXPECT_EQ(notRunningShown, 1);
}

TEST_F(Detection, AnAutoCadFoundOverDdeRegistersThroughAutoLisp)
{
    // useaxauto set to "0" turns off OLE for AutoCAD at the start, so the program is found over
    // DDE and registers through an AutoLISP key-in.
    RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\ACAD", "useaxauto", "0");
    StartCad("acad2015", {{"Behaviour", "SecureLoad", "0"}});
    sleepUntil = [] { return RegisteredPrograms() > 0; };
    sleepUntilMs = 3000;
    EXPECT_TRUE(vmInitialize());
    vmCloseLink();
    ASSERT_EQ(RegisteredPrograms(), 1);
    TAutoArgs first{TVariant(0)};
    // The first registered item of the server reports cpAutoCad as its type.
    EXPECT_EQ(GetActiveObject(VmServerProgId)->Get("CadAppItemType", first).AsInt(), cpAutoCad);
    EXPECT_EQ(vmState.Platform, cpAutoCad);
    EXPECT_TRUE(vmState.AppSupplied);
    EXPECT_TRUE(vmState.UseOle);
    EXPECT_TRUE(vmState.Connected);
    // The single 3000 ms pause ends early once the program has registered.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 3000), 1);
    bool cmdActive = false;
    for (const TJson& e : JournalFind("keyin"))
        cmdActive = cmdActive || e.GetString("text").find("_CMDACTIVE") != std::string::npos;
    EXPECT_TRUE(cmdActive);
}

TEST(PostKeys, LParamTable)
{
    struct Case {
        const char* what;
        std::string keys;
        std::vector<TPosted> expected;
    };
    // lParam follows the Win32 key message layout: repeat count 1 in the low word, the scan code
    // in bits 16–23, bit 30 on key-down and key-up, and bit 31 on key-up. CR and ESC get down,
    // char and up messages; letters and digits get only WM_CHAR. A prefix byte of 0 or 1 sends
    // only key-down or key-up for the next byte, and a prefix with no byte after it sends nothing.
    const Case cases[] = {
        {"CR", "\r", {{9, WM_KEYDOWN, 13, 0x401C0001}, {9, WM_CHAR, 13, 0x001C0001}, {9, WM_KEYUP, 13, std::intptr_t(0xC01C0001u)}}},
        {"ESC", "\x1b", {{9, WM_KEYDOWN, 27, 0x40010001}, {9, WM_CHAR, 27, 0x00010001}, {9, WM_KEYUP, 27, std::intptr_t(0xC0010001u)}}},
        {"a", "a", {{9, WM_CHAR, 'a', 0x001E0001}}},
        {"a digit and a character without a scan code", "1-", {{9, WM_CHAR, '1', 0x00020001}, {9, WM_CHAR, '-', 0x00000001}}},
        {"key-down prefix", std::string("\0A", 2), {{9, WM_KEYDOWN, 'A', 0x401E0001}}},
        {"key-up prefix", std::string("\1\r", 2), {{9, WM_KEYUP, 13, std::intptr_t(0xC01C0001u)}}},
        {"a trailing prefix stops", std::string("a\1", 2), {{9, WM_CHAR, 'a', 0x001E0001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TPosted> posted;
        // Only the post hook is set, so no copy-data message is sent.
        SetCadWindowLayer({{}, [&](TWindowHandle w, unsigned m, std::uintptr_t wp, std::intptr_t lp) {
                               posted.push_back({w, m, wp, lp});
                           }, {}, {}});
        vmPostKeys(9, c.keys);
        ASSERT_EQ(posted.size(), c.expected.size());
        for (size_t i = 0; i < posted.size(); ++i) {
            EXPECT_EQ(posted[i].window, 9u);
            EXPECT_EQ(posted[i].message, c.expected[i].message);
            EXPECT_EQ(posted[i].wParam, c.expected[i].wParam);
            // Only the low 32 bits are compared, because the expected key-up values are built from
            // unsigned constants and would otherwise differ in sign extension on 64-bit builds.
            EXPECT_EQ(static_cast<std::uint32_t>(posted[i].lParam), static_cast<std::uint32_t>(c.expected[i].lParam));
        }
    }
    // The hook captures the local vector, so the layer is reset before the vector goes out of
    // scope.
    SetCadWindowLayer({});
}

TEST(MessageFilter, Decisions)
{
    IOleMessageFilter f;
    EXPECT_EQ(f.HandleInComingCall(0, 0, 0), SERVERCALL_ISHANDLED);
    EXPECT_EQ(f.MessagePending(0, 100, 0), PENDINGMSG_WAITDEFPROCESS);
    struct Case {
        std::uint32_t tick, rejectType;
        std::int32_t result;
    };
    // A retry-later rejection is retried after 99 ms while fewer than 30000 ms have passed, and
    // cancelled with -1 from 30000 on; a plain rejection or an unknown reject type is cancelled at
    // once.
    const Case cases[] = {
        {0, SERVERCALL_RETRYLATER, 99},     {29999, SERVERCALL_RETRYLATER, 99},
        {30000, SERVERCALL_RETRYLATER, -1}, {0, SERVERCALL_REJECTED, -1},
        {500, 7, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.RetryRejectedCall(0, c.tick, c.rejectType), c.result) << c.tick << " " << c.rejectType;
}

TEST_F(Detection, FilterRetriesABusyProgramWithinItsBound)
{
    // The filter registered when the link started answers the session's busy retries.
    ASSERT_TRUE(vmRegisteredMessageFilter());
    // The program is busy three times and then answers, so three faults are recorded and the name
    // still comes back.
    StartCad("acad2018", {{"Faults", "Name", "busy 3"}});
    EXPECT_EQ(GetActiveObject("AutoCAD.Application")->Get("Name").AsString(), "AutoCAD");
    EXPECT_EQ(JournalCount("fault", "Name"), 3u);

    // Another failure is not retried.
    StartCad("acad2018", {{"Faults", "Name", "raise"}});
    // A raise that is not a busy rejection reaches the caller after a single fault, with no retry.
    EXPECT_THROW(GetActiveObject("AutoCAD.Application")->Get("Name"), EAutoError);
    EXPECT_EQ(JournalCount("fault", "Name"), 1u);

    // Stuck busy: cancelled once the bound has passed. The filter is given
    // a second for each millisecond waited, so the bound passes at once.
    std::uint32_t lastTick = 0;
    int asked = 0;
    struct TScaled : TAutoMessageFilter {
        std::function<int(int, int)> retry;
        int RetryRejectedCall(int elapsedMs, int rejectType) override { return retry(elapsedMs, rejectType); }
    };
    auto scaled = std::make_shared<TScaled>();
    // The hook replaces registration: whenever a filter is registered, the scaled wrapper is
    // registered in its place, and a null filter, from revoking, passes null.
    SetMessageFilterHook([&](TMessageFilterPtr f) {
        scaled->retry = [&, f](int elapsedMs, int rejectType) {
            ++asked;
            // Each elapsed millisecond becomes a second, plus 1000; for example, 0 ms gives a tick
            // of 1000 and 29 ms gives 30000, which is past the bound.
            lastTick = static_cast<std::uint32_t>(elapsedMs) * 1000u + 1000u;
            return f->RetryRejectedCall(0, lastTick, static_cast<std::uint32_t>(rejectType));
        };
        RegisterMessageFilter(f ? scaled : nullptr);
    });
    RegisterFilter();
    StartCad("acad2018", {{"Faults", "Name", "busy 1000000"}});
    try {
        GetActiveObject("AutoCAD.Application")->Get("Name");
        ADD_FAILURE() << "answered";
    } catch (const EAutoError& e) {
        EXPECT_EQ(e.Code(), aeCallRejected);
    }
    EXPECT_GE(lastTick, vmRejectedCallBound);
    EXPECT_GE(asked, 1);
    // Each retry the filter was asked about matches one recorded busy fault.
    EXPECT_EQ(JournalCount("fault", "Name"), static_cast<size_t>(asked));
    // Revoking and clearing the hook keep the scaled filter from reaching later tests.
    RevokeFilter();
    SetMessageFilterHook({});
}

TEST(MessageFilter, RegisteredThroughTheHook)
{
    std::vector<TMessageFilterPtr> seen;
    SetMessageFilterHook([&](TMessageFilterPtr f) { seen.push_back(f); });
    RegisterFilter();
    RegisterFilter();
    RevokeFilter();
    ASSERT_EQ(seen.size(), 3u);
    // Each registration hands over a new filter, and revoking hands over null.
    EXPECT_TRUE(seen[0] && seen[1] && seen[0] != seen[1]);
    EXPECT_FALSE(seen[2]);
    // After revoking, no filter is left registered.
    EXPECT_FALSE(vmRegisteredMessageFilter());
    SetMessageFilterHook({});
}

} // namespace
