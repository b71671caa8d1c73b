/*
 * Reads the SHORT and LONG entries of a TIFF file's first image directory into a tag-to-value map.
 * ReadAt fetches each field at its offset, and bytes are decoded in the order the header names.
 */
#include "cadlink/rasters/imaging/TiffTags.h"

namespace {

constexpr int kTypeShort = 3;
constexpr int kTypeLong = 4;
constexpr std::uint16_t kMaxEntries = 4096;

// clear() drops an eof or fail state left by an earlier short read so the seek can work; returns
// true only when all n bytes arrive.
bool ReadAt(std::istream& in, std::uint64_t offset, unsigned char* out, std::size_t n)
{
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in)
        return false;
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount()) == n;
}

} // namespace

bool ReadTiffTags(std::istream& in, std::map<int, std::uint32_t>& tags)
{
    unsigned char h[8];
    if (!ReadAt(in, 0, h, sizeof h))
        return false;
    bool big;
    if (h[0] == 'I' && h[1] == 'I')
        big = false;
    else if (h[0] == 'M' && h[1] == 'M')
        big = true;
    else
        return false;
    auto u16 = [big](const unsigned char* p) {
        return static_cast<std::uint16_t>(big ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
    };
    auto u32 = [big](const unsigned char* p) {
        return big ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                   : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    };
    // In "II" order the bytes 0x2A 0x00 give 42; any other value means the stream is no TIFF.
    if (u16(h + 2) != 42)
        return false;
    const std::uint32_t ifd = u32(h + 4);
    unsigned char c[2];
    if (!ReadAt(in, ifd, c, 2))
        return false;
    const std::uint16_t count = u16(c);
    // Caps the loop at 4096 entries.
    if (count > kMaxEntries)
        return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        unsigned char e[12];
        // Entries are 12 bytes each after the 2-byte count; 64-bit arithmetic keeps an offset near
        // the 32-bit limit from wrapping.
        if (!ReadAt(in, std::uint64_t(ifd) + 2 + 12ull * i, e, sizeof e))
            return false;
        // The count field is ignored, so only the first value is read; a tag seen twice keeps the
        // later value.
        const int type = u16(e + 2);
        // A single SHORT sits in the first two bytes of the value field.
        if (type == kTypeShort)
            tags[u16(e)] = u16(e + 8);
        else if (type == kTypeLong)
            tags[u16(e)] = u32(e + 8);
    }
    // A directory with no entries still succeeds, with nothing added.
    return true;
}
