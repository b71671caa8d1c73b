/*
 * Decodes a PCX file into a QImage. LoadPcxToBitmap opens the file and measures its size. Decode
 * then reads the 128-byte header, checks the claimed size against the file, picks an image format
 * and color table, and run-length decodes one scan line at a time, spreading planes into pixels. A
 * TPcxState made for each file owns the FILE, an 8 KB read buffer consumed through Next, and the
 * palette; its destructor closes the file on every path. Errors are recorded through Fail in
 * gLastError, which is cleared at the start of each load and read back with PcxLastError.
 */
#include "cadlink/rasters/PCX.h"

#include "cadlink/rasters/ImageSize.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr size_t kBufferSize = 8192;
// A run repeats a byte at most 63 times, so the pixel data of a file
// decodes to at most this many bytes for each of its bytes.
constexpr std::uint64_t kMaxRunFactor = 63;

struct TRgb {
    // Components are 0..63; Color scales them up to 8 bits.
    std::uint8_t r = 0, g = 0, b = 0;  // 6-bit components
};

const TRgb kBuiltInPalette[16] = {
    {0, 0, 0},   {0, 0, 32},  {0, 32, 0},  {0, 32, 32},  {32, 0, 0},  {32, 0, 32},  {32, 32, 0},  {42, 42, 42},
    {21, 21, 21}, {0, 0, 63}, {0, 63, 0},  {0, 63, 63},  {63, 0, 0},  {63, 0, 63},  {63, 63, 0},  {63, 63, 63},
};

// The decoder's state, fresh for every file.
struct TPcxState {
    std::FILE* file = nullptr;
    std::array<std::uint8_t, kBufferSize> buffer{};
    size_t pos = 0;
    // pos indexes the next unread byte of buffer, and left counts the bytes still unread there.
    size_t left = 0;
    bool eof = false;
    std::array<TRgb, 256> palette{};

    int version = 0, bitsPerPixel = 0, planes = 0, bytesPerLine = 0;
    int width = 0, height = 0;
    long fileSize = 0;

    ~TPcxState()
    {
        if (file)
            std::fclose(file);
    }

    // The next byte, or -1 at the end of the file.
    int Next()
    {
        // The buffer is refilled only when empty, so fread runs once per 8192 bytes consumed.
        if (left == 0) {
            left = std::fread(buffer.data(), 1, buffer.size(), file);
            pos = 0;
            if (left == 0) {
                eof = true;
                return -1;
            }
        }
        --left;
        return buffer[pos++];
    }
    // Goes through Next so the header and the pixel data share one buffered position.
    bool Read(std::uint8_t* out, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            int c = Next();
            if (c < 0)
                return false;
            out[i] = static_cast<std::uint8_t>(c);
        }
        return true;
    }
};

std::string gLastError;

