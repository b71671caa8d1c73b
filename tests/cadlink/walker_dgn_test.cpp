// The MicroStation walker over the object-model stand-in, with the
// similarity callback: every element kind, the cell and text options, and
// the faults.
#include "cadlink/MstnElementType.h"
#include "cadlink/TransformFunc.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerStandIn.h"

#include <cmath>
#include <fstream>

namespace {

constexpr double kTol = 1e-6;

void ExpectPoints(const std::vector<TPt>& got, const std::vector<TPt>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, kTol) << what << " point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, kTol) << what << " point " << i;
        EXPECT_NEAR(got[i].z, want[i].z, kTol) << what << " point " << i;
    }
}

std::vector<TPt> Mapped(const std::vector<TPt>& pts)
{
    std::vector<TPt> out;
    for (const TPt& p : pts)
        out.push_back(gSimilarity.Apply(p));
    return out;
}

class DgnWalker : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        ResetCallback();
        SetPlatform(cpMicroStation8);
        vmState.LastAppInterface = app;
        cancelFile = dir / "tmp/VelmorTrans_br.tmp";
    }
    bool Walk(bool noRotText = false, bool noRotSymbol = false, bool noScaleSymbol = false)
    {
        return TransformActiveDgnByCom(cancelFile, false, false, noRotText, noRotSymbol, noScaleSymbol,
                                       "Trwa transformacja rysunku...", SimilarityCallback);
    }
    TMsApplicationPtr app = std::make_shared<TMsApplication>();
    std::string cancelFile;
};

TEST_F(DgnWalker, EveryKindOfElementTakesTheSimilarity)
{
    const double turn = gSimilarity.Radians();
    std::vector<TMsElementPtr> full, texts;
    for (int type : {mstLine, mstLineString, mstShape, mstCurve, mstPointString})
        full.push_back(app->model->Add(type, {{0, 0, 3}, {20, 5, 3}, {40, -7, 3}}));
    for (int type : {mstCellHeader, mstSharedCell, mstEllipse, mstArc})
        full.push_back(app->model->Add(type, {{300, 400, 1}}, 0.25, "TREE"));
    full.push_back(app->model->Add(mstComplexChain, {{10, 10, 0}, {30, 18, 0}}));  // no origin
    for (int type : {mstText, mstTextNode, mstTag})
        texts.push_back(app->model->Add(type, {{-50, 60, 0}}, 0.4));
    std::vector<TMsGeom> before;
    for (const auto& e : app->model->elements)
        before.push_back(e->cur);

    EXPECT_TRUE(Walk());
    for (size_t i = 0; i < app->model->elements.size(); ++i) {
        const auto& e = app->model->elements[i];
        ExpectPoints(e->saved.pts, Mapped(before[i].pts), "type " + std::to_string(e->type));
        const bool vertices = i < 5;
        const bool isText = std::find(texts.begin(), texts.end(), e) != texts.end();
        EXPECT_NEAR(e->saved.rotation, before[i].rotation + (vertices ? 0 : turn), 1e-9) << e->type;
        EXPECT_NEAR(e->saved.scale, vertices || isText ? 1 : 2, 1e-9) << e->type;
    }
    EXPECT_EQ(app->model->scans, 1);
    EXPECT_EQ(app->status, (std::vector<std::string>{"Trwa transformacja rysunku...", ""}));
}

TEST_F(DgnWalker, CellsAndTextsKeptUnrotatedAndUnscaled)
{
    struct TCase {
        const char* cell;
        bool inHost;
        bool forced;  // rotated and scaled all the same
    } cases[] = {
        {"TREE", false, false}, {"DWG Hatch:12", false, true}, {"DWG Hatch:12", true, false},
        {"*ANON", false, true}, {"", false, true},
    };
    for (const TCase& c : cases) {
        app->model->elements.clear();
        vmState.InHost = c.inHost;
        auto cell = app->model->Add(mstCellHeader, {{300, 400, 0}}, 0, c.cell);
        EXPECT_TRUE(Walk(false, true, true));
        ExpectPoints(cell->saved.pts, Mapped({{300, 400, 0}}), c.cell);
        EXPECT_NEAR(cell->saved.rotation, c.forced ? gSimilarity.Radians() : 0, 1e-9) << c.cell << c.inHost;
        EXPECT_NEAR(cell->saved.scale, c.forced ? 2 : 1, 1e-9) << c.cell << c.inHost;
    }
    vmState.InHost = false;
    app->model->elements.clear();
    auto text = app->model->Add(mstText, {{5, 5, 0}}, 0);
    auto turned = app->model->Add(mstText, {{5, 5, 0}}, 0.5);
    EXPECT_TRUE(Walk(true));
    EXPECT_NEAR(text->saved.rotation, 0, 1e-9);
    EXPECT_NEAR(turned->saved.rotation, 0.5 + gSimilarity.Radians(), 1e-9);
}

TEST_F(DgnWalker, FaultsOfTheObjectModel)
{
    struct TCase {
        const char* fault;
        bool result;
        bool transformed;
    } cases[] = {
        {"AsVertexList", true, true},  // then placed through its range
        {"ModifyVertex", true, true},
        {"Rewrite", false, false},
        {"Range", true, true},  // a vertex element needs no range
    };
    for (const TCase& c : cases) {
        ResetCallback();
        app->model->elements.clear();
        auto line = app->model->Add(mstLineString, {{0, 0, 0}, {20, 5, 0}, {40, -7, 0}});
        auto other = app->model->Add(mstLine, {{100, 0, 0}, {120, 5, 0}});
        line->faults.insert(c.fault);
        EXPECT_EQ(Walk(), c.result) << c.fault;
        ExpectPoints(line->saved.pts,
                     c.transformed ? Mapped({{0, 0, 0}, {20, 5, 0}, {40, -7, 0}})
                                   : std::vector<TPt>{{0, 0, 0}, {20, 5, 0}, {40, -7, 0}},
                     c.fault);
        ExpectPoints(other->saved.pts, Mapped({{100, 0, 0}, {120, 5, 0}}), c.fault);
    }
}

TEST_F(DgnWalker, CallbackErrorEndsTheWalk)
{
    auto first = app->model->Add(mstLine, {{0, 0, 0}, {20, 5, 0}});
    auto second = app->model->Add(mstLineString, {{100, 0, 0}, {120, 5, 0}, {140, 9, 0}});
    gCallbackRaiseAt = 4;
    EXPECT_THROW(Walk(), std::runtime_error);
    ExpectPoints(first->saved.pts, Mapped({{0, 0, 0}, {20, 5, 0}}), "before the error");
    ExpectPoints(second->saved.pts, {{100, 0, 0}, {120, 5, 0}, {140, 9, 0}}, "the element of the error");
    EXPECT_EQ(second->rewrites, 0);
    EXPECT_EQ(app->status.back(), "");
}

TEST_F(DgnWalker, CancelFileIsTestedEveryHundredElements)
{
    for (int i = 0; i < 250; ++i)
        app->model->Add(mstLine, {{double(i), 0, 0}, {double(i) + 1, 1, 0}});
    std::ofstream(cancelFile) << "";
    EXPECT_TRUE(Walk());
    int rewritten = 0;
    for (const auto& e : app->model->elements)
        rewritten += e->rewrites;
    EXPECT_EQ(rewritten, 99);
}

} // namespace
