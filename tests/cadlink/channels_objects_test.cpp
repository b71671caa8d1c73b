// VBA macros per variant, point values and the model-space index base.
#include "tests/cadlink/CadStandIn.h"

#include "cadlink/CadCodes.h"

namespace {

using Strings = std::vector<std::string>;
const std::string kPrefix = "(command)\r";
const std::string kProject = "/velmor/Velmor.dvb";

} // namespace

TEST_F(CadChannelsTest, VbaMacroPerVariant)
{
    struct TCase {
        const char* name;
        int platform;
        int version;
        std::string cadName;
        bool ole;
        Strings journal;
        std::vector<int> sleeps;
    };
    const std::string p = kProject;
    const TCase cases[] = {
        {"GstarCAD 222", cpIntelliCad, cvGstarCad2010, "GstarCAD", true,
         {"UnloadVBI: " + p, "LoadVBI: " + p, "RunCommand: " + kPrefix + "-vbarun\rTransform\r", "UnloadVBI: " + p},
         {600}},
        {"GstarCAD 223", cpIntelliCad, cvGstarCad2012, "GstarCAD", true,
         {"UnloadVBI: " + p, "LoadVBI: " + p, "RunCommand: " + kPrefix + "-vbarun\rTransform\r", "UnloadVBI: " + p},
         {100, 600, 100}},
        {"ZwCAD", cpIntelliCad, cvZwCad2010, "ZwCAD", true,
         {"LoadZVB: " + p, "RunMacro: ThisDocument.Transform", "UnloadZVB: " + p}, {}},
        {"progeCAD keeps the project", cpIntelliCad, cvProgeCad2013, "progeCAD", true,
         {"LoadDVB: " + p, "RunMacro: Transform"}, {}},
        {"IntelliCAD", cpIntelliCad, cvIntersoftIcad, "IntelliCAD", true,
         {"LoadDVB: " + p, "RunMacro: Transform", "UnloadDVB: " + p}, {}},
        {"AutoCAD", cpAutoCad, 0, "AutoCAD", true,
         {"LoadDVB: " + p, "RunMacro: ThisDrawing.Transform", "UnloadDVB: " + p}, {}},
        {"ZwCAD+ is not ZwCAD", cpAutoCad, 0, "ZwCAD+", true,
         {"LoadDVB: " + p, "RunMacro: ThisDrawing.Transform", "UnloadDVB: " + p}, {}},
        {"AutoCAD over DDE", cpAutoCad, 0, "AutoCAD", false,
         {"DDE: " + kPrefix + "_-VBARUN \"" + p + "!ThisDrawing.Transform\"\r",
          "DDE: " + kPrefix + "_VBAUNLOAD \"" + p + "\"\r"},
         {}},
        {"MicroStation V8", cpMicroStation8, 0, "MicroStation", true,
         {"SendKeyIn: VBA LOAD \"" + p + "\"", "SendKeyIn: VBA RUN ThisDrawing.Transform",
          "SendKeyIn: VBA UNLOAD " + p},
         {}},
        {"MicroStation V7", cpMicroStation7, 0, "MicroStation", true,
         {"MbeSendCommand: VBA LOAD " + p, "MbeSendCommand: VBA RUN ThisDrawing.Transform",
          "MbeSendCommand: VBA UNLOAD " + p},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStandInCad host;
        vmState = TCadLinkState();
        SetCadDdeFactory([&host] { return host.NewDdeConversation(); });
        vmState.Platform = c.platform;
        vmState.VersionCode = c.version;
        vmState.CadName = c.cadName;
        vmState.UseOle = c.ole;
        vmState.VbaProject = kProject;
        vmState.ShowNotRunningDialog = false;
        host.Register(c.platform == cpIntelliCad      ? "ICAD.Application"
                      : c.platform == cpMicroStation7 ? "MicroStation.Application"
                      : c.platform == cpMicroStation8 ? "MicroStationDGN.Application"
                                                      : "AutoCad.Application");
        sleeps.clear();
        EXPECT_EQ(vmRunVbaMacro("ThisDrawing.Transform"), 1);
        EXPECT_EQ(host.Journal(), c.journal);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_FALSE(vmState.Linked);
    }
    vmState = TCadLinkState();
}

TEST_F(CadChannelsTest, VbaMacroOverMicroStationDde)
{
    Use(cpMicroStation8, 0, false);
    EXPECT_EQ(vmRunVbaMacro("RasterProc.GenerateRasterList3"), 1);
    EXPECT_EQ(cad.Journal(), (Strings{"DDE: MACRO " + Temp("nvustnc.bas"), "MbeSendCommand: VBA LOAD " + kProject,
                                      "MbeSendCommand: VBA RUN RasterProc.GenerateRasterList3",
                                      "MbeSendCommand: VBA UNLOAD " + kProject}));
}

TEST_F(CadChannelsTest, VbaMacroFailures)
{
    // Switched off: the CAD program is not touched.
    Use(cpAutoCad);
    vmState.UseVba = false;
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.Transform"), 0);
    EXPECT_TRUE(cad.Journal().empty());
    vmState.UseVba = true;
    // An object-model error on the AutoCAD family gives 0 and closes the link.
    cad.raising = {"RunMacro"};
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.Transform"), 0);
    EXPECT_FALSE(vmState.Linked);
    // Without OLE Automation a run command that did not go out is no run.
    vmState.UseOle = false;
    cad.ddeServices.clear();
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.Transform"), 0);
    // GstarCAD: the same for its -vbarun command.
    vmState = TCadLinkState();
    vmState.Platform = cpIntelliCad;
    vmState.VersionCode = cvGstarCad2010;
    vmState.ShowNotRunningDialog = false;
    cad.Register("ICAD.Application");
    cad.raising = {"RunCommand", "SendCommand"};
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.Transform"), 0);
    EXPECT_EQ(cad.Sent("UnloadVBI").size(), 2u);
    // MicroStation with OLE Automation lets the error through.
    vmState = TCadLinkState();
    vmState.Platform = cpMicroStation8;
    vmState.ShowNotRunningDialog = false;
    cad.Register("MicroStationDGN.Application");
    cad.raising = {"SendKeyIn"};
    EXPECT_THROW(vmRunVbaMacro("ThisDrawing.Transform"), EAutoError);
    EXPECT_FALSE(vmState.Linked);
    vmState.Platform = cpTurboCad;
    EXPECT_EQ(vmRunVbaMacro("ThisDrawing.Transform"), vmNoChannel);
}

TEST_F(CadChannelsTest, ReadPointFromArrays)
{
    struct TCase {
        std::vector<double> values;
        double z;
    };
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
        double x = 7, y = 8, z = 9;
        vmReadPoint(TVariant::DoubleArray(c.values), x, y, z);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 2);
        EXPECT_EQ(z, c.z) << c.values[2];
    }
    TVariant point;
    vmMakePoint(point, 10, 20, -30);
    ASSERT_EQ(point.Type(), TVarType::Array);
    EXPECT_EQ(point.AsArray().lowerBound, 0);
    EXPECT_EQ(point.AsDoubles(), (std::vector<double>{10, 20, -30}));
}