int Le16(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

bool Fail(const char* text)
{
    gLastError = text;
    return false;
}

bool ReadHeader(TPcxState& s)
{
    std::uint8_t h[128];
    // The first byte must be 10; a file shorter than 128 bytes also fails here.
    if (!s.Read(h, sizeof h) || h[0] != 10)
        return Fail("Not a PCX file, or header read error.");
    s.version = h[1];
    s.bitsPerPixel = h[3];
    const int xmin = Le16(h + 4), ymin = Le16(h + 6), xmax = Le16(h + 8), ymax = Le16(h + 10);
    // The bounds are inclusive: xmin 0 and xmax 639 give 640. An xmax below xmin gives a width
    // below 1, which is rejected further down.
    s.width = xmax - xmin + 1;
    s.height = ymax - ymin + 1;
    // The header's 16 colors are cut to 6 bits. Version 2 first stretches values 0..3 towards 255
    // (3 x 85 = 255, which becomes 63).
    for (int i = 0; i < 16; ++i) {
        std::uint8_t c[3] = {h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]};
        for (std::uint8_t& v : c)
            if (s.version == 2 && v < 4)
                v = static_cast<std::uint8_t>(v * 85);
        s.palette[static_cast<size_t>(i)] = {static_cast<std::uint8_t>(c[0] >> 2), static_cast<std::uint8_t>(c[1] >> 2),
                                             static_cast<std::uint8_t>(c[2] >> 2)};
    }
    s.planes = h[65];
    s.bytesPerLine = Le16(h + 66);
    switch (s.bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return Fail("Not a valid PCX file!");
    }
    // Version 3 replaces the header's colors with the built-in ones.
    if (s.version == 3)
        for (int i = 0; i < 16; ++i)
            s.palette[static_cast<size_t>(i)] = kBuiltInPalette[i];
    // The sizes must fit one another and the file.
    const std::uint64_t lineBits = static_cast<std::uint64_t>(s.width) * static_cast<std::uint64_t>(s.bitsPerPixel);
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(s.bytesPerLine) * static_cast<std::uint64_t>(s.planes) *
                                     static_cast<std::uint64_t>(s.height > 0 ? s.height : 0);
    const std::uint64_t dataBytes = s.fileSize > 128 ? static_cast<std::uint64_t>(s.fileSize - 128) : 0;
    // bytesPerLine x 8 must hold width x bitsPerPixel bits; for example, 640 pixels at 1 bit need
    // 80 bytes. The pixel bytes also cannot exceed 63 times the bytes after the header.
    if (s.width < 1 || s.height < 1 || s.planes < 1 || s.planes > 4 || s.bytesPerLine < 1 ||
        static_cast<std::uint64_t>(s.bytesPerLine) * 8 < lineBits || pixelBytes > dataBytes * kMaxRunFactor)
        return Fail("Not a valid PCX file!");
    // At most 4 bytes a pixel in the bitmap; a byte of a run gives 8 pixels.
    if (!DecodedImageFits(s.width, s.height, 4, dataBytes, 8 * kMaxRunFactor))
        return Fail("PCX image too large.");
    return true;
}

bool ReadPalette256(TPcxState& s)
{
    // The 256-color palette is the file's last 769 bytes: one byte, then 256 RGB triples, of which
    // only the triples are used.
    if (s.fileSize < 128 + 769)
        return Fail("PCX palette missing.");
    // ftell reports the FILE's position after the last buffered read, which is where the next
    // refill must continue.
    const long back = std::ftell(s.file);
    std::uint8_t p[769];
    if (std::fseek(s.file, s.fileSize - 769, SEEK_SET) != 0 || std::fread(p, 1, sizeof p, s.file) != sizeof p)
        return Fail("PCX palette missing.");
    for (size_t i = 0; i < 256; ++i)
        s.palette[i] = {static_cast<std::uint8_t>(p[1 + 3 * i] >> 2), static_cast<std::uint8_t>(p[2 + 3 * i] >> 2),
                        static_cast<std::uint8_t>(p[3 + 3 * i] >> 2)};
    // Reading resumes where the buffer left it.
    return std::fseek(s.file, back, SEEK_SET) == 0 || Fail("PCX read error.");
}

// One line of run-length data; a run stops at the line's end.
bool DecodeLine(TPcxState& s, std::vector<std::uint8_t>& line)
{
    size_t n = 0;
    while (n < line.size()) {
        int c = s.Next();
        if (c < 0)
            return Fail("PCX file too short.");
        int count = 1;
        // A byte with both top bits set gives a run of the next byte, its low six bits (0..63)
        // being the count; any other byte is one literal. For example, 0xC5 0x10 writes five 0x10,
        // and a count of 0 writes nothing.
        if ((c & 0xC0) == 0xC0) {
            count = c & 0x3F;
            c = s.Next();
            if (c < 0)
                return Fail("PCX file too short.");
        }
        for (; count > 0 && n < line.size(); --count)
            line[n++] = static_cast<std::uint8_t>(c);
    }
    return true;
}

QRgb Color(const TRgb& c, int scale, int add)
{
    // Scale 4 with add 3 maps 63 to 255; scale 4 with add 0 maps it to 252.
    return qRgb(c.r * scale + add, c.g * scale + add, c.b * scale + add);
}

