// The raster listing's answers, the records made from the drawing's
// objects, and the merge into the caller's list.
#include "cadlink/RasterListing.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "tests/cadlink/CadLinkFixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace {

namespace fs = std::filesystem;

// Objects answering the members the listing reads.
class TObj : public TAutoDispatch {
public:
    using TAutoDispatch::Method;
    using TAutoDispatch::Property;
    TObj& Value(const std::string& name, TVariant v)
    {
        Property(name, [v](TAutoArgs&) { return v; });
        return *this;
    }
};

std::shared_ptr<TObj> Obj()
{
    return std::make_shared<TObj>();
}

class Listing : public CadLinkTest {
protected:
    std::shared_ptr<TObj> Document(std::map<std::string, TAutoObjectPtr> entities, const std::string& fullName)
    {
        auto doc = Obj();
        doc->Value("FullName", fullName);
        doc->Method("HandleToObject", [entities](TAutoArgs& a) {
            auto it = entities.find(a.at(0).AsString());
            if (it == entities.end())
                throw EAutoError(aeException, "Invalid handle");
            return TVariant(it->second);
        });
        return doc;
    }
    static TAutoObjectPtr Image(const std::string& file, TVariant origin)
    {
        auto e = Obj();
        e->Value("ImageFile", file).Value("Origin", std::move(origin));
        return e;
    }
};

TEST_F(Listing, LispProgramNamesBothFiles)
{
    const std::string p = LispRasterProgram("/t/list", "/t/done");
    EXPECT_EQ(p.substr(0, p.find('\r')), "(setq f1 (open \"/t/list\" \"a\"))");
    EXPECT_NE(p.find("\r(progn \r"), std::string::npos);
    EXPECT_NE(p.find("(setq f2 (open \"/t/done\" \"a\"))\r(print \"OK\" f2)\r(close f2)\r"), std::string::npos);
    EXPECT_EQ(std::count(p.begin(), p.end(), '\r'), 20);
    EXPECT_EQ(p.find('\n'), std::string::npos);
}

TEST_F(Listing, LispAnswerRecords)
{
    const std::string answer = "\n\"2A\" \n0.5 \n0.0 \n0.0 \n0.25 \n400.0 \n100.0 "
                               "\n\"\" \n1 \n0 \n0 \n1 \n2 \n2 "
                               "\n\"2 B\" \r\n-0.5 \r\n0.5 \r\n-0.5 \r\n-0.5 \r\n10.4 \r\n20.6 "
                               "\n\"3C\" \n1.0 \n0.0 \n";
    const auto records = ParseLispRasterList(answer);
    ASSERT_EQ(records.size(), 2u) << "the empty handle and the cut record are left out";
    EXPECT_EQ(records[0].handle, "2A");
    EXPECT_EQ(records[0].ux, 0.5L);
    EXPECT_EQ(records[0].vy, 0.25L);
    EXPECT_EQ(records[0].width, 400);
    EXPECT_EQ(records[0].height, 100);
    EXPECT_EQ(records[1].handle, "2B");
    EXPECT_EQ(records[1].uy, 0.5L);
    EXPECT_TRUE(ParseLispRasterList("").empty());
    EXPECT_TRUE(ParseLispRasterList("\n\"1\" \nnil \n").empty());
}

