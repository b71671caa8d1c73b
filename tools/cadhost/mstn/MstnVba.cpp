// The macros of the MicroStation VBA project that the CAD link runs.
#include <string>

#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tools/cadhost/mstn/MstnHost.h"

namespace mstn {

namespace {

std::string Num(double v) {
    std::string t = BasicStr(TBValue::Dbl(v));
    return t[0] == ' ' ? t.substr(1) : t;
}

} // namespace

void RegisterMstnVbaMacros(TMstnHost& host) {
    // Seven lines per attached raster: file, origin x and y, the extent
    // along y and along x, the rotation, and a line not used.
    host.RegisterVbaMacro("RasterProc.GenerateRasterList3", [&host] {
        std::string out;
        for (const auto& e : host.Design().elements) {
            if (e.deleted || e.type != mtRasterReference) continue;
            out += e.rasterFile + "\r\n" + Num(e.origin.x) + "\r\n" + Num(e.origin.y) + "\r\n" + Num(e.extentY) +
                   "\r\n" + Num(e.extentX) + "\r\n" + Num(e.rasterRotation) + "\r\n0\r\n";
        }
        std::string path = GetTempDir() + "Vostrel_out.tmp";
        if (!WriteFileAtomically(path, out))
            host.Journal("vba-error", {{"macro", "RasterProc.GenerateRasterList3"}, {"message", "cannot write " + path}});
    });
}

} // namespace mstn
