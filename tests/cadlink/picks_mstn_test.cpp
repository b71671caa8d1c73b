// Picks and view control in MicroStation, TurboCAD, DesignCAD and Corel,
// against the simulated programs.
#include "cadlink/CadLink.h"
#include "cadlink/CadPicks.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadHostLink.h"

#include <algorithm>

namespace {

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

size_t Count(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

mstn::TMstnDesign DesignWithLine()
{
    mstn::TMstnDesign d;
    mstn::TMstnElement line;
    line.type = 3;
    line.id = 4711;
    line.vertices = {{100, 200, 5}, {110, 220, 5}};
    d.Add(line);
    return d;
}

} // namespace

using MstnPicksTest = CadHostLinkTest;

// The point macro of MicroStation 95/V7 (over DDE, and over OLE) and of V8
// when its object model fails; a reset writes "break" and gives 0.
TEST_F(MstnPicksTest, PointMacro)
{
    struct {
        const char* name;
        int generation;
        bool ole;
    } roads[] = {{"V7 over DDE", 7, false}, {"V7 over OLE", 7, true}, {"V8 falling back", 8, true}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        StartMstn(road.generation, road.generation, road.ole);
        raising->insert("CadInputQueue.GetInput");
        mstnPicks = {DataPoint(500000.123, 5600000.5, 3), Reset()};
        double X, Y, Z;
        EXPECT_EQ(vmGetPoint("Kliknij \"punkt\":", X, Y, Z), 1);
        EXPECT_DOUBLE_EQ(X, 5600000.5);
        EXPECT_DOUBLE_EQ(Y, 500000.123);
        EXPECT_EQ(Z, 3);
        EXPECT_EQ(prompts.at(0), "Kliknij  punkt :");
        EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
        EXPECT_EQ(sleeps.at(0), road.ole ? 100 : 300);
        EXPECT_EQ(mstnHost->activeCommand, "");
        TearDown();
        SetUp();
    }
}

// What the point macro writes: y, x, z and "ok", or "break" on a reset.
TEST_F(MstnPicksTest, PointMacroFiles)
{
    StartMstn(7, 7, false);
    mstnPicks = {DataPoint(1, 2, 3)};
    double X, Y, Z;
    ASSERT_EQ(vmGetPoint("a", X, Y, Z), 1);
    ASSERT_EQ(macroSources.size(), 2u);  // the pick, then the end of the command
    const std::vector<std::string> macro = SplitTextLines(macroSources[0]);
    const std::string D = macro.at(15).substr(6, macro.at(15).find("\" For") - 6);
    const std::string M = D + "_";
    mstnPicks = {DataPoint(500000.123, 5600000.5, 3)};
    mstnHost->RunMacroText(Joined(macro), "pick");
    std::string d, m;
    ASSERT_TRUE(ReadFileBytes(D, d));
    ASSERT_TRUE(ReadFileBytes(M, m));
    const std::vector<std::string> lines = SplitTextLines(d);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant(lines[0].substr(1, lines[0].size() - 2)), 5600000.5);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant(lines[1].substr(1, lines[1].size() - 2)), 500000.123);
    EXPECT_EQ(SplitTextLines(m), std::vector<std::string>{"ok"});
    mstnPicks = {Reset()};
    mstnHost->RunMacroText(Joined(macro), "pick");
    ASSERT_TRUE(ReadFileBytes(M, m));
    EXPECT_EQ(SplitTextLines(m), std::vector<std::string>{"break"});
}

TEST_F(MstnPicksTest, PointThroughTheObjectModel)
{
    StartMstn(8, 8.11f, true);
    mstnPicks = {DataPoint(500000.123, 5600000.5, 3), Reset()};
    double X, Y, Z;
    EXPECT_EQ(vmGetPoint("Kliknij:", X, Y, Z), 1);
    EXPECT_DOUBLE_EQ(X, 5600000.5);
    EXPECT_DOUBLE_EQ(Y, 500000.123);
    EXPECT_EQ(prompts.at(0), "Kliknij:");
    EXPECT_EQ(mstnHost->promptText, "");
    EXPECT_EQ(vmGetPoint("Kliknij:", X, Y, Z), 0);
    EXPECT_EQ(Count(MstnJournalLines(), "\"macro\""), 0u);
}

