#pragma once
// Raster files made by the tests: JPEGs written with libjpeg, small byte
// layouts, PCX files.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <jpeglib.h>
#include <string>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

inline void WriteBytes(const std::string& path, const TBytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline void PutLe16(TBytes& b, size_t at, int v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// A grey gradient JPEG, baseline or progressive.
inline bool WriteJpeg(const std::string& path, int width, int height, bool progressive)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < width; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<JSAMPLE>((x * 255) / (width > 1 ? width - 1 : 1));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

// A PCX file: header fields, the decoded bytes of every line (all planes
// of a line one after another) run-length encoded byte by byte, and an
// optional 256-colour palette at the end.
struct TPcxSpec {
    int manufacturer = 10;
    int version = 5;
    int bitsPerPixel = 8;
    int planes = 1;
    int width = 4;
    int height = 2;
    int bytesPerLine = 4;
    std::uint8_t palette16[48] = {};
    std::vector<TBytes> lines;
    TBytes palette256;  // 768 bytes when present
};

inline TBytes MakePcx(const TPcxSpec& s)
{
    TBytes b(128, 0);
    b[0] = static_cast<std::uint8_t>(s.manufacturer);
    b[1] = static_cast<std::uint8_t>(s.version);
    b[2] = 1;
    b[3] = static_cast<std::uint8_t>(s.bitsPerPixel);
    PutLe16(b, 8, s.width - 1);
    PutLe16(b, 10, s.height - 1);
    for (int i = 0; i < 48; ++i)
        b[static_cast<size_t>(16 + i)] = s.palette16[i];
    b[65] = static_cast<std::uint8_t>(s.planes);
    PutLe16(b, 66, s.bytesPerLine);
    for (const TBytes& line : s.lines)
        for (std::uint8_t v : line) {
            if (v >= 0xC0)
                b.push_back(0xC1);
            b.push_back(v);
        }
    if (!s.palette256.empty()) {
        b.push_back(12);
        b.insert(b.end(), s.palette256.begin(), s.palette256.end());
    }
    return b;
}
