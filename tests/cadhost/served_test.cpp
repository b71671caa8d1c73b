// The simulated CAD program as a process of its own, reached as Dorvik
// reaches it: automation objects by ProgID, DDE, WM_COPYDATA to its main
// window; its drawing really changes and is saved.
#include <filesystem>
#include <functional>

#include "CadhostFixture.h"
#include "platform/Dde.h"
#include "platform/Session.h"
#include "platform/WindowMessages.h"
#include "tests/support/ServedCadhost.h"

namespace {

// Adds the simulated program run as a separate process, held in cad and started by each test with
// its own arguments.
class CadhostServed : public CadhostTest {
protected:
    std::string CopyOf(const std::string& name)
    {
        // The copy lives under root_ so edits and saves never touch the shared sample; copy_file
        // with default options throws if the copy already exists.
        std::string copy = root_ + "/" + name;
        std::filesystem::copy_file(Data(name), copy);
        return copy;
    }
    // Waits (bounded) until the file exists, serving the session meanwhile.
    static bool AwaitFile(const std::string& path, int timeoutMs = 20000)
    {
        // The predicate is re-checked while the loop serves messages, until it holds or the
        // timeout passes.
        return RunMessageLoop([&] { return std::filesystem::exists(path); }, timeoutMs);
    }
    TServedCadhost cad;
};

// Widens ASCII to UTF-16LE by adding a zero high byte after each character, then appends a
// two-byte terminator, so "ab" becomes 6 bytes.
std::string Utf16Z(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes + std::string(2, '\0');
}

class TRetryFilter : public TAutoMessageFilter {
public:
    // Asks for a retry on each of the first five rejections and gives up with -1 from the sixth
    // on, counting every rejection it sees.
    int RetryRejectedCall(int, int) override { return ++retries <= 5 ? 1 : -1; }
    int retries = 0;
};

} // namespace

TEST_F(CadhostServed, AutoCadObjectsCommandsAndTheSavedDrawing)
{
    const std::string drawing = CopyOf("sample2000.dxf"), saved = root_ + "/saved.dxf", journal = root_ + "/j.jsonl";
    ASSERT_TRUE(cad.Start({"--profile", "acad2018", "--drawing", drawing, "--save", saved, "--journal", journal}));

    // The versioned ProgID has to match the profile's release; the DDE service of the same release
    // is accepted below and that of the next one is refused.
    TAutoObjectPtr app = GetActiveObject("AutoCAD.Application.22");
    TAutoObjectPtr doc = app->Get("ActiveDocument").AsObject();
    TAutoObjectPtr ms = doc->Get("ModelSpace").AsObject();
    // The sample drawing holds 12 entities in model space.
    EXPECT_EQ(ms->Get("Count").AsInt(), 12);
    TAutoObjectPtr lw = doc->Call("HandleToObject", {TVariant("104")}).AsObject();
    // Six doubles are three 2D vertices, (1,2), (3,4) and (5,6). The bounding box then spans
    // (1,2,0) to (5,6,0), and the saved entity has three points, the last at (5,6).
    lw->Put("Coordinates", TVariant::DoubleArray({1, 2, 3, 4, 5, 6}));
    // Two empty variants serve as the out slots the call fills with the box's corners.
    TAutoArgs box{TVariant(), TVariant()};
    lw->Invoke("GetBoundingBox", box);  // out arguments come back across the processes
    EXPECT_EQ(box[0].AsDoubles(), (std::vector<double>{1, 2, 0}));
    EXPECT_EQ(box[1].AsDoubles(), (std::vector<double>{5, 6, 0}));

    // The main window is found by its class, takes a command as UTF-16 text.
    EXPECT_EQ(FindWindow("AfxMDIFrame140u", ""), cad.MainWindow());
    // The trailing \r ends the command line as Enter would.
    const std::string text = Utf16Z("(setq viaCopyData 7)\r");
    std::intptr_t result = 0;
    ASSERT_TRUE(SendCopyData(cad.MainWindow(), 0, 0, text.data(), text.size(), 10000, result));
    // The window's reply of 1 is taken as the command having been accepted.
    EXPECT_EQ(result, 1);

    TDdeClientConv dde;
    ASSERT_TRUE(dde.SetLink("AutoCAD.R22.DDE", "SYSTEM"));
    EXPECT_TRUE(dde.ExecuteMacro("(setq viaDde 8)\r", true, 10000));
    // A link to the service of another release must fail.
    EXPECT_FALSE(TDdeClientConv().SetLink("AutoCAD.R23.DDE", "SYSTEM"));

    // The link is closed before Stop so the process can end with status 0.
    dde.CloseLink();
    EXPECT_EQ(cad.Stop(), 0);

    // saved is read only after Stop has returned, once the process has written it.
    TDrawing back = LoadDrawing(saved);
    const TEntity* e = back.FindEntity("104");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->points.size(), 3u);
    EXPECT_EQ(e->points[2].x, 5);
    EXPECT_EQ(e->points[2].y, 6);
    // Both commands must have run, as their variable names appear in the journal.
    const std::string log = Read(journal);
    EXPECT_NE(log.find("viaCopyData"), std::string::npos);
    EXPECT_NE(log.find("viaDde"), std::string::npos);
}