// Rectangles: the macro below version 10, the fence tool from 10 on.
TEST_F(MstnPicksTest, Rectangles)
{
    for (int generation : {7, 10}) {
        SCOPED_TRACE(generation);
        StartMstn(generation, static_cast<float>(generation), true);
        mstnPicks = {DataPoint(10, 20), DataPoint(5, 30), DataPoint(1, 1), Reset()};
        double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
        ASSERT_EQ(vmGetRectangle("Zaznacz:", X1, Y1, X2, Y2), 1);
        EXPECT_EQ(X1, 20);
        EXPECT_EQ(Y1, 5);
        EXPECT_EQ(X2, 30);
        EXPECT_EQ(Y2, 10);
        EXPECT_EQ(vmGetRectangle("Zaznacz:", X1, Y1, X2, Y2), 0);
        EXPECT_TRUE(mstnHost->echo);
        EXPECT_EQ(mstnHost->activeCommand, "");
        TearDown();
        SetUp();
    }
}

TEST_F(MstnPicksTest, ElementPicks)
{
    // V8 over OLE: clicking empty space asks again; a reset gives nothing.
    StartMstn(8, 8.11f, true, DesignWithLine());
    mstnPicks = {DataPoint(9000, 9000), DataPoint(100, 200, 0, 4711), Reset()};
    double X = 0, Y = 0;
    std::string handle;
    vmGetElement("Wskaż:", X, Y, handle);
    EXPECT_EQ(handle, "4711");
    EXPECT_EQ(X, 200);
    EXPECT_EQ(Y, 100);
    EXPECT_EQ(vmState.LastPickHandle, "4711");
    EXPECT_EQ(vmState.LastPickY, 100);
    EXPECT_EQ(vmState.LastPickModel, "");
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_FALSE(mstnHost->Design().ById(4711)->selected);
    vmGetElement("Wskaż:", X, Y, handle);
    EXPECT_EQ(handle, "");
    EXPECT_EQ(vmState.LastPickHandle, "");

    // The macro of V7: the element's file position.
    StartMstn(7, 7, false, DesignWithLine());
    mstnPicks = {DataPoint(100, 200, 5, 4711)};
    vmGetElement("Wskaż:", X, Y, handle);
    EXPECT_EQ(handle, std::to_string(mstnHost->Design().ById(4711)->filePos));
    EXPECT_EQ(vmState.LastPickHandle, handle);
    EXPECT_EQ(X, 200);
    EXPECT_EQ(vmState.LastPickZ, 5);
}

TEST_F(MstnPicksTest, Zooms)
{
    StartMstn(7, 7, false);
    EXPECT_EQ(vmZoomToPoint("", 5600000.5, 500000.123, 0), 0);
    EXPECT_EQ(mstnHost->viewCenters[1].x, 500000.123);
    // MicroStation runs the key-ins of a line one after the other.
    EXPECT_EQ(Count(MstnJournalLines(), "\"PAN VIEW 1\""), 1u);
    EXPECT_EQ(Count(MstnJournalLines(), "\"xy=500000.123000,5600000.500000,0.000000\""), 1u);
    EXPECT_EQ(vmZoomToPoint("Kliknij", 20, 10, 0), 1);
    EXPECT_EQ(mstnHost->viewCenters[1].y, 20);
    EXPECT_EQ(vmZoomWindow(1, 2, 3.5, -0.00001), 1);
    EXPECT_GE(Count(MstnJournalLines(), "\"WINDOW AREA EXTENDED\""), 1u);
    EXPECT_EQ(Count(MstnJournalLines(), "\"xy=2.0000,1.0000\""), 1u);
    EXPECT_EQ(Count(MstnJournalLines(), "\"xy=0.0000,3.5000\""), 1u);

    StartMstn(8, 8.11f, true);
    EXPECT_EQ(vmZoomToPoint("Kliknij", 20, 10, 0), 1);
    EXPECT_EQ(mstnHost->viewCenters[1].x, 10);
}

