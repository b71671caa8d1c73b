// VBA macros per variant, point values and the model-space index base.
#include "tests/cadlink/CadhostChannels.h"

#include "cadlink/link/CadCodes.h"

#include <QJsonArray>

#include <filesystem>

namespace {

using Strings = std::vector<std::string>;
// Every expected RunCommand and DDE command line in the cases below starts with this text,
// followed by the command and its carriage returns.
const std::string kPrefix = "(command)\r";

} // namespace

// Runs VBA macros of a project file through the channel and the variant under test, and compares
// what the simulated program received as a list of short strings built from the journal.
class CadVbaTest : public CadChannelsTest {
protected:
    void SetUp() override
    {
        CadChannelsTest::SetUp();
        // The cases compare only the project's path in the sent lines, so the file needs nothing
        // more than to exist under the prog directory before any run.
        WriteAll(project, "VBA project\n");  // any file is a project to the program
    }
    // What the program was sent, in order: the project methods as
    // "Member: argument", the command lines as "origin: text".
    Strings Sent() const
    {
        // The journal is read whole and in order, so key-ins and project calls stay interleaved as
        // they happened, and a missing or extra step changes the list.
        Strings out;
        for (const QJsonObject& o : Journal()) {
            const std::string name = o["name"].toString().toStdString();
            // The expected "RunCommand:" and "DDE:" lines can only come from here, since no
            // Application call with those names passes the filter below.
            if (o["kind"] == "keyin") {
                out.push_back(KeyInText(o));
            } else if (o["kind"] == "call" && name.rfind("Application.", 0) == 0 &&
                       (name.find("oad") != std::string::npos || name.find("RunMacro") != std::string::npos)) {
                // The first 12 characters are "Application.", so the call "Application.LoadDVB"
                // with the argument P becomes "LoadDVB: P". The filter also admits UnloadZVB,
                // LoadVBI and the like through "oad".
                out.push_back(name.substr(12) + ": " + o["args"].toArray().at(0).toString().toStdString());
            }
        }
        return out;
    }
    std::string KeyInText(const QJsonObject& o) const
    {
        const std::string text = o["text"].toString().toStdString();
        // Unnamed key-ins, as MicroStation gets them, give their bare text; named ones give "name:
        // text", such as "DDE: ..." for the DDE case.
        return o["name"].toString().isEmpty() ? text : o["name"].toString().toStdString() + ": " + text;
    }
    // The project lives beside the program, while the macro's check file is written to the temp
    // directory; its existence after a run shows that the macro itself ran.
    const std::string project = dir / "prog/Velmor.dvb";
    const std::string checkFile = Temp("Velmor_chk.tmp");
};

