// Pixel sizes from raster file headers.
#include "cadlink/rasters/ImageSize.h"
#include "tests/cadlink/RasterFixtures.h"
#include "tests/foundation/Scratch.h"

#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

namespace {

// Width and height start at zero, so the failure cases' expected 0 x 0 holds when GetImageSize
// writes nothing.
struct Size {
    std::int32_t w = 0, h = 0;
};

// Of passes GetImageSize's result out through ok and returns whatever size it left.
Size Of(const std::string& path, bool& ok)
{
    Size s;
    ok = GetImageSize(path, s.w, s.h);
    return s;
}

TEST(ImageSize, FilesWrittenByTheLibraries)
{
    TScratchDir dir;
    QImage image(37, 21, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // Mixed-case extensions are used, and both tif and tiff are saved under the library's "TIFF"
    // format name.
    for (const char* file : {"a.png", "b.BMP", "c.tif", "d.TIFF"}) {
        const std::string path = dir / file;
        const QString ext = QString(file).section('.', -1).toLower();
        ASSERT_TRUE(image.save(QString::fromStdString(path), ext.startsWith("tif") ? "TIFF" : ext.toLatin1().data()))
            << file;
        bool ok = false;
        const Size s = Of(path, ok);
        EXPECT_TRUE(ok) << file;
        EXPECT_EQ(s.w, 37) << file;
        EXPECT_EQ(s.h, 21) << file;
    }
    // The last WriteJpeg argument picks a progressive frame, so this first file is the baseline
    // kind.
    ASSERT_TRUE(WriteJpeg(dir / "base.jpg", 33, 17, false));
    bool ok = false;
    Size s = Of(dir / "base.jpg", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.w, 33);
    EXPECT_EQ(s.h, 17);
    // A progressive frame is not read from the header.
    ASSERT_TRUE(WriteJpeg(dir / "prog.JPEG", 33, 17, true));
    EXPECT_FALSE(GetImageSize(dir / "prog.JPEG", s.w, s.h));
}

TEST(ImageSize, HeaderLayouts)
{
    TScratchDir dir;
    // PNG of 70000 x 3: the whole 32-bit field.
    TBytes png = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                  0, 1, 0x11, 0x70, 0, 0, 0, 3, 8, 2, 0, 0, 0};
    // Big-endian TIFF: width 300 as SHORT, height 70000 as LONG.
    TBytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2,
                   1, 0, 0, 3, 0, 0, 0, 1, 0x01, 0x2C, 0, 0,
                   1, 1, 0, 4, 0, 0, 0, 1, 0, 1, 0x11, 0x70};
    // Little-endian TIFF with SHORT values.
    TBytes tiffLe = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                     0, 1, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0,
                     1, 1, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    // GIF: screen 100 x 80 with a 4-entry colour table, a comment holding
    // 2C bytes, then an image of 10 x 20.
    TBytes gif = {'G', 'I', 'F', '8', '9', 'a', 100, 0, 80, 0, 0x81, 0, 0};
    // The 4-entry colour table's 12 bytes are all 0x2C, so a reader that scans for that byte
    // instead of skipping the table would stop inside it.
    for (int i = 0; i < 12; ++i)
        gif.push_back(0x2C);
    for (std::uint8_t b : {0x21, 0xFE, 3, 0x2C, 0x2C, 0x2C, 0, 0x2C, 0, 0, 0, 0, 10, 0, 20, 0, 0, 0x3B})
        gif.push_back(b);
    // Top-down BMP of 5 x 3.
    TBytes bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Offset 14 holds 40 and offset 18 the width 5. Offsets 22 to 25 become FD FF FF FF, the
    // little-endian -3 that makes the bitmap top-down.
    PutLe16(bmp, 14, 40);
    PutLe16(bmp, 18, 5);
    for (int i = 22; i < 26; ++i)
        bmp[static_cast<size_t>(i)] = 0xFF;
    bmp[22] = 0xFD;  // -3
    // A GIF that ends before its first image.
    TBytes gifShort = {'G', 'I', 'F', '8', '9', 'a', 100, 0, 80, 0, 0, 0, 0, 0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x3B};
    // Changing the signature's second byte is enough to make the PNG fail.
    TBytes pngBad = png;
    pngBad[1] = 'Q';
    TBytes jpegBad = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00};

    struct Case {
        const char* file;
        const TBytes* bytes;
        bool ok;
        std::int32_t w, h;
        size_t needed;  // bytes a reader needs of the file
    };
    // needed is how many leading bytes a reader must have, so each shorter prefix has to fail;
    // failing cases carry 0 and get no prefix check. The valid PNG bytes under an .ecw name are
    // expected to fail.
    const Case cases[] = {
        {"wide.png", &png, true, 70000, 3, 24},     {"be.tif", &tiff, true, 300, 70000, 34},
        {"le.tiff", &tiffLe, true, 7, 5, 34},       {"first.gif", &gif, true, 10, 20, 42},
        {"topdown.bmp", &bmp, true, 5, 3, 54},      {"short.gif", &gifShort, false, 0, 0, 0},
        {"bad.png", &pngBad, false, 0, 0, 0},       {"bad.jpg", &jpegBad, false, 0, 0, 0},
        {"wide.ecw", &png, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / c.file, *c.bytes);
        bool ok = false;
        const Size s = Of(dir / c.file, ok);
        EXPECT_EQ(ok, c.ok) << c.file;
        EXPECT_EQ(s.w, c.w) << c.file;
        EXPECT_EQ(s.h, c.h) << c.file;
    }
    // Truncated copies of every layout fail without reading past the end.
    for (const Case& c : cases)
        for (size_t n = 0; n < c.needed; ++n) {
            WriteBytes(dir / c.file, TBytes(c.bytes->begin(), c.bytes->begin() + static_cast<long>(n)));
            // ok starts true, so only an explicit false from GetImageSize passes.
            bool ok = true;
            Of(dir / c.file, ok);
            EXPECT_FALSE(ok) << c.file << " cut at " << n;
        }
    bool ok = true;
    Of(dir / "missing.png", ok);
    EXPECT_FALSE(ok);
}

} // namespace

