// The answers generated CAD programs write, over any file: the AutoLISP
// answer (points, rectangles, picks), the pick files of the BASIC macros,
// the raster listings of AutoLISP and VBA, and the in-host library's
// parameter and result files. A parameter file that was read, written
// again and read back gives the same parameters.
#include "fuzz/FuzzScratch.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/picks/CadPickFiles.h"
#include "cadlink/rasters/RasterListing.h"
#include "cadlink/service/LibraryParamFile.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace {

bool Same(const TLibraryParams& a, const TLibraryParams& b)
{
    return a.TargetWindow == b.TargetWindow && a.CancelFile == b.CancelFile && a.ProcessXrefs == b.ProcessXrefs &&
           a.ProcessImages == b.ProcessImages && a.NoRotateUnrotatedText == b.NoRotateUnrotatedText &&
           a.NoRotateUnrotatedSymbol == b.NoRotateUnrotatedSymbol && a.NoScaleSymbol == b.NoScaleSymbol &&
           a.ProgressText == b.ProgressText;
}

void ParamFile(const std::string& path, std::string_view bytes)
{
    fuzz::Spit(path, bytes);
    TLibraryParams first;
    try {
        first = ReadLibraryParamFile(path);
    } catch (const EConvertError&) {
        fuzz::Remove(path);
        return;
    }
    // A window above the signed range is written back as no signed integer.
    if (first.TargetWindow <= static_cast<TWindowHandle>(std::numeric_limits<long long>::max())) {
        fuzz::Spit(path, LibraryParamFileBytes(first));
        const TLibraryParams second = ReadLibraryParamFile(path);
        fuzz::Spit(path, LibraryParamFileBytes(second));
        fuzz::Check(Same(second, ReadLibraryParamFile(path)), "a parameter file written back reads otherwise");
    }
    fuzz::Remove(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::Path("answer");
    fuzz::Spit(path, bytes);
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n') +
                                                std::count(bytes.begin(), bytes.end(), '\r')) + 1;

    const TLispAnswer answer = vmReadLispAnswer(path);
    fuzz::Check(!answer.Cancelled || answer.Values.empty(), "a cancelled answer with values");
    for (const std::string& v : answer.Values) {
        fuzz::Check(!v.empty() && v.find_first_of("\" \t\r\n") == std::string::npos, "a value with a separator");
        StrToFloatTolerant(v);
    }

    for (const std::string& line : vmpicks::NonEmptyLines(path)) {
        fuzz::Check(!line.empty() && line == vmpicks::Trimmed(line), "a pick line not trimmed");
        StrToFloatTolerant(line);
    }

    const std::vector<TLispRaster> rasters = ParseLispRasterList(bytes);
    fuzz::Check(rasters.size() * 7 <= lines, "more listed rasters than records");
    for (const TLispRaster& r : rasters)
        fuzz::Check(!r.handle.empty() && r.handle.find_first_of("\" ") == std::string::npos, "a handle with blanks");

    const std::unique_ptr<TRasList> vba = ReadVbaRasterAnswer(path);
    fuzz::Check(vba && static_cast<std::size_t>(vba->Count()) <= (lines + 6) / 7, "more VBA rasters than records");

    // The result file is the parameter file's name with "_out".
    const std::string param = fuzz::Path("param");
    fuzz::Spit(LibraryResultFileName(param), bytes);
    const bool succeeded = LibraryResultSucceeded(param);
    fuzz::Check(!succeeded || bytes.rfind("1", 0) == 0, "a result that does not begin with 1");
    fuzz::Remove(LibraryResultFileName(param));
    ParamFile(param, bytes);

    fuzz::Remove(path);
    return 0;
}