TEST_F(CadVbaTest, VbaMacroPerVariant)
{
    // sent is what Sent() must return after the run, and sleeps is the exact list of pauses the
    // run made, in milliseconds.
    struct TCase {
        const char* name;
        const char* profile;
        int platform;
        int version;
        std::string cadName;
        bool ole;
        Strings sent;
        std::vector<int> sleeps;
    };
    const std::string p = project;
    // The cases differ in how the project is loaded and named: the two GstarCAD versions send the
    // same lines but pause differently, progeCAD sends no unload, ZwCAD qualifies the macro with
    // ThisDocument, IntelliCAD drops the qualifier, and over DDE the project path and macro go
    // into one -VBARUN line followed by a VBAUNLOAD.
    const TCase cases[] = {
        {"GstarCAD 222", "gstarcad2011", cpIntelliCad, cvGstarCad2010, "GstarCAD", true,
         {"UnloadVBI: " + p, "LoadVBI: " + p, "RunCommand: " + kPrefix + "-vbarun\rVbaCheck\r", "UnloadVBI: " + p},
         {600}},
        {"GstarCAD 223", "gstarcad2012", cpIntelliCad, cvGstarCad2012, "GstarCAD", true,
         {"UnloadVBI: " + p, "LoadVBI: " + p, "RunCommand: " + kPrefix + "-vbarun\rVbaCheck\r", "UnloadVBI: " + p},
         {100, 600, 100}},
        {"ZwCAD", "zwcad2012", cpIntelliCad, cvZwCad2010, "ZwCAD", true,
         {"LoadZVB: " + p, "RunMacro: ThisDocument.VbaCheck", "UnloadZVB: " + p}, {}},
        {"progeCAD keeps the project", "progecad2013", cpIntelliCad, cvProgeCad2013, "progeCAD", true,
         {"LoadDVB: " + p, "RunMacro: VbaCheck"}, {}},
        {"IntelliCAD", "intersoft-icad10", cpIntelliCad, cvIntersoftIcad, "IntelliCAD", true,
         {"LoadDVB: " + p, "RunMacro: VbaCheck", "UnloadDVB: " + p}, {}},
        {"AutoCAD", "acad2018", cpAutoCad, 0, "AutoCAD", true,
         {"LoadDVB: " + p, "RunMacro: ThisDrawing.VbaCheck", "UnloadDVB: " + p}, {}},
        {"ZwCAD+ is not ZwCAD", "zwcadplus2015", cpAutoCad, 0, "ZwCAD+", true,
         {"LoadDVB: " + p, "RunMacro: ThisDrawing.VbaCheck", "UnloadDVB: " + p}, {}},
        {"AutoCAD over DDE", "acad2018", cpAutoCad, 0, "AutoCAD", false,
         {"DDE: " + kPrefix + "_-VBARUN \"" + p + "!ThisDrawing.VbaCheck\"\r",
          "DDE: " + kPrefix + "_VBAUNLOAD \"" + p + "\"\r"},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The check file is removed first, so its appearance at the end proves this case's run and
        // not an earlier one.
        std::filesystem::remove(checkFile);
        StartCad(c.profile, {"Behaviour.Vba=installed"});
        Use(c.platform, c.version, c.ole);
        vmState.CadName = c.cadName;
        vmState.VbaProject = project;
        // The pauses are cleared only here, so only this run's pauses are compared, not those made
        // while the simulated program started.
        sleeps.clear();
        EXPECT_EQ(vmRunVbaMacro("ThisDrawing.VbaCheck"), 1);
        // The last lines, such as the unload, can reach the journal after vmRunVbaMacro has
        // returned, so the loop waits until at least as many entries as expected have arrived, for
        // up to 20 seconds.
        RunMessageLoop([&] { return Sent().size() >= c.sent.size(); }, 20000);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(sleeps, c.sleeps);
        // Each run leaves the link closed, whatever the variant.
        EXPECT_FALSE(vmState.Linked);
        // The program really ran the macro.
        EXPECT_TRUE(RunMessageLoop([&] { return std::filesystem::exists(checkFile); }, 20000));
    }
}

TEST_F(CadVbaTest, VbaMacroOfMicroStation)
{
    struct TCase {
        const char* profile;
        int platform;
        bool ole;
        Strings sent;
    };
    const std::string p = project;
    // The v8 profile quotes the project in VBA LOAD but not in VBA UNLOAD; over DDE the key-ins go
    // out through the nvustnc.bas macro, whose MACRO key-in comes first.
    const TCase cases[] = {
        {"mstn-v8", cpMicroStation8, true,
         {"VBA LOAD \"" + p + "\"", "VBA RUN RasterProc.GenerateRasterList3", "VBA UNLOAD " + p}},
        {"mstn-j", cpMicroStation7, true, {"VBA LOAD " + p, "VBA RUN RasterProc.GenerateRasterList3", "VBA UNLOAD " + p}},
        // Over DDE a macro sends the key-ins.
        {"mstn-v8", cpMicroStation8, false,
         {"MACRO " + Temp("nvustnc.bas"), "VBA LOAD " + p, "VBA RUN RasterProc.GenerateRasterList3",
          "VBA UNLOAD " + p}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.ole ? "" : " DDE"));
        StartCad(c.profile);
        Use(c.platform, 0, c.ole);
        vmState.VbaProject = project;
        EXPECT_EQ(vmRunVbaMacro("RasterProc.GenerateRasterList3"), 1);
        EXPECT_EQ(AwaitKeyIns(c.sent.size()), c.sent);
        // The journal has its three VBA entries on both channels.
        EXPECT_EQ(AwaitJournal("vba", 3).size(), 3u);  // loaded, run, unloaded
    }
}

