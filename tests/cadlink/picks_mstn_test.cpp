// Picks and view control in MicroStation, TurboCAD, DesignCAD and Corel,
// against the simulated programs as processes of their own.
#include "cadlink/CadLink.h"
#include "cadlink/picks/CadPicks.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/ServedLink.h"

#include <strings.h>

#include <filesystem>

namespace {

const std::string kDesignWithLine =
    R"({"elements": [{"type": 3, "id": 4711, "vertices": [[100, 200, 5], [110, 220, 5]]}]})";

const std::string kEmptyDesign = R"({"elements": []})";

// The element of the saved design with this ID.
TJson SavedElement(const std::string& saved, long long id)
{
    std::string text;
    EXPECT_TRUE(ReadFileBytes(saved, text));
    const TJson design = TJson::Parse(text);
    for (const TJson& e : design.Find("elements")->Items())
        if (e.GetInt64("id") == id)
            return e;
    ADD_FAILURE() << "no element " << id;
    return TJson();
}

class MstnPicksTest : public ServedLinkTest {
protected:
    // MicroStation's link as the first connection leaves it.
    void MstnRoad(int generation, float version, bool ole)
    {
        Road(generation >= 8 ? cpMicroStation8 : cpMicroStation7, 0, ole);
        vmState.CadVersion = version;
    }
    // Key-ins that end the active command ("null" and "nocommand").
    size_t CommandEnds() const
    {
        size_t n = 0;
        for (const std::string& k : Texts("keyin"))
            n += strcasecmp(k.c_str(), "null") == 0 || strcasecmp(k.c_str(), "nocommand") == 0;
        return n;
    }
    // The last key-in ended the command: MicroStation is back in its default.
    void ExpectCommandEnded() const
    {
        const std::vector<std::string> keyins = Texts("keyin");
        ASSERT_FALSE(keyins.empty());
        EXPECT_EQ(strcasecmp(keyins.back().c_str(), "null"), 0) << keyins.back();
    }
    // Waits (bounded) for a data point in view 1 at x, y.
    bool AwaitDataPoint(double x, double y) const
    {
        return RunMessageLoop(
            [&] {
                for (const TJson& p : JournalFind("datapoint"))
                    if (p.GetNumber("x") == x && p.GetNumber("y") == y && p.GetInt("view") == 1)
                        return true;
                return false;
            },
            20000);
    }
};

} // namespace

// The point macro of MicroStation 95/V7 (over DDE, and over OLE, on one
// program) and of V8 when its object model fails; a reset writes "break"
// and gives 0.
TEST_F(MstnPicksTest, PointMacro)
{
    const struct {
        const char* name;
        const char* profile;
        int generation;
        bool ole;
    } roads[] = {{"V7 over DDE", "mstn-se", 7, false},
                 {"V7 over OLE", "mstn-se", 7, true},
                 {"V8 falling back", "mstn-v8", 8, true}};
    const std::string picks = "point 500000.123 5600000.5 3\ncancel\n";
    std::string running;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        if (running != road.profile) {
            ASSERT_TRUE(Serve(road.profile, {{"Faults", "CadInputQueue.GetInput", "raise"}}, kEmptyDesign,
                              picks + picks));
            running = road.profile;
        }
        MstnRoad(road.generation, static_cast<float>(road.generation), road.ole);
        sleeps.clear();
        const size_t asked = JournalFind("pick").size();
        double X, Y, Z;
        EXPECT_EQ(vmGetPoint("Kliknij \"punkt\":", X, Y, Z), 1);
        EXPECT_DOUBLE_EQ(X, 5600000.5);
        EXPECT_DOUBLE_EQ(Y, 500000.123);
        EXPECT_EQ(Z, 3);
        EXPECT_EQ(Texts("pick", "prompt").at(asked), "Kliknij  punkt :");
        ExpectCommandEnded();
        EXPECT_EQ(sleeps.at(0), road.ole ? 100 : 300);
        // The reset: the macro ends the command itself.
        const size_t ends = CommandEnds();
        EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
        EXPECT_TRUE(RunMessageLoop([&] { return CommandEnds() > ends; }, 20000));
    }
}

