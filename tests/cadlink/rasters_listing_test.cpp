// The raster listing's answers, the records made from the drawing's
// objects, and the merge into the caller's list.
#include "cadlink/rasters/RasterListing.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "tests/cadlink/CadLinkFixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace {

namespace fs = std::filesystem;

using Listing = CadLinkTest;

TEST_F(Listing, LispProgramNamesBothFiles)
{
    // The two paths come back verbatim inside the open forms, and every line of the program ends
    // in a carriage return with no line feed.
    const std::string p = LispRasterProgram("/t/list", "/t/done");
    EXPECT_EQ(p.substr(0, p.find('\r')), "(setq f1 (open \"/t/list\" \"a\"))");
    EXPECT_NE(p.find("\r(progn \r"), std::string::npos);
    EXPECT_NE(p.find("(setq f2 (open \"/t/done\" \"a\"))\r(print \"OK\" f2)\r(close f2)\r"), std::string::npos);
    // Twenty carriage returns in all, so adding or dropping a line of the generated program breaks
    // this count.
    EXPECT_EQ(std::count(p.begin(), p.end(), '\r'), 20);
    EXPECT_EQ(p.find('\n'), std::string::npos);
}

TEST_F(Listing, LispAnswerRecords)
{
    // Records are a quoted handle followed by six numbers, separated by line ends with trailing
    // blanks: the second value is read as uy, the fourth as vy, and the fifth and sixth as width
    // and height. The second record has an empty handle, the third uses CR LF and a blank inside
    // its handle, and the fourth stops after two numbers.
    const std::string answer = "\n\"2A\" \n0.5 \n0.0 \n0.0 \n0.25 \n400.0 \n100.0 "
                               "\n\"\" \n1 \n0 \n0 \n1 \n2 \n2 "
                               "\n\"2 B\" \r\n-0.5 \r\n0.5 \r\n-0.5 \r\n-0.5 \r\n10.4 \r\n20.6 "
                               "\n\"3C\" \n1.0 \n0.0 \n";
    const auto records = ParseLispRasterList(answer);
    ASSERT_EQ(records.size(), 2u) << "the empty handle and the cut record are left out";
    EXPECT_EQ(records[0].handle, "2A");
    EXPECT_EQ(records[0].ux, 0.5L);
    EXPECT_EQ(records[0].vy, 0.25L);
    // 400.0 and 100.0 in the answer become whole pixel sizes.
    EXPECT_EQ(records[0].width, 400);
    EXPECT_EQ(records[0].height, 100);
    // The blank inside the quoted handle is dropped, and CR LF separators read like plain line
    // feeds.
    EXPECT_EQ(records[1].handle, "2B");
    EXPECT_EQ(records[1].uy, 0.5L);
    EXPECT_TRUE(ParseLispRasterList("").empty());
    // A handle followed by nil instead of numbers gives no record.
    EXPECT_TRUE(ParseLispRasterList("\n\"1\" \nnil \n").empty());
}

TEST_F(Listing, AMissingVbaAnswerRaises)
{
    // A VBA answer file that does not exist raises EDorvikError rather than giving an empty
    // result.
    EXPECT_THROW(ReadVbaRasterAnswer(GetTempDir() + "Vostrel_out.tmp"), EDorvikError);
}

TEST_F(Listing, PlatformsWithoutListingLeaveTheList)
{
    // The address of the one record is kept so the checks below can show that the list is neither
    // replaced nor rebuilt.
    auto list = std::make_unique<TRasList>();
    list->Add(std::make_unique<TRas>());
    TRas* kept = &(*list)[0];
    // Each of these platform codes answers -100 and leaves both the list object and its record in
    // place.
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
    // Here the answer is 0, not -100, and the list is still untouched.
    EXPECT_EQ(ListDrawingRasters(list), 0);
    EXPECT_EQ(&(*list)[0], kept);
}

TEST_F(Listing, MergeKeepsTheRecordOfARasterThatStays)
{
    // Each made record carries a file, a handle, an x and a Width of 10, which is enough to tell
    // the merged records apart.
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
    // With callers null, the merge adopts the new list object itself, as the pointer check shows.
    MergeRasterList(callers, std::move(first));
    ASSERT_EQ(callers.get(), firstList);
    TRas* keptB = &(*callers)[1];
    // No record of the second list carries a bitmap or a logical name, so whether these survive
    // shows which object was kept.
    keptB->Image0 = std::make_unique<QImage>(2, 2, QImage::Format_RGB32);
    keptB->LogicalName = "mine";

    // The second list drops c.tif, puts d.tif first, moves b.tif to x 20 under the same handle,
    // and gives a.tif a new handle.
    auto second = std::make_unique<TRasList>();
    second->Add(make("d.tif", "9", 9));
    second->Add(make("b.tif", "2", 20));
    second->Add(make("a.tif", "7", 1));  // same file, another entity
    second->Last().Width = 77;
    MergeRasterList(callers, std::move(second));
    // The merged list follows the new list's order and count. b.tif, with the same file and
    // handle, stays the old object with x taken from the new record. a.tif under handle 7 is the
    // new record with Width 77, so the file path alone does not make a match.
    ASSERT_EQ(callers->Count(), 3);
    EXPECT_EQ((*callers)[0].FilePath, "d.tif");
    EXPECT_EQ(&(*callers)[1], keptB);
    EXPECT_EQ(keptB->x, 20);
    EXPECT_EQ(keptB->LogicalName, "mine");
    EXPECT_TRUE(keptB->Image0);
    EXPECT_EQ((*callers)[2].AcHandle, "7");
    EXPECT_EQ((*callers)[2].Width, 77);

    // Disposing frees the list and nulls the variable; the second call on the null variable must
    // go through without failing.
    DisposeRasterList(callers);
    EXPECT_FALSE(callers);
    DisposeRasterList(callers);
}

} // namespace
