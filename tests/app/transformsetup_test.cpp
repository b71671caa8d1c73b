// The set-up state and routines that work without a window: gathering
// control points from the grid, the fits and their texts, the point
// routine with the Hausbrandt correction, and the grid helpers.
#include "app/TransformSetup.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/gui/NvGrid.h"
#include "tests/foundation/Scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

// A control point as the tests write it: source X, Y and destination X, Y.
struct TCp {
    double xp, yp, xw, yw;
};

// A control-point grid as the main window sets it up.
TNvGridModel MakeGrid()
{
    // Ten columns, with the same header as the main window. Two rows give the header plus one
    // empty row, and GridOf grows the grid from there.
    TNvGridModel g;
    g.SetColCount(10);
    g.SetRowCount(2);
    g.RowIndexDisplay = true;
    g.SetNaglowek({"t   ll.p.", "t   lNumer p.", "f3   Xp", "f3   Yp", "t   lNumer w.", "f3   Xw",
                   "f3   Yw", "f3   odch. X", "f3   odch. Y", "f3   odch. XY"});
    return g;
}

TNvGridModel GridOf(const std::vector<TCp>& points)
{
    TNvGridModel g = MakeGrid();
    // Row 0 is the header, so point i goes to row i + 1. Cells hold three decimals, which rounds
    // any finer value.
    g.SetRowCount(static_cast<int>(points.size()) + 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        g.SetCell(cpColXp, r, FloatToStrNoNegZero(points[i].xp, 3));
        g.SetCell(cpColYp, r, FloatToStrNoNegZero(points[i].yp, 3));
        g.SetCell(cpColXw, r, FloatToStrNoNegZero(points[i].xw, 3));
        g.SetCell(cpColYw, r, FloatToStrNoNegZero(points[i].yw, 3));
    }
    return g;
}

// Destination = similarity of the source: a, b as in X' = x0 + a·X − b·Y.
std::vector<TCp> Similarity(const std::vector<std::pair<double, double>>& src, double a, double b,
                            double x0, double y0)
{
    std::vector<TCp> out;
    for (auto [x, y] : src)
        out.push_back({x, y, x0 + a * x - b * y, y0 + b * x + a * y});
    return out;
}

// A 400 by 600 rectangle whose centre is (5200, 7300).
const std::vector<std::pair<double, double>> kSquare = {
    {5000.0, 7000.0}, {5400.0, 7000.0}, {5400.0, 7600.0}, {5000.0, 7600.0}};

class TransformSetupTest : public ::testing::Test {
protected:
    // Reset runs both before and after each test, so global control points, fitted parameters and
    // flags never carry over between tests.
    void SetUp() override { TransformSetupReset(); }
    void TearDown() override { TransformSetupReset(); }
};

} // namespace

// ---- minimum per method ----

TEST(MinControlPoints, FollowsTheMethodTable)
{
    // Each method needs as many points as it has coefficients: 1 → 2, 2 → 3, 3 → 6, 4 → 10 and 5 →
    // 4. These counts are the minimums the polynomial cases use. Methods 0 and 6, and -1, which is
    // not listed, need none.
    const struct {
        int method;
        int minimum;
    } cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 6}, {4, 10}, {5, 4}, {6, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MinControlPoints(c.method), c.minimum) << "method " << c.method;
}

// ---- gathering ----