// TurboCAD, DesignCAD (2-D and 3-D) and Corel, and platforms without picks.
TEST_F(MstnPicksTest, OtherPrograms)
{
    struct {
        const char* name;
        int platform;
        bool twoD;
    } roads[] = {{"TurboCAD", cpTurboCad, false},
                 {"DesignCAD 3-D", cpDesignCad, false},
                 {"DesignCAD 2-D", cpDesignCad, true},
                 {"Corel", cpCorel, false}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        StartOther(road.platform, {{30, 40, 5}, {10, 20, 0}, {5, 30, 0}});
        other->designCad2d = road.twoD;
        vmState.DesignCadNoBoundingBox = road.twoD;
        double X, Y, Z;
        ASSERT_EQ(vmGetPoint("Kliknij:", X, Y, Z), 1);
        EXPECT_NEAR(X, 40, 1e-5);
        EXPECT_NEAR(Y, 30, 1e-5);
        EXPECT_EQ(Z, road.platform == cpCorel || road.twoD ? 0 : 5);
        double X1, Y1, X2, Y2;
        ASSERT_EQ(vmGetRectangle("Zaznacz", X1, Y1, X2, Y2), 1);
        EXPECT_NEAR(X1, 20, 1e-5);
        EXPECT_NEAR(Y1, 5, 1e-5);
        EXPECT_NEAR(X2, 30, 1e-5);
        EXPECT_NEAR(Y2, 10, 1e-5);
        // No pick left: cancelled.
        EXPECT_EQ(vmGetPoint("Kliknij:", X, Y, Z), 0);
        EXPECT_EQ(vmZoomToPoint("", 200, 100, 0), 1);
        if (road.platform == cpTurboCad) {
            EXPECT_EQ(prompts.at(0), "");  // no prompt is shown
        }
        if (road.platform == cpDesignCad) {
            EXPECT_EQ(prompts.at(0), "Kliknij:");
            EXPECT_EQ(prompts.at(1), "Zaznacz Określ narożnik prostokąta:");
            EXPECT_EQ(prompts.at(2), "Zaznacz Określ przeciwległy narożnik:");
            EXPECT_EQ(other->viewPoint.x, 100);
        }
        if (road.platform == cpCorel) {
            EXPECT_EQ(other->viewPoint.y, 200);
        }
        EXPECT_EQ(vmZoomWindow(0, 0, 1, 1), -100);
        TearDown();
        SetUp();
    }
    // Corel: a click the document cannot take goes through CorelScript.
    StartOther(cpCorel, {{30, 40, 0}});
    raising->insert("ActiveDocument.GetUserClick");
    double X, Y, Z;
    ASSERT_EQ(vmGetPoint("", X, Y, Z), 1);
    EXPECT_NEAR(X, 40, 1e-5);
    EXPECT_NEAR(Y, 30, 1e-5);

    SetPlatform(cpReserved);
    EXPECT_EQ(vmGetPoint("", X, Y, Z), -100);
    EXPECT_EQ(vmGetRectangle("", X, Y, X, Y), -100);
    EXPECT_EQ(vmZoomToPoint("", 0, 0, 0), -100);
}

// A point macro that cannot start (its key-in refused) ends the active
// command at once, without waiting.
TEST_F(MstnPicksTest, MacroThatDoesNotStartEndsTheCommand)
{
    StartMstn(8, 8.11f, true);
    raising->insert("CadInputQueue.GetInput");
    raising->insert("CadInputQueue.SendCommand");
    mstnHost->activeCommand = "PLACE FENCE";
    double X, Y, Z;
    EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
    EXPECT_EQ(mstnHost->activeCommand, "");
    EXPECT_EQ(waitWindows, 0);
}

// The user aborts the wait for a point macro that never answers: the
// active command is ended (the wait window comes up after its 15 s).
TEST_F(MstnPicksTest, AbortedWaitEndsTheCommand)
{
    StartMstn(7, 7, false);
    macrosToIgnore = 1;
    mstnHost->activeCommand = "PLACE FENCE";
    double X, Y, Z;
    EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
    EXPECT_EQ(waitWindows, 1);
    EXPECT_EQ(macroSources.size(), 1u);  // the end of the command
    EXPECT_EQ(mstnHost->activeCommand, "");
}
