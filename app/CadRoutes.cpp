/*
 * Decides which route the window takes for a CAD platform, builds the global-origin key-in, and
 * refits a raster reference after transformation. FitRasterReference pushes the reference's four
 * corners through the point routine and fits a similarity with FitHelmert. It then rebuilds the
 * origin, extents and rotation from the moved corners. RasterReferenceAt checks a reference read
 * back against the one written.
 */
#include "app/CadRoutes.h"

#include "engine/Fitting.h"
#include "foundation/Encoding.h"
#include "foundation/Funkcje.h"
#include "foundation/Geometry.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <cmath>
#include <numbers>
#include <vector>

bool InHostRouteAllowed(int Platform, float MsVersion)
{
    // For example, cpMicroStation8 at 8.5 gives false and at 10 gives true; every other platform
    // gives true whatever the version.
    return !(Platform == cpMicroStation8 && MsVersion < 10);
}

TCadRoute OwnCadRoute(int Platform, const TCadRouteInfo& Info)
{
    switch (Platform) {
    case cpAutoCadR14:
    case cpAutoCad:
    case cpIntelliCad: {
        // The VBA route needs both flags and a version other than cvGstarCad2010; for cpAutoCad
        // only, it also needs the one application name tested here, while cpAutoCadR14 and
        // cpIntelliCad skip the name test.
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

bool FitRasterReference(const TRasterReference& In, const TPointFunction& Point, double godx, double gody,
                        TRasterReference& Out)
{
    const double c = std::cos(In.Rotation), s = std::sin(In.Rotation);
    const double ox = In.OriginX, oy = In.OriginY, ex = In.ExtentX, ey = In.ExtentY;
    // Corners run in the order origin, end of the X edge, far corner, end of the Y edge; with
    // rotation 0, origin (10,20) and extents 4 and 3 they are (10,20), (14,20), (14,23) and
    // (10,23).
    const double corners[4][2] = {{ox, oy},
                                  {ox + ex * c, oy + ex * s},
                                  {ox + ex * c - ey * s, oy + ex * s + ey * c},
                                  {ox - ey * s, oy + ey * c}};
    TControlPoint pairs[4];
    for (int i = 0; i < 4; ++i) {
        double Xw = 0, Yw = 0;
        // The point routine takes the northing first, so each corner goes in as (y, x); gody is
        // added to the northing result and godx to the easting.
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
    // Out is written only after a successful fit, so on failure it keeps what the caller had;
    // copying In first keeps every field that is not refitted.
    Out = In;
    Out.OriginX = static_cast<double>(pairs[0].Yw);
    Out.OriginY = static_cast<double>(pairs[0].Xw);
    // The extents are the lengths of the moved edges 0-1 and 0-3, so the fitted scale ends up in
    // them; the fitted rotation comes in degrees and is converted to radians.
    Out.ExtentX = distance(0, 1);
    Out.ExtentY = distance(0, 3);
    Out.Rotation = In.Rotation - static_cast<double>(rotation) * std::numbers::pi / 180;
    return true;
}

bool RasterReferenceAt(const TRasterReference& Read, const TRasterReference& Written)
{
    constexpr double tolerance = 0.002;
    const double reach = std::hypot(Written.ExtentX, Written.ExtentY);
    // remainder brings the angle difference into [-pi, pi], and multiplied by the diagonal it
    // gives the shift at the far corner: extents 3 and 4 give a diagonal of 5, so a difference of
    // 0.0004 rad just passes the 0.002 tolerance.
    return std::hypot(Read.OriginX - Written.OriginX, Read.OriginY - Written.OriginY) <= tolerance &&
           std::fabs(Read.ExtentX - Written.ExtentX) <= tolerance &&
           std::fabs(Read.ExtentY - Written.ExtentY) <= tolerance &&
           std::fabs(std::remainder(Read.Rotation - Written.Rotation, 2 * std::numbers::pi)) * reach <= tolerance;
}
