// Picks and view control in the AutoCAD and IntelliCAD families, against
// the simulated CAD program as a process of its own.
#include "cadlink/CadLink.h"
#include "cadlink/picks/CadPickFiles.h"
#include "cadlink/picks/CadPicks.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/ServedLink.h"

#include <filesystem>

namespace {

struct TRoad {
    const char* name;
    const char* profile;
    int platform;
    int variant;
    bool ole;
};

// Without OLE the link cannot make the temporary folder trusted.
const TProfileEdit kLoadAnywhere{{"Behaviour", "SecureLoad", "0"}};

const char* kProgId = "AutoCAD.Application";

// The view centre the program shows (VIEWCTR), read over its object model.
std::vector<double> ViewCentre(const std::string& progId)
{
    return GetActiveObject(progId)->Get("ActiveDocument").AsObject()->Call("GetVariable", {"VIEWCTR"}).AsDoubles();
}

const std::string kLine2F = R"({"type": "LINE", "handle": "2F", "points": [[10, 20, 3], [30, 40, 0]]})";

} // namespace

using AcadPicksTest = ServedLinkTest;

// AutoLISP over DDE, the object model (both on one AutoCAD), AutoLISP in
// the IntelliCAD family (evaluated by the document), and nanoCAD's LSP
// command.
TEST_F(AcadPicksTest, PointAndRectangleOnEveryRoad)
{
    const TRoad roads[] = {
        {"AutoCAD without OLE", "acad2018", cpAutoCad, 0, false},
        {"AutoCAD with OLE", "acad2018", cpAutoCad, 0, true},
        {"IntelliCAD", "zwcad2017", cpIntelliCad, cvZwCad2017, true},
        {"nanoCAD", "nanocad", cpIntelliCad, cvNanoCad, true},
    };
    const std::string picks = "point 500000.123 5600000.5 7\ncancel\nrect 10 20 5 30\nescape\n";
    std::string running;
    for (const TRoad& road : roads) {
        SCOPED_TRACE(road.name);
        if (running != road.profile) {
            // The rows of one program share its process and its picks file.
            std::string all;
            for (const TRoad& r : roads)
                if (std::string(r.profile) == road.profile)
                    all += picks;
            ASSERT_TRUE(Serve(road.profile, kLoadAnywhere, DrawingJson(""), all));
            running = road.profile;
        }
        Road(road.platform, road.variant, road.ole);
        double X = -1, Y = -1, Z = -1;
        EXPECT_EQ(vmGetPoint("Kliknij punkt:", X, Y, Z), 1);
        EXPECT_DOUBLE_EQ(X, 5600000.5);
        EXPECT_DOUBLE_EQ(Y, 500000.123);
        EXPECT_DOUBLE_EQ(Z, 7);
        EXPECT_EQ(vmGetPoint("Kliknij punkt:", X, Y, Z), 0);
        EXPECT_EQ(X, 0);
        double X1, Y1, X2, Y2;
        ASSERT_EQ(vmGetRectangle("Zaznacz:", X1, Y1, X2, Y2), 1);
        EXPECT_EQ(X1, 20);
        EXPECT_EQ(Y1, 5);
        EXPECT_EQ(X2, 30);
        EXPECT_EQ(Y2, 10);
        EXPECT_EQ(vmGetRectangle("Zaznacz:", X1, Y1, X2, Y2), 0);
        // No answer file is left behind.
        for (const auto& e : std::filesystem::directory_iterator(GetTempDir()))
            EXPECT_TRUE(e.is_directory() || e.path().extension() == ".lsp") << e.path();
        // The only AutoLISP error is the user's ESC.
        for (const std::string& e : Texts("lisp-error", "detail"))
            EXPECT_NE(e.find("cancel"), std::string::npos) << e;
    }
}

// The answer line of NV_GET_POINT2: the three numbers with six decimals,
// x first, inside one pair of double quotes.
TEST_F(AcadPicksTest, PointCommandAnswerLine)
{
    ASSERT_TRUE(Serve("acad2018", kLoadAnywhere, DrawingJson(""), "point 500000.123 5600000.5\n"));
    const std::string path = GetTempDir() + "answer";
    ASSERT_TRUE(KeyIn("AutoCAD.DDE", vmPickLispText("NV_GET_POINT2", "p", path, true)));
    ASSERT_TRUE(KeyIn("AutoCAD.DDE", "NV_GET_POINT2\r"));
    ASSERT_TRUE(RunMessageLoop([&] { return std::filesystem::exists(path); }, 20000));
    std::string text;
    ASSERT_TRUE(ReadFileBytes(path, text));
    EXPECT_EQ(SplitTextLines(text).at(1), "\"500000.123000 5600000.500000 0.000000\" ");
}

