// The rasters of the drawing as the simulated CAD program lists them: the
// AutoLISP listing with the entities read back by handle, MicroStation's
// object model and its VBA answer, merged into the caller's list.
#include "cadlink/rasters/RasterListing.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/ServedLink.h"

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::string Vector(long double x, long double y)
{
    return "[" + JsonNumberText(static_cast<double>(x)) + ", " + JsonNumberText(static_cast<double>(y)) + ", 0]";
}

// A raster of 400 x 99.6 pixels, pixels 0.5 by 0.25 units, turned by 0.3.
std::string Image(const std::string& handle, const std::string& file)
{
    const long double a = 0.3L;
    return R"({"type": "IMAGE", "handle": ")" + handle + R"(", "name": ")" + file +
           R"(", "points": [[500, 600, 0]], "uVector": )" + Vector(0.5L * std::cos(a), 0.5L * std::sin(a)) +
           R"(, "vVector": )" + Vector(-0.25L * std::sin(a), 0.25L * std::cos(a)) +
           R"(, "imageWidth": 400, "imageHeight": 99.6})";
}

std::unique_ptr<TRas> Record(const std::string& file, const std::string& handle)
{
    auto r = std::make_unique<TRas>();
    r->FilePath = file;
    r->AcHandle = handle;
    r->LogicalName = "mine";
    return r;
}

const std::string kMstnRaster =
    R"({"type": 90, "id": 3, "origin": [5000, 6000, 0], "raster": {"file": "FILE", "extent": [200, 150],)"
    R"( "rotation": 0.5, "affinity": 0.01, "width": 400, "height": 300}})";

std::string MstnDesign(const std::string& file)
{
    std::string raster = kMstnRaster;
    raster.replace(raster.find("FILE"), 4, file);
    return R"({"elements": [)" + raster + "]}";
}

using ListingServed = ServedLinkTest;

} // namespace

// Rotated IMAGE entities of both AutoCAD families (origins as arrays and as
// point objects): placement, handle, a moved file found in the drawing's
// folder, an empty name; the caller's record of a raster that stays is kept.
TEST_F(ListingServed, AutoLispListingReadBackByHandle)
{
    fs::create_directories(dir / "dwg");
    drawing = dir / "dwg/plan.json";
    WriteFileAtomically(dir / "dwg/here.tif", "x");
    WriteFileAtomically(dir / "dwg/moved.tif", "x");
    const std::string entities = Image("2A", dir / "dwg/here.tif") + ", " + Image("2B", "C:\\\\old\\\\place\\\\moved.tif") +
                                 ", " + Image("2C", "") + ", " + Image("2D", "/nowhere/gone.tif") +
                                 R"(, {"type": "LINE", "handle": "30", "points": [[0, 0, 0], [1, 1, 0]]})";
    const struct {
        const char* profile;
        int platform, variant;
        TProfileEdit edit;
    } programs[] = {{"acad2018", cpAutoCad, 0, {}},
                    {"zwcad2017", cpIntelliCad, cvZwCad2017, {{"Behaviour", "PointObjects", "1"}}}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.profile);
        ASSERT_TRUE(Serve(p.profile, p.edit, DrawingJson(entities)));
        Road(p.platform, p.variant, true);
        vmState.PointObjects = LoadProfile(profileFile).pointObjects;
        auto list = std::make_unique<TRasList>();
        list->Add(Record(dir / "dwg/here.tif", "2A"));
        TRas* kept = &(*list)[0];
        ASSERT_EQ(ListDrawingRasters(list), 1);
        ASSERT_EQ(list->Count(), 4);
        const TRas& a = (*list)[0];
        EXPECT_EQ(&a, kept);
        EXPECT_EQ(a.LogicalName, "mine");
        EXPECT_EQ(a.AcHandle, "2A");
        // AutoLISP prints six significant digits.
        EXPECT_NEAR(static_cast<double>(a.dimy), 200, 1e-3);
        EXPECT_NEAR(static_cast<double>(a.dimx), 24.9, 1e-3);
        EXPECT_NEAR(static_cast<double>(a.Rotation), 0.3, 1e-6);
        EXPECT_EQ(a.Width, 400);
        EXPECT_EQ(a.Height, 100);
        EXPECT_EQ(a.y, 500);
        EXPECT_EQ(a.x, 600);
        EXPECT_EQ((*list)[1].AcHandle, "2B");
        EXPECT_TRUE((*list)[1].PresentInDrawing);
        EXPECT_EQ((*list)[1].FilePath, dir / "dwg/moved.tif");
        EXPECT_EQ((*list)[1].SavedFilePath, "C:\\old\\place\\moved.tif");
        EXPECT_EQ((*list)[2].FilePath, "icad error - temp raster name 2");
        EXPECT_EQ((*list)[3].FilePath, "/nowhere/gone.tif");
        EXPECT_EQ(JournalCount("call", "Document.HandleToObject"), 4u);
        // The program's answer files are gone.
        for (const auto& e : fs::directory_iterator(GetTempDir()))
            EXPECT_TRUE(e.is_directory()) << e.path();
    }
}

