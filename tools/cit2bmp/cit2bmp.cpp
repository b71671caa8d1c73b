// CIT converter. Layout of a CIT raster (all numbers little-endian):
//   bytes 0-3  "CIT1"
//   bytes 4-7  width in pixels (1 to 65535)
//   bytes 8-11 height in pixels (1 to 65535)
//   then height rows from the top, each (width + 7) / 8 bytes, one bit a
//   pixel from bit 7 on, 1 black and 0 white.
// The BMP written is 24 bits a pixel, bottom-up.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kPathBuffer = 261;

// A zero-terminated UTF-16 text of at most 260 characters as UTF-8.
bool PathFrom(const char16_t* p, std::string& out)
{
    out.clear();
    for (int i = 0; i < kPathBuffer; ++i) {
        std::uint32_t c = p[i];
        if (c == 0)
            return !out.empty();
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= kPathBuffer || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return false;  // no terminator inside the buffer
}

std::uint32_t Le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void Put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Put16(std::string& s, std::uint16_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

} // namespace

// 0 converted; -1 a path is bad, -2 the source cannot be read or is no
// CIT raster, -3 the target cannot be written.
extern "C" __attribute__((visibility("default"))) std::int32_t C2BConvert(const char16_t* source,
                                                                            const char16_t* target)
{
    std::string src, dst;
    if (!source || !target || !PathFrom(source, src) || !PathFrom(target, dst))
        return -1;
    std::ifstream in(src, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        return -2;
    if (data.size() < 12 || data[0] != 'C' || data[1] != 'I' || data[2] != 'T' || data[3] != '1')
        return -2;
    const std::uint32_t w = Le32(data.data() + 4), h = Le32(data.data() + 8);
    if (w < 1 || h < 1 || w > 65535 || h > 65535)
        return -2;
    const std::uint64_t rowIn = (w + 7) / 8;
    if (data.size() < 12 + rowIn * h)
        return -2;
    const std::uint32_t rowOut = (w * 3 + 3) & ~3u;
    const std::uint64_t imageSize = std::uint64_t(rowOut) * h;
    std::string bmp = "BM";
    Put32(bmp, static_cast<std::uint32_t>(54 + imageSize));
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, w);
    Put32(bmp, h);
    Put16(bmp, 1);
    Put16(bmp, 24);
    Put32(bmp, 0);
    Put32(bmp, static_cast<std::uint32_t>(imageSize));
    Put32(bmp, 3780);
    Put32(bmp, 3780);
    Put32(bmp, 0);
    Put32(bmp, 0);
    for (std::uint32_t y = h; y-- > 0;) {
        const unsigned char* row = data.data() + 12 + rowIn * y;
        std::string line(rowOut, '\0');
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool black = row[x >> 3] & (0x80 >> (x & 7));
            const char v = black ? 0 : static_cast<char>(0xFF);
            line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
        }
        bmp += line;
    }
    std::ofstream out(dst, std::ios::binary | std::ios::trunc);
    out.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
    out.close();
    return out ? 0 : -3;
}