// The user aborts the wait for a point macro that never runs: the active
// command is ended. The macro the link wrote writes y, x, z and "ok", or
// "break" on a reset, when MicroStation runs it.
TEST_F(MstnPicksTest, AbortedWaitEndsTheCommand)
{
    // The wait for the pick's answer checks silently for 14 of its seconds
    // before its window can come up, and no answer comes: for that wait
    // only, a second lasts 50 ms; the waits after it have their full bound.
    SetWaitForFileSecond(50);
    ASSERT_TRUE(Serve("mstn-se", {{"MicroStation", "IgnoredMacros", "1"}}, kEmptyDesign,
                      "point 500000.123 5600000.5 3\ncancel\n", "PLACE FENCE\n"));
    MstnRoad(7, 7, false);
    const std::string source = GetTempDir() + "nvustnc.bas";
    std::string macro;
    modalAnswer = [&](QDialog&) {
        if (++waitWindows == 1) {
            EXPECT_TRUE(ReadFileBytes(source, macro));
            SetWaitForFileSecond(1000);
        }
        return static_cast<int>(mrAbort);
    };
    double X, Y, Z;
    EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
    EXPECT_EQ(waitWindows, 1);
    EXPECT_EQ(JournalCount("keyin-ignored"), 1u);
    EXPECT_EQ(JournalCount("macro"), 1u);  // the end of the command
    ExpectCommandEnded();

    // The macro the user's MicroStation did not run, run now.
    const std::vector<std::string> lines = SplitTextLines(macro);
    ASSERT_GT(lines.size(), 15u);
    const std::string D = lines[15].substr(6, lines[15].find("\" For") - 6), M = D + "_";
    const std::string copy = dir / "pick.bas";
    ASSERT_TRUE(WriteFileAtomically(copy, macro));
    ASSERT_TRUE(KeyIn("Ustn", "MACRO " + copy, "keyin"));
    ASSERT_TRUE(RunMessageLoop([&] { return std::filesystem::exists(M); }, 20000));
    std::string d, m;
    ASSERT_TRUE(ReadFileBytes(D, d));
    ASSERT_TRUE(ReadFileBytes(M, m));
    const std::vector<std::string> values = SplitTextLines(d);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant(values[0].substr(1, values[0].size() - 2)), 5600000.5);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant(values[1].substr(1, values[1].size() - 2)), 500000.123);
    EXPECT_EQ(SplitTextLines(m), std::vector<std::string>{"ok"});
    std::filesystem::remove(M);
    ASSERT_TRUE(KeyIn("Ustn", "MACRO " + copy, "keyin"));
    ASSERT_TRUE(RunMessageLoop([&] { return std::filesystem::exists(M); }, 20000));
    ASSERT_TRUE(ReadFileBytes(M, m));
    EXPECT_EQ(SplitTextLines(m), std::vector<std::string>{"break"});
}

TEST_F(MstnPicksTest, PointThroughTheObjectModel)
{
    ASSERT_TRUE(Serve("mstn-v8", {}, kEmptyDesign, "point 500000.123 5600000.5 3\ncancel\n"));
    MstnRoad(8, 8.11f, true);
    double X, Y, Z;
    EXPECT_EQ(vmGetPoint("Kliknij:", X, Y, Z), 1);
    EXPECT_DOUBLE_EQ(X, 5600000.5);
    EXPECT_DOUBLE_EQ(Y, 500000.123);
    EXPECT_EQ(Texts("pick", "prompt").at(0), "Kliknij:");
    // The prompt is cleared after the pick.
    std::vector<TJson> shown = JournalFind("call", "Application.ShowPrompt");
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back().Find("args")->Dump(), R"([""])");
    EXPECT_EQ(vmGetPoint("Kliknij:", X, Y, Z), 0);
    EXPECT_EQ(JournalCount("macro"), 0u);
}