TEST_F(Listing, AcadRecordsFromTheDrawingObjects)
{
    fs::create_directories(dir / "dwg");
    std::ofstream(dir / "dwg/moved.tif") << "x";
    std::ofstream(dir / "dwg/here.tif") << "x";
    vmState.PointObjects = false;
    auto doc = Document({{"2A", Image(dir / "dwg/here.tif", TVariant::DoubleArray({500, 600, 0}))},
                         {"2B", Image("C:\\old\\place\\moved.tif", TVariant::DoubleArray({1, 2, 0}))},
                         {"2C", Image("", TVariant::DoubleArray({1, 2, 0}))},
                         {"2D", Image("/nowhere/gone.tif", TVariant("no point"))}},
                        dir / "dwg/plan.dwg");
    TRasList list;
    TLispRaster r{"2A", 0.5L * std::cos(0.3L), 0.5L * std::sin(0.3L), -0.25L * std::sin(0.3L), 0.25L * std::cos(0.3L),
                  400, 99.6L};
    ASSERT_TRUE(AddAcadRaster(list, r, TVariant(TAutoObjectPtr(doc)), 0));
    const TRas& a = list[0];
    EXPECT_EQ(a.AcHandle, "2A");
    EXPECT_NEAR(static_cast<double>(a.dimy), 200, 1e-9);
    EXPECT_NEAR(static_cast<double>(a.dimx), 24.9, 1e-9);
    EXPECT_NEAR(static_cast<double>(a.Rotation), 0.3, 1e-12);
    EXPECT_EQ(a.Width, 400);
    EXPECT_EQ(a.Height, 100);
    EXPECT_EQ(a.y, 500);
    EXPECT_EQ(a.x, 600);
    EXPECT_EQ(a.FilePath, dir / "dwg/here.tif");
    EXPECT_TRUE(a.PresentInDrawing);

    // A path that is not there is looked for in the drawing's folder.
    r.handle = "2B";
    ASSERT_TRUE(AddAcadRaster(list, r, TVariant(TAutoObjectPtr(doc)), 1));
    EXPECT_EQ(list[1].FilePath, dir / "dwg/moved.tif");
    EXPECT_EQ(list[1].SavedFilePath, "C:\\old\\place\\moved.tif");
    r.handle = "2C";
    ASSERT_TRUE(AddAcadRaster(list, r, TVariant(TAutoObjectPtr(doc)), 2));
    EXPECT_EQ(list[2].FilePath, "icad error - temp raster name 2");
    // An origin that cannot be read gives 0, 0.
    r.handle = "2D";
    ASSERT_TRUE(AddAcadRaster(list, r, TVariant(TAutoObjectPtr(doc)), 3));
    EXPECT_EQ(list[3].x, 0);
    EXPECT_EQ(list[3].FilePath, "/nowhere/gone.tif");
    // An unknown handle, or no document, adds nothing.
    r.handle = "FF";
    EXPECT_FALSE(AddAcadRaster(list, r, TVariant(TAutoObjectPtr(doc)), 4));
    EXPECT_FALSE(AddAcadRaster(list, r, TVariant(), 4));
    EXPECT_EQ(list.Count(), 4);

    // Point objects: the origin's x and y.
    vmState.PointObjects = true;
    auto point = Obj();
    point->Value("x", 7.0).Value("y", 8.0);
    auto doc2 = Document({{"1", Image(dir / "dwg/here.tif", TVariant(TAutoObjectPtr(point)))}}, dir / "dwg/a.dwg");
    r.handle = "1";
    ASSERT_TRUE(AddAcadRaster(list, r, TVariant(TAutoObjectPtr(doc2)), 4));
    EXPECT_EQ(list[4].y, 7);
    EXPECT_EQ(list[4].x, 8);
}

TEST_F(Listing, MicroStationRasterObject)
{
    auto info = Obj();
    info->Value("FullName", "/maps/a.tif").Value("Width", 399.6).Value("Height", std::int32_t(300));
    auto geo = Obj();
    geo->Value("Origin", TVariant::DoubleArray({5000, 6000, 0}))
        .Value("Extent", TVariant::DoubleArray({200, 150}))
        .Value("Rotation", 0.5)
        .Value("Affinity", 0.01);
    auto raster = Obj();
    raster->Value("RasterInformation", TVariant(TAutoObjectPtr(info)))
        .Value("GeoReferenceInformation", TVariant(TAutoObjectPtr(geo)));
    auto r = ReadMstnRaster(raster, 3);
    EXPECT_EQ(r->AcHandle, "3");
    EXPECT_EQ(r->FilePath, "/maps/a.tif");
    EXPECT_EQ(r->SavedFilePath, "/maps/a.tif");
    EXPECT_EQ(r->y, 5000);
    EXPECT_EQ(r->x, 6000);
    EXPECT_EQ(r->dimx, 150);
    EXPECT_EQ(r->dimy, 200);
    EXPECT_EQ(r->Rotation, 0.5);
    EXPECT_EQ(r->Afinity, 0.01);
    EXPECT_EQ(r->Width, 400);
    EXPECT_EQ(r->Height, 300);
    EXPECT_TRUE(r->PresentInDrawing);

    auto bad = Obj();
    bad->Value("RasterInformation", TVariant(TAutoObjectPtr(info)));
    EXPECT_THROW(ReadMstnRaster(bad, 1), EAutoError);
}

