// The group-code dump reader over any file, then the group join over what
// it read. Every entity comes from a type pair (two lines), and a joined
// polyline has no vertex its pieces did not give.
#include "fuzz/FuzzScratch.h"

#include "cadlink/dumps/AcadDump.h"
#include "cadlink/dumps/GroupJoin.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Vertices a piece can give a chain: its own, or an arc's two ends.
int PieceVertices(const CmEntity& e)
{
    if (const auto* line = dynamic_cast<const CmPolylineEntity*>(&e))
        return line->Vertices.Count();
    return dynamic_cast<const CmArcEntity*>(&e) ? 2 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::Path("dump");
    fuzz::Spit(path, bytes);
    auto list = ReadAcadEntityDump(path);
    fuzz::Remove(path);
    if (!list)
        return 0;
    const auto lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n') +
                                        std::count(bytes.begin(), bytes.end(), '\r')) + 1;
    fuzz::Check(list->Count() >= 1 && list->Count() <= lines / 2, "more entities than type pairs");
    int vertices = 0;
    for (const CmEntity& e : list->EntList)
        vertices += PieceVertices(e);
    if (auto joined = JoinEntityGroup(*list)) {
        if (const auto* line = dynamic_cast<const CmPolylineEntity*>(joined.get()))
            fuzz::Check(line->Vertices.Count() <= vertices, "a joined polyline has more vertices than its pieces");
        if (const auto* arcs = dynamic_cast<const CmPolyarcEntity*>(joined.get()))
            fuzz::Check(arcs->Bulges.Count() == arcs->Vertices.Count(), "a bulge for every vertex");
    }
    return 0;
}
