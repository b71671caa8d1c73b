/*
 * Converts a CIT file by loading an external shared library with dlopen and calling its C2BConvert
 * entry on UTF-16 paths to write a temporary BMP. That BMP is then read into the bitmap and
 * removed. The library is looked up in the program folder and in a list of roots kept in one
 * static vector, which SetCitConverterRoots replaces and FindCitConverter reads on every call.
 */
#include "cadlink/rasters/NVimgcvt.h"

#include "foundation/AppIniFile.h"
#include "foundation/MyUtls.h"

#include <QString>
#include <cstdint>
#include <dlfcn.h>
#include <filesystem>

namespace {

// Paths travel as zero-terminated UTF-16 texts in buffers of this size.
constexpr int kPathBuffer = 261;

using TC2BConvert = std::int32_t (*)(const char16_t* source, const char16_t* target);

// Folders that users cannot create, in the order they are tried.
std::vector<std::string> DefaultRoots()
{
    return {"/opt/cgeo/bin/", "/opt/c-geo/bin/", "/opt/cgeo7/bin/", "/opt/c-geo7/bin/",
            "/opt/c-geo8/bin/", "/opt/c-geo9/bin/"};
}

std::vector<std::string>& Roots()
{
    static std::vector<std::string> roots = DefaultRoots();
    return roots;
}

bool ToBuffer(const std::string& path, char16_t (&buffer)[kPathBuffer])
{
    const QString text = QString::fromStdString(path);
    // The size counts UTF-16 units and must leave room for the terminator, so at most 260 units
    // fit.
    if (text.size() >= kPathBuffer)
        return false;
    // Zeroing the whole buffer also supplies the terminator.
    std::fill(std::begin(buffer), std::end(buffer), u'\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        buffer[i] = text.at(i).unicode();
    return true;
}

// 0 converted, 81 no file written, 82 failed.
int RunConverter(void* library, const std::string& source, const std::string& target)
{
    auto convert = reinterpret_cast<TC2BConvert>(dlsym(library, "C2BConvert"));
    if (!convert)
        return 82;
    char16_t src[kPathBuffer], dst[kPathBuffer];
    if (!ToBuffer(source, src) || !ToBuffer(target, dst))
        return 82;
    // Any negative return counts as failure; zero and positive values count as success.
    return convert(src, dst) < 0 ? 82 : 0;
}

} // namespace

void SetCitConverterRoots(std::vector<std::string> roots)
{
    Roots() = roots.empty() ? DefaultRoots() : std::move(roots);
}

std::string FindCitConverter()
{
    std::vector<std::string> candidates{ProgramDir() + "cit2bmp.so"};
    for (const std::string& root : Roots())
        candidates.push_back(root + "cit2bmp.so");
    std::string found;
    // Every candidate is checked and the last one that exists wins, so a root later in the list
    // overrides the program folder's copy.
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec))
            found = c;
    }
    return found;
}

int CitToBmp(std::unique_ptr<QImage>& Bitmap, const std::string& FileName)
{
    try {
        const std::string library = FindCitConverter();
        void* handle = library.empty() ? nullptr : dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return 80;
        const std::string target = UniqueTempFileName(".bmp");
        int result = RunConverter(handle, FileName, target);
        // The library is closed before its output is read; nothing from it is used after this
        // point.
        dlclose(handle);
        std::error_code ec;
        if (result == 0 && std::filesystem::file_size(target, ec) == 0) {
            result = 81;  // the converter wrote nothing
        } else if (result == 0) {
            if (!Bitmap)
                Bitmap = std::make_unique<QImage>();
            if (!Bitmap->load(QString::fromStdString(target), "BMP"))
                result = 82;
        }
        // The temporary file is removed whatever the result, and any error in removing it is
        // ignored.
        std::filesystem::remove(target, ec);
        return result;
    } catch (...) {
        return 82;
    }
}
