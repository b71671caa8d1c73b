// The PCX decoder.
#include "cadlink/rasters/PCX.h"
#include "tests/cadlink/RasterFixtures.h"
#include "tests/foundation/Scratch.h"

#include <gtest/gtest.h>

namespace {

// Writes the given bytes to f.pcx in a scratch folder and decodes that file.
class Pcx : public ::testing::Test {
protected:
    bool Load(const TBytes& bytes, QImage& image)
    {
        WriteBytes(dir / "f.pcx", bytes);
        return LoadPcxToBitmap(dir / "f.pcx", image);
    }
    TScratchDir dir;
};

TEST_F(Pcx, OneBitOnePlane)
{
    TPcxSpec s;
    s.bitsPerPixel = 1;
    s.width = 10;
    s.height = 2;
    s.bytesPerLine = 2;
    // A set bit is white and a clear bit black. 0xA0 makes pixels 0 and 2 white, 0x40 makes pixel
    // 8 black and pixel 9 white, and the second row is white throughout.
    s.lines = {{0xA0, 0x40}, {0xFF, 0xC0}};
    QImage image;
    ASSERT_TRUE(Load(MakePcx(s), image));
    ASSERT_EQ(image.size(), QSize(10, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(9, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(8, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(9, 1), qRgb(255, 255, 255));
}

TEST_F(Pcx, FourPlanesTakeTheHeaderPaletteOrTheBuiltInOne)
{
    TPcxSpec s;
    s.bitsPerPixel = 1;
    s.planes = 4;
    s.width = 8;
    s.height = 1;
    s.bytesPerLine = 1;
    // Pixel 0: planes 2 and 3 set (index 12); pixel 1: plane 0 (index 1).
    s.lines = {{0x40, 0x00, 0x80, 0x80}};
    // Only entries 12 and 1 are set; entry 0 stays black.
    s.palette16[12 * 3] = 255;  // entry 12 red
    s.palette16[1 * 3 + 2] = 128;  // entry 1 dark blue
    QImage image;
    ASSERT_TRUE(Load(MakePcx(s), image));
    // The header palette's 255, 128 and 0 come out as 255, 131 and 3. This fits each component
    // being cut to six bits as v / 4 and widened back as v * 4 + 3.
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 3, 3));
    EXPECT_EQ(image.pixel(1, 0), qRgb(3, 3, 131));
    EXPECT_EQ(image.pixel(2, 0), qRgb(3, 3, 3));

    s.version = 3;
    // Version 3 uses the built-in palette instead, which gives the same colours here.
    ASSERT_TRUE(Load(MakePcx(s), image));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 3, 3));   // built-in (63, 0, 0)
    EXPECT_EQ(image.pixel(1, 0), qRgb(3, 3, 131));   // built-in (0, 0, 32)
}

TEST_F(Pcx, EightBitsWithPaletteAndTwentyFourBits)
{
    TPcxSpec s;
    s.width = 3;
    s.height = 2;
    // Four bytes per line for three pixels, so the last byte of each line is padding.
    s.bytesPerLine = 4;
    s.lines = {{0, 1, 200, 0}, {2, 2, 2, 0}};
    s.palette256.assign(768, 0);
    for (int i = 0; i < 3; ++i) {
        s.palette256[static_cast<size_t>(3 + i)] = static_cast<std::uint8_t>(200 - 50 * i);  // 1: 200,150,100
        s.palette256[static_cast<size_t>(600 + i)] = 255;                                  // 200: white
    }
    s.palette256[6] = 7;  // 2: (7, 0, 0)
    QImage image;
    ASSERT_TRUE(Load(MakePcx(s), image));
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    // The 256-colour palette keeps only the top six bits of each component, without the + 3 of the
    // 16-colour path: 150 becomes 148, 255 becomes 252 and 7 becomes 4.
    EXPECT_EQ(image.pixel(1, 0), qRgb(200, 148, 100));
    EXPECT_EQ(image.pixel(2, 0), qRgb(252, 252, 252));
    EXPECT_EQ(image.pixel(2, 1), qRgb(4, 0, 0));

    TPcxSpec rgb;
    rgb.planes = 3;
    rgb.width = 2;
    rgb.height = 1;
    rgb.bytesPerLine = 2;
    // Three planes of 2 bytes each: red 10, 20; green 30, 40; blue 250, 0. Values pass through
    // unrounded on this path.
    rgb.lines = {{10, 20, 30, 40, 250, 0}};
    ASSERT_TRUE(Load(MakePcx(rgb), image));
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 30, 250));
    EXPECT_EQ(image.pixel(1, 0), qRgb(20, 40, 0));
}