TEST_F(CadVbaTest, VbaMacroFailures)
{
    // Switched off: the CAD program is not touched.
    StartCad("acad2018", {"Faults.Application.RunMacro=raise"});
    Use(cpAutoCad);
    vmState.UseVba = false;
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.VbaCheck"), 0);
    EXPECT_TRUE(Journal("get").empty());
    EXPECT_TRUE(Journal("call").empty());
    // An object-model error on the AutoCAD family gives 0 and closes the link.
    vmState.UseVba = true;
    vmState.VbaProject = project;
    // With the raising RunMacro the call gives 0, exactly one fault is recorded, and the link is
    // closed afterwards.
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.VbaCheck"), 0);
    EXPECT_EQ(Journal("fault").size(), 1u);
    EXPECT_FALSE(vmState.Linked);
    // Without OLE Automation a run command that did not go out is no run.
    StartCad("acad2018", {"Product.DdeServices="});
    Use(cpAutoCad, 0, false);
    vmState.VbaProject = project;
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.VbaCheck"), 0);
    // GstarCAD: the same for its -vbarun command; the project is still unloaded.
    StartCad("gstarcad2011", {"Faults.Application.RunCommand=raise", "Faults.Document.SendCommand=raise"});
    Use(cpIntelliCad, cvGstarCad2010);
    vmState.VbaProject = project;
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.VbaCheck"), 0);
    // The project is unloaded before the load and again after the failed run, and no RunCommand
    // line appears between them.
    EXPECT_EQ(Sent(), (Strings{"UnloadVBI: " + project, "LoadVBI: " + project, "UnloadVBI: " + project}));
    EXPECT_FALSE(std::filesystem::exists(checkFile));
    // The platform is changed without starting a program; the call gives vmNoChannel, so this
    // platform has no way to run VBA macros.
    vmState.Platform = cpTurboCad;
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.VbaCheck"), vmNoChannel);
}

TEST_F(CadChannelsTest, ReadPointFromArrays)
{
    struct TCase {
        std::vector<double> values;
        double z;
    };
    // The thresholds show that a height between -1e-101 and 1e-101 reads as zero, while -1e-99 is
    // kept as it is.
    const TCase cases[] = {
        {{1, 2, -3}, -3},         // the sign of a height stays
        {{1, 2, 3}, 3},
        {{1, 2, 1e-101}, 0},      // practically zero reads as zero
        {{1, 2, -1e-101}, 0},
        {{1, 2, -1e-99}, -1e-99},
        {{1, 2, 0}, 0},
    };
    vmState.Platform = cpAutoCad;
    for (const TCase& c : cases) {
        // The outputs start at 7, 8 and 9, so a value that was not written would show up as
        // unchanged.
        double x = 7, y = 8, z = 9;
        vmReadPoint(TVariant::DoubleArray(c.values), x, y, z);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 2);
        EXPECT_EQ(z, c.z) << c.values[2];
    }
    TVariant point;
    // In the AutoCAD family a point is made as a zero-based array of three doubles, in the same
    // form that vmReadPoint accepts.
    vmMakePoint(point, 10, 20, -30);
    ASSERT_EQ(point.Type(), TVarType::Array);
    EXPECT_EQ(point.AsArray().lowerBound, 0);
    EXPECT_EQ(point.AsDoubles(), (std::vector<double>{10, 20, -30}));
}

TEST_F(CadChannelsTest, UnreadablePointsLeaveTheOutputs)
{
    vmState.Platform = cpAutoCad;
    // An empty variant, a string, an array of two values, and three values built with a second
    // argument of 1 must all be refused without touching x, y or z.
    const TVariant points[] = {TVariant(), TVariant("1,2,3"), TVariant::DoubleArray({1, 2}),
                               TVariant::DoubleArray({1, 2, 3}, 1)};
    for (const TVariant& p : points) {
        double x = 7, y = 8, z = 9;
        vmReadPoint(p, x, y, z);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 8);
        EXPECT_EQ(z, 9);
    }
    // In the IntelliCAD family with point objects an array is no point.
    vmState.Platform = cpIntelliCad;
    double x = 7, y = 8, z = 9;
    // With the IntelliCAD platform even a well-formed array is refused; x alone is checked.
    vmReadPoint(TVariant::DoubleArray({1, 2, 3}), x, y, z);
    EXPECT_EQ(x, 7);
}

