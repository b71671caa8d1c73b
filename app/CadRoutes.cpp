#include "app/CadRoutes.h"

#include "engine/Fitting.h"
#include "foundation/Encoding.h"
#include "foundation/Funkcje.h"
#include "foundation/Geometry.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

namespace {

// Runs of blanks made one blank, the ends trimmed.
std::string CollapseBlanks(const std::string& line)
{
    std::string out;
    for (char c : line) {
        const bool blank = c == ' ' || c == '\t';
        if (blank) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

double Field(const std::string& line, int index)
{
    return StrToFloatTolerant(GetField(line, 0, index));
}

} // namespace

bool InHostRouteAllowed(int Platform, float MsVersion)
{
    return !(Platform == cpMicroStation8 && MsVersion < 10);
}

TCadRoute OwnCadRoute(int Platform, const TCadRouteInfo& Info)
{
    switch (Platform) {
    case cpAutoCadR14:
    case cpAutoCad:
    case cpIntelliCad: {
        const bool vba = Info.UseVba && Info.PreferVba && Info.VersionCode != cvGstarCad2010 &&
                         (Platform != cpAutoCad || Info.AppName == "Bricscad");
        return vba ? TCadRoute::DwgVba : TCadRoute::Dwg;
    }
    case cpMicroStation8:
        return Info.MsVersion >= 10 ? TCadRoute::Dgn10 : TCadRoute::Dgn78;
    case cpMicroStation7:
        return TCadRoute::Dgn78;
    default:
        return TCadRoute::None;
    }
}

std::string GlobalOriginKeyIn(double X, double Y)
{
    return "go=" + FloatToStrGeneral(X, '.') + "," + FloatToStrGeneral(Y, '.');
}

bool ConvertDgnPointFile(const std::string& A, const std::string& B, bool SetOrigin, double OriginX,
                         double OriginY, const TPointFunction& Point, double& godx, double& gody)
{
    godx = gody = 0;
    std::ifstream in(A, std::ios::binary);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> lines = SplitTextLines(AnsiToUtf8(text));
    if (lines.empty())
        return false;
    if (SetOrigin) {
        const std::string origin = CollapseBlanks(lines[0]);
        godx = Field(origin, 1) - OriginX;
        gody = Field(origin, 2) - OriginY;
    }
    std::string out;
    bool havePoint = false;
    double lastx = 0, lasty = 0, Xt = 0, Yt = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string line = CollapseBlanks(lines[i]);
        out += line + "\r\n";
        if (FieldCount(line, 0) == 3) {
            lastx = Field(line, 1);
            lasty = Field(line, 2);
            const double z = Field(line, 3);
            if (!Point(lasty, lastx, Xt, Yt))
                return false;
            Xt += gody;
            Yt += godx;
            havePoint = true;
            out += FloatToStrNoNegZero(Yt, 6) + " " + FloatToStrNoNegZero(Xt, 6) + " " + FloatToStrNoNegZero(z, 6) +
                   "\r\n";
            continue;
        }
        // The turn and scale of the north direction at the last point.
        double Xn = 0, Yn = 0;
        if (!havePoint || !Point(lasty + 10, lastx, Xn, Yn))
            return false;
        Xn += gody;
        Yn += godx;
        out += FloatToStrNoNegZero(-std::atan2(Yn - Yt, Xn - Xt), 8) + "\r\n";
        out += FloatToStrNoNegZero(std::hypot(Xn - Xt, Yn - Yt) / 10, 8) + "\r\n";
    }
    return WriteFileAtomically(B, Utf8ToAnsi(out));
}

bool FitRasterReference(const TRasterReference& In, const TPointFunction& Point, double godx, double gody,
                        TRasterReference& Out)
{
    const double c = std::cos(In.Rotation), s = std::sin(In.Rotation);
    const double ox = In.OriginX, oy = In.OriginY, ex = In.ExtentX, ey = In.ExtentY;
    const double corners[4][2] = {{ox, oy},
                                  {ox + ex * c, oy + ex * s},
                                  {ox + ex * c - ey * s, oy + ex * s + ey * c},
                                  {ox - ey * s, oy + ey * c}};
    TControlPoint pairs[4];
    for (int i = 0; i < 4; ++i) {
        double Xw = 0, Yw = 0;
        if (!Point(corners[i][1], corners[i][0], Xw, Yw))
            return false;
        pairs[i].Xp = corners[i][1];
        pairs[i].Yp = corners[i][0];
        pairs[i].Xw = Xw + gody;
        pairs[i].Yw = Yw + godx;
    }
    long double mXp, mYp, mXw, mYw, b, a, rotation, scale, mx, my, mt;
    int ok = 0;
    FitHelmert(4, pairs, mXp, mYp, mXw, mYw, b, a, rotation, scale, mx, my, mt, ok);
    if (!ok)
        return false;
    auto distance = [&](int i, int j) {
        return static_cast<double>(PointDistance(pairs[i].Xw, pairs[i].Yw, pairs[j].Xw, pairs[j].Yw));
    };
    Out = In;
    Out.OriginX = static_cast<double>(pairs[0].Yw);
    Out.OriginY = static_cast<double>(pairs[0].Xw);
    Out.ExtentX = distance(0, 1);
    Out.ExtentY = distance(0, 3);
    Out.Rotation = In.Rotation - static_cast<double>(rotation) * std::numbers::pi / 180;
    return true;
}
