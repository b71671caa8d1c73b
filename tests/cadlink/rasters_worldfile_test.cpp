// World files: names, writing, reading back, placement comparison.
#include "cadlink/rasters/Rasters.h"
#include "foundation/FormatSettings.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadLinkFixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

namespace {

// The fixture has helpers to read and write whole files and to make a record placed at 1000, 2000
// with sizes 100 and 200 over 400 by 100 pixels.
class WorldFile : public CadLinkTest {
protected:
    // A raster file name in the scratch folder (the file need not exist
    // while the record carries its pixel size).
    std::string Raster(const std::string& name) { return dir / name; }
    static std::string Read(const std::string& path)
    {
        std::string s;
        ReadFileBytes(path, s);
        return s;
    }
    // Binary mode keeps the line ends in the text exactly as given.
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // With these values, dimy / Width is 200 / 400 = 0.5 and dimx / Height is 100 / 100 = 1, the
    // pixel sizes seen in the world files below.
    TRas Placed(const std::string& file)
    {
        TRas r;
        r.FilePath = Raster(file);
        r.x = 1000;
        r.y = 2000;
        r.dimx = 100;
        r.dimy = 200;
        r.Height = 100;
        r.Width = 400;
        return r;
    }
};

TEST_F(WorldFile, NamesFollowTheRasterExtension)
{
    // The world file name takes the extension's first letter, then its last letter when it has
    // more than one, then w, all in lowercase. ecw and names without an extension give an empty
    // name, and a dot in a folder name does not count as an extension.
    const std::pair<const char*, const char*> cases[] = {
        {"/d/photo.JpEg", "/d/photo.jgw"}, {"/d/a.tif", "/d/a.tfw"},     {"/d/a.TIFF", "/d/a.tfw"},
        {"/d/a.bmp", "/d/a.bpw"},          {"/d/a.xif", "/d/a.xfw"},     {"/d/a.gif", "/d/a.gfw"},
        {"/d/a.jpg", "/d/a.jgw"},          {"/d/a.pcx", "/d/a.pxw"},     {"/d/a.dcx", "/d/a.dxw"},
        {"/d/a.png", "/d/a.pgw"},          {"/d/a.rs", "/d/a.rsw"},      {"/d/a.tga", "/d/a.taw"},
        {"/d/a.p", "/d/a.pw"},             {"/d/a.A", "/d/a.aw"},        {"/d/scan.ecw", ""},
        {"/d/noext", ""},                  {"/d.tif/noext", ""},         {"/d/two.dots.png", "/d/two.dots.pgw"},
    };
    for (const auto& [raster, world] : cases)
        EXPECT_EQ(WorldFileName(raster), world) << raster;
}

// Each value in its shortest form, with a point also where the user's
// decimal separator is a comma.
TEST_F(WorldFile, UnrotatedExampleIsWrittenLineByLine)
{
    // The separator is put back before any assertion, so a failing check cannot leave the comma
    // set for later tests.
    const char saved = DecimalSeparator();
    SetDecimalSeparator(',');
    const TRas r = Placed("plan.tif");
    const int written = WriteRasterWorldFile(r);
    SetDecimalSeparator(saved);
    ASSERT_EQ(written, 1);
    // Traced: the x pixel size is 200 / 400 = 0.5 and the y pixel size is -(100 / 100) = -1. The
    // centre of the top-left pixel is at 2000 + 0.5 / 2 = 2000.25 and 1000 + 100 - 1 / 2 = 1099.5.
    // So y and dimy fill the file's x lines, and x and dimx fill its y lines.
    EXPECT_EQ(Read(dir / "plan.tfw"), "0.5\r\n0\r\n0\r\n-1\r\n2000.25\r\n1099.5\r\n");
}

TEST_F(WorldFile, RotatedNonSquarePixelsReadBackAndSecondWriteLeavesTheFile)
{
    TRas r = Placed("photo.jpg");
    // A rotation and unequal pixel sizes make all six lines carry non-zero values.
    r.Rotation = 0.7;
    r.dimx = 123.25;  // ph = 1.2325
    r.dimy = 310.5;   // pw = 0.77625
    ASSERT_EQ(WriteRasterWorldFile(r), 1);
    const std::string world = dir / "photo.jgw";
    const std::string written = Read(world);
    // Six lines of at most 17 significant digits: no noise beyond a double.
    std::istringstream lines(written);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << line;
        line.pop_back();
        std::string digits;
        // Counts the mantissa's digits before any exponent, leaving out leading zeros.
        for (char c : line.substr(0, line.find('e')))
            if (c >= '0' && c <= '9' && !(digits.empty() && c == '0'))
                digits += c;
        EXPECT_LE(digits.size(), 17u) << line;
        EXPECT_EQ(line.find(','), std::string::npos) << line;
    }
    EXPECT_EQ(count, 6);