TEST_F(CadChannelsTest, UnreadablePointsLeaveTheOutputs)
{
    vmState.Platform = cpAutoCad;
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
    vmReadPoint(TVariant::DoubleArray({1, 2, 3}), x, y, z);
    EXPECT_EQ(x, 7);
}

TEST_F(CadChannelsTest, PointObjectsOfTheIntelliCadFamily)
{
    Use(cpIntelliCad);
    ASSERT_TRUE(vmOpenLink());
    TVariant point;
    vmMakePoint(point, 4, 5, -6);
    ASSERT_EQ(point.Type(), TVarType::Object);
    double x = 0, y = 0, z = 0;
    vmReadPoint(point, x, y, z);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(z, -6);
    // Without the flag the family uses arrays too.
    vmState.PointObjects = false;
    vmMakePoint(point, 4, 5, 6);
    EXPECT_EQ(point.Type(), TVarType::Array);
    vmCloseLink();
}

TEST_F(CadChannelsTest, ModelSpaceIndexBase)
{
    struct TCase {
        const char* name;
        int platform;
        int version;
        Strings handles;
        bool itemRaises;
        int base;
    };
    const TCase cases[] = {
        {"empty handle", cpIntelliCad, 0, {"", "2A"}, false, 1},
        {"handle", cpIntelliCad, 0, {"1F"}, false, 0},
        {"empty model space", cpIntelliCad, 0, {}, false, 0},
        {"item raises", cpIntelliCad, 0, {"1F"}, true, 1},
        {"GstarCAD 222", cpIntelliCad, cvGstarCad2010, {""}, false, 0},
        {"GstarCAD 223", cpIntelliCad, cvGstarCad2012, {""}, false, 0},
        {"AutoCAD", cpAutoCad, 0, {""}, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStandInCad host;
        vmState = TCadLinkState();
        vmState.Platform = c.platform;
        vmState.VersionCode = c.version;
        vmState.ShowNotRunningDialog = false;
        host.Register(c.platform == cpIntelliCad ? "ICAD.Application" : "AutoCad.Application");
        host.handles = c.handles;
        if (c.itemRaises)
            host.raising = {"Item"};
        ASSERT_TRUE(vmOpenLink());
        vmCheckModelSpaceHandles();
        EXPECT_EQ(vmState.ModelSpaceIndexBase, c.base);
        vmCloseLink();
    }
    vmState = TCadLinkState();
}

TEST_F(CadChannelsTest, ActiveApplication)
{
    Use(cpAutoCad);
    TVariant app;
    vmGetActiveApplication("AutoCad.Application", app);
    EXPECT_EQ(app.AsObject(), cad.App());
    EXPECT_EQ(vmState.LastAppInterface, cad.App());
    EXPECT_THROW(vmGetActiveApplication("Nothing.Application", app), EAutoError);
    vmState.AppSupplied = true;
    vmState.SuppliedApp = TVariant("supplied");
    vmGetActiveApplication("Nothing.Application", app);
    EXPECT_EQ(app.AsString(), "supplied");
}
