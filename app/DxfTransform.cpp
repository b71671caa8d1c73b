// The DXF transformer: pairs of a group-code line and a value line; the
// entities of the ENTITIES section are read one at a time, each whole,
// and written back with their points, vectors, radii and angles turned.
#include "app/FileTransform.h"

#include "app/BlockPipeline.h"
#include "app/TextLines.h"
#include "engine/PointTransform.h"
#include "engine/RoundPlacement.h"
#include "foundation/FastNumbers.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace {

constexpr int kProgressEvery = 8192;
constexpr double kDegrees = 180.0 / std::numbers::pi;

[[noreturn]] void RaiseBadDxf(const std::string& path)
{
    throw EDorvikError(FormatMessageText(
        GetTranslatedMessage("msgDxfNotReadable",
                             "Plik %s nie jest plikiem DXF w postaci tekstowej lub jest uszkodzony."),
        {path}));
}

// The group code of a code line (blanks anywhere and a CR at the end
// ignored); -1 when it is not one.
int GroupCode(std::string_view line)
{
    char s[10];
    std::size_t n = 0;
    for (char c : line) {
        if (c == ' ')
            continue;
        if (n == sizeof s)
            return -1;
        s[n++] = c;
    }
    if (n > 0 && s[n - 1] == '\r')
        --n;
    if (n == 0 || n > 9)
        return -1;
    std::size_t i = (s[0] == '-') ? 1 : 0;
    if (i == n)
        return -1;
    int v = 0;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return s[0] == '-' ? -v : v;
}

// One pair as read, with the line ends of its two lines.
struct TDxfPair {
    int gc = 0;
    std::string code, value;
    std::string_view codeEnd, valueEnd;
    long long line = 0;  // of the code line
};

// How a code of 10 to 18 is treated.
enum TKind : int {
    kPoint = 0,      // absolute point
    kVector = 1,     // vector from the entity's base point
    kLeave = 2,      // left unchanged
    kDirection = 4,  // direction: turned with north, never moved or scaled
};

struct TKinds {
    int kind[19] = {};
    bool radius = false;    // group 40 is a radius
    bool arc = false;       // angles 50 and 51 of an arc, 0 included
    bool ocs = false;       // points lie in the entity's own plane
    bool ocs11and12 = false;  // only 11 and 12 do (DIMENSION)
};

