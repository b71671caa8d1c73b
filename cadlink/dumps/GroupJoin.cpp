/*
 * Builds one chain from a group of pieces that meet end to end. JoinEntityGroup either copies a
 * polyline with arcs that IsStraightPolyline accepts into a plain polyline, or hands a group to
 * JoinGroup. JoinGroup picks ChainLines when every member is a plain polyline, and ChainWithArcs
 * when the members are only polylines, polylines with arcs or arcs. Both seed the chain with the
 * first member and let ChainPieces pass over the rest, attaching through FindAttach each piece
 * whose end meets the chain's first or last point. The result is nullptr unless every piece was
 * attached.
 */
#include "cadlink/dumps/GroupJoin.h"

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

template <class T>
bool IsExactly(const CmEntity& e)
{
    // Dynamic types are compared exactly, so a derived type never matches its base here.
    return typeid(e) == typeid(T);
}

// The ends of the growing chain, fixed at the start of a pass, and whether
// a piece has been attached to each of them in this pass.
struct TPassEnds {
    TCadPoint3D F, L;
    bool usedF = false, usedL = false;
};

enum class TAttach { None, LastToFirst, LastToLast, FirstToFirst, FirstToLast };

// Where a piece from m0 to mN meets the chain; an end that already took a
// piece in this pass takes no other (the chain would branch there).
TAttach FindAttach(TPassEnds& ends, const TCadPoint3D& m0, const TCadPoint3D& mN)
{
    // The last end is tried first: a piece from B back to A on a chain A..B attaches as
    // LastToFirst. A piece touching a last end already used in this pass is not tried at the first
    // end; it waits for the next pass.
    if (PointsEqual(ends.L, m0) || PointsEqual(ends.L, mN)) {
        if (ends.usedL)
            return TAttach::None;
        ends.usedL = true;
        return PointsEqual(ends.L, m0) ? TAttach::LastToFirst : TAttach::LastToLast;
    }
    if (PointsEqual(ends.F, m0) || PointsEqual(ends.F, mN)) {
        if (ends.usedF)
            return TAttach::None;
        ends.usedF = true;
        return PointsEqual(ends.F, m0) ? TAttach::FirstToFirst : TAttach::FirstToLast;
    }
    return TAttach::None;
}

// Passes over the other pieces (1..count-1) until one changes nothing;
// attach(i, how) adds piece i. True when every piece was attached.
template <class TChain, class TAttachFn>
bool ChainPieces(const TChain& chain, int count, const std::vector<const TPointList*>& vertices,
                 TAttachFn attach)
{
    // One flag per piece 1..count-1, '0' until attached. For a group of one the string is empty
    // and the result is true.
    std::string flags(static_cast<size_t>(count > 0 ? count - 1 : 0), '0');
    bool changed = true;
    while (changed) {
        changed = false;
        // The ends stay fixed through the pass: with chain A-B, piece C-D is met only in the pass
        // after B-C has moved the last end to C.
        TPassEnds ends{chain.First(), chain.Last()};
        for (int i = 1; i < count; ++i) {
            char& flag = flags[static_cast<size_t>(i - 1)];
            const TPointList& v = *vertices[static_cast<size_t>(i)];
            // An empty piece is never attached, so it makes the whole join fail.
            if (flag != '0' || v.Empty())
                continue;
            TAttach how = FindAttach(ends, v[0], v.Last());
            if (how == TAttach::None)
                continue;
            flag = '1';
            changed = true;
            attach(i, how);
        }
    }
    return flags.find('0') == std::string::npos;
}

struct TPointChain {
    TPointList& points;
    TCadPoint3D First() const { return points[0]; }
    TCadPoint3D Last() const { return points.Last(); }
};