TEST_F(CadChannelsTest, PointObjectsOfTheIntelliCadFamily)
{
    StartCad("intersoft-icad10");
    Use(cpIntelliCad);
    vmState.PointObjects = true;
    // An open link is needed here, because making a point object calls the program's
    // Library.CreatePoint.
    ASSERT_TRUE(vmOpenLink());
    TVariant point;
    vmMakePoint(point, 4, 5, -6);
    ASSERT_EQ(point.Type(), TVarType::Object);
    // Exactly one CreatePoint call is made per point.
    EXPECT_EQ(Calls({"Library.CreatePoint"}).size(), 1u);
    double x = 0, y = 0, z = 0;
    vmReadPoint(point, x, y, z);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(z, -6);
    // A point object of the program that cannot be read leaves the outputs.
    StartCad("intersoft-icad10", {"Faults.Point.z=raise"});
    Use(cpIntelliCad);
    vmState.PointObjects = true;
    ASSERT_TRUE(vmOpenLink());
    vmMakePoint(point, 1, 2, 3);
    x = 7, y = 8, z = 9;
    vmReadPoint(point, x, y, z);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(z, 9);
    // Without the flag the family uses arrays too.
    vmState.PointObjects = false;
    vmMakePoint(point, 4, 5, 6);
    // With PointObjects off, the point is made as an array, even though the platform is
    // IntelliCAD.
    EXPECT_EQ(point.Type(), TVarType::Array);
    vmCloseLink();
}

TEST_F(CadChannelsTest, ModelSpaceIndexBase)
{
    // A model space holding one point entity, for the cases that have items.
    const std::string one = R"([{"type": "POINT", "handle": "1F", "points": [[1, 2, 0]]}])";
    struct TCase {
        const char* name;
        const char* profile;
        int platform;
        int version;
        std::string entities;
        int base;
    };
    const TCase cases[] = {
        {"items from 1", "intersoft-icad10", cpIntelliCad, 0, one, 1},
        {"empty model space", "intersoft-icad10", cpIntelliCad, 0, "[]", 0},
        {"items from 0", "gstarcad2011", cpIntelliCad, 0, one, 0},
        {"GstarCAD 222 is not asked", "gstarcad2011", cpIntelliCad, cvGstarCad2010, one, 0},
        {"GstarCAD 223 is not asked", "gstarcad2012", cpIntelliCad, cvGstarCad2012, one, 0},
        {"AutoCAD", "acad2018", cpAutoCad, 0, one, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartCad(c.profile, {}, c.entities);
        Use(c.platform, c.version);
        ASSERT_TRUE(vmOpenLink());
        Mark();
        vmCheckModelSpaceHandles();
        EXPECT_EQ(vmState.ModelSpaceIndexBase, c.base);
        // ModelSpace.Item is asked only for IntelliCAD with version 0 and a non-empty model space;
        // an empty model space keeps base 0 without asking, and the GstarCAD versions and AutoCAD
        // are never asked.
        const bool asked = c.platform == cpIntelliCad && c.version == 0 && c.entities != "[]";
        EXPECT_EQ(Calls({"ModelSpace.Item"}).size(), asked ? 1u : 0u);
        vmCloseLink();
    }
}

TEST_F(CadChannelsTest, ActiveApplication)
{
    StartCad("acad2018");
    Use(cpAutoCad);
    TVariant app;
    vmGetActiveApplication("AutoCad.Application", app);
    // The application comes from the simulated acad2018 program, whose Version begins with "22.0".
    EXPECT_EQ(app.AsObject()->Get("Version").AsString().substr(0, 4), "22.0");
    // The interface that was found is kept in vmState.LastAppInterface.
    EXPECT_EQ(vmState.LastAppInterface, app.AsObject());
    // A ProgID that no running program answers throws EAutoError when no application has been
    // supplied.
    EXPECT_THROW(vmGetActiveApplication("Nothing.Application", app), EAutoError);
    vmState.AppSupplied = true;
    vmState.SuppliedApp = TVariant("supplied");
    // Once an application is supplied, it is returned whatever ProgID is asked for.
    vmGetActiveApplication("Nothing.Application", app);
    EXPECT_EQ(app.AsString(), "supplied");
}
