/*
 * Tests the CAD model's entity classes: polyline and polyarc vertex lists with their parallel
 * bulge list, the neutral values of new entities, kind tests, property copying between entity
 * kinds, and the group container's index bounds. The locally derived classes show which tests
 * answer by kind, where a derived class counts as its base, and which answer only for an exact
 * class. Out-of-range indexes and null entities raise EListError without changing the lists.
 */
#include "cadlink/model/CadModel.h"
#include "foundation/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Classes a later module might derive: the tests on entities answer by
// kind for the first and by exact class where the model says so.
class TDerivedText : public CmTextEntity {};
class TDerivedGroup : public CmEntities {};
class TDerivedPolyline : public CmPolylineEntity {};

// Copies the bulges into a vector so gtest can compare and print them; XsOf does the same for
// vertex X values.
std::vector<double> BulgesOf(const CmPolyarcEntity& e)
{
    return std::vector<double>(e.Bulges.begin(), e.Bulges.end());
}

std::vector<double> XsOf(const CmPolylineEntity& e)
{
    std::vector<double> xs;
    for (const TCadPoint3D& p : e.Vertices)
        xs.push_back(p.X);
    return xs;
}

TEST(CmPolyarcEntity, BulgesFollowTheVertices)
{
    CmPolyarcEntity e;
    e.AddVertexB(0, 0, 0, 0.5);
    ASSERT_EQ(e.Vertices.Count(), 1);
    EXPECT_EQ(BulgesOf(e), std::vector<double>({0.5}));

    // Called through the base, the override still adds a bulge.
    CmPolylineEntity& base = e;
    // Through the base call the bulge list still grows, by a zero bulge, as the expected {0.5, 0,
    // -0.25} shows.
    base.AddVertex(1, 0, 0);
    e.AddVertexB(2, 0, 0, -0.25);
    EXPECT_EQ(XsOf(e), std::vector<double>({0, 1, 2}));
    EXPECT_EQ(BulgesOf(e), std::vector<double>({0.5, 0, -0.25}));

    // Deleting a vertex also removes the bulge at the same index, so both lists stay the same
    // length.
    base.DeleteVertex(1);
    EXPECT_EQ(XsOf(e), std::vector<double>({0, 2}));
    EXPECT_EQ(BulgesOf(e), std::vector<double>({0.5, -0.25}));

    // A vertex outside the list changes neither list.
    EXPECT_THROW(e.DeleteVertex(2), EListError);
    EXPECT_EQ(e.Vertices.Count(), 2);
    EXPECT_EQ(e.Bulges.Count(), 2);
}

TEST(CmPolylineEntity, DeleteVertexRemovesThatVertex)
{
    CmPolylineEntity e;
    e.AddVertex(0, 0, 0);
    e.AddVertex(1, 1, 1);
    e.AddVertex(2, 2, 2);
    e.DeleteVertex(0);
    EXPECT_EQ(XsOf(e), std::vector<double>({1, 2}));
    // A negative index throws, just as an index past the end does.
    EXPECT_THROW(e.DeleteVertex(-1), EListError);
}

TEST(CmEntity, NewEntitiesStartWithTheNeutralValues)
{
    // Readers rely on these where the CAD gives no value.
    CmSymbolEntity s;
    EXPECT_EQ(s.scale, 1.0);
    CmTextEntity t;
    EXPECT_EQ(t.FontHeight, 1.0);
    EXPECT_EQ(t.FontWidith, 1.0);
    EXPECT_EQ(t.Leader, nullptr);
    CmEntities g;
    EXPECT_EQ(g.Count(), 0);
    // An empty group has no entities and color 0.
    EXPECT_EQ(g.Color(), 0);
}

// graphic is the expected IsGraphicEntity answer and straight the expected IsStraightPolyline
// answer.
struct TKindCase {
    const char* name;
    std::function<std::unique_ptr<CmEntity>()> make;
    bool graphic;
    bool straight;
};

// Places vertex i at x = i and gives it bulges[i], so the bulge list matches the vertex list one
// to one.
std::unique_ptr<CmEntity> PolyarcWith(std::vector<double> bulges)
{
    auto e = std::make_unique<CmPolyarcEntity>();
    for (size_t i = 0; i < bulges.size(); ++i)
        e->AddVertexB(double(i), 0, 0, bulges[i]);
    return e;
}