    // Only the file path and pixel size are set, so everything checked below comes from the world
    // file.
    TRas back;
    back.FilePath = r.FilePath;
    back.Width = r.Width;
    back.Height = r.Height;
    ASSERT_TRUE(ReadRasterWorldFile(back));
    EXPECT_NEAR(static_cast<double>(back.x), 1000, 1e-9);
    EXPECT_NEAR(static_cast<double>(back.y), 2000, 1e-9);
    EXPECT_NEAR(static_cast<double>(back.dimx), 123.25, 1e-9);
    EXPECT_NEAR(static_cast<double>(back.dimy), 310.5, 1e-9);
    EXPECT_NEAR(static_cast<double>(back.Rotation), 0.7, 1e-12);
    EXPECT_TRUE(SameRasterPlacement(r, back));

    // The second write finds the placement there and does not touch the file.
    const auto before = std::filesystem::last_write_time(world);
    // The time is set an hour back so that a rewrite, even one with equal content, would show as a
    // changed time.
    std::filesystem::last_write_time(world, before - std::chrono::hours(1));
    // 2 means the file already holds this placement and was left alone; 1 means it was written.
    EXPECT_EQ(WriteRasterWorldFile(r), 2);
    EXPECT_EQ(std::filesystem::last_write_time(world), before - std::chrono::hours(1));
    EXPECT_EQ(Read(world), written);

    // A moved raster rewrites it.
    r.x += 1;
    // A placement change beyond the tolerance writes the file again.
    EXPECT_EQ(WriteRasterWorldFile(r), 1);
    EXPECT_NE(Read(world), written);
}