TEST_F(TransformSetupTest, GatheringTakesSelectedRowsOrAllAndReadsEmptyCellsAsZero)
{
    struct TRow {
        const char *xp, *yp, *xw, *yw;
        bool selected;
    };
    // The third case also shows that "1,5" reads as 1.5, so a comma is taken as the decimal
    // separator.
    const struct {
        const char* name;
        std::vector<TRow> rows;
        std::vector<TCp> expected;
    } cases[] = {
        {"no selection: every complete row",
         {{"1", "2", "3", "4", false}, {"5", "6", "7", "8", false}},
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"two of four selected",
         {{"1", "2", "3", "4", true}, {"5", "6", "7", "8", false},
          {"9", "10", "11", "12", true}, {"13", "14", "15", "16", false}},
         {{1, 2, 3, 4}, {9, 10, 11, 12}}},
        {"empty Y cells read 0", {{"1,5", "", "3.25", "", false}}, {{1.5, 0, 3.25, 0}}},
        {"a row without source or destination X stays out",
         {{"", "2", "3", "4", false}, {"5", "6", "", "8", false}, {"9", "10", "11", "12", false}},
         {{9, 10, 11, 12}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TNvGridModel g = MakeGrid();
        g.SetRowCount(static_cast<int>(c.rows.size()) + 1);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const int r = static_cast<int>(i) + 1;
            g.SetCell(cpColXp, r, c.rows[i].xp);
            g.SetCell(cpColYp, r, c.rows[i].yp);
            g.SetCell(cpColXw, r, c.rows[i].xw);
            g.SetCell(cpColYw, r, c.rows[i].yw);
            if (c.rows[i].selected)
                g.SelectRow(r);
        }
        // The return value and ControlPointCount agree here because none of these grids exceeds
        // the array.
        EXPECT_EQ(GatherControlPoints(g), static_cast<int>(c.expected.size()));
        ASSERT_EQ(ControlPointCount, static_cast<int>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(ControlPoints[i].Xp, c.expected[i].xp);
            EXPECT_EQ(ControlPoints[i].Yp, c.expected[i].yp);
            EXPECT_EQ(ControlPoints[i].Xw, c.expected[i].xw);
            EXPECT_EQ(ControlPoints[i].Yw, c.expected[i].yw);
        }
    }
}

TEST_F(TransformSetupTest, MoreRowsThanTheArrayHoldsUseTheFirstOnes)
{
    TNvGridModel g = MakeGrid();
    // There are two rows more than the array holds. The return value counts all of them, but
    // ControlPointCount stops at MaxControlPoints.
    const int rows = MaxControlPoints + 2;
    g.SetRowCount(rows + 1);
    // Destination = source + (100, 50), a pure shift, so the Helmert fit is exact and every
    // residual of a used row prints "0.000".
    for (int r = 1; r <= rows; ++r) {
        g.SetCell(cpColXp, r, std::to_string(r));
        g.SetCell(cpColYp, r, std::to_string(2 * r));
        g.SetCell(cpColXw, r, std::to_string(r + 100));
        g.SetCell(cpColYw, r, std::to_string(2 * r + 50));
    }
    EXPECT_EQ(GatherControlPoints(g), rows);
    EXPECT_EQ(ControlPointCount, MaxControlPoints);
    EXPECT_EQ(ControlPoints[MaxControlPoints - 1].Xp, MaxControlPoints);
    ASSERT_TRUE(FitControlPoints(tmHelmert));
    WriteResidualColumns(g);
    EXPECT_EQ(g.Cell(cpColVX, MaxControlPoints), "0.000");
    // Rows beyond the array took no part and get no residuals.
    EXPECT_EQ(g.Cell(cpColVX, MaxControlPoints + 1), "");
    EXPECT_EQ(g.Cell(cpColVXY, rows), "");
}

// ---- fits, residuals and texts ----

TEST_F(TransformSetupTest, ExactSimilarityGivesZeroResidualsWithoutSign)
{
    // A rotation and scale whose products are not exact in binary.
    const double a = 0.99987654321, b = 0.01234567891;
    // The shift given here is dropped: the loop below rewrites the destination without it.
    TNvGridModel g = GridOf(Similarity(kSquare, a, b, -123.456, 789.012));
    // The similarity of the written 3-decimal cells is no longer exact:
    // rewrite the destination from the cell values themselves.
    for (int r = 1; r < g.RowCount(); ++r) {
        const double x = StrToFloatTolerant(g.Cell(cpColXp, r));
        const double y = StrToFloatTolerant(g.Cell(cpColYp, r));
        // Nine decimals keep the rewritten destination close to a·x − b·y of the rounded source,
        // so the fit stays exact.
        g.SetCell(cpColXw, r, FloatToStrNoNegZero(a * x - b * y, 9));
        g.SetCell(cpColYw, r, FloatToStrNoNegZero(b * x + a * y, 9));
    }
    GatherControlPoints(g);
    ASSERT_TRUE(FitControlPoints(tmHelmert));
    WriteResidualColumns(g);
    for (int r = 1; r < g.RowCount(); ++r)
        for (int c : {cpColVX, cpColVY, cpColVXY})
            EXPECT_EQ(g.Cell(c, r), "0.000") << "row " << r << " col " << c;
    const std::string text = ParameterText(tmHelmert, '.');
    // A zero fit also prints zero mean errors in the last line of the text.
    EXPECT_NE(text.find("\r\nmx=0.000, my=0.000, mt=0.000"), std::string::npos) << text;

    // With the correction every control point lands on its destination.
    UseHausbrandt = true;
    ASSERT_TRUE(FitControlPoints(tmHelmert));
    bool toDeg = false;
    // Each control point is sent through the point routine, which with the correction must land
    // within 1e-6 of the written destination.
    for (int i = 0; i < ControlPointCount; ++i) {
        double xw = 0, yw = 0;
        TransformPointBy(static_cast<double>(ControlPoints[i].Xp),
                         static_cast<double>(ControlPoints[i].Yp), xw, yw, toDeg);
        EXPECT_NEAR(xw, static_cast<double>(ControlPoints[i].Xw), 1e-6);
        EXPECT_NEAR(yw, static_cast<double>(ControlPoints[i].Yw), 1e-6);
    }
    // A plane-to-plane fit never flags the result as degrees.
    EXPECT_FALSE(toDeg);
}

TEST_F(TransformSetupTest, HelmertParameterLineNamesTheSimilarity)
{
    const double a = 0.9998, b = 0.0123;
    TNvGridModel g = GridOf(Similarity(kSquare, a, b, 10, 20));
    GatherControlPoints(g);
    ASSERT_TRUE(FitControlPoints(tmHelmert));
    // U is b and V is a, both with seven decimals. r is the scale hypot(a, b), and E is the
    // rotation atan2(b, a) in degrees with five decimals.
    const std::string expected =
        "U=0.0123000, V=0.9998000, r=" + FloatToStrNoNegZero(std::hypot(a, b), 7) +
        ", E=" + FloatToStrNoNegZero(std::atan2(b, a) * 180 / M_PI, 5) + "\r\n";
    EXPECT_EQ(ParameterText(tmHelmert, '.').substr(0, expected.size()), expected);
}

TEST_F(TransformSetupTest, PolynomialTextsListTheMethodsCoefficients)
{
    // Points of a smooth but non-linear map, enough for every method.
    std::vector<TCp> pts;
    for (int k = 0; k < 16; ++k) {
        // A scatter in general position, whatever prefix is taken.
        const double x = 5000 + 100 * (k % 4) + 7 * (k / 4) + 11 * (k * k % 5);
        const double y = 7000 + 130 * (k / 4) - 3 * (k % 4) + 13 * (k * k % 7);
        // The destination bends through the product term, so each method gives distinct
        // coefficients.
        pts.push_back({x, y, 2 * x + 0.001 * (x - 5000) * (y - 7000), y - 0.0002 * x});
    }
    const struct {
        int method;
        int last;      // the highest coefficient index
        int count;     // control points used
        bool meanErrors;
    } cases[] = {
        {tmAffine, 2, 3, false},      {tmAffine, 2, 16, true},
        {tmBilinear, 3, 4, false},    {tmBilinear, 3, 16, true},
        {tmSecondOrder, 5, 6, false}, {tmSecondOrder, 5, 16, true},
        {tmThirdOrder, 9, 10, false}, {tmThirdOrder, 9, 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " with " + std::to_string(c.count));
        TNvGridModel g = GridOf(std::vector<TCp>(pts.begin(), pts.begin() + c.count));
        GatherControlPoints(g);
        ASSERT_TRUE(FitControlPoints(c.method));
        const std::string text = ParameterText(c.method, '.');
        // The text is an "a" line, then a "b" line, then the rest, separated by CR LF.
        const std::size_t end1 = text.find("\r\n");
        ASSERT_NE(end1, std::string::npos);
        const std::size_t end2 = text.find("\r\n", end1 + 2);
        ASSERT_NE(end2, std::string::npos);
        for (const auto& [letter, line] :
             {std::pair{'a', text.substr(0, end1)}, std::pair{'b', text.substr(end1 + 2, end2 - end1 - 2)}}) {
            // For the affine case the pattern is "a0=[^,]+, a1=[^,]+, a2=[^,]+".
            std::string pattern = std::string(1, letter) + "0=[^,]+";
            for (int i = 1; i <= c.last; ++i)
                pattern += ", " + std::string(1, letter) + std::to_string(i) + "=[^,]+";
            EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line;
        }
        const std::string rest = text.substr(end2 + 2);
        if (c.meanErrors) {
            EXPECT_TRUE(std::regex_match(rest, std::regex(R"(mx=\d+\.\d{3}, my=\d+\.\d{3}, mt=\d+\.\d{3})")))
                << rest;
        } else {
            EXPECT_EQ(rest, "");
        }
    }
}

TEST_F(TransformSetupTest, CoefficientsUseTheProcessSeparatorAndTheValuesThePointRoutineUses)
{
    // An exact affine map: a0 = 100, a1 = 2, a2 = 0.5; b0 = -50, b1 = 0, b2 = 1.
    std::vector<TCp> pts;
    for (auto [x, y] : kSquare)
        pts.push_back({x, y, 100 + 2 * (x - 5200) + 0.5 * (y - 7300), -50 + (y - 7300)});
    TNvGridModel g = GridOf(pts);
    GatherControlPoints(g);
    ASSERT_TRUE(FitControlPoints(tmAffine));
    const std::string comma = ParameterText(tmAffine, ',');
    // a1 may print as 2 or a rounding neighbour of it. The decimal comma must appear in the
    // values.
    EXPECT_TRUE(std::regex_search(comma, std::regex(R"(^a0=100(,\d+)?, a1=(2|1,9999\d+|2,0000\d+), a2=0,5)")))
        << comma;
    // With '.', the first comma in the text is the one in the ", " list separator, so no value
    // holds a comma.
    EXPECT_EQ(ParameterText(tmAffine, '.').find(','), ParameterText(tmAffine, '.').find(", "));
    bool toDeg = false;
    double xw = 0, yw = 0;
    // The mean source point maps to (a0, b0) = (100, -50).
    TransformPointBy(5200, 7300, xw, yw, toDeg);
    EXPECT_NEAR(xw, 100, 1e-9);
    EXPECT_NEAR(yw, -50, 1e-9);
}

TEST(FloatToStrGeneral, FifteenSignificantDigits)
{
    const struct {
        long double value;
        char sep;
        const char* text;
    } cases[] = {
        {0, '.', "0"},
        {1.5L, ',', "1,5"},
        {-2.25L, '.', "-2.25"},
        {100, '.', "100"},
        {0.1L, '.', "0.1"},
        {0.00001L, '.', "0.00001"},
        {0.000001L, '.', "1E-6"},
        {-1.2345e-12L, ',', "-1,2345E-12"},
        {1.0L / 3, '.', "0.333333333333333"},
        {123456789012345.0L, '.', "123456789012345"},
        {1234567890123456.0L, '.', "1.23456789012346E15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrGeneral(c.value, c.sep), c.text);
}

TEST_F(TransformSetupTest, DegenerateFitsFailAndKeepThePreviousParameters)
{
    // An exact fit, a shift of (5, 5), gives the parameters that every failing fit below must
    // leave untouched.
    GatherControlPoints(GridOf(Similarity(kSquare, 1, 0, 5, 5)));
    ASSERT_TRUE(FitControlPoints(tmHelmert));
    const TFittedParameters before = FittedParameters;
    const struct {
        const char* name;
        int method;
        std::vector<TCp> points;
    } cases[] = {
        {"Helmert on one repeated point", tmHelmert, {{1, 1, 2, 2}, {1, 1, 3, 3}, {1, 1, 4, 4}}},
        {"affine on points of one line", tmAffine,
         {{0, 0, 1, 1}, {10, 10, 2, 2}, {20, 20, 3, 3}, {30, 30, 4, 4}}},
        {"second order on one repeated point", tmSecondOrder,
         std::vector<TCp>(6, TCp{7, 8, 9, 10})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatherControlPoints(GridOf(c.points));
        EXPECT_FALSE(FitControlPoints(c.method));
        EXPECT_EQ(FittedParameters.MeanXw, before.MeanXw);
        EXPECT_EQ(FittedParameters.A, before.A);
    }
}

// ---- Hausbrandt ----

TEST_F(TransformSetupTest, HausbrandtSpreadsResidualsByInverseSquaredDistance)
{
    // Two control points with residuals +d and -d around a shift-only fit;
    // a third point on the line through them fixes the Helmert scale.
    ControlPointCount = 2;
    // The last two fields are the residuals that the correction spreads, as the first two cases
    // show.
    ControlPoints[0] = {0, 0, 0, 0, 0.2L, -0.1L};
    ControlPoints[1] = {100, 0, 0, 0, -0.2L, 0.1L};
    const struct {
        double xp, yp;
        double dx, dy;  // expected correction
    } cases[] = {
        {0, 0, 0.2, -0.1},       // on a control point: its own residual
        {100, 0, -0.2, 0.1},
        {50, 0, 0, 0},           // equal weights cancel
        {50, 1e6, 0, 0},
        // w0 = 1/25^2, w1 = 1/75^2: (9·0.2 − 0.2) / 10
        {25, 0, 0.16, -0.08},
    };
    for (const auto& c : cases) {
        double xw = 1000, yw = 2000;
        HausbrandtCorrection({ControlPoints.data(), static_cast<std::size_t>(ControlPointCount)}, c.xp, c.yp,
                             xw, yw);
        EXPECT_NEAR(xw - 1000, c.dx, 1e-12) << c.xp << "," << c.yp;
        EXPECT_NEAR(yw - 2000, c.dy, 1e-12) << c.xp << "," << c.yp;
    }
}

TEST_F(TransformSetupTest, PointRoutineAppliesTheCorrectionOnlyToControlPointMethods)
{
    std::vector<TCp> pts = Similarity(kSquare, 1, 0, 10, 20);
    // Only control point 0 is moved, so the fit leaves residuals. With the correction, (5000,
    // 7000), which is that point's source, maps onto its destination (5010.05, 7020).
    pts[0].xw += 0.05;  // leaves residuals to spread
    GatherControlPoints(GridOf(pts));
    bool toDeg = false;
    double plainX = 0, plainY = 0, corrX = 0, corrY = 0;
    UseHausbrandt = false;
    ASSERT_TRUE(FitControlPoints(tmHelmert));
    TransformPointBy(5000, 7000, plainX, plainY, toDeg);
    UseHausbrandt = true;
    ASSERT_TRUE(FitControlPoints(tmHelmert));
    TransformPointBy(5000, 7000, corrX, corrY, toDeg);
    EXPECT_NEAR(corrX, 5010.05, 1e-6);
    EXPECT_NEAR(corrY, 7020, 1e-6);
    EXPECT_GT(std::fabs(plainX - corrX), 1e-3);
}

// ---- acceptance ranges ----

TEST_F(TransformSetupTest, AcceptanceRangeAroundTheFirstSourcePoint)
{
    TNvGridModel g = MakeGrid();
    // "5 500 000,5" reads as 5500000.5, ignoring spaces and taking the comma as decimal separator.
    // The empty Y reads as 0. Each range spans ±10000 around the first source point.
    g.SetCell(cpColXp, 1, "5 500 000,5");
    g.SetCell(cpColYp, 1, "");
    SetAcceptRangesFromGrid(g);
    EXPECT_DOUBLE_EQ(AcceptXMin, 5490000.5);
    EXPECT_DOUBLE_EQ(AcceptXMax, 5510000.5);
    EXPECT_DOUBLE_EQ(AcceptYMin, -10000);
    EXPECT_DOUBLE_EQ(AcceptYMax, 10000);
}

// ---- grid helpers ----

TEST(ControlPointGrid, AddControlPointFillsTheFirstEmptyRowWithThreeDecimals)
{
    TNvGridModel g = MakeGrid();
    // Fills the empty first row without adding one. -0.0001 rounds to "0.000" without a minus
    // sign.
    AddControlPoint(g, 1.23456, -0.0001, 3, 4.5);
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.Cell(cpColXp, 1), "1.235");
    EXPECT_EQ(g.Cell(cpColYp, 1), "0.000");
    EXPECT_EQ(g.Cell(cpColXw, 1), "3.000");
    EXPECT_EQ(g.Cell(cpColYw, 1), "4.500");
    // With no empty row left, a new row is appended and row 1 is kept.
    AddControlPoint(g, 10, 20, 30, 40);
    EXPECT_EQ(g.RowCount(), 3);
    EXPECT_EQ(g.Cell(cpColXp, 2), "10.000");
    EXPECT_EQ(g.Cell(cpColXp, 1), "1.235");
}

TEST(ControlPointGrid, SwappingTwiceRestoresEveryCell)
{
    TNvGridModel g = GridOf({{1, 2, 3, 4}, {5, 6, 7, 8}});
    g.SetCell(cpColSrcId, 1, "A");
    g.SetCell(cpColDstId, 2, "B");
    g.SetCell(cpColVX, 1, "0.001");
    const TNvGridModel before = g;
    // Source and destination columns swap, point ids included. The residual columns stay where
    // they are.
    SwapControlPointColumns(g);
    EXPECT_EQ(g.Cell(cpColXp, 1), "3.000");
    EXPECT_EQ(g.Cell(cpColYw, 2), "6.000");
    EXPECT_EQ(g.Cell(cpColDstId, 1), "A");
    EXPECT_EQ(g.Cell(cpColSrcId, 2), "B");
    EXPECT_EQ(g.Cell(cpColVX, 1), "0.001");
    SwapControlPointColumns(g);
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < g.ColCount(); ++c)
            EXPECT_EQ(g.Cell(c, r), before.Cell(c, r)) << c << "," << r;
}

TEST(ControlPointGrid, NearestRowPrefersTheUpperOfEquallyNearRows)
{
    // Source points: (0,0), (10,0), (-10,0), (5,5). Destination points: (100,100), (50,50),
    // (50,50), (0,0).
    TNvGridModel g = GridOf({{0, 0, 100, 100}, {10, 0, 50, 50}, {-10, 0, 50, 50}, {5, 5, 0, 0}});
    g.SetRowCount(6);  // row 5 stays empty: it reads (0, 0)
    const struct {
        bool dest;
        double x, y;
        int row;
    } cases[] = {
        {false, 0, 0.1, 1},   // row 1 before the empty row 5 at the same distance
        {false, 0, 10, 4},    // row 4 is 7.07 away, row 1 10
        {false, 20, 0, 2},
        {true, 50, 50, 2},    // rows 2 and 3 equal and exact: the upper one
        {true, 50, 51, 2},    // equally near, not exact: the upper one
        {true, 1, 1, 4},      // row 4 (0, 0) before the empty row 5 reading (0, 0)
    };
    for (const auto& c : cases)
        EXPECT_EQ(NearestControlPointRow(g, c.dest, c.x, c.y), c.row)
            << c.dest << " " << c.x << "," << c.y;
}

TEST(ControlPointGrid, BoxSelectsInclusiveAndKeepsOtherSelections)
{
    TNvGridModel g = GridOf({{0, 0, 100, 100}, {10, 10, 50, 50}, {20, 20, 60, 60}, {30, 30, 0, 0}});
    g.SelectRow(4);
    // The box includes its edges, so rows 2 and 3 at its corners are selected. Row 4 keeps its
    // earlier selection.
    SelectControlPointsInBox(g, false, 10, 10, 20, 20);
    EXPECT_FALSE(g.RowSelected(1));
    EXPECT_TRUE(g.RowSelected(2));
    EXPECT_TRUE(g.RowSelected(3));
    EXPECT_TRUE(g.RowSelected(4));
    g.DeselectAllRows();
    // In destination coordinates, (100, 100) and (60, 60) fall inside the box, and (50, 50) is
    // just outside x ≥ 55.
    SelectControlPointsInBox(g, true, 55, 0, 100, 100);
    EXPECT_EQ(g.SelectedRowCount(), 2);
    EXPECT_TRUE(g.RowSelected(1));
    EXPECT_TRUE(g.RowSelected(3));
}

TEST(ControlPointGrid, LinesFromTheDrawingBecomeControlPoints)
{
    const struct {
        const char* name;
        const char* file;
        bool read;
        std::vector<TCp> expected;  // xp = y of the first point, yp = its x
    } cases[] = {
        {"indices 0 and 1",
         "0 7000.000000 5000.000000 0.000000 0\n1 7001.500000 5002.000000 0.000000 0\n"
         "0 7100.000000 5100.000000 0.000000 0\n1 7100.250000 5100.750000 0.000000 0\n",
         true,
         {{5000, 7000, 5002, 7001.5}, {5100, 7100, 5100.75, 7100.25}}},
        {"MicroStation indices 1 and 2, CR LF, one line on another level",
         "1 7000.0 5000.0 0.0 12 1024\r\n2 7001.0 5001.0 0.0 12 1024\r\n"
         "1 8000.0 6000.0 0.0 3 2048\r\n2 8001.0 6001.0 0.0 3 2048\r\n"
         "1 7200.0 5200.0 0.0 12 4096\r\n2 7202.0 5203.0 0.0 12 4096\r\n",
         true,
         {{5000, 7000, 5001, 7001}, {5200, 7200, 5203, 7202}}},
        {"no second index", "0 1 2 3 0\n0 4 5 6 0\n", false, {}},
        {"empty file", "", false, {}},
    };
    TScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "lines.tmp";
        std::ofstream(path, std::ios::binary) << c.file;
        TNvGridModel g = MakeGrid();
        EXPECT_EQ(AddControlPointsFromLineFile(g, path), c.read);
        // The grid never drops below the header plus one row, even when nothing was read.
        ASSERT_EQ(g.RowCount(), std::max<int>(2, static_cast<int>(c.expected.size()) + 1));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const int r = static_cast<int>(i) + 1;
            EXPECT_EQ(g.Cell(cpColXp, r), FloatToStrNoNegZero(c.expected[i].xp, 3));
            EXPECT_EQ(g.Cell(cpColYp, r), FloatToStrNoNegZero(c.expected[i].yp, 3));
            EXPECT_EQ(g.Cell(cpColXw, r), FloatToStrNoNegZero(c.expected[i].xw, 3));
            EXPECT_EQ(g.Cell(cpColYw, r), FloatToStrNoNegZero(c.expected[i].yw, 3));
        }
        if (c.expected.empty()) {
            EXPECT_TRUE(g.IsEmpty());
        }
    }
    TNvGridModel g = MakeGrid();
    // A missing file throws instead of returning false.
    EXPECT_THROW(AddControlPointsFromLineFile(g, dir / "missing.tmp"), std::exception);
}