// Text and groups are never graphic, derived or not. A derived polyline is graphic but not
// straight, because straightness is checked by exact class. A polyarc is straight only when every
// bulge is zero, with -0.0 counting as zero and 1e-7 not. A polyarc without vertices counts as
// straight, and null is neither.
TEST(EntityTests, GraphicByKindStraightByExactClass)
{
    const TKindCase cases[] = {
        {"entity", [] { return std::make_unique<CmEntity>(); }, false, false},
        {"group", [] { return std::make_unique<CmEntities>(); }, false, false},
        {"derived group", [] { return std::make_unique<TDerivedGroup>(); }, false, false},
        {"text", [] { return std::make_unique<CmTextEntity>(); }, false, false},
        {"derived text", [] { return std::make_unique<TDerivedText>(); }, false, false},
        {"polyline", [] { return std::make_unique<CmPolylineEntity>(); }, true, true},
        {"derived polyline", [] { return std::make_unique<TDerivedPolyline>(); }, true, false},
        {"polyarc without vertices", [] { return PolyarcWith({}); }, true, true},
        {"polyarc 0 0 0", [] { return PolyarcWith({0, 0, 0}); }, true, true},
        {"polyarc 0 -0 0", [] { return PolyarcWith({0, -0.0, 0}); }, true, true},
        {"polyarc 0 0 1e-7", [] { return PolyarcWith({0, 0, 0.0000001}); }, true, false},
        {"symbol", [] { return std::make_unique<CmSymbolEntity>(); }, true, false},
        {"circle", [] { return std::make_unique<CmCircleEntity>(); }, true, false},
        {"arc", [] { return std::make_unique<CmArcEntity>(); }, true, false},
    };
    for (const TKindCase& c : cases) {
        std::unique_ptr<CmEntity> e = c.make();
        EXPECT_EQ(IsGraphicEntity(e.get()), c.graphic) << c.name;
        EXPECT_EQ(IsStraightPolyline(e.get()), c.straight) << c.name;
    }
    EXPECT_FALSE(IsGraphicEntity(nullptr));
    EXPECT_FALSE(IsStraightPolyline(nullptr));
}

TEST(CmEntity, CopyPropertiesTakesWhatTheSourceHas)
{
    CmPolylineEntity source;
    source.SetLayer("L1");
    source.SetColor(5);
    source.SetLineStyle("DASHED");
    source.SetWeight(3);
    source.Handle = "1F";

    CmArcEntity arc;
    // Layer, color, line style and weight are taken, but the handle is not, so the arc's handle
    // stays empty.
    arc.CopyPropertiesFromEntity(source);
    EXPECT_EQ(arc.Layer(), "L1");
    EXPECT_EQ(arc.Color(), 5);
    EXPECT_EQ(arc.LineStyle(), "DASHED");
    EXPECT_EQ(arc.Weight(), 3);
    EXPECT_EQ(arc.Handle, "");

    // From an entity without line style the graphic one keeps its own.
    TDerivedText text;
    text.SetLayer("T");
    text.SetColor(-1);
    // A color of -1 is copied like any other value.
    arc.CopyPropertiesFromEntity(text);
    EXPECT_EQ(arc.Layer(), "T");
    EXPECT_EQ(arc.Color(), -1);
    EXPECT_EQ(arc.LineStyle(), "DASHED");
    EXPECT_EQ(arc.Weight(), 3);

    CmTextEntity target;
    // A text target takes layer and color from a polyline source.
    target.CopyPropertiesFromEntity(source);
    EXPECT_EQ(target.Layer(), "L1");
    EXPECT_EQ(target.Color(), 5);
}

TEST(CmEntities, GetEntityOutsideTheListIsNone)
{
    CmEntities g;
    // GetEntity gives nullptr for any index outside 0 to Count() - 1, including an empty group.
    EXPECT_EQ(g.GetEntity(0), nullptr);
    // AddEntity hands back the added entity with its own type, and GetEntity(0) returns that same
    // pointer.
    CmTextEntity* first = g.AddEntity(std::make_unique<CmTextEntity>());
    g.AddEntity(std::make_unique<CmCircleEntity>());
    EXPECT_EQ(g.Count(), 2);
    EXPECT_EQ(g.GetEntity(0), first);
    EXPECT_EQ(g.GetEntity(-1), nullptr);
    EXPECT_EQ(g.GetEntity(g.Count()), nullptr);
    // Adding a null entity throws and leaves the count at 2.
    EXPECT_THROW(g.AddEntity(std::unique_ptr<CmEntity>()), EListError);
    EXPECT_EQ(g.Count(), 2);
}

TEST(XDataAppName, IsTheLinksName)
{
    EXPECT_EQ(XDataAppName(), "NORVEL");
}

} // namespace
