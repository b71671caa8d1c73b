/*
 * Reads a raster file's pixel width and height from its header alone, choosing the parser by the
 * upper-cased extension, and separately checks whether a header's claimed size may be decoded at
 * all. Each Read*Size opens its own binary stream and pulls exact byte counts through ReadExact
 * and ReadByte. It assembles fields with the Be32, Le16 and Le32 helpers and hands the values to
 * Positive, which writes the outputs only when both lie in 1..INT32_MAX. GetImageSize zeroes the
 * outputs, dispatches and turns any exception into false. DecodedImageFits does not depend on the
 * readers and bounds the memory a decoder may allocate.
 */
#include "cadlink/rasters/ImageSize.h"

#include "cadlink/rasters/imaging/TiffTags.h"

#include <fstream>
#include <limits>
#include <map>

namespace {

using TBytes = unsigned char;

bool ReadExact(std::istream& in, TBytes* out, std::size_t n)
{
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    // gcount counts the bytes actually read, so a file that ends early yields false instead of a
    // partly filled buffer counting as success.
    return static_cast<std::size_t>(in.gcount()) == n;
}

int ReadByte(std::istream& in)
{
    TBytes b;
    // The byte comes back as 0..255, so -1 can mark the end of the file or a read error.
    return ReadExact(in, &b, 1) ? b : -1;
}

std::uint32_t Be32(const TBytes* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

int Le16(const TBytes* p)
{
    return p[0] | (p[1] << 8);
}

std::int32_t Le32(const TBytes* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                     (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
}

// Takes 64-bit values so that a 32-bit unsigned field such as PNG's 4294967295 arrives intact and
// is rejected, not wrapped to a negative int. The outputs are left untouched on false.
bool Positive(std::int64_t w, std::int64_t h, std::int32_t& Width, std::int32_t& Height)
{
    constexpr std::int64_t maxInt = std::numeric_limits<std::int32_t>::max();
    if (w < 1 || h < 1 || w > maxInt || h > maxInt)
        return false;
    Width = static_cast<std::int32_t>(w);
    Height = static_cast<std::int32_t>(h);
    return true;
}

} // namespace

bool DecodedImageFits(std::int64_t Width, std::int64_t Height, std::uint64_t BytesPerPixel, std::uint64_t FileBytes,
                      std::uint64_t PixelsPerFileByte)
{
    if (Width < 1 || Height < 1 || BytesPerPixel < 1 || PixelsPerFileByte < 1)
        return false;
    const auto w = static_cast<std::uint64_t>(Width), h = static_cast<std::uint64_t>(Height);
    // Both below 2^32: the products below cannot overflow.
    if (w > 0xFFFFFFFFu || h > 0xFFFFFFFFu || w * h > MaxDecodedImageBytes / BytesPerPixel)
        return false;
    // (w*h - 1) / PixelsPerFileByte is one less than the fewest file bytes that could hold the
    // pixels. For example, 1000 x 1000 at 3 bytes stays under 2^30, and 999999 / 1024 = 976, so
    // FileBytes must be at least 977. A FileBytes of 0 always fails here.
    return (w * h - 1) / PixelsPerFileByte < FileBytes;
}

std::string UpperFileExt(const std::string& FileName)
{
    const size_t slash = FileName.rfind('/');
    const size_t dot = FileName.rfind('.');
    // A dot before the last slash belongs to a folder name, so "dir.v2/file" yields "" while
    // "a.tif" yields "TIF". A trailing dot also yields "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = FileName.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

bool ReadTiffSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height)
{
    std::ifstream in(FileName, std::ios::binary);
    std::map<int, std::uint32_t> tags;
    if (!in || !ReadTiffTags(in, tags))
        return false;
    // Tags 256 and 257 are looked up as the width and the height; either one missing fails.
    auto w = tags.find(256), h = tags.find(257);
    if (w == tags.end() || h == tags.end())
        return false;
    return Positive(w->second, h->second, Width, Height);
}

bool ReadJpegSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height)
{
    std::ifstream in(FileName, std::ios::binary);
    TBytes soi[2];
    if (!in || !ReadExact(in, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return false;
    // After the start marker each segment must begin with 0xFF. The loop ends, returning false, as
    // soon as a byte in that place is anything else or the file ends.
    int b = ReadByte(in);
    while (b == 0xFF) {
        const int code = ReadByte(in);
        if (code < 0)
            return false;
        // Fill bytes (another 0xFF) and markers that carry no length are skipped. After a marker
        // without a length, the next byte must again be 0xFF for the walk to go on.
        if (code == 0xFF || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            b = code == 0xFF ? 0xFF : ReadByte(in);
            continue;
        }
        if (code == 0xC0 || code == 0xC1) {
            TBytes f[7];
            if (!ReadExact(in, f, sizeof f))
                return false;
            // The frame segment holds its 2-byte length, one byte, then height and width, each
            // big-endian. So the width comes from f[5..6] and the height from f[3..4].
            return Positive((f[5] << 8) | f[6], (f[3] << 8) | f[4], Width, Height);
        }
        TBytes len[2];
        if (!ReadExact(in, len, 2))
            return false;
        // The length counts its own two bytes, so a value below 2 cannot be valid and l - 2 bytes
        // are skipped.
        const int l = (len[0] << 8) | len[1];
        if (l < 2)
            return false;
        in.seekg(l - 2, std::ios::cur);
        b = ReadByte(in);
    }
    return false;
}

bool ReadPngSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height)
{
    static const TBytes sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::ifstream in(FileName, std::ios::binary);
    TBytes h[24];
    if (!in || !ReadExact(in, h, sizeof h))
        return false;
    for (int i = 0; i < 8; ++i)
        if (h[i] != sig[i])
            return false;
    // The header chunk's whole 32-bit fields.
    return Positive(Be32(h + 16), Be32(h + 20), Width, Height);
}

bool ReadGifSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height)
{
    std::ifstream in(FileName, std::ios::binary);
    TBytes h[13];
    if (!in || !ReadExact(in, h, sizeof h) || h[0] != 'G' || h[1] != 'I' || h[2] != 'F')
        return false;
    // Bit 0x80 of the packed byte announces a global color table of 3 * 2^(n+1) bytes, n being the
    // byte's low three bits; for example, n = 7 skips 768 bytes.
    if (h[10] & 0x80)
        in.seekg(3 * (1 << ((h[10] & 7) + 1)), std::ios::cur);
    for (;;) {
        const int block = ReadByte(in);
        // An image descriptor: after the 0x2C come left, top, width and height as little-endian
        // 16-bit fields, then one packed byte.
        if (block == 0x2C) {
            TBytes d[9];
            if (!ReadExact(in, d, sizeof d))
                return false;
            return Positive(Le16(d + 4), Le16(d + 6), Width, Height);
        }
        if (block != 0x21)
            return false;  // trailer, damage or the end
        // An extension (0x21) has a label byte, then data sub-blocks that are skipped.
        if (ReadByte(in) < 0)
            return false;
        // Data sub-blocks up to the empty one.
        for (int size = ReadByte(in); size != 0; size = ReadByte(in)) {
            if (size < 0)
                return false;
            in.seekg(size, std::ios::cur);
        }
    }
}

bool ReadBmpSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height)
{
    std::ifstream in(FileName, std::ios::binary);
    TBytes h[14 + 40];
    if (!in || !ReadExact(in, h, sizeof h) || Le16(h) != 19778)
        return false;
    // The info header follows the 14-byte file header; its width sits at offset 4 and its row
    // count at offset 8.
    const std::int64_t w = Le32(h + 14 + 4);
    const std::int64_t rows = Le32(h + 14 + 8);
    // A negative row count marks top-down storage, so only its magnitude is the height. Negating
    // in 64 bits keeps INT32_MIN from overflowing, and Positive then rejects 2147483648.
    return Positive(w, rows < 0 ? -rows : rows, Width, Height);
}

bool GetImageSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height)
{
    // Cleared first so that every false result, including an unknown extension or a caught
    // exception, leaves 0 x 0.
    Width = 0;
    Height = 0;
    const std::string ext = UpperFileExt(FileName);
    try {
        if (ext == "TIF" || ext == "TIFF")
            return ReadTiffSize(FileName, Width, Height);
        if (ext == "JPG" || ext == "JPEG")
            return ReadJpegSize(FileName, Width, Height);
        if (ext == "PNG")
            return ReadPngSize(FileName, Width, Height);
        if (ext == "GIF")
            return ReadGifSize(FileName, Width, Height);
        if (ext == "BMP")
            return ReadBmpSize(FileName, Width, Height);
    } catch (...) {
    }
    return false;
}
