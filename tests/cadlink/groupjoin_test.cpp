/*
 * Checks JoinEntityGroup, which takes a group of entities, or one entity, and returns a single
 * polyline, or nullptr when no join applies. The helpers build lines from point lists and arcs
 * from centre, radius and angles, and compare vertex lists point by point with PointsEqual. Line
 * chains must join in any member order and direction, keeping the first member's direction; gaps,
 * branches and empty pieces, lone arcs and other classes must stay unjoined. One member is moved
 * out of its group; joining several leaves the group with all its members, and a polyline with
 * arcs whose bulges are all zero becomes a plain polyline with its attributes.
 */
#include "cadlink/dumps/GroupJoin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <typeinfo>
#include <utility>

namespace {

using TPts = std::vector<TCadPoint3D>;

// Vertices are added in list order; an empty list gives a polyline with no vertices, which one
// unjoined case relies on.
std::unique_ptr<CmPolylineEntity> Line(const TPts& pts)
{
    auto line = std::make_unique<CmPolylineEntity>();
    for (const TCadPoint3D& p : pts)
        line->AddVertex(p.X, p.Y, p.Z);
    return line;
}

// Angles are given in radians by the tests, built from std::numbers::pi.
std::unique_ptr<CmArcEntity> Arc(double cx, double cy, double r, double start, double sweep)
{
    auto arc = std::make_unique<CmArcEntity>();
    arc->x = cx;
    arc->y = cy;
    arc->radius = r;
    arc->startAngle = start;
    arc->sweepAngle = sweep;
    return arc;
}

// Copies the entity's point list into a vector so Same and standard algorithms can work on it.
TPts Points(const TPointList& list)
{
    return TPts(list.begin(), list.end());
}

// Sizes first, then each pair through PointsEqual; the 0.0002 gap case shows its tolerance is
// smaller than 0.0002.
bool Same(const TPts& a, const TPts& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](auto& p, auto& q) { return PointsEqual(p, q); });
}

TEST(JoinEntityGroup, ThreeLinesJoinInEveryMemberOrderAndDirection)
{
    // Four points give three segments; segment k runs from path[k] to path[k + 1].
    const TPts path = {{0, 0, 0}, {10, 0, 0}, {10, 5, 1}, {0, 5, 1}};
    TPts reversed(path.rbegin(), path.rend());
    // Sorting puts the array at its lowest order, so next_permutation visits all six orders before
    // returning false.
    int order[] = {1, 2, 0};
    std::sort(order, order + 3);
    do {
        // Bit k of flips reverses segment k whatever its position, e.g. flips 5 reverses segments
        // 0 and 2; six orders by eight patterns make 48 groups.
        for (int flips = 0; flips < 8; ++flips) {
            CmEntities group;
            for (int k : order) {
                TPts piece = {path[static_cast<size_t>(k)], path[static_cast<size_t>(k + 1)]};
                if (flips & (1 << k))
                    std::swap(piece[0], piece[1]);
                group.AddEntity(Line(piece));
            }
            std::unique_ptr<CmEntity> joined = JoinEntityGroup(group);
            ASSERT_NE(joined, nullptr) << order[0] << order[1] << order[2] << " " << flips;
            const CmEntity& joinedEntity = *joined;
            ASSERT_EQ(typeid(joinedEntity), typeid(CmPolylineEntity));
            TPts got = Points(static_cast<CmPolylineEntity&>(*joined).Vertices);
            EXPECT_TRUE(Same(got, path) || Same(got, reversed)) << order[0] << order[1] << order[2] << " " << flips;
            // The first member's direction is kept.
            const auto& first = static_cast<const CmPolylineEntity&>(*group.GetEntity(0)).Vertices;
            // Finding the first member's start in the result and requiring its second point next
            // proves the chain runs in that member's direction.
            auto at = std::find_if(got.begin(), got.end(), [&](auto& p) { return PointsEqual(p, first[0]); });
            ASSERT_NE(at, got.end());
            ASSERT_NE(at + 1, got.end());
            EXPECT_TRUE(PointsEqual(at[1], first[1]));
            // The group keeps its members.
            EXPECT_EQ(group.Count(), 3);
        }
    } while (std::next_permutation(order, order + 3));
}