// The journal is the file alone: each call's line is in it when the call's
// answer comes, last, as the kill tests rely on.
TEST_F(CadhostServed, EachCallIsJournalledBeforeItsAnswer)
{
    const std::string journal = root_ + "/j.jsonl";
    ASSERT_TRUE(cad.Start({"--profile", "acad2018", "--drawing", CopyOf("sample2000.dxf"), "--journal", journal}));
    TAutoObjectPtr doc = GetActiveObject("AutoCAD.Application")->Get("ActiveDocument").AsObject();
    TAutoObjectPtr lw = doc->Call("HandleToObject", {TVariant("104")}).AsObject();
    struct TRow {
        std::function<void()> call;
        const char* line;
    } const rows[] = {
        {[&] { lw->Get("Coordinates"); }, R"("kind":"get","name":"Entity.Coordinates")"},
        {[&] { lw->Put("Coordinates", TVariant::DoubleArray({1, 2, 3, 4, 5, 6})); },
         R"("kind":"put","name":"Entity.Coordinates")"},
        {[&] {
             TAutoArgs move{TVariant::DoubleArray({0, 0, 0}), TVariant::DoubleArray({1, 0, 0})};
             lw->Invoke("Move", move);
         },
         R"("kind":"call","name":"Entity.Move")"},
    };
    // After each call returns, the journal's last line must already describe that call.
    for (const TRow& r : rows) {
        r.call();
        std::string log = Read(journal);
        ASSERT_FALSE(log.empty());
        // Dropping the final newline lets rfind find the one before the last line; for a
        // single-line journal rfind gives npos, and npos + 1 wraps to 0.
        log.pop_back();
        EXPECT_NE(log.substr(log.rfind('\n') + 1).find(r.line), std::string::npos) << r.line << " in\n" << log;
    }
}

TEST_F(CadhostServed, BusyMembersAreRetriedByTheCallersFilter)
{
    const std::string profile = root_ + "/busy.ini";
    // Appends a Faults section to a copy of the stock profile. "busy 2" gives Entity.Move two busy
    // answers: one for the unfiltered call and one the filter retries.
    Write(profile, Read(FindProfileFile("acad2018", "")) + "\r\n[Faults]\r\nEntity.Move=busy 2\r\n");
    ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", CopyOf("sample2000.dxf")}));
    TAutoObjectPtr doc = GetActiveObject("AutoCAD.Application")->Get("ActiveDocument").AsObject();
    TAutoObjectPtr lw = doc->Call("HandleToObject", {TVariant("104")}).AsObject();
    // x0 is read before either Move, so the final check proves exactly one move was carried out.
    const double x0 = lw->Get("Coordinates").AsDoubles().at(0);
    TAutoArgs move{TVariant::DoubleArray({0, 0, 0}), TVariant::DoubleArray({1, 0, 0})};

    // Without a filter a busy answer fails the call at once.
    try {
        lw->Invoke("Move", move);
        ADD_FAILURE() << "not busy";
    } catch (const EAutoError& e) {
        EXPECT_EQ(e.Code(), aeCallRejected);
    }
    auto filter = std::make_shared<TRetryFilter>();
    // RegisterMessageFilter returns the filter it replaces, which is put back right after the
    // call.
    auto previous = RegisterMessageFilter(filter);
    lw->Invoke("Move", move);  // busy once more, then served
    RegisterMessageFilter(previous);
    // One retry: the second busy answer was retried once and then served.
    EXPECT_EQ(filter->retries, 1);
    // Only the served call moved the entity, by the vector (1, 0, 0) in x.
    EXPECT_EQ(lw->Get("Coordinates").AsDoubles().at(0), x0 + 1);
}

TEST_F(CadhostServed, MicroStationRunsAMacroSentOverDde)
{
    const std::string out = root_ + "/version.txt", macro = root_ + "/version.bas";
    // The macro's effect is seen only through the file it writes, holding the design file's name.
    Write(macro, "Sub main\r\nOpen \"" + out + "\" For Output As #1\r\nPrint #1, MbeDgnInfo.dgnFileName\r\n"
                 "Close #1\r\nEnd Sub\r\n");
    ASSERT_TRUE(cad.Start({"--profile", "mstn-v8", "--drawing", CopyOf("sample2000.dxf")}));
    EXPECT_EQ(FindWindow("MstnTop", ""), cad.MainWindow());
    TDdeClientConv dde;
    ASSERT_TRUE(dde.SetLink("Ustn", "keyin"));
    EXPECT_TRUE(dde.ExecuteMacro("MACRO " + macro, true, 10000));
    // The test waits for the file, since the macro's output may appear after the DDE execute has
    // returned.
    ASSERT_TRUE(AwaitFile(out));
    EXPECT_NE(Read(out).find("sample2000"), std::string::npos);
    TAutoObjectPtr app = GetActiveObject("MicroStationDGN.Application");
    EXPECT_FALSE(app->Get("ActiveDesignFile").AsObject()->Get("Name").AsString().empty());
}

TEST_F(CadhostServed, AProgramThatDiesFailsTheCallAtOnce)
{
    ASSERT_TRUE(cad.Start({"--profile", "acad2018", "--drawing", CopyOf("sample2000.dxf")}));
    TAutoObjectPtr app = GetActiveObject("AutoCAD.Application");
    // Kill ends the process abruptly, so the proxy still held must fail at once with
    // aeDisconnected.
    cad.Kill();
    try {
        app->Get("Version");
        ADD_FAILURE() << "the call went through";
    } catch (const EAutoError& e) {
        EXPECT_EQ(e.Code(), aeDisconnected);
    }
}