std::unique_ptr<CmEntity> ChainLines(CmEntities& group)
{
    std::vector<const TPointList*> vertices;
    for (CmEntity& e : group.EntList)
        vertices.push_back(&static_cast<CmPolylineEntity&>(e).Vertices);
    if (vertices[0]->Empty())
        return nullptr;
    auto result = std::make_unique<CmPolylineEntity>();
    TPointList& chain = result->Vertices;
    // Attaching skips the piece's shared point: chain (0,0)-(1,0) and piece (2,0)-(1,0) meet as
    // LastToLast and give (0,0),(1,0),(2,0).
    for (const TCadPoint3D& p : *vertices[0])
        chain.Add(p);
    bool all = ChainPieces(TPointChain{chain}, group.Count(), vertices, [&](int i, TAttach how) {
        const TPointList& m = *vertices[static_cast<size_t>(i)];
        int n = m.Count();
        switch (how) {
        case TAttach::LastToFirst:
            for (int k = 1; k < n; ++k)
                chain.Add(m[k]);
            break;
        case TAttach::LastToLast:
            for (int k = n - 2; k >= 0; --k)
                chain.Add(m[k]);
            break;
        case TAttach::FirstToFirst:
            // Inserting each point at the front reverses the piece: chain (1,0)-(2,0) and piece
            // (1,0)-(0,0)-(-1,0) give (-1,0),(0,0),(1,0),(2,0).
            for (int k = 1; k < n; ++k)
                chain.Insert(0, m[k]);
            break;
        case TAttach::FirstToLast:
            for (int k = n - 2; k >= 0; --k)
                chain.Insert(0, m[k]);
            break;
        case TAttach::None:
            break;
        }
    });
    if (!all)
        return nullptr;
    return result;
}

// An arc as a polyline with arcs of two vertices.
std::unique_ptr<CmPolyarcEntity> ArcPiece(const CmArcEntity& arc)
{
    auto piece = std::make_unique<CmPolyarcEntity>();
    // The start vertex carries bulge tan(sweep/4) and the end vertex 0; a sweep of pi/2 gives
    // about 0.4142.
    double a = arc.startAngle, e = arc.startAngle + arc.sweepAngle;
    piece->AddVertexB(arc.x + arc.radius * std::cos(a), arc.y + arc.radius * std::sin(a), arc.z,
                      std::tan(arc.sweepAngle / 4));
    piece->AddVertexB(arc.x + arc.radius * std::cos(e), arc.y + arc.radius * std::sin(e), arc.z, 0);
    return piece;
}

std::unique_ptr<CmPolyarcEntity> LinePiece(const CmPolylineEntity& line)
{
    auto piece = std::make_unique<CmPolyarcEntity>();
    for (const TCadPoint3D& p : line.Vertices)
        piece->AddVertex(p.X, p.Y, p.Z);
    return piece;
}

struct TArcChain {
    CmPolyarcEntity& g;
    TCadPoint3D First() const { return g.Vertices[0]; }
    TCadPoint3D Last() const { return g.Vertices.Last(); }
};

