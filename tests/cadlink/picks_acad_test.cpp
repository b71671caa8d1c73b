// Picks and view control in the AutoCAD and IntelliCAD families, against
// the simulated CAD program.
#include "cadlink/CadLink.h"
#include "cadlink/CadPickFiles.h"
#include "cadlink/CadPicks.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadHostLink.h"

#include <algorithm>
#include <filesystem>

namespace {

size_t Count(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

struct TRoad {
    const char* name;
    const char* profile;
    int platform;
    int variant;
    bool ole;
};

// AutoLISP over DDE, the object model, AutoLISP in the IntelliCAD family
// (evaluated by the document), and nanoCAD's LSP command.
const TRoad kRoads[] = {
    {"AutoCAD without OLE", "acad2018", cpAutoCad, 0, false},
    {"AutoCAD with OLE", "acad2018", cpAutoCad, 0, true},
    {"IntelliCAD", "zwcad2017", cpIntelliCad, cvZwCad2017, true},
    {"nanoCAD", "nanocad", cpIntelliCad, cvNanoCad, true},
};

} // namespace

using AcadPicksTest = CadHostLinkTest;

TEST_F(AcadPicksTest, PointAndRectangleOnEveryRoad)
{
    for (const TRoad& road : kRoads) {
        SCOPED_TRACE(road.name);
        StartAcad(road.profile, road.platform, road.variant, road.ole);
        AcadPicks("point 500000.123 5600000.5 7\ncancel\nrect 10 20 5 30\nescape\n");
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
            EXPECT_EQ(e.path().extension(), ".lsp") << e.path();
        // The only AutoLISP error is the user's ESC.
        for (const std::string& e : AcadJournal("lisp-error"))
            EXPECT_NE(e.find("cancel"), std::string::npos) << e;
        TearDown();
        SetUp();
    }
}

// The answer line of NV_GET_POINT2: the three numbers with six decimals,
// x first, inside one pair of double quotes.
TEST_F(AcadPicksTest, PointCommandAnswerLine)
{
    StartAcad("acad2018", cpAutoCad, 0, false);
    AcadPicks("point 500000.123 5600000.5\n");
    const std::string path = GetTempDir() + "answer";
    acad->SendCommand(vmPickLispText("NV_GET_POINT2", "p", path, true), "test");
    acad->SendCommand("NV_GET_POINT2\r", "test");
    std::string text;
    ASSERT_TRUE(ReadFileBytes(path, text));
    EXPECT_EQ(SplitTextLines(text).at(1), "\"500000.123000 5600000.500000 0.000000\" ");
}

TEST_F(AcadPicksTest, DefinitionSentOncePerDrawing)
{
    StartAcad("zwcad2017", cpIntelliCad, cvZwCad2017, true);
    AcadPicks("point 1 2\npoint 3 4\npoint 5 6\n");
    double X, Y, Z;
    ASSERT_EQ(vmGetPoint("a", X, Y, Z), 1);
    EXPECT_EQ(Count(AcadJournal("lisp-defun"), "NV_GET_POINT2"), 1u);
    ASSERT_EQ(vmGetPoint("a", X, Y, Z), 1);
    EXPECT_EQ(Count(AcadJournal("lisp-defun"), "NV_GET_POINT2"), 1u);
    // Another drawing: AutoLISP definitions belong to one drawing.
    const std::string other = dir / "other.dxf";
    acad->Drawing().fileName = other;
    ASSERT_EQ(vmGetPoint("a", X, Y, Z), 1);
    EXPECT_EQ(X, 6);
    EXPECT_EQ(Count(AcadJournal("lisp-defun"), "NV_GET_POINT2"), 2u);
}

TEST_F(AcadPicksTest, PromptPreparedForTheGeneratedPrograms)
{
    EXPECT_EQ(vmPreparePrompt("a\"b\rc\\d", false), "a b c\\d");
    EXPECT_EQ(vmPreparePrompt("a\"b\rc\\d", true), "a b c\\\\d");
    // A line feed would end a macro line.
    EXPECT_EQ(vmPreparePrompt("a\nb", false), "a b");
    StartAcad("acad2018", cpAutoCad, 0, false);
    AcadPicks("point 1 2\n");
    double X, Y, Z;
    ASSERT_EQ(vmGetPoint("Kliknij \"tu\"\r\\x:", X, Y, Z), 1);
    const std::vector<std::string> picks = AcadJournal("pick");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_NE(picks[0].find("Kliknij  tu  \\\\x:"), std::string::npos) << picks[0];
}

// Each pick command puts the user's error handler back: a later error runs
// it and the pick's handler writes nothing into the last answer path.
TEST_F(AcadPicksTest, UsersErrorHandlerBackAfterEveryPick)
{
    StartAcad("acad2018", cpAutoCad, 0, false);
    const std::string marker = GetTempDir() + "user-handler";
    acad->SendCommand("(defun *error* (s) (setq g (open \"" + marker + "\" \"a\")) (princ \"user\" g) (close g))\r",
                      "test");
    AcadPicks("point 1 2\nrect 1 2 3 4\nescape\n");
    double X, Y, Z, X2, Y2;
    ASSERT_EQ(vmGetPoint("a", X, Y, Z), 1);
    ASSERT_EQ(vmGetRectangle("a", X, Y, X2, Y2), 1);
    // An ESC inside the pick runs the pick's own handler, which answers nil.
    EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    acad->SendCommand("(car 1)\r", "test");
    std::string text;
    ASSERT_TRUE(ReadFileBytes(marker, text));
    EXPECT_EQ(text, "user");
    for (const auto& e : std::filesystem::directory_iterator(GetTempDir()))
        EXPECT_TRUE(e.path().extension() == ".lsp" || e.path() == marker) << e.path();
}

TEST_F(AcadPicksTest, ElementPickAndLastPick)
{
    // The object model of the AutoCAD family.
    StartAcad("acad2018", cpAutoCad, 0, true);
    TEntity line;
    line.type = "LINE";
    line.handle = "2F";
    line.points = {{10, 20, 3}, {30, 40, 0}};
    acad->Drawing().entities.push_back(line);
    AcadPicks("entity 2F\ncancel\n");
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
    for (bool ole : {true, false}) {
        SCOPED_TRACE(ole);
        if (ole)
            StartAcad("zwcad2019", cpIntelliCad, cvZwCad2019, true);
        else
            StartAcad("acad2018", cpAutoCad, 0, false);
        TEntity line;
        line.type = "LINE";
        line.handle = "1A";
        line.points = {{500000.123, 5600000.5, 0}, {1, 1, 0}};
        acad->Drawing().entities.push_back(line);
        AcadPicks("entity 1A 500000.123 5600000.5\ncancel\n");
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
        if (ole) {
            EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 500), 2);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(AcadPicksTest, ZoomTexts)
{
    StartAcad("acad2018", cpAutoCad, 0, false);
    EXPECT_GE(vmZoomToPoint("p", 5600000.5, 500000.123, 0), 1);
    EXPECT_DOUBLE_EQ(acad->viewCenter.x, 500000.123);
    EXPECT_GE(vmZoomWindow(5600000.5, 500000.123, 5600100, 500100.25), 1);
    const std::vector<std::string> keyins = AcadJournal("keyin");
    EXPECT_EQ(Count(keyins, "_Zoom _c 500000.123000,5600000.500000,0.000000\\r\\r(command)"), 1u)
        << ::testing::PrintToString(keyins);
    EXPECT_EQ(Count(keyins, "_Zoom _w 500000.1230,5600000.5000,0 500100.2500,5600100.0000,0 \\r\\r"), 1u);

    // With OLE: the application's ZoomCenter and ZoomWindow.
    StartAcad("acad2018", cpAutoCad, 0, true);
    EXPECT_EQ(vmZoomToPoint("", 20, 10, 0), 1);
    EXPECT_EQ(acad->viewCenter.x, 10);
    EXPECT_EQ(acad->viewCenter.y, 20);
    // The IntelliCAD family keeps the view's size: a window around the point.
    StartAcad("zwcad2017", cpIntelliCad, cvZwCad2017, true);
    EXPECT_EQ(vmZoomToPoint("", 200, 100, 0), 1);
    EXPECT_NEAR(acad->viewCenter.x, 100, 1e-9);
    EXPECT_NEAR(acad->viewCenter.y, 200, 1e-9);

    SetPlatform(cpAutoCadR14);
    EXPECT_EQ(vmZoomWindow(0, 0, 1, 1), -100);
}

// A second pick while one waits gets nothing and leaves the first alone.
TEST_F(AcadPicksTest, PickWhileAnotherWaits)
{
    StartAcad("acad2018", cpAutoCad, 0, true);
    AcadPicks("point 1 2\n");
    vmpicks::TPickScope waiting;
    double X = 5, Y, Z;
    EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
    EXPECT_EQ(X, 0);
    EXPECT_EQ(acad->Picks().Left(), 1u);
}
