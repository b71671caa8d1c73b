// The element-dump reader over any file: it reads or refuses the file
// (EConvertError), never crashes or recurses without bound, and every
// entity it gives took a block's first line and header (eight lines).
#include "fuzz/FuzzScratch.h"

#include "cadlink/dumps/MstnDump.h"
#include "foundation/Errors.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::Path("dump");
    fuzz::Spit(path, bytes);
    std::unique_ptr<CmEntities> list;
    try {
        list = ReadMstnEntityDump(path);
    } catch (const EConvertError&) {
    }
    fuzz::Remove(path);
    if (!list)
        return 0;
    const auto lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n') +
                                        std::count(bytes.begin(), bytes.end(), '\r')) + 1;
    fuzz::Check(list->Count() >= 1 && list->Count() <= lines / 8, "more entities than element blocks");
    return 0;
}