std::unique_ptr<CmEntity> ChainWithArcs(CmEntities& group)
{
    // The work group looks at the pieces; it owns only those made here.
    std::vector<std::unique_ptr<CmPolyarcEntity>> made;
    std::vector<const CmPolyarcEntity*> work;
    for (CmEntity& e : group.EntList) {
        if (IsExactly<CmArcEntity>(e))
            made.push_back(ArcPiece(static_cast<CmArcEntity&>(e)));
        else if (IsExactly<CmPolylineEntity>(e))
            made.push_back(LinePiece(static_cast<CmPolylineEntity&>(e)));
        else {
            // Members reaching this branch are CmPolyarcEntity, since JoinGroup calls here only
            // when every member is a polyline, a polyline with arcs or an arc. work[i] stays
            // aligned with member i, which the indices of ChainPieces rely on.
            work.push_back(static_cast<CmPolyarcEntity*>(&e));
            continue;
        }
        work.push_back(made.back().get());
    }
    std::vector<const TPointList*> vertices;
    for (const CmPolyarcEntity* w : work)
        vertices.push_back(&w->Vertices);
    if (vertices[0]->Empty())
        return nullptr;
    auto g = std::make_unique<CmPolyarcEntity>();
    for (int k = 0; k < work[0]->Vertices.Count(); ++k) {
        const TCadPoint3D& p = work[0]->Vertices[k];
        g->AddVertexB(p.X, p.Y, p.Z, work[0]->Bulges[k]);
    }
    bool all = ChainPieces(TArcChain{*g}, group.Count(), vertices, [&](int i, TAttach how) {
        const CmPolyarcEntity& m = *work[static_cast<size_t>(i)];
        const TPointList& v = m.Vertices;
        // 1-based as the bulges are counted: b(i) belongs to vertex i.
        auto b = [&](int k) { return m.Bulges[k - 1]; };
        auto vx = [&](int k) -> const TCadPoint3D& { return v[k - 1]; };
        int n = v.Count();
        switch (how) {
        case TAttach::LastToFirst:
            // The shared point's segment now continues into the piece, so it takes the piece's
            // first bulge.
            g->Bulges.Last() = b(1);
            for (int k = 2; k <= n; ++k)
                g->AddVertexB(vx(k).X, vx(k).Y, vx(k).Z, b(k));
            break;
        case TAttach::LastToLast:
            // The piece runs backwards, so each segment's bulge is negated and moves to its other
            // end. A two-vertex arc with bulges (t, 0) sets the chain's last bulge to -t and adds
            // its vertex 1 with 0.
            if (n >= 2)
                g->Bulges.Last() = -b(n - 1);
            for (int k = n - 1; k >= 1; --k)
                g->AddVertexB(vx(k).X, vx(k).Y, vx(k).Z, k == 1 ? 0.0 : -b(k - 1));
            break;
        case TAttach::FirstToFirst:
            for (int k = 2; k <= n; ++k) {
                g->Vertices.Insert(0, vx(k));
                g->Bulges.Insert(0, -b(k - 1));
            }
            break;
        case TAttach::FirstToLast:
            // The piece keeps its direction, so vertices n-1..1 go in front with their own bulges.
            // The piece's last point is the chain's first and keeps the chain's bulge.
            for (int k = n - 1; k >= 1; --k) {
                g->Vertices.Insert(0, vx(k));
                g->Bulges.Insert(0, b(k));
            }
            break;
        case TAttach::None:
            break;
        }
    });
    if (!all)
        return nullptr;
    return g;
}

std::unique_ptr<CmEntity> JoinGroup(CmEntities& group)
{
    if (group.Count() == 0)
        return nullptr;
    // A single member is taken out of the group and returned as it is.
    if (group.Count() == 1)
        return group.EntList.Delete(0);
    int lines = 0, polyarcs = 0, arcs = 0, others = 0;
    for (const CmEntity& e : group.EntList) {
        if (IsExactly<CmPolylineEntity>(e))
            ++lines;
        else if (IsExactly<CmPolyarcEntity>(e))
            ++polyarcs;
        else if (IsExactly<CmArcEntity>(e))
            ++arcs;
        else
            ++others;
    }
    if (lines == group.Count())
        return ChainLines(group);
    // A group of exactly two arcs is left unjoined.
    if (arcs == 2 && group.Count() == 2)
        return nullptr;
    if (others == 0)
        return ChainWithArcs(group);
    return nullptr;
}

} // namespace

std::unique_ptr<CmEntity> JoinEntityGroup(CmEntity& Entity)
{
    // The copy takes closing, line style, weight, handle, extended data, selection, colour and
    // layer; the bulges are dropped.
    if (IsExactly<CmPolyarcEntity>(Entity) && IsStraightPolyline(&Entity)) {
        const auto& from = static_cast<const CmPolyarcEntity&>(Entity);
        auto line = std::make_unique<CmPolylineEntity>();
        line->Closed = from.Closed;
        line->SetLineStyle(from.LineStyle());
        line->SetWeight(from.Weight());
        line->Handle = from.Handle;
        line->XDataString = from.XDataString;
        line->Selected = from.Selected;
        line->SetColor(from.Color());
        line->SetLayer(from.Layer());
        for (const TCadPoint3D& p : from.Vertices)
            line->AddVertex(p.X, p.Y, p.Z);
        return line;
    }
    if (IsExactly<CmEntities>(Entity))
        return JoinGroup(static_cast<CmEntities&>(Entity));
    return nullptr;
}