// ---- the engine side of the point routine ----

class TransformSetupEngineTest : public TransformSetupTest {
protected:
    TScratchDir dir;
    TEnvGuard env;
    std::string oldProgramPath;

    // The engine gets a scratch program folder whose Transf folder holds a copy of proj.txt. Its
    // messages are swallowed. The earlier program path is saved so TearDown can restore it.
    void SetUp() override
    {
        TransformSetupTest::SetUp();
        env.Set("XDG_CONFIG_HOME", dir / "config");
        env.Set("XDG_DATA_HOME", dir / "data");
        env.Set("XDG_DATA_DIRS", dir / "common");
        env.Set("DORVIK_TEMP_DIR", dir / "tmp");
        fs::create_directories(dir / "bin/Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", dir / "bin/Transf/proj.txt");
        oldProgramPath = ProgramPath();
        SetProgramPath(dir / "bin/Dorvik");
        TransfDir.clear();
        AutoDegrees = true;
        SetEngineMessageHandler([](TEngineMessageKind, const std::string&) {});
        TransformStartup();
    }
    void TearDown() override
    {
        // Teardown undoes the set-up in reverse order: engine shutdown before the base fixture's
        // reset.
        TransformShutdown();
        SetEngineMessageHandler(nullptr);
        TransfDir.clear();
        SetProgramPath(oldProgramPath);
        TransformSetupTest::TearDown();
    }
};

