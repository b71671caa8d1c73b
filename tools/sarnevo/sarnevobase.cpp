// sarnevobase.so: the point import library of the stand-in point-database
// viewer. Exports, C calling convention:
//   ImportTxtSetup(byte, byte, separator, column order)  the two leading
//       bytes are ignored; the texts set up the text import (PointText.h)
//   LoadGeoPntBase(callback, path)  reads a text point file, one call of
//       callback(nr, code, x, y, h) per point before it returns; a path of
//       more than 260 bytes is refused and nothing is read
//   GetFormats(buffer, size)  the zero-terminated open-dialog filter of the
//       readable formats (Windows-1250 text), cut to the buffer
#include "PointText.h"

#include <algorithm>
#include <cstring>

namespace {

using TPointBaseCallback = void (*)(const char* nr, const char* code, double x, double y, double h);

constexpr size_t kMaxPath = 260;

TPointTextSetup gSetup;

// "Obsługiwane formaty" with "ł" in Windows-1250.
const char kFormats[] = "Obs\xB3ugiwane formaty (*.txt;*.csv;*.xyz)|*.txt;*.csv;*.xyz|"
                        "pliki tekstowe (*.txt)|*.txt|pliki CSV (*.csv)|*.csv|"
                        "pliki XYZ (*.xyz)|*.xyz|wszystkie pliki (*.*)|*.*";

} // namespace

extern "C" {

__attribute__((visibility("default"))) void ImportTxtSetup(unsigned char, unsigned char, const char* separator,
                                                           const char* order)
{
    gSetup = TPointTextSetup{};
    if (separator && *separator)
        gSetup.separator = separator;
    if (order && *order)
        gSetup.order = order;
}

__attribute__((visibility("default"))) void LoadGeoPntBase(TPointBaseCallback callback, const char* path)
{
    if (!callback || !path || strnlen(path, kMaxPath + 1) > kMaxPath)
        return;
    ReadPointFile(path, gSetup, [callback](const TPointRecord& p) {
        callback(p.nr.c_str(), p.code.c_str(), p.x, p.y, p.h);
    });
}

__attribute__((visibility("default"))) void GetFormats(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const size_t n = std::min(sizeof kFormats - 1, static_cast<size_t>(size) - 1);
    std::memcpy(buffer, kFormats, n);
    buffer[n] = '\0';
}

} // extern "C"