TEST_F(AcadPicksTest, DefinitionSentOncePerDrawing)
{
    ASSERT_TRUE(Serve("zwcad2017", {}, DrawingJson(""), "point 1 2\npoint 3 4\npoint 5 6\n"));
    Road(cpIntelliCad, cvZwCad2017, true);
    double X, Y, Z;
    ASSERT_EQ(vmGetPoint("a", X, Y, Z), 1);
    EXPECT_EQ(Count(Texts("lisp-defun", "name"), "NV_GET_POINT2"), 1u);
    ASSERT_EQ(vmGetPoint("a", X, Y, Z), 1);
    EXPECT_EQ(Count(Texts("lisp-defun", "name"), "NV_GET_POINT2"), 1u);
    // Another drawing: AutoLISP definitions belong to one drawing.
    const std::string other = dir / "other.json";
    ASSERT_TRUE(WriteFileAtomically(other, DrawingJson("")));
    GetActiveObject("ZWCAD.Application")->Get("Documents").AsObject()->Call("Open", {other});
    ASSERT_EQ(vmGetPoint("a", X, Y, Z), 1);
    EXPECT_EQ(X, 6);
    EXPECT_EQ(Count(Texts("lisp-defun", "name"), "NV_GET_POINT2"), 2u);
}

TEST_F(AcadPicksTest, PromptPreparedForTheGeneratedPrograms)
{
    EXPECT_EQ(vmPreparePrompt("a\"b\rc\\d", false), "a b c\\d");
    EXPECT_EQ(vmPreparePrompt("a\"b\rc\\d", true), "a b c\\\\d");
    // A line feed would end a macro line.
    EXPECT_EQ(vmPreparePrompt("a\nb", false), "a b");
    ASSERT_TRUE(Serve("acad2018", kLoadAnywhere, DrawingJson(""), "point 1 2\n"));
    Road(cpAutoCad, 0, false);
    double X, Y, Z;
    ASSERT_EQ(vmGetPoint("Kliknij \"tu\"\r\\x:", X, Y, Z), 1);
    const std::vector<std::string> prompts = Texts("pick", "prompt");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(Count(prompts, "Kliknij  tu  \\x:"), 1u) << prompts[0];
}

// Each pick command puts the user's error handler back: a later error runs
// it and the pick's handler writes nothing into the last answer path.
TEST_F(AcadPicksTest, UsersErrorHandlerBackAfterEveryPick)
{
    ASSERT_TRUE(Serve("acad2018", kLoadAnywhere, DrawingJson(""), "point 1 2\nrect 1 2 3 4\nescape\n"));
    Road(cpAutoCad, 0, false);
    const std::string marker = GetTempDir() + "user-handler";
    ASSERT_TRUE(KeyIn("AutoCAD.DDE", "(defun *error* (s) (setq g (open \"" + marker +
                                         "\" \"a\")) (princ \"user\" g) (close g))\r"));
    double X, Y, Z, X2, Y2;
    ASSERT_EQ(vmGetPoint("a", X, Y, Z), 1);
    ASSERT_EQ(vmGetRectangle("a", X, Y, X2, Y2), 1);
    // An ESC inside the pick runs the pick's own handler, which answers nil.
    EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    ASSERT_TRUE(KeyIn("AutoCAD.DDE", "(car 1)\r"));
    ASSERT_TRUE(RunMessageLoop([&] { return std::filesystem::exists(marker); }, 20000));
    std::string text;
    ASSERT_TRUE(ReadFileBytes(marker, text));
    EXPECT_EQ(text, "user");
    for (const auto& e : std::filesystem::directory_iterator(GetTempDir()))
        EXPECT_TRUE(e.is_directory() || e.path().extension() == ".lsp" || e.path() == marker) << e.path();
}

TEST_F(AcadPicksTest, ElementPickAndLastPick)
{
    // The object model of the AutoCAD family.
    ASSERT_TRUE(Serve("acad2018", {}, DrawingJson(kLine2F), "entity 2F\ncancel\n"));
    Road(cpAutoCad, 0, true);
    double X = 0, Y = 0;
    std::string handle = "old";
    vmGetElement("Wskaż:", X, Y, handle);
    EXPECT_EQ(handle, "2F");
    EXPECT_EQ(X, 20);
    EXPECT_EQ(Y, 10);
    EXPECT_EQ(vmState.LastPickHandle, "2F");
    EXPECT_EQ(vmState.LastPickZ, 3);
    vmGetElement("Wskaż:", X, Y, handle);
    EXPECT_EQ(handle, "");
    EXPECT_EQ(vmState.LastPickHandle, "");
}

