// The coordinate-system list over any file: names, boxes and the search
// by point agree with each other, and preparing a pair from the list with
// its extras never fails other than by its result.
#include "fuzz/FuzzScratch.h"

#include "engine/ProjAdapter.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::MakeScratch();
    std::filesystem::create_directories(fuzz::Path("Transf/Grids"));
    SetEngineMessageHandler([](TEngineMessageKind, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Spit(fuzz::Path("Transf/proj.txt"), std::string_view(reinterpret_cast<const char*>(data), size));
    TransfDir = fuzz::Path("Transf");

    const std::vector<std::string> all = GetProjectionNames(false);
    const std::vector<std::string> enabled = GetProjectionNames(true);
    for (const std::string& name : enabled) {
        fuzz::Check(!name.empty() && name[0] != '#', "a switched-off name listed as switched on");
        fuzz::Check(std::find(all.begin(), all.end(), name) != all.end(), "a switched-on name missing from all");
    }
    for (const std::string& name : all) {
        double xmin = 1, ymin = 1, xmax = 1, ymax = 1;
        const bool bounded = GetProjectionBounds(name, xmin, ymin, xmax, ymax);
        if (!bounded) {
            fuzz::Check(xmin == 0 && ymin == 0 && xmax == 0 && ymax == 0, "a name without a box kept values");
            continue;
        }
        const double x = xmin / 2 + xmax / 2, y = ymin / 2 + ymax / 2;
        std::string found = "?";
        FindProjectionByPoint(found, x, y);
        if (!found.empty()) {
            double a, b, c, d;
            fuzz::Check(GetProjectionBounds(found, a, b, c, d), "the found name has no box");
            fuzz::Check(found[0] != '#', "a switched-off system found by point");
        }
    }

    // The first two systems of the list as a pair, extras and all.
    if (all.size() >= 2) {
        SourceProjName = all[0];
        DestProjName = all[1];
        try {
            if (SetupTransformation()) {
                double x = 0, y = 0;
                TransformCoordinates(x, y, 5500000, 6500000);
                TransformCoordinates(x, y, 52, 21);
            }
        } catch (const EDorvikError&) {
        }
        TransformShutdown();
    }
    return 0;
}