// Rectangles: the macro below version 10, the fence tool from 10 on.
TEST_F(MstnPicksTest, Rectangles)
{
    const struct {
        const char* profile;
        int generation;
    } roads[] = {{"mstn-se", 7}, {"mstn-connect", 10}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.profile);
        ASSERT_TRUE(Serve(road.profile, {}, kEmptyDesign, "point 10 20\npoint 5 30\npoint 1 1\ncancel\n"));
        MstnRoad(road.generation, static_cast<float>(road.generation), true);
        double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
        ASSERT_EQ(vmGetRectangle("Zaznacz:", X1, Y1, X2, Y2), 1);
        EXPECT_EQ(X1, 20);
        EXPECT_EQ(Y1, 5);
        EXPECT_EQ(X2, 30);
        EXPECT_EQ(Y2, 10);
        EXPECT_EQ(vmGetRectangle("Zaznacz:", X1, Y1, X2, Y2), 0);
        // Echo back on, the default command running.
        std::string lastEcho = "ECHO";
        for (const std::string& k : Texts("keyin"))
            if (strcasecmp(k.c_str(), "ECHO") == 0 || strcasecmp(k.c_str(), "NOECHO") == 0)
                lastEcho = k;
        EXPECT_EQ(strcasecmp(lastEcho.c_str(), "ECHO"), 0);
        ExpectCommandEnded();
    }
}

TEST_F(MstnPicksTest, ElementPicks)
{
    // V8 over OLE: clicking empty space asks again; a reset gives nothing.
    ASSERT_TRUE(Serve("mstn-v8", {}, kDesignWithLine, "point 9000 9000\nentity 4711\ncancel\n"));
    MstnRoad(8, 8.11f, true);
    double X = 0, Y = 0;
    std::string handle;
    vmGetElement("Wskaż:", X, Y, handle);
    EXPECT_EQ(handle, "4711");
    EXPECT_EQ(X, 200);
    EXPECT_EQ(Y, 100);
    EXPECT_EQ(vmState.LastPickHandle, "4711");
    EXPECT_EQ(vmState.LastPickY, 100);
    EXPECT_EQ(vmState.LastPickModel, "");
    EXPECT_EQ(JournalCount("pick"), 2u);
    vmGetElement("Wskaż:", X, Y, handle);
    EXPECT_EQ(handle, "");
    EXPECT_EQ(vmState.LastPickHandle, "");
    Finish();
    EXPECT_FALSE(SavedElement(saved, 4711).GetBool("selected"));

    // The macro of V7: the element's file position.
    ASSERT_TRUE(Serve("mstn-se", {}, kDesignWithLine, "entity 4711\n"));
    MstnRoad(7, 7, false);
    vmGetElement("Wskaż:", X, Y, handle);
    EXPECT_EQ(vmState.LastPickHandle, handle);
    EXPECT_EQ(X, 200);
    EXPECT_EQ(vmState.LastPickZ, 5);
    Finish();
    EXPECT_EQ(handle, std::to_string(SavedElement(saved, 4711).GetInt64("filePos")));

    // A reset there: the macro writes no element, and none is taken.
    ASSERT_TRUE(Serve("mstn-se", {}, kDesignWithLine, "cancel\n"));
    MstnRoad(7, 7, false);
    vmGetElement("Wskaż:", X, Y, handle);
    EXPECT_EQ(handle, "");
    EXPECT_EQ(vmState.LastPickHandle, "");
    Finish();
}

TEST_F(MstnPicksTest, Zooms)
{
    ASSERT_TRUE(Serve("mstn-se", {}, kEmptyDesign));
    MstnRoad(7, 7, false);
    EXPECT_EQ(vmZoomToPoint("", 5600000.5, 500000.123, 0), 0);
    ASSERT_TRUE(AwaitDataPoint(500000.123, 5600000.5));
    // MicroStation runs the key-ins of a line one after the other.
    EXPECT_EQ(Count(Texts("keyin"), "PAN VIEW 1"), 1u);
    EXPECT_EQ(Count(Texts("keyin"), "xy=500000.123000,5600000.500000,0.000000"), 1u);
    EXPECT_EQ(vmZoomToPoint("Kliknij", 20, 10, 0), 1);
    ASSERT_TRUE(AwaitDataPoint(10, 20));
    EXPECT_EQ(vmZoomWindow(1, 2, 3.5, -0.00001), 1);
    ASSERT_TRUE(AwaitJournal("keyin", "xy=0.0000,3.5000"));
    EXPECT_GE(Count(Texts("keyin"), "WINDOW AREA EXTENDED"), 1u);
    EXPECT_EQ(Count(Texts("keyin"), "xy=2.0000,1.0000"), 1u);
    EXPECT_EQ(Count(Texts("keyin"), "xy=0.0000,3.5000"), 1u);

    ASSERT_TRUE(Serve("mstn-v8", {}, kEmptyDesign));
    MstnRoad(8, 8.11f, true);
    EXPECT_EQ(vmZoomToPoint("Kliknij", 20, 10, 0), 1);
    EXPECT_TRUE(AwaitDataPoint(10, 20));
}