TEST(JoinEntityGroup, PiecesThatDoNotFormOneChainStayUnjoined)
{
    struct TCase {
        const char* what;
        std::vector<TPts> lines;
    } cases[] = {
        {"a line touching none", {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}, {{5, 5, 0}, {6, 5, 0}}}},
        {"three lines from one point", {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}}},
        {"ends apart by 0.0002", {{{0, 0, 0}, {1, 0, 0}}, {{1.0002, 0, 0}, {2, 0, 0}}}},
        {"a piece without vertices", {{{0, 0, 0}, {1, 0, 0}}, {}}},
    };
    for (const TCase& c : cases) {
        CmEntities group;
        for (const TPts& l : c.lines)
            group.AddEntity(Line(l));
        // A failed join returns nullptr and leaves every member in the group.
        EXPECT_EQ(JoinEntityGroup(group), nullptr) << c.what;
        EXPECT_EQ(group.Count(), static_cast<int>(c.lines.size())) << c.what;
    }
}

TEST(JoinEntityGroup, OneMemberIsHandedOverAndNoneGivesNothing)
{
    CmEntities group;
    CmPolylineEntity* member = group.AddEntity(Line({{1, 2, 3}, {4, 5, 6}}));
    std::unique_ptr<CmEntity> joined = JoinEntityGroup(group);
    // The very same object comes back and leaves the group, so a second call on the now-empty
    // group gives nullptr.
    EXPECT_EQ(joined.get(), member);
    EXPECT_EQ(group.Count(), 0);
    EXPECT_EQ(JoinEntityGroup(group), nullptr);
}

TEST(JoinEntityGroup, PolylineWithArcsOfZeroBulgesBecomesAPlainOne)
{
    CmPolyarcEntity poly;
    poly.AddVertex(0, 0, 0);
    poly.AddVertex(1, 0, 0);
    poly.AddVertex(1, 1, 2);
    poly.Closed = true;
    poly.SetLineStyle("DASHED");
    poly.SetWeight(3);
    poly.Handle = "7F";
    poly.XDataString = "a=1";
    poly.Selected = true;
    poly.SetColor(4);
    poly.SetLayer("L");
    // A single polyline with arcs is accepted; all its bulges are zero here, so it must come back
    // as a plain polyline carrying every attribute set above.
    std::unique_ptr<CmEntity> joined = JoinEntityGroup(poly);
    ASSERT_NE(joined, nullptr);
    const CmEntity& joinedEntity = *joined;
    ASSERT_EQ(typeid(joinedEntity), typeid(CmPolylineEntity));
    auto& line = static_cast<CmPolylineEntity&>(*joined);
    EXPECT_TRUE(line.Closed);
    EXPECT_EQ(line.LineStyle(), "DASHED");
    EXPECT_EQ(line.Weight(), 3);
    EXPECT_EQ(line.Handle, "7F");
    EXPECT_EQ(line.XDataString, "a=1");
    EXPECT_TRUE(line.Selected);
    EXPECT_EQ(line.Color(), 4);
    EXPECT_EQ(line.Layer(), "L");
    EXPECT_TRUE(Same(Points(line.Vertices), Points(poly.Vertices)));
    // One nonzero bulge means nothing to convert, so nullptr; a plain polyline gives nullptr too.
    poly.Bulges[1] = 0.2;
    EXPECT_EQ(JoinEntityGroup(poly), nullptr);
    CmPolylineEntity plain;
    EXPECT_EQ(JoinEntityGroup(plain), nullptr);
}