TEST_F(WorldFile, ReaderTakesLineLayoutsAndRefusesBadOnes)
{
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    // Every readable case holds the unrotated example, which reads back to the record made by
    // Placed. Numbers may end in LF, CR or CR LF, with blanks, trailing text and blank lines.
    // Fewer than six numbers, a word, a comma decimal or an empty file all fail.
    const Case cases[] = {
        {"lf", "0.5\n0\n0\n-1\n2000.25\n1099.5\n", true},
        {"cr only", "0.5\r0\r0\r-1\r2000.25\r1099.5\r", true},
        {"blanks and rest of line", " 0.5 \r\n 0 note\r\n0\r\n-1 x\r\n2000.25\r\n1099.5", true},
        {"blank lines between", "0.5\r\n\r\n0\r\n0\r\n\r\n-1\r\n2000.25\r\n1099.5\r\n", true},
        {"five numbers", "0.5\r\n0\r\n0\r\n-1\r\n2000.25\r\n", false},
        {"five numbers on one line", "0.5\r0\r0\r-1\r2000.25\r", false},
        {"not a number", "0.5\r\n0\r\n0\r\nabc\r\n2000.25\r\n1099.5\r\n", false},
        {"comma decimal after the first", "0.5\r\n0\r\n0\r\n-1\r\n2000,25\r\n1099.5\r\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(dir / "plan.tfw", c.text);
        TRas r;
        r.FilePath = Raster("plan.tif");
        r.Width = 400;
        r.Height = 100;
        ASSERT_EQ(ReadRasterWorldFile(r), c.read);
        if (c.read) {
            EXPECT_NEAR(static_cast<double>(r.x), 1000, 1e-9);
            EXPECT_NEAR(static_cast<double>(r.y), 2000, 1e-9);
            EXPECT_NEAR(static_cast<double>(r.dimx), 100, 1e-9);
            EXPECT_NEAR(static_cast<double>(r.dimy), 200, 1e-9);
            EXPECT_NEAR(static_cast<double>(r.Rotation), 0, 1e-12);
        }
    }
    // No world file, or an extension without one.
    TRas none;
    none.FilePath = Raster("other.tif");
    none.Width = none.Height = 10;
    EXPECT_FALSE(ReadRasterWorldFile(none));
    none.FilePath = Raster("scan.ecw");
    EXPECT_FALSE(ReadRasterWorldFile(none));
}

TEST_F(WorldFile, PixelSizeComesFromTheHeaderWhenTheRecordHasNone)
{
    QImage image(40, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(QString::fromStdString(Raster("small.png")), "PNG"));
    Write(dir / "small.pgw", "0.5\r\n0\r\n0\r\n-1\r\n2000.25\r\n1099.5\r\n");
    TRas r;
    r.FilePath = Raster("small.png");
    // With no Width or Height on the record, the reader takes 40 x 10 from the PNG, which gives
    // dimy 0.5 x 40 = 20, and it keeps no image in Image0.
    ASSERT_TRUE(ReadRasterWorldFile(r));
    EXPECT_EQ(r.Width, 40);
    EXPECT_EQ(r.Height, 10);
    EXPECT_NEAR(static_cast<double>(r.dimy), 20, 1e-9);
    EXPECT_FALSE(r.Image0);

    // No raster file and no size: nothing can be read.
    Write(dir / "gone.pgw", "0.5\r\n0\r\n0\r\n-1\r\n2000.25\r\n1099.5\r\n");
    TRas gone;
    gone.FilePath = Raster("gone.png");
    // gone.png does not exist, so the pixel size cannot be found and the world file is not used.
    EXPECT_FALSE(ReadRasterWorldFile(gone));
}

TEST_F(WorldFile, PlacementThresholds)
{
    TRas a = Placed("a.tif");
    a.Rotation = 0.25;
    struct Case {
        const char* name;
        void (*change)(TRas&);
        bool same;
    };
    // Positions must differ by less than 1e-6, so 1e-7 counts as the same and 1.5e-6 does not.
    // With Height 100 and Width 400, dimx may move by under 10 and dimy by under 40. A full turn
    // of rotation is ignored, the rotation tolerance lies between 0.09 / 500 and 0.11 / 500, and
    // any affinity counts as a change.
    const Case cases[] = {
        {"equal", [](TRas&) {}, true},
        {"x by 1.5e-6", [](TRas& r) { r.x += 1.5e-6L; }, false},
        {"x by 1e-7", [](TRas& r) { r.x += 1e-7L; }, true},
        {"y by 1e-6", [](TRas& r) { r.y -= 1e-6L; }, false},
        {"width", [](TRas& r) { r.Width += 1; }, false},
        // The sizes compare against a tenth of Height and of Width.
        {"dimx by 9.9", [](TRas& r) { r.dimx += 9.9L; }, true},
        {"dimx by 10", [](TRas& r) { r.dimx += 10; }, false},
        {"dimy by 39.9", [](TRas& r) { r.dimy -= 39.9L; }, true},
        {"dimy by 40", [](TRas& r) { r.dimy -= 40; }, false},
        {"rotation by a full turn", [](TRas& r) { r.Rotation += 2 * std::numbers::pi_v<long double>; }, true},
        {"rotation by 0.11/500", [](TRas& r) { r.Rotation += 0.11L / 500; }, false},
        {"rotation by 0.09/500", [](TRas& r) { r.Rotation += 0.09L / 500; }, true},
        {"affinity", [](TRas& r) { r.Afinity = 0.001L; }, false},
    };
    for (const Case& c : cases) {
        TRas b = Placed("a.tif");
        b.Rotation = 0.25;
        c.change(b);
        EXPECT_EQ(SameRasterPlacement(a, b), c.same) << c.name;
    }
    // Exactly 1e-6 apart is apart.
    TRas z0 = Placed("a.tif"), z1 = Placed("a.tif");
    z0.x = 0;
    z1.x = 1e-6L;
    EXPECT_FALSE(SameRasterPlacement(z0, z1));

    // IntelliCAD with point objects does not compare the pixel size.
    TRas b = Placed("a.tif");
    b.Rotation = 0.25;
    // Width differs here. With cpIntelliCad and PointObjects on, the pixel size is left out of the
    // comparison; with PointObjects off, the records differ.
    b.Width = 1;
    SetPlatform(cpIntelliCad);
    vmState.PointObjects = true;
    EXPECT_TRUE(SameRasterPlacement(a, b));
    vmState.PointObjects = false;
    EXPECT_FALSE(SameRasterPlacement(a, b));
}

TEST_F(WorldFile, ZeroPixelSizeWritesNothing)
{
    const std::string world = dir / "plan.tfw";
    Write(world, "keep");
    // A zero or negative Width or Height writes nothing and returns 0. It also keeps the old file
    // and makes even a record differ from itself.
    for (auto [w, h] : {std::pair{0, 100}, {400, 0}, {-1, 100}}) {
        TRas r = Placed("plan.tif");
        r.Width = w;
        r.Height = h;
        EXPECT_EQ(WriteRasterWorldFile(r), 0) << w << "x" << h;
        EXPECT_FALSE(SameRasterPlacement(r, r));
        EXPECT_EQ(Read(world), "keep");
    }
    // With no world file present, nothing is created either.
    std::filesystem::remove(world);
    TRas r = Placed("plan.tif");
    r.Width = 0;
    EXPECT_EQ(WriteRasterWorldFile(r), 0);
    EXPECT_FALSE(std::filesystem::exists(world));
}

TEST_F(WorldFile, ReadOnlyWorldFileIsNotReplaced)
{
    const std::string world = dir / "plan.tfw";
    Write(world, "old");
    std::filesystem::permissions(world, std::filesystem::perms::owner_read);
    // Where the process can write the file anyway, as with full rights, the case cannot be set up
    // and is skipped.
    if (!IsReadOnlyFile(world))
        GTEST_SKIP() << "running with rights that write anything";
    // A read-only world file gives 0 and keeps its old text.
    EXPECT_EQ(WriteRasterWorldFile(Placed("plan.tif")), 0);
    EXPECT_EQ(Read(world), "old");
}

} // namespace