// An image whose Origin cannot be read is left out (its file named), not
// placed at (0, 0); a link whose point-object flag is still set reads
// AutoCAD's arrays all the same. The listing's AutoLISP carries paths with
// a double quote in them.
TEST_F(ListingServed, PlacementThatCannotBeReadAndQuotedPaths)
{
    const std::string entities = Image("2A", "/maps/unplaced.tif") + ", " + Image("2B", "/maps/placed.tif");
    ASSERT_TRUE(Serve("acad2018", {{"Faults", "Entity.Origin:get", "raise 1"}}, DrawingJson(entities)));
    Road(cpAutoCad, 0, true);
    vmState.PointObjects = true;
    const std::string quoted = dir / "te\"mp";
    env.Set("DORVIK_TEMP_DIR", quoted);
    std::unique_ptr<TRasList> list;
    std::vector<std::string> leftOut;
    ASSERT_EQ(ListDrawingRasters(list, &leftOut), 1);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ((*list)[0].AcHandle, "2B");
    EXPECT_EQ((*list)[0].y, 500);
    EXPECT_EQ((*list)[0].x, 600);
    EXPECT_EQ(leftOut, std::vector<std::string>{"/maps/unplaced.tif"});
    for (const auto& e : fs::directory_iterator(quoted))
        EXPECT_TRUE(e.is_directory()) << e.path();
}

TEST_F(ListingServed, DrawingsWithoutRasters)
{
    // No images: 1 and an empty list.
    ASSERT_TRUE(Serve("acad2018", {}, DrawingJson(R"({"type": "LINE", "handle": "30", "points": [[0, 0, 0], [1, 1, 0]]})")));
    Road(cpAutoCad, 0, true);
    std::unique_ptr<TRasList> list;
    ASSERT_EQ(ListDrawingRasters(list), 1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), 0);
    // An empty model space: 0, the caller's list untouched.
    ASSERT_TRUE(Serve("acad2018", {}, DrawingJson("")));
    Road(cpAutoCad, 0, true);
    list->Add(Record("a.tif", "1"));
    TRas* kept = &(*list)[0];
    EXPECT_EQ(ListDrawingRasters(list), 0);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(&(*list)[0], kept);
    EXPECT_EQ(JournalCount("lisp"), 0u);
}

TEST_F(ListingServed, MicroStationObjectModel)
{
    ASSERT_TRUE(Serve("mstn-v8", {}, MstnDesign("/maps/a.tif")));
    Road(cpMicroStation8, 0, true);
    vmState.CadVersion = 8.11f;
    std::unique_ptr<TRasList> list;
    ASSERT_EQ(ListDrawingRasters(list), 1);
    ASSERT_EQ(list->Count(), 1);
    const TRas& r = (*list)[0];
    EXPECT_EQ(r.FilePath, "/maps/a.tif");
    EXPECT_EQ(r.SavedFilePath, "/maps/a.tif");
    EXPECT_EQ(r.y, 5000);
    EXPECT_EQ(r.x, 6000);
    EXPECT_EQ(r.dimx, 150);
    EXPECT_EQ(r.dimy, 200);
    EXPECT_EQ(r.Rotation, 0.5);
    EXPECT_EQ(r.Afinity, 0.01);
    EXPECT_EQ(r.Width, 400);
    EXPECT_EQ(r.Height, 300);
    EXPECT_TRUE(r.PresentInDrawing);
}

// The VBA answer has no pixel sizes: the world file is left as it is.
TEST_F(ListingServed, MicroStationVbaAnswerLeavesTheWorldFile)
{
    const std::string raster = dir / "a.tif", world = dir / "a.tfw";
    ASSERT_TRUE(WriteFileAtomically(world, "kept"));
    ASSERT_TRUE(Serve("mstn-v8", {}, MstnDesign(raster)));
    Road(cpMicroStation8, 0, false);
    vmState.CadVersion = 8.11f;
    vmState.UseVba = true;
    vmState.VbaProject = PutCadFile("Velmor_1_2.mvba");
    std::unique_ptr<TRasList> list;
    ASSERT_EQ(ListDrawingRasters(list), 1);
    ASSERT_EQ(list->Count(), 1);
    const TRas& r = (*list)[0];
    EXPECT_EQ(r.FilePath, raster);
    EXPECT_EQ(r.y, 5000);
    EXPECT_EQ(r.x, 6000);
    EXPECT_EQ(r.dimx, 150);
    EXPECT_EQ(r.dimy, 200);
    EXPECT_NEAR(static_cast<double>(r.Rotation), 0.5, 1e-15);
    EXPECT_EQ(r.Width, 0);
    EXPECT_EQ(WriteRasterWorldFile(r), 0);
    std::string text;
    ASSERT_TRUE(ReadFileBytes(world, text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(fs::exists(GetTempDir() + "Vostrel_out.tmp"));
}