TEST_F(TransformSetupEngineTest, AcceptanceRangeOfTheListedSourceSystem)
{
    const struct {
        const char* name;
        double xmin, ymin, xmax, ymax;
    } cases[] = {
        {"1992", 125000, 144000, 909000, 877000},
        {"2000/6", 5472000, 6391000, 6202000, 6609000},
        {"not listed", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The bounds are preset to 1, so zeros in the results show that the routine really wrote
        // them.
        AcceptXMin = AcceptXMax = AcceptYMin = AcceptYMax = 1;
        SetAcceptRangesFromSystem(c.name);
        EXPECT_EQ(AcceptXMin, c.xmin) << c.name;
        EXPECT_EQ(AcceptYMin, c.ymin) << c.name;
        EXPECT_EQ(AcceptXMax, c.xmax) << c.name;
        EXPECT_EQ(AcceptYMax, c.ymax) << c.name;
    }
}

TEST_F(TransformSetupEngineTest, PointRoutineNeverRaisesAndFlagsDegrees)
{
    const struct {
        const char *src, *dst;
        double xp, yp;
        bool zero;    // the engine fails: (0, 0)
        bool degrees;
    } cases[] = {
        {"1992", "WGS 84", 500000, 500000, false, true},
        {"WGS 84", "1992", 52, 19, false, false},
        {"WGS 84", "Google Projection", 95, 0, true, false},  // latitude beyond the pole
    };
    // Projected to WGS 84 flags degrees, WGS 84 to projected does not. A latitude of 95 makes the
    // engine fail, which gives (0, 0) without throwing.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        SourceProjName = c.src;
        DestProjName = c.dst;
        ASSERT_TRUE(SetupTransformation());
        bool toDeg = false;
        double xw = -1, yw = -1;
        EXPECT_NO_THROW(TransformPointBy(c.xp, c.yp, xw, yw, toDeg));
        if (c.zero) {
            EXPECT_EQ(xw, 0);
            EXPECT_EQ(yw, 0);
        } else {
            EXPECT_TRUE(std::isfinite(xw) && (xw != 0 || yw != 0));
        }
        EXPECT_EQ(toDeg, c.degrees);
    }
    // The correction never applies between systems.
    SourceProjName = "WGS 84";
    DestProjName = "1992";
    ASSERT_TRUE(SetupTransformation());
    bool toDeg = false;
    double plainX = 0, plainY = 0, xw = 0, yw = 0;
    TransformPointBy(52, 19, plainX, plainY, toDeg);
    UseHausbrandt = true;
    // One control point sits at the very source point with residuals of 1000. Equal results show
    // that no correction is applied between systems.
    ControlPointCount = 1;
    ControlPoints[0] = {52, 19, 0, 0, 1000, 1000};
    TransformPointBy(52, 19, xw, yw, toDeg);
    EXPECT_EQ(xw, plainX);
    EXPECT_EQ(yw, plainY);
}