// A quarter arc from (1, 0) to (0, 1) round the origin, and a line that
// meets one of its ends: the arc's bulge lands on its own segment, its sign
// following the direction the chain runs through it.
TEST(JoinEntityGroup, LineAndArcGiveTheArcsBulgeOnItsSegment)
{
    // A quarter arc's bulge is tan(sweep / 4) = tan(pi / 8), about 0.414; it turns negative when
    // the chain runs from the arc's end back to its start.
    const double t = std::tan(std::numbers::pi / 8);
    struct TCase {
        const char* what;
        TPts line;
        bool arcFirst;
        TPts points;
        std::vector<double> bulges;
    } cases[] = {
        {"line into the arc's start", {{1, -1, 0}, {1, 0, 0}}, false, {{1, -1, 0}, {1, 0, 0}, {0, 1, 0}}, {0, t, 0}},
        {"arc first, line before its start", {{1, -1, 0}, {1, 0, 0}}, true, {{1, -1, 0}, {1, 0, 0}, {0, 1, 0}}, {0, t, 0}},
        {"arc first, reversed line", {{1, 0, 0}, {1, -1, 0}}, true, {{1, -1, 0}, {1, 0, 0}, {0, 1, 0}}, {0, t, 0}},
        {"line from the arc's end", {{0, 1, 0}, {-1, 1, 0}}, false, {{1, 0, 0}, {0, 1, 0}, {-1, 1, 0}}, {t, 0, 0}},
        {"line into the arc's end", {{-1, 1, 0}, {0, 1, 0}}, false, {{-1, 1, 0}, {0, 1, 0}, {1, 0, 0}}, {0, -t, 0}},
        {"arc first, line after its end", {{0, 1, 0}, {-1, 1, 0}}, true, {{1, 0, 0}, {0, 1, 0}, {-1, 1, 0}}, {t, 0, 0}},
    };
    for (const TCase& c : cases) {
        CmEntities group;
        if (c.arcFirst)
            group.AddEntity(Arc(0, 0, 1, 0, std::numbers::pi / 2));
        group.AddEntity(Line(c.line));
        if (!c.arcFirst)
            group.AddEntity(Arc(0, 0, 1, 0, std::numbers::pi / 2));
        std::unique_ptr<CmEntity> joined = JoinEntityGroup(group);
        ASSERT_NE(joined, nullptr) << c.what;
        const CmEntity& joinedEntity = *joined;
        ASSERT_EQ(typeid(joinedEntity), typeid(CmPolyarcEntity)) << c.what;
        auto& g = static_cast<CmPolyarcEntity&>(*joined);
        EXPECT_TRUE(Same(Points(g.Vertices), c.points)) << c.what;
        // Three vertices carry three bulges; the last belongs to no segment of the open chain and
        // is 0.
        ASSERT_EQ(g.Bulges.Count(), 3) << c.what;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(g.Bulges[i], c.bulges[static_cast<size_t>(i)], 1e-12) << c.what << " " << i;
        EXPECT_EQ(group.Count(), 2) << c.what;
    }
}

TEST(JoinEntityGroup, PolylineWithArcsMemberStaysInItsGroup)
{
    CmEntities group;
    auto poly = std::make_unique<CmPolyarcEntity>();
    poly->AddVertexB(0, 0, 0, 0.5);
    poly->AddVertexB(2, 0, 0, 0);
    CmPolyarcEntity* member = group.AddEntity(std::move(poly));
    group.AddEntity(Line({{2, 0, 0}, {2, 3, 0}}));
    std::unique_ptr<CmEntity> joined = JoinEntityGroup(group);
    ASSERT_NE(joined, nullptr);
    auto& g = static_cast<CmPolyarcEntity&>(*joined);
    ASSERT_EQ(g.Vertices.Count(), 3);
    // The member's 0.5 bulge stays on the first segment, while the joined line's segment gets 0.
    EXPECT_EQ(g.Bulges[0], 0.5);
    EXPECT_EQ(g.Bulges[1], 0);
    ASSERT_EQ(group.Count(), 2);
    EXPECT_EQ(group.GetEntity(0), member);
    // The member keeps its two vertices, so the joined result is built apart from it.
    EXPECT_EQ(member->Vertices.Count(), 2);
}

TEST(JoinEntityGroup, TwoArcsOrAnotherClassStayUnjoined)
{
    CmEntities arcs;
    // Two half arcs that close a circle still stay unjoined, as does a line with a symbol or a
    // lone symbol.
    arcs.AddEntity(Arc(0, 0, 1, 0, std::numbers::pi));
    arcs.AddEntity(Arc(0, 0, 1, std::numbers::pi, std::numbers::pi));
    EXPECT_EQ(JoinEntityGroup(arcs), nullptr);
    EXPECT_EQ(arcs.Count(), 2);
    CmEntities mixed;
    mixed.AddEntity(Line({{0, 0, 0}, {1, 0, 0}}));
    mixed.AddEntity(std::make_unique<CmSymbolEntity>());
    EXPECT_EQ(JoinEntityGroup(mixed), nullptr);
    CmSymbolEntity symbol;
    EXPECT_EQ(JoinEntityGroup(symbol), nullptr);
}

} // namespace