TEST_F(Listing, VbaAnswerHasNoPixelSizeSoTheWorldFileStays)
{
    const std::string answer = GetTempDir() + "Vostrel_out.tmp";
    std::ofstream(answer, std::ios::binary) << dir / "a.tif" << "\r\n1000.5\r\n2000,25\r\n100\r\n200\r\n0.1\r\n0\r\n"
                                            << "/b.png\r\n1\r\n2\r\n3\r\n4\r\n5\r\n0\r\n";
    auto list = ReadVbaRasterAnswer(answer);
    ASSERT_EQ(list->Count(), 2);
    const TRas& a = (*list)[0];
    EXPECT_EQ(a.FilePath, dir / "a.tif");
    EXPECT_EQ(a.y, 1000.5L);
    EXPECT_EQ(a.x, 2000.25L);
    EXPECT_EQ(a.dimx, 100);
    EXPECT_EQ(a.dimy, 200);
    EXPECT_NEAR(static_cast<double>(a.Rotation), 0.1, 1e-15);
    EXPECT_EQ(a.Width, 0);
    EXPECT_EQ((*list)[1].AcHandle, "2");

    std::ofstream(dir / "a.tfw") << "kept";
    EXPECT_EQ(WriteRasterWorldFile(a), 0);
    std::ifstream in(dir / "a.tfw");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "kept");

    fs::remove(answer);
    EXPECT_THROW(ReadVbaRasterAnswer(answer), EDorvikError);
}

TEST_F(Listing, PlatformsWithoutListingLeaveTheList)
{
    auto list = std::make_unique<TRasList>();
    list->Add(std::make_unique<TRas>());
    TRas* kept = &(*list)[0];
    for (int platform : {cpDesignCad, cpTurboCad, cpMicroStation7, cpNone, cpCorel}) {
        SetPlatform(platform);
        EXPECT_EQ(ListDrawingRasters(list), -100) << platform;
        ASSERT_TRUE(list);
        EXPECT_EQ(&(*list)[0], kept);
    }
    // MicroStation with neither OLE nor VBA lists nothing.
    SetPlatform(cpMicroStation8);
    vmState.UseOle = false;
    vmState.UseVba = false;
    EXPECT_EQ(ListDrawingRasters(list), 0);
    EXPECT_EQ(&(*list)[0], kept);
}

TEST_F(Listing, MergeKeepsTheRecordOfARasterThatStays)
{
    auto make = [](const std::string& file, const std::string& handle, long double x) {
        auto r = std::make_unique<TRas>();
        r->FilePath = file;
        r->AcHandle = handle;
        r->x = x;
        r->Width = 10;
        return r;
    };
    std::unique_ptr<TRasList> callers;
    // An empty variable takes the new list.
    auto first = std::make_unique<TRasList>();
    first->Add(make("a.tif", "1", 1));
    first->Add(make("b.tif", "2", 2));
    first->Add(make("c.tif", "3", 3));
    TRasList* firstList = first.get();
    MergeRasterList(callers, std::move(first));
    ASSERT_EQ(callers.get(), firstList);
    TRas* keptB = &(*callers)[1];
    keptB->Image0 = std::make_unique<QImage>(2, 2, QImage::Format_RGB32);
    keptB->LogicalName = "mine";

    auto second = std::make_unique<TRasList>();
    second->Add(make("d.tif", "9", 9));
    second->Add(make("b.tif", "2", 20));
    second->Add(make("a.tif", "7", 1));  // same file, another entity
    second->Last().Width = 77;
    MergeRasterList(callers, std::move(second));
    ASSERT_EQ(callers->Count(), 3);
    EXPECT_EQ((*callers)[0].FilePath, "d.tif");
    EXPECT_EQ(&(*callers)[1], keptB);
    EXPECT_EQ(keptB->x, 20);
    EXPECT_EQ(keptB->LogicalName, "mine");
    EXPECT_TRUE(keptB->Image0);
    EXPECT_EQ((*callers)[2].AcHandle, "7");
    EXPECT_EQ((*callers)[2].Width, 77);

    DisposeRasterList(callers);
    EXPECT_FALSE(callers);
    DisposeRasterList(callers);
}

} // namespace