bool OneOf(const std::string& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Entities whose geometry cannot be kept consistent here: kept whole.
bool KeptWhole(const std::string& name)
{
    return OneOf(name, {"HATCH", "MULTILEADER", "MLEADER", "REGION", "3DSOLID", "BODY", "SURFACE",
                        "PLANESURFACE", "EXTRUDEDSURFACE", "LOFTEDSURFACE", "REVOLVEDSURFACE",
                        "SWEPTSURFACE", "ACAD_PROXY_ENTITY", "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION"});
}

// The kinds of an entity; afterEmbedded: the pairs after group 101.
TKinds KindsOf(const std::string& name, bool afterEmbedded)
{
    TKinds k;
    k.kind[10] = kPoint;
    for (int c = 11; c <= 18; ++c)
        k.kind[c] = kVector;
    k.ocs = OneOf(name, {"ARC", "CIRCLE", "TEXT", "ATTRIB", "ATTDEF", "INSERT", "LWPOLYLINE", "POLYLINE",
                         "VERTEX", "SOLID", "TRACE", "SHAPE"});
    if (OneOf(name, {"3DFACE", "SOLID", "TRACE"})) {
        k.kind[11] = k.kind[12] = k.kind[13] = kPoint;
    } else if (OneOf(name, {"SPLINE", "MLINE"})) {
        k.kind[11] = kPoint;
        k.kind[12] = k.kind[13] = kDirection;
    } else if (OneOf(name, {"ATTDEF", "ATTRIB"})) {
        // The embedded text copy holds its insertion point and direction.
        k.kind[11] = afterEmbedded ? kDirection : kPoint;
    } else if (name == "MTEXT") {
        k.kind[10] = afterEmbedded ? kDirection : kPoint;
        k.kind[11] = afterEmbedded ? kPoint : kDirection;
    } else if (name == "ARC") {
        k.radius = k.arc = true;
    } else if (name == "CIRCLE") {
        k.radius = true;
    } else if (name == "DIMENSION") {
        for (int c = 10; c <= 16; ++c)
            k.kind[c] = kPoint;
        k.ocs11and12 = true;
    } else if (OneOf(name, {"LINE", "OLE2FRAME", "TEXT"})) {
        k.kind[11] = kPoint;
    } else if (OneOf(name, {"IMAGE", "WIPEOUT"})) {
        k.kind[13] = kLeave;
        k.kind[14] = kLeave;
    } else if (OneOf(name, {"TOLERANCE", "XLINE", "RAY"})) {
        k.kind[11] = kDirection;
    }
    return k;
}

struct TBox {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    bool Empty() const { return minX > maxX; }
    void Add(double x, double y)
    {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

// The plane of an entity as its extrusion gives it.
enum class TPlane { World, Mirrored, Other };

// What a POLYLINE passes to its VERTEX entities up to its SEQEND.
struct TPolylineState {
    bool active = false;
    bool leave = false;
    bool mirrored = false;
};

class TDxfTransformer {
public:
    using TPoint = std::function<bool(double xp, double yp, double& xw, double& yw)>;
    // point gives the point routine's doubles; pointText (for absolute
    // points, written with 6 decimals) doubles of the same texts.
    struct TPoints {
        TPoint point, pointText;
    };
    // ranges: the acceptance ranges that decide which points count as
    // coordinates of the source system.
    TDxfTransformer(TPoints points, bool onlyTest, const TFileTransformContext& ranges)
        : points_(std::move(points)), onlyTest_(onlyTest), ranges_(ranges)
    {
    }

    // Appends an entity's lines to out (none when out is null); in test
    // mode returns true when its first point was found (test values set).
    bool Entity(std::span<TDxfPair> pairs, std::string* out, double& testX, double& testY);

    TBox box;
    TFileReport report;
    // A block of entities starts with no POLYLINE open.
    void StartBlock() { polyline_ = TPolylineState(); }

private:
    // An ARC's or CIRCLE's new radius and angles (degrees, as written).
    struct TRound {
        bool placed = false;
        double radius = 0, start = 0, end = 0;
    };
    bool PlaceRound(std::span<const TDxfPair> pairs, std::size_t embedded, bool mirrored, bool arc,
                    TRound& round) const;

    void Transform(double xp, double yp, double& xw, double& yw, long long line, bool text = false) const
    {
        // Only the line: the message is made on the calling thread.
        if (!(text ? points_.pointText : points_.point)(xp, yp, xw, yw))
            throw EPointNotTransformed(std::string(), line);
    }

    TPoints points_;
    bool onlyTest_;
    const TFileTransformContext& ranges_;
    TPolylineState polyline_;
};

void WritePairs(std::span<const TDxfPair> pairs, std::string* out)
{
    if (!out)
        return;
    for (const TDxfPair& p : pairs) {
        out->append(p.code);
        out->append(p.codeEnd);
        out->append(p.value);
        out->append(p.valueEnd);
    }
}

void SetFixed(std::string& text, long double value, int decimals)
{
    text.clear();
    AppendFloatNoNegZero(text, value, decimals);
}

std::string Trimmed(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The rule of RoundPlacement.h in the entity's plane: the centre the
// engine's, the radius from the engine's images of an arc's ends or a
// circle's quarter points, each angle toward its image (kept near the old
// value). False when no circle holds them; nothing to do (round.placed
// false) without a centre or a radius.
bool TDxfTransformer::PlaceRound(std::span<const TDxfPair> pairs, std::size_t embedded, bool mirrored, bool arc,
                                 TRound& round) const
{
    double cx = 0, cy = 0, radius = 0, start = 0, end = 0;
    long long line = pairs[0].line;
    for (std::size_t i = 1; i < embedded; ++i) {
        const TDxfPair& p = pairs[i];
        const double v = StrToFloatPointFast(p.value);
        if (p.gc == 10) {
            cx = v;
            line = p.line;
        } else if (p.gc == 20) {
            cy = v;
        } else if (p.gc == 40) {
            radius = v;
        } else if (p.gc == 50) {
            start = v / kDegrees;
        } else if (p.gc == 51) {
            end = v / kDegrees;
        }
    }
    if ((cx == 0 && cy == 0) || !(radius > 0))
        return true;
    // World angles: a mirrored plane turns x.
    auto world = [&](double a) { return mirrored ? std::numbers::pi - a : a; };
    const TRoundPoint centre{mirrored ? -cx : cx, cy};
    double X = 0, Y = 0;
    Transform(centre.y, centre.x, X, Y, line);
    std::vector<TRoundPoint> images;
    for (double a : RoundAngles(!arc, world(start), world(end))) {
        const TRoundPoint p = RoundPointAt(centre, radius, a);
        double px = 0, py = 0;
        Transform(p.y, p.x, px, py, line);
        images.push_back({py, px});
    }
    const TRoundFree placed = PlaceRoundFree({Y, X}, images);
    if (!placed.Holds())
        return false;
    round.placed = true;
    round.radius = placed.radius;
    if (arc) {
        auto own = [&](double old, double w) {
            return (old + std::remainder(world(w) - old, 2 * std::numbers::pi)) * kDegrees;
        };
        round.start = own(start, placed.angles[0]);
        round.end = own(end, placed.angles[1]);
    }
    return true;
}

// How far a text reaches from its anchor, from its characters, height and
// width factor (no character wider than the text is high), an MTEXT's from
// its width where it has one; 0 for other entities and for an aligned or
// fitted text, whose two points are written.
double TextReach(const std::string& name, std::span<const TDxfPair> pairs, std::size_t embedded)
{
    const bool mtext = name == "MTEXT";
    if (!mtext && !OneOf(name, {"TEXT", "ATTRIB", "ATTDEF"}))
        return 0;
    double height = 0, width = mtext ? 0 : 1;
    std::size_t chars = 0;
    int alignment = 0;
    for (std::size_t i = 1; i < embedded; ++i) {
        const TDxfPair& p = pairs[i];
        if (p.gc == 1 || (mtext && p.gc == 3))
            chars += p.value.size();
        else if (p.gc == 40)
            height = StrToFloatPointFast(p.value);
        else if (p.gc == 41)
            width = StrToFloatPointFast(p.value);
        else if (p.gc == 72 && !mtext)
            alignment = static_cast<int>(StrToFloatPointFast(p.value));
    }
    if (alignment == 3 || alignment == 5)
        return 0;
    if (mtext)
        return width > 0 ? width : static_cast<double>(chars) * std::fabs(height);
    return static_cast<double>(chars) * std::fabs(height * width);
}

bool TDxfTransformer::Entity(std::span<TDxfPair> pairs, std::string* out, double& testX, double& testY)
{
    const std::string& name = pairs[0].value;
    if (name == "SEQEND" || name == "ENDSEC" || name == "EOF") {
        polyline_ = TPolylineState();
        WritePairs(pairs, out);
        return false;
    }
    // The entity's space, plane and the start of its embedded copy.
    bool paper = false;
    double ex = 0, ey = 0, ez = 1;
    std::size_t embedded = pairs.size();
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        const TDxfPair& p = pairs[i];
        if (p.gc == 67)
            paper = Trimmed(p.value) == "1";
        else if (p.gc == 101 && embedded == pairs.size())
            embedded = i;
        else if (p.gc == 210 && i < embedded)
            ex = StrToFloatPointFast(p.value);
        else if (p.gc == 220 && i < embedded)
            ey = StrToFloatPointFast(p.value);
        else if (p.gc == 230 && i < embedded)
            ez = StrToFloatPointFast(p.value);
    }
    const TPlane plane = (ex == 0 && ey == 0 && ez == 1)    ? TPlane::World
                         : (ex == 0 && ey == 0 && ez == -1) ? TPlane::Mirrored
                                                            : TPlane::Other;
    const bool isVertex = name == "VERTEX" && polyline_.active;
    bool leave = paper || name == "VIEWPORT";
    bool counted = false;
    bool mirrored = false;
    if (isVertex) {
        leave = leave || polyline_.leave;
        mirrored = polyline_.mirrored;
    } else if (!leave) {
        if (KeptWhole(name) || plane == TPlane::Other) {
            leave = counted = true;
        } else if (plane == TPlane::Mirrored) {
            mirrored = true;
        }
    }
    if (name == "POLYLINE") {
        polyline_.active = true;
        polyline_.leave = leave;
        // 3D polylines and meshes (flags 8, 16, 64) have world vertices.
        int flags = 0;
        for (const TDxfPair& p : pairs)
            if (p.gc == 70)
                flags = static_cast<int>(StrToFloatPointFast(p.value));
        polyline_.mirrored = mirrored && (flags & (8 | 16 | 64)) == 0;
    }
    TRound round;
    if (!leave && !onlyTest_ && (name == "ARC" || name == "CIRCLE") &&
        !PlaceRound(pairs, embedded, mirrored, name == "ARC", round))
        leave = counted = true;
    if (counted && !onlyTest_)
        ++report.UnchangedEntities;
    if (leave) {
        WritePairs(pairs, out);
        return false;
    }

    const TKinds before = KindsOf(isVertex ? "VERTEX" : name, false);
    const TKinds after = KindsOf(name, true);
    auto kinds = [&](std::size_t i) -> const TKinds& { return i > embedded ? after : before; };
    auto ocsCode = [&](std::size_t i, int gc) {
        const TKinds& k = kinds(i);
        return mirrored && (k.ocs || (k.ocs11and12 && (gc == 11 || gc == 12)));
    };
    auto isPair = [&](std::size_t i) {
        const int gc = pairs[i].gc;
        if (gc < 10 || gc > 18 || i + 1 >= pairs.size() || pairs[i + 1].gc != gc + 10)
            return false;
        const int kind = kinds(i).kind[gc];
        return kind == kPoint || kind == kVector || kind == kDirection;
    };

    // The base point: the entity's first absolute point, in the world plane.
    bool hasBase = false;
    double baseX = 0, baseY = 0;
    long long baseLine = pairs[0].line;
    for (std::size_t i = 1; i < pairs.size() && !hasBase; ++i) {
        if (!isPair(i) || kinds(i).kind[pairs[i].gc] != kPoint)
            continue;
        double xd = StrToFloatPointFast(pairs[i].value), yd = StrToFloatPointFast(pairs[i + 1].value);
        if (xd == 0 && yd == 0)
            continue;
        if (ocsCode(i, pairs[i].gc))
            xd = -xd;
        hasBase = true;
        baseX = yd;
        baseY = xd;
        baseLine = pairs[i].line;
    }
    if (onlyTest_) {
        if (!hasBase)
            return false;
        testX = baseX;
        testY = baseY;
        return true;
    }
    // Without a base point only zero points are written anew.
    double imageX = 0, imageY = 0;
    if (hasBase)
        Transform(baseX, baseY, imageX, imageY, baseLine);
    const double textReach = TextReach(name, pairs, embedded);
    // The scale and the turn of north at the base point.
    bool haveNorth = false;
    double factor = 1, rot = 0;
    auto north = [&]() {
        if (haveNorth)
            return;
        double nx = 0, ny = 0;
        Transform(baseX + 10, baseY, nx, ny, baseLine);
        factor = std::hypot(nx - imageX, ny - imageY) / 10;
        if (factor == 0)
            factor = 1;
        rot = std::atan2(ny - imageY, nx - imageX) * kDegrees;
        haveNorth = true;
    };

    for (std::size_t i = 1; i < pairs.size(); ++i) {
        TDxfPair& p = pairs[i];
        const TKinds& k = kinds(i);
        if (isPair(i)) {
            TDxfPair& partner = pairs[i + 1];
            double xd = StrToFloatPointFast(p.value), yd = StrToFloatPointFast(partner.value);
            const bool ocs = ocsCode(i, p.gc);
            if (xd == 0 && yd == 0) {
                p.value = "0";
                partner.value = "0";
            } else if (hasBase) {
                if (ocs)
                    xd = -xd;
                double x = 0, y = 0;  // DXF x and y in the world plane
                const int kind = k.kind[p.gc];
                if (kind == kPoint) {
                    if (InAcceptRanges(ranges_, yd, xd))
                        ++report.TransformedPoints;
                    double X = 0, Y = 0;
                    Transform(yd, xd, X, Y, p.line, true);
                    x = Y;
                    y = X;
                    box.Add(x, y);
                } else if (kind == kVector) {
                    double X = 0, Y = 0;
                    Transform(yd + baseX, xd + baseY, X, Y, p.line);
                    x = Y - imageY;
                    y = X - imageX;
                } else {
                    north();
                    const double r = rot / kDegrees;
                    x = xd * std::cos(r) + yd * std::sin(r);
                    y = -xd * std::sin(r) + yd * std::cos(r);
                }
                if (ocs)
                    x = -x;
                SetFixed(p.value, x, 6);
                SetFixed(partner.value, y, 6);
            }
            ++i;
        } else if (!hasBase) {
            continue;
        } else if (p.gc == 40 && k.radius && i < embedded) {
            north();
            const long double radius = round.placed ? static_cast<long double>(round.radius)
                                                    : static_cast<long double>(StrToFloatPointFast(p.value)) * factor;
            SetFixed(p.value, radius, 6);
            const double r = static_cast<double>(radius);
            box.Add(imageY - r, imageX - r);
            box.Add(imageY + r, imageX + r);
        } else if ((p.gc == 40 || (p.gc == 41 && name == "MTEXT")) && !k.radius && textReach > 0 && i < embedded) {
            // A text keeps its size unless its far end would then miss by
            // more than 2 mm.
            north();
            if (!(std::fabs(factor - 1) * textReach <= 0.002))
                SetFixed(p.value, static_cast<long double>(StrToFloatPointFast(p.value)) * factor, 6);
        } else if ((p.gc == 50 || (p.gc == 51 && k.arc)) && i < embedded) {
            const double angle = StrToFloatPointFast(p.value);
            // Unrotated texts and symbols stay upright; an arc turns whole.
            if (round.placed && k.arc) {
                SetFixed(p.value, p.gc == 50 ? round.start : round.end, 8);
            } else if (angle != 0 || k.arc) {
                north();
                SetFixed(p.value, static_cast<long double>(angle) + (mirrored ? rot : -rot), 8);
            }
        }
    }
    WritePairs(pairs, out);
    return false;
}

// Replaces the x and y of $EXTMIN and $EXTMAX with the box's corners.
void PatchExtents(std::vector<TDxfPair>& header, const TBox& box)
{
    if (box.Empty())
        return;
    const double* corner = nullptr;
    const double minCorner[2] = {box.minX, box.minY}, maxCorner[2] = {box.maxX, box.maxY};
    for (TDxfPair& p : header) {
        if (p.gc == 9)
            corner = p.value == "$EXTMIN" ? minCorner : p.value == "$EXTMAX" ? maxCorner : nullptr;
        else if (corner && (p.gc == 10 || p.gc == 20))
            SetFixed(p.value, corner[p.gc == 10 ? 0 : 1], 6);
    }
}

bool HasExtents(const std::vector<TDxfPair>& header)
{
    for (const TDxfPair& p : header)
        if (p.gc == 9 && (p.value == "$EXTMIN" || p.value == "$EXTMAX"))
            return true;
    return false;
}

}  // namespace

namespace {

// Entities of the ENTITIES section handed to a worker, and their lines.
struct TDxfBlock {
    std::vector<TDxfPair> pairs;  // the first `used` hold the entities
    std::size_t used = 0;
    std::vector<std::size_t> starts;  // each entity's first pair
    std::string Out;
    long long Failed = 0;  // the line of the block's first failing point, 0 for none
    std::exception_ptr Error;

    void Clear()
    {
        used = 0;
        Failed = 0;
        starts.clear();
        Out.clear();
    }
    void Add(std::vector<TDxfPair>& entity)
    {
        starts.push_back(used);
        for (TDxfPair& p : entity) {
            if (used < pairs.size())
                std::swap(pairs[used], p);
            else
                pairs.push_back(std::move(p));
            ++used;
        }
    }
};

// A worker's two routines; without a worker no point is transformed.
TDxfTransformer::TPoints PointsOf(std::shared_ptr<TPointWorker> worker)
{
    if (!worker) {
        auto none = [](double, double, double&, double&) { return false; };
        return {none, none};
    }
    return {[worker](double xp, double yp, double& xw, double& yw) {
                return worker->Transform(xp, yp, xw, yw) && std::isfinite(xw) && std::isfinite(yw);
            },
            [worker](double xp, double yp, double& xw, double& yw) {
                return worker->TransformForText(xp, yp, 6, 6, xw, yw) && std::isfinite(xw) &&
                       std::isfinite(yw);
            }};
}

std::shared_ptr<TPointWorker> WorkerOrNone(const std::shared_ptr<const TPointTransform>& t)
{
    try {
        return std::make_shared<TPointWorker>(t);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The point routines of a run's workers.
std::vector<TDxfTransformer::TPoints> WorkerPoints(const TFileTransformContext& ctx, long long bytes)
{
    std::vector<TDxfTransformer::TPoints> points;
    // About 64 bytes an entity at the least.
    const int threads = FileThreads(ctx.Threads, bytes, 64 * static_cast<long long>(ctx.DxfBlockEntities));
    if (ctx.Transform) {
        const int n = ctx.Transform->SharedByThreads() ? threads : 1;
        try {
            for (int i = 0; i < n; ++i)
                points.push_back(PointsOf(std::make_shared<TPointWorker>(ctx.Transform)));
        } catch (const std::exception&) {
            points.assign(1, PointsOf(nullptr));
        }
        return points;
    }
    const int n = ctx.TransformPointIsThreadSafe ? threads : 1;
    for (int i = 0; i < n; ++i)
        points.push_back({ctx.TransformPoint, ctx.TransformPoint});
    return points;
}

// The routines of the test mode, on this thread.
TDxfTransformer::TPoints TestPoints(const TFileTransformContext& ctx)
{
    if (ctx.Transform)
        return PointsOf(WorkerOrNone(ctx.Transform));
    return {ctx.TransformPoint, ctx.TransformPoint};
}

}  // namespace

TFileReport TransformDXF(const std::string& srcPath, const std::string& dstPath, bool onlyTest,
                        double& testX, double& testY, const TFileTransformContext& ctx)
{
    TLineReader reader(srcPath);
    TDxfPair pair;
    if (!reader.Next(pair.code))
        return {};
    if (pair.code.rfind("AutoCAD Binary DXF", 0) == 0)
        RaiseBadDxf(srcPath);
    std::unique_ptr<TLineWriter> writer;
    if (!onlyTest)
        writer = std::make_unique<TLineWriter>(dstPath, reader.Encoding());
    TLineWriter* out = writer.get();

    // Test mode looks for the first point on this thread; a rewrite hands
    // blocks of whole entities to the workers, cut where no POLYLINE is
    // open (a block starts with none), and writes them back in order.
    TDxfTransformer tester(out ? TDxfTransformer::TPoints{} : TestPoints(ctx), true, ctx);
    std::vector<std::unique_ptr<TDxfTransformer>> transformers;
    if (out)
        for (TDxfTransformer::TPoints& points : WorkerPoints(ctx, reader.Size()))
            transformers.push_back(std::make_unique<TDxfTransformer>(std::move(points), false, ctx));
    TOrderedBlocks<TDxfBlock> blocks(
        static_cast<int>(transformers.size()),
        [&](int worker, TDxfBlock& b) {
            TDxfTransformer& t = *transformers[static_cast<std::size_t>(worker)];
            t.StartBlock();
            double x = 0, y = 0;
            try {
                for (std::size_t k = 0; k < b.starts.size(); ++k) {
                    const std::size_t end = k + 1 < b.starts.size() ? b.starts[k + 1] : b.used;
                    t.Entity(std::span<TDxfPair>(b.pairs.data() + b.starts[k], end - b.starts[k]), &b.Out, x, y);
                }
            } catch (const EPointNotTransformed& e) {
                b.Failed = e.Line;
            }
        },
        [&](TDxfBlock& b) {
            // Blocks come in file order: the first failing block holds the
            // file's first failing point.
            if (b.Failed > 0)
                throw EPointNotTransformed(PointNotTransformedInFileText(srcPath, b.Failed), b.Failed);
            out->Line(b.Out, std::string_view());
        });
    TDxfBlock* block = nullptr;
    bool polylineOpen = false;
    // The entity read so far goes to the test or to the current block.
    auto entityDone = [&](std::vector<TDxfPair>& entity) {
        if (!out)
            return tester.Entity(entity, nullptr, testX, testY);
        if (block && block->starts.size() >= std::max<std::size_t>(ctx.DxfBlockEntities, 1) && !polylineOpen) {
            blocks.Submit();
            block = nullptr;
        }
        if (!block) {
            block = &blocks.Free();
            block->Clear();
        }
        if (entity[0].value == "POLYLINE")
            polylineOpen = true;
        else if (entity[0].value == "SEQEND")
            polylineOpen = false;
        block->Add(entity);  // takes the pairs' texts
        return false;
    };
    // Every block before what is written directly.
    auto drain = [&]() {
        if (block) {
            blocks.Submit();
            block = nullptr;
        }
        blocks.Finish();
        polylineOpen = false;
    };
    auto put = [&](const TDxfPair& p) {
        if (out) {
            drain();
            out->Line(p.code, p.codeEnd);
            out->Line(p.value, p.valueEnd);
        }
    };

    enum class TSection { Other, Header, Entities } section = TSection::Other;
    std::vector<TDxfPair> header, entity;
    // Only the first header is held, in a test run as in a rewrite, so
    // both read the same sections.
    bool detoured = false, ended = false, headerSeen = false;
    long long count = 0;
    bool first = true;
    while (true) {
        pair.codeEnd = reader.End();
        pair.line = reader.LineNumber();
        if (ended) {
            // What follows EOF passes as it is, line by line.
            if (out)
                out->Line(pair.code, pair.codeEnd);
            if (!reader.Next(pair.code))
                break;
            continue;
        }
        if (!reader.Next(pair.value))
            break;  // a code line without its value is dropped
        pair.valueEnd = reader.End();
        if (ctx.OnProgress && ++count % kProgressEvery == 0)
            ctx.OnProgress(reader.Done());
        std::string_view codeText = pair.code;
        if (first && codeText.substr(0, 3) == "\xEF\xBB\xBF")
            codeText.remove_prefix(3);  // a UTF-8 byte-order mark passes as it is
        first = false;
        pair.gc = GroupCode(codeText);
        if (pair.gc == -1 && !(pair.code.empty() && pair.value.empty()))
            RaiseBadDxf(srcPath);

        if (section == TSection::Entities) {
            if (pair.gc == 0) {
                if (!entity.empty() && entityDone(entity))
                    return {};
                entity.clear();
                if (pair.value == "ENDSEC" || pair.value == "EOF") {
                    section = TSection::Other;
                    ended = pair.value == "EOF";
                    put(pair);
                } else {
                    entity.push_back(pair);
                }
            } else if (!entity.empty()) {
                entity.push_back(pair);
            } else {
                put(pair);
            }
        } else if (section == TSection::Header) {
            if (out)
                header.push_back(pair);
            if (pair.gc == 0 && (pair.value == "ENDSEC" || pair.value == "EOF")) {
                section = TSection::Other;
                headerSeen = true;
                ended = pair.value == "EOF";
                if (out && HasExtents(header) && !ended) {
                    // The extents are known after the entities: the rest
                    // goes aside and the header is written before it.
                    drain();
                    out->BeginDetour();
                    detoured = true;
                } else {
                    for (const TDxfPair& p : header)
                        put(p);
                    header.clear();
                }
            }
        } else {
            put(pair);
            if (pair.gc == 2 && pair.value == "ENTITIES")
                section = TSection::Entities;
            else if (pair.gc == 2 && pair.value == "HEADER" && !headerSeen)
                section = TSection::Header;
            else if (pair.gc == 0 && pair.value == "EOF")
                ended = true;
        }
        if (!reader.Next(pair.code))
            break;
    }
    if (!entity.empty() && entityDone(entity))
        return {};
    if (!out)
        return {};
    drain();
    if (detoured)
        out->EndDetour();
    // The extents and the count are those of all the workers' entities.
    TBox box;
    TFileReport report;
    for (const auto& t : transformers) {
        if (!t->box.Empty()) {
            box.Add(t->box.minX, t->box.minY);
            box.Add(t->box.maxX, t->box.maxY);
        }
        report.TransformedPoints += t->report.TransformedPoints;
        report.UnchangedEntities += t->report.UnchangedEntities;
    }
    // Nothing to take for a result: the destination is not written.
    if (report.TransformedPoints == 0)
        return report;
    PatchExtents(header, box);
    for (const TDxfPair& p : header) {
        out->Line(p.code, p.codeEnd);
        out->Line(p.value, p.valueEnd);
    }
    if (detoured)
        out->AppendDetour();
    out->Commit();
    return report;
}