TEST_F(Pcx, RunsStopAtTheLineEnd)
{
    TPcxSpec s;
    s.bitsPerPixel = 8;
    s.planes = 3;
    s.width = 2;
    s.height = 2;
    s.bytesPerLine = 2;
    // The bytes pushed after the spec's output serve as the image data.
    TBytes bytes = MakePcx(s);
    // A run of 63 for a line of 6 bytes, then the second line.
    for (std::uint8_t b : {0xFF, 0x11, 1, 2, 3, 4, 5, 6})
        bytes.push_back(b);
    QImage image;
    // 0xFF is a run marker with count 63 for the byte 0x11. The run stops at the 6 bytes of the
    // first line, and 1 to 6 then fill the second line as literals.
    ASSERT_TRUE(Load(bytes, image));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x11, 0x11, 0x11));
    EXPECT_EQ(image.pixel(0, 1), qRgb(1, 3, 5));
    EXPECT_EQ(image.pixel(1, 1), qRgb(2, 4, 6));
}

TEST_F(Pcx, DamagedFilesFail)
{
    TPcxSpec good;
    good.bitsPerPixel = 8;
    good.planes = 3;
    good.width = 40;
    good.height = 30;
    good.bytesPerLine = 40;
    good.lines.assign(30, TBytes(120, 0x33));
    const TBytes full = MakePcx(good);
    QImage image;
    // The unchanged file loads, so each failure below comes from its one change.
    ASSERT_TRUE(Load(full, image));

    struct Case {
        const char* name;
        TBytes bytes;
        const char* error;
    };
    // Builds the good spec with one change applied.
    auto with = [&](auto change) {
        TPcxSpec s = good;
        change(s);
        return MakePcx(s);
    };
    std::vector<Case> cases = {
        {"first byte 11", with([](TPcxSpec& s) { s.manufacturer = 11; }), "Not a PCX file, or header read error."},
        {"header cut", TBytes(full.begin(), full.begin() + 100), "Not a PCX file, or header read error."},
        {"empty", TBytes(), "Not a PCX file, or header read error."},
        {"bits per pixel 3", with([](TPcxSpec& s) { s.bitsPerPixel = 3; }), "Not a valid PCX file!"},
        {"huge size", with([](TPcxSpec& s) { s.width = s.height = 60000; s.bytesPerLine = 60000; s.lines.resize(1); }),
         "Not a valid PCX file!"},
        {"line shorter than the width", with([](TPcxSpec& s) { s.bytesPerLine = 39; }), "Not a valid PCX file!"},
        {"no planes", with([](TPcxSpec& s) { s.planes = 0; }), "Not a valid PCX file!"},
        {"nine planes of one bit", with([](TPcxSpec& s) { s.bitsPerPixel = 1; s.planes = 9; }), "Not a valid PCX file!"},
        {"data cut", TBytes(full.begin(), full.end() - 10), "PCX file too short."},
    };
    TBytes inverted = full;  // Xmin above Xmax
    // Offset 4 of the header holds Xmin; 500 puts it above the right edge of a 40-pixel image.
    PutLe16(inverted, 4, 500);
    cases.push_back({"min above max", inverted, "Not a valid PCX file!"});
    TPcxSpec pal;
    // This spec has a 256-colour layout but no palette256, hence the missing-palette message.
    pal.lines = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    cases.push_back({"256 colours without palette", MakePcx(pal), "PCX palette missing."});
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(c.bytes, image)) << c.name;
        EXPECT_EQ(PcxLastError(), c.error) << c.name;
    }
    // A file that cannot be opened also fails.
    EXPECT_FALSE(LoadPcxToBitmap(dir / "missing.pcx", image));
}

} // namespace