bool Decode(TPcxState& s, QImage& Bitmap)
{
    if (!ReadHeader(s))
        return false;
    const int bpp = s.bitsPerPixel, planes = s.planes;
    QImage::Format format = QImage::Format_RGB32;
    QList<QRgb> colors;
    // One-bit data in a single plane becomes a black-and-white mono image, and multi-plane 1-bit
    // data becomes indexed with the header palette. Eight bits in one plane uses the 256-color
    // palette at the end of the file, and eight bits in three planes becomes RGB.
    if (bpp == 1 && planes == 1) {
        format = QImage::Format_Mono;
        colors = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    } else if (bpp == 1) {
        format = QImage::Format_Indexed8;
        for (int i = 0; i < 17; ++i)
            colors.append(Color(s.palette[static_cast<size_t>(i)], 4, 3));
    } else if (bpp == 8 && planes == 1) {
        if (!ReadPalette256(s))
            return false;
        format = QImage::Format_Indexed8;
        for (const TRgb& c : s.palette)
            colors.append(Color(c, 4, 0));
    } else if (bpp == 8 && planes == 3) {
        format = QImage::Format_RGB888;
    }
    QImage image(s.width, s.height, format);
    if (image.isNull())
        return Fail("PCX image too large.");
    if (!colors.isEmpty())
        image.setColorTable(colors);
    // Other depths and plane counts return true with an image of the right size filled with 0,
    // without reading any pixel data.
    const bool decoded = (bpp == 1) || (bpp == 8 && (planes == 1 || planes == 3));
    if (!decoded) {
        image.fill(0);
        Bitmap = image;
        return true;
    }
    const size_t bpl = static_cast<size_t>(s.bytesPerLine);
    // One buffer holds every plane of a scan line, plane after plane, each bytesPerLine long.
    std::vector<std::uint8_t> line(bpl * static_cast<size_t>(planes));
    for (int y = 0; y < s.height; ++y) {
        if (!DecodeLine(s, line))
            return false;
        std::uint8_t* out = image.scanLine(y);
        if (bpp == 1 && planes == 1) {
            // Qt pads mono rows to 32 bits, so only as many bytes as both rows hold are copied.
            std::copy_n(line.data(), std::min(bpl, static_cast<size_t>(image.bytesPerLine())), out);
        } else if (bpp == 1) {
            for (int x = 0; x < s.width; ++x) {
                std::uint8_t index = 0;
                // Bit x of plane p becomes bit p of the index; for x = 9, the test reads byte 1
                // with mask 0x40.
                for (int p = 0; p < planes; ++p)
                    if (line[static_cast<size_t>(p) * bpl + static_cast<size_t>(x >> 3)] & (0x80 >> (x & 7)))
                        index = static_cast<std::uint8_t>(index | (1 << p));
                out[x] = index;
            }
        } else if (planes == 1) {
            std::copy_n(line.data(), static_cast<size_t>(s.width), out);
        } else {
            // Each plane holds one color channel for the whole line; here the channels are
            // interleaved into RGB triples.
            for (int x = 0; x < s.width; ++x)
                for (int p = 0; p < 3; ++p)
                    out[3 * x + p] = line[static_cast<size_t>(p) * bpl + static_cast<size_t>(x)];
        }
    }
    // Assigned only after every line has decoded, so a failure leaves the caller's bitmap as it
    // was.
    Bitmap = image;
    return true;
}

} // namespace

bool LoadPcxToBitmap(const std::string& FileName, QImage& Bitmap)
{
    gLastError.clear();
    auto s = std::make_unique<TPcxState>();
    s->file = std::fopen(FileName.c_str(), "rb");
    if (!s->file)
        return Fail("PCX file cannot be opened.");
    // The size, found by seeking to the end, drives both the header checks and the palette lookup.
    if (std::fseek(s->file, 0, SEEK_END) != 0 || (s->fileSize = std::ftell(s->file)) < 0 ||
        std::fseek(s->file, 0, SEEK_SET) != 0)
        return Fail("PCX file cannot be read.");
    return Decode(*s, Bitmap);
}

// Empty after a successful load.
std::string PcxLastError()
{
    return gLastError;
}