TEST(ImageSize, DecodedImageFitsTheFileAndTheCeiling)
{
    // side is 32768, so side * side is 2^30 pixels.
    const std::int64_t side = std::int64_t{1} << 15;  // side * side = the ceiling's pixels
    struct TCase {
        std::int64_t w, h;
        std::uint64_t bytesPerPixel, fileBytes, perByte;
        bool fits;
    } cases[] = {
        {12, 8, 3, 1, 1024, true},
        {1024, 1, 1, 1, 1024, true},
        {1025, 1, 1, 1, 1024, false},
        {60000, 60000, 1, 700, 1024, false},
        {side, side, 1, std::uint64_t{1} << 40, 1, true},
        {side, side + 1, 1, std::uint64_t{1} << 40, 1, false},
        {side, side, 3, std::uint64_t{1} << 40, 1, false},
        {0, 5, 1, 100, 1, false},
        {5, -1, 1, 100, 1, false},
        {std::int64_t{1} << 33, std::int64_t{1} << 33, 1, ~std::uint64_t{0}, 1, false},
    };
    // Decoded bytes are held to fileBytes * perByte: 12 x 8 x 3 = 288 and 1024 x 1 fit 1 x 1024,
    // while 1025 does not. At 2^30 one byte per pixel fits, but one more row or three bytes per
    // pixel do not. Zero or negative sides fail. The product of two sides of 2^33 is 2^66, which
    // wraps to 0 in 64 bits and still has to fail.
    for (const TCase& c : cases)
        EXPECT_EQ(DecodedImageFits(c.w, c.h, c.bytesPerPixel, c.fileBytes, c.perByte), c.fits)
            << c.w << " x " << c.h << " x " << c.bytesPerPixel << " in " << c.fileBytes;
}