// TurboCAD, DesignCAD (2-D and 3-D) and Corel, and platforms without picks.
TEST_F(MstnPicksTest, OtherPrograms)
{
    const struct {
        const char* profile;
        int platform;
        bool twoD;
    } roads[] = {{"turbocad", cpTurboCad, false},
                 {"designcad", cpDesignCad, false},
                 {"designcad-2d", cpDesignCad, true},
                 {"coreldraw", cpCorel, false}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.profile);
        ASSERT_TRUE(Serve(road.profile, {}, DrawingJson(""), "point 30 40 5\npoint 10 20\npoint 5 30\n"));
        Road(road.platform, 0, true);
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
        const std::vector<std::string> prompts = Texts("pick", "prompt");
        if (road.platform == cpTurboCad) {
            EXPECT_EQ(prompts.at(0), "");  // no prompt is shown
        }
        if (road.platform == cpDesignCad) {
            EXPECT_EQ(prompts.at(0), "Kliknij:");
            EXPECT_EQ(prompts.at(1), "Zaznacz Określ narożnik prostokąta:");
            EXPECT_EQ(prompts.at(2), "Zaznacz Określ przeciwległy narożnik:");
            const std::vector<TJson> set = JournalFind("call", "CmdPoints.SetCommandPoint");
            ASSERT_FALSE(set.empty());
            EXPECT_EQ((*set.back().Find("args"))[0].AsNumber(), 100);
        }
        if (road.platform == cpCorel) {
            const std::vector<TJson> set = JournalFind("call", "ActiveView.SetViewPoint");
            ASSERT_FALSE(set.empty());
            EXPECT_EQ((*set.back().Find("args"))[1].AsNumber(), 200);
        }
        EXPECT_EQ(vmZoomWindow(0, 0, 1, 1), -100);
    }
    // Corel: a click the document cannot take goes through CorelScript.
    ASSERT_TRUE(Serve("coreldraw", {{"Faults", "Document.GetUserClick", "raise"}}, DrawingJson(""), "point 30 40\n"));
    Road(cpCorel, 0, true);
    double X, Y, Z;
    ASSERT_EQ(vmGetPoint("", X, Y, Z), 1);
    EXPECT_NEAR(X, 40, 1e-5);
    EXPECT_NEAR(Y, 30, 1e-5);
    EXPECT_EQ(JournalCount("fault"), 1u);

    SetPlatform(cpReserved);
    EXPECT_EQ(vmGetPoint("", X, Y, Z), -100);
    EXPECT_EQ(vmGetRectangle("", X, Y, X, Y), -100);
    EXPECT_EQ(vmZoomToPoint("", 0, 0, 0), -100);
}

// A point macro that cannot start (its key-in refused) ends the active
// command at once, without waiting.
TEST_F(MstnPicksTest, MacroThatDoesNotStartEndsTheCommand)
{
    ASSERT_TRUE(Serve("mstn-v8",
                      {{"Faults", "CadInputQueue.GetInput", "raise"}, {"Faults", "CadInputQueue.SendCommand", "raise"}},
                      kEmptyDesign, "", "PLACE FENCE\n"));
    MstnRoad(8, 8.11f, true);
    double X, Y, Z;
    EXPECT_EQ(vmGetPoint("a", X, Y, Z), 0);
    ExpectCommandEnded();
    EXPECT_EQ(waitWindows, 0);
}