// AutoLISP element picks: ZWCAD 2019 and the AutoCAD family without OLE.
TEST_F(AcadPicksTest, ElementPickThroughAutoLisp)
{
    const TRoad roads[] = {{"ZWCAD 2019", "zwcad2019", cpIntelliCad, cvZwCad2019, true},
                           {"AutoCAD without OLE", "acad2018", cpAutoCad, 0, false}};
    for (const TRoad& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(Serve(road.profile, kLoadAnywhere,
                          DrawingJson(R"({"type": "LINE", "handle": "1A", "points": [[500000.123, 5600000.5, 0], [1, 1, 0]]})"),
                          "entity 1A 500000.123 5600000.5\ncancel\n"));
        Road(road.platform, road.variant, road.ole);
        sleeps.clear();
        double X = 0, Y = 0;
        std::string handle;
        vmGetElement("Wskaż:", X, Y, handle);
        EXPECT_EQ(handle, "1A");
        EXPECT_DOUBLE_EQ(X, 5600000.5);
        EXPECT_DOUBLE_EQ(Y, 500000.123);
        EXPECT_EQ(vmState.LastPickZ, 0);
        EXPECT_DOUBLE_EQ(vmState.LastPickX, 5600000.5);
        // "nil": Handle empty, X and Y as they were.
        X = 7;
        Y = 8;
        vmGetElement("Wskaż:", X, Y, handle);
        EXPECT_EQ(handle, "");
        EXPECT_EQ(X, 7);
        EXPECT_EQ(Y, 8);
        // With OLE the pick answered before CMDACTIVE was read (the
        // simulated program runs it at once) and was still read.
        if (road.ole) {
            EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 500), 2);
        }
    }
}

TEST_F(AcadPicksTest, ZoomTexts)
{
    // Both roads of one AutoCAD: the command line, then the object model.
    ASSERT_TRUE(Serve("acad2018", kLoadAnywhere, DrawingJson("")));
    Road(cpAutoCad, 0, false);
    EXPECT_GE(vmZoomToPoint("p", 5600000.5, 500000.123, 0), 1);
    ASSERT_TRUE(AwaitJournal("keyin", "_Zoom _c"));
    EXPECT_DOUBLE_EQ(ViewCentre(kProgId).at(0), 500000.123);
    EXPECT_GE(vmZoomWindow(5600000.5, 500000.123, 5600100, 500100.25), 1);
    ASSERT_TRUE(AwaitJournal("keyin", "_Zoom _w"));
    const std::vector<std::string> keyins = Texts("keyin");
    EXPECT_EQ(Count(keyins, "_Zoom _c 500000.123000,5600000.500000,0.000000\r\r(command)"), 1u)
        << ::testing::PrintToString(keyins);
    EXPECT_EQ(Count(keyins, "_Zoom _w 500000.1230,5600000.5000,0 500100.2500,5600100.0000,0 \r\r"), 1u);

    // With OLE: the application's ZoomCenter and ZoomWindow.
    Road(cpAutoCad, 0, true);
    EXPECT_EQ(vmZoomToPoint("", 20, 10, 0), 1);
    EXPECT_EQ(ViewCentre(kProgId), (std::vector<double>{10, 20, 0}));
    // The IntelliCAD family keeps the view's size: a window around the point.
    ASSERT_TRUE(Serve("zwcad2017", {}, DrawingJson("")));
    Road(cpIntelliCad, cvZwCad2017, true);
    EXPECT_EQ(vmZoomToPoint("", 200, 100, 0), 1);
    const std::vector<double> centre = ViewCentre("ZWCAD.Application");
    EXPECT_NEAR(centre.at(0), 100, 1e-9);
    EXPECT_NEAR(centre.at(1), 200, 1e-9);

    SetPlatform(cpAutoCadR14);
    EXPECT_EQ(vmZoomWindow(0, 0, 1, 1), -100);
}

// A second pick while one waits gets nothing and leaves the first alone.
TEST_F(AcadPicksTest, PickWhileAnotherWaits)
{
    ASSERT_TRUE(Serve("acad2018", {}, DrawingJson(""), "point 1 2\n"));
    Road(cpAutoCad, 0, true);
    vmpicks::TPickScope waiting;
    double X = 5, Y, Z;
    EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
    EXPECT_EQ(X, 0);
    EXPECT_TRUE(JournalFind("pick").empty());
}
