/*
 * Tests ReadMstnEntityDump, which turns a line-by-line dump of MicroStation elements into
 * CmEntities, and BuildMstnDumpMacro, which writes the BASIC macro that produces such dumps. The
 * helpers build dumps as vectors of lines: Block wraps items between StartElement and EndElement
 * with depth, type and properties; Common adds the attribute lines most elements carry; Point and
 * N format values the way the macro prints them. Each test writes its lines to a file through
 * TDumpFile and reads them back. It checks the class chosen for each element type, the attributes
 * carried over, and how bad, deep or cut input is handled.
 */
#include "cadlink/dumps/MstnDump.h"

#include "foundation/Errors.h"
#include "tests/cadlink/DumpFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <numbers>
#include <typeinfo>

namespace {

using TLines = std::vector<std::string>;

// `a` is taken by value, so chains such as Common(...) + Point(...) build a fresh list and leave
// every operand unchanged.
TLines operator+(TLines a, const TLines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Numbers as the BASIC macro prints them: a blank before and after.
std::string N(double v)
{
    std::ostringstream s;
    // Seventeen significant digits give back any double exactly, so values compared with EXPECT_EQ
    // survive the round trip; N(2) gives " 2 ".
    s << std::setprecision(17) << ' ' << v << ' ';
    return s.str();
}

// One block: header, items, nested blocks, end.
TLines Block(int depth, int type, int props, const TLines& items)
{
    // The depth appears both in the header and after EndElement. Nested members use a depth one
    // greater than their parent, which ties each end to its start.
    TLines head = {"StartElement", N(depth), "Type", N(type), "TypeName", "X", "Props", N(props)};
    return head + items + TLines{"EndElement", N(depth)};
}

TLines Point(const std::string& key, double x, double y, double z)
{
    return {key, N(x), N(y), N(z)};
}

// Common gives 22 lines. FilePos " 1234 " becomes the handle "1234" with its blanks trimmed, and
// Wt " 2 " becomes weight 2.
TLines Common(const std::string& level, int color, const std::string& style = "0")
{
    return {"FilePos", " 1234 ", "Size", "20", "Class", "0", "GGroup", "0", "Level", "3", "LevelCode", "3",
            "LevelName", level, "Color", N(color), "Wt", " 2 ", "Style", style, "Cplx", "0"};
}

std::unique_ptr<CmEntities> Read(const TLines& lines)
{
    // TDumpFile keeps the text in a file for as long as it lives, and the read happens within that
    // lifetime.
    TDumpFile f(JoinLines(lines));
    return ReadMstnEntityDump(f.Path());
}

template <class T>
T& As(CmEntities& list, int i)
{
    CmEntity* e = list.GetEntity(i);
    EXPECT_NE(e, nullptr);
    // typeid compares the exact dynamic class, so a subclass fails here even where the
    // dynamic_cast below would succeed.
    EXPECT_EQ(typeid(*e), typeid(T)) << typeid(*e).name();
    return dynamic_cast<T&>(*e);
}

TLines Square(int type, int count)
{
    // The fifth point repeats the first, so Square(t, 5) is a closed outline and Square(t, 3)
    // takes only three corners.
    const double pts[][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    TLines items = Common("Walls", 1) + TLines{"PtCount", N(count)};
    for (int i = 0; i < count; ++i)
        items = items + Point("Vertex", pts[i][0], pts[i][1], 0);
    return Block(0, type, 0, items);
}

TEST(ReadMstnEntityDump, EachTypeBecomesItsClass)
{
    struct TCase {
        int type, props;
        const std::type_info* cls;
    } cases[] = {
        {2, 0, &typeid(CmSymbolEntity)},    {35, 0, &typeid(CmSymbolEntity)},  {3, 0, &typeid(CmPolylineEntity)},
        {4, 0, &typeid(CmPolylineEntity)},  {6, 0, &typeid(CmPolylineEntity)}, {12, 0, &typeid(CmPolyarcEntity)},
        {14, 0, &typeid(CmPolyarcEntity)},  {15, 0, &typeid(CmCircleEntity)},  {16, 0, &typeid(CmArcEntity)},
        {17, 0, &typeid(CmTextEntity)},     {7, 0, nullptr},                   {37, 0, nullptr},
        {2, 128, nullptr}, // a group without members
    };
    // Every case gets the common attributes and two vertices. Types 7 and 37, and a type-2 element
    // with properties 128 but no members, give no list at all rather than an empty one.
    for (const TCase& c : cases) {
        TLines items = Common("Lv", 5) + Point("Vertex", 0, 0, 0) + Point("Vertex", 1, 0, 0);
        auto list = Read(Block(0, c.type, c.props, items));
        if (!c.cls) {
            EXPECT_EQ(list, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(list, nullptr) << c.type;
        ASSERT_EQ(list->Count(), 1);
        const CmEntity& e = *list->GetEntity(0);
        EXPECT_EQ(typeid(e), *c.cls) << c.type;
        EXPECT_EQ(e.Layer(), "Lv") << c.type;
        EXPECT_EQ(e.Color(), 5) << c.type;
        EXPECT_EQ(e.Handle, "1234") << c.type;
        // Only graphic entities carry a weight and a line style, so these checks are skipped for
        // the rest.
        if (auto* g = dynamic_cast<const CmGraphicEntity*>(&e)) {
            EXPECT_EQ(g->Weight(), 2) << c.type;
            EXPECT_EQ(g->LineStyle(), "0") << c.type;
        }
    }
    // A type-14 element reads as closed even with a single vertex.
    auto shape = Read(Block(0, 14, 0, Point("Vertex", 0, 0, 0)));
    EXPECT_TRUE(As<CmPolyarcEntity>(*shape, 0).Closed);
}

TEST(ReadMstnEntityDump, MissingFileGivesNone)
{
    EXPECT_EQ(ReadMstnEntityDump("/nonexistent/dump"), nullptr);
}

TEST(ReadMstnEntityDump, ShapesOfFiveAndThreeVertices)
{
    auto list = Read(Square(6, 5) + Square(6, 3) + Square(4, 5));
    ASSERT_NE(list, nullptr);
    auto& closed = As<CmPolylineEntity>(*list, 0);
    // With type 6 and five vertices, the last repeating the first, the shape reads as closed and
    // the repeat is dropped, leaving 4 vertices. With three vertices nothing repeats, and the
    // shape stays open.
    EXPECT_TRUE(closed.Closed);
    EXPECT_EQ(closed.Vertices.Count(), 4);
    EXPECT_EQ(closed.Vertices[3].Y, 4);
    auto& open = As<CmPolylineEntity>(*list, 1);
    EXPECT_FALSE(open.Closed);
    EXPECT_EQ(open.Vertices.Count(), 3);
    // A line string keeps its repeated end.
    auto& string = As<CmPolylineEntity>(*list, 2);
    EXPECT_FALSE(string.Closed);
    EXPECT_EQ(string.Vertices.Count(), 5);
}

TLines ArcItems(double cx, double cy, double z, double r, double start, double sweep)
{
    // The radius is given as both axes, so the arc is circular; the angles are in radians.
    return Common("Arcs", 2) + Point("Origin", cx, cy, z) +
           TLines{"PrimaryAxis", N(r), "SecondaryAxis", N(r), "StartAngle", N(start), "SweepAngle", N(sweep)};
}

TEST(ReadMstnEntityDump, ComplexChainOfTwoArcsOfAFullCircle)
{
    const double pi = std::numbers::pi;
    // Two half-turn arcs of radius 2 about the origin run from (2,0) to (-2,0) and back. Each half
    // circle has bulge tan(pi/4) = 1, and returning to the first vertex closes the chain with two
    // vertices instead of three.
    auto list = Read(Block(0, 12, 0,
                           Common("C", 1) + Block(1, 16, 0, ArcItems(0, 0, 0, 2, 0, pi)) +
                               Block(1, 16, 0, ArcItems(0, 0, 0, 2, pi, pi))));
    ASSERT_NE(list, nullptr);
    auto& g = As<CmPolyarcEntity>(*list, 0);
    EXPECT_TRUE(g.Closed);
    ASSERT_EQ(g.Vertices.Count(), 2);
    ASSERT_EQ(g.Bulges.Count(), 2);
    EXPECT_NEAR(g.Vertices[0].X, 2, 1e-12);
    EXPECT_NEAR(g.Vertices[1].X, -2, 1e-12);
    EXPECT_NEAR(g.Bulges[0], 1, 1e-12);
    EXPECT_NEAR(g.Bulges[1], 1, 1e-12);
}

TEST(ReadMstnEntityDump, ComplexChainOfLinesAndAnArc)
{
    TLines line1 = Block(1, 3, 0, Common("", 0) + Point("Vertex", -2, 0, 0) + Point("Vertex", 1, 0, 0));
    TLines arc = Block(1, 16, 0, ArcItems(0, 0, 0, 1, 0, std::numbers::pi / 2));
    TLines line2 = Block(1, 4, 0, Common("", 0) + Point("Vertex", 0, 1, 0) + Point("Vertex", 0, 3, 0) +
                                      Point("Vertex", -1, 3, 0));
    TLines items = Common("C", 1) + line1 + arc + line2;
    auto list = Read(Block(0, 12, 0, items));
    ASSERT_NE(list, nullptr);
    auto& g = As<CmPolyarcEntity>(*list, 0);
    ASSERT_EQ(g.Vertices.Count(), 5);
    EXPECT_FALSE(g.Closed);
    // The first line ends at (1,0), where the quarter-turn arc of radius 1 starts. The arc ends at
    // (0,1), where the second line starts and runs on to (0,3) and (-1,3); each shared point is
    // kept once, which leaves 5 vertices. Only segment 1, the arc, gets bulge tan(quarter turn /
    // 4) = tan(pi/8); the line segments get 0.
    const double t = std::tan(std::numbers::pi / 8);
    const double bulges[] = {0, t, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(g.Bulges[i], bulges[i], 1e-12) << i;
    EXPECT_NEAR(g.Vertices[2].Y, 1, 1e-12);
    EXPECT_EQ(g.Vertices[4].X, -1);
}

TEST(ReadMstnEntityDump, ZeroLengthLineBecomesASymbol)
{
    // Two vertices 0.00005 apart in x make a zero-length line. It becomes an unnamed symbol at the
    // first vertex, keeping every common attribute, and its XData comes back with its outer blanks
    // trimmed.
    TLines items = Common("Pts", 6, "DOTTED") + TLines{"XData", " a=1 "} + Point("Vertex", 5, 6, 7) +
                   Point("Vertex", 5.00005, 6, 7);
    auto list = Read(Block(0, 3, 0, items));
    ASSERT_NE(list, nullptr);
    auto& s = As<CmSymbolEntity>(*list, 0);
    EXPECT_EQ(s.SymbolName, "");
    EXPECT_EQ(s.x, 5);
    EXPECT_EQ(s.y, 6);
    EXPECT_EQ(s.z, 7);
    EXPECT_EQ(s.Handle, "1234");
    EXPECT_EQ(s.Layer(), "Pts");
    EXPECT_EQ(s.Color(), 6);
    EXPECT_EQ(s.Weight(), 2);
    EXPECT_EQ(s.LineStyle(), "DOTTED");
    EXPECT_EQ(s.XDataString, "a=1");
}

TEST(ReadMstnEntityDump, ArcOfAFullTurnBecomesACircle)
{
    // 6.283185307179586 is the double nearest 2*pi and reads as a full turn, giving a circle. The
    // second value, short of it in the fifteenth decimal, stays an arc.
    TLines full = ArcItems(10, 20, 3, 4, 0.25, 6.283185307179586);
    auto list = Read(Block(0, 16, 0, full) + Block(0, 16, 0, ArcItems(10, 20, 3, 4, 0.25, 6.28318530717958)));
    ASSERT_NE(list, nullptr);
    auto& c = As<CmCircleEntity>(*list, 0);
    EXPECT_EQ(c.x, 10);
    EXPECT_EQ(c.y, 20);
    EXPECT_EQ(c.z, 3);
    EXPECT_EQ(c.radius, 4);
    EXPECT_EQ(c.Layer(), "Arcs");
    EXPECT_EQ(c.Handle, "1234");
    auto& a = As<CmArcEntity>(*list, 1);
    EXPECT_EQ(a.startAngle, 0.25);
}

TLines CellOfLines(int props)
{
    // The members are the sides from (1,0) to (1,1), from (1,1) to (0,1) and from (0,0) to (1,0),
    // written in that order. Only the first written has layer "First", colour 7 and style "DASH".
    TLines items = Common("", 0) + TLines{"CellName", "KRATA"} + Point("Origin", 1, 2, 3);
    const double pts[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int order[] = {1, 2, 0};
    for (int k : order)
        items = items + Block(1, 3, 0,
                              Common(k == 1 ? "First" : "Other", k == 1 ? 7 : 9, k == 1 ? "DASH" : "0") +
                                  Point("Vertex", pts[k][0], pts[k][1], 0) +
                                  Point("Vertex", pts[k + 1][0], pts[k + 1][1], 0));
    return Block(0, 2, props, items);
}

TEST(ReadMstnEntityDump, CellsWithProperties128And0)
{
    auto list = Read(CellOfLines(128) + CellOfLines(0));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    // With properties 128, the members join end to end into one polyline of 4 vertices even though
    // they are written out of order, and the polyline takes the first written member's attributes.
    // With properties 0, the cell stays a symbol named by CellName at its Origin, also with that
    // member's attributes.
    auto& joined = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(joined.Vertices.Count(), 4);
    EXPECT_EQ(joined.Layer(), "First");
    EXPECT_EQ(joined.Color(), 7);
    EXPECT_EQ(joined.LineStyle(), "DASH");
    EXPECT_EQ(joined.Weight(), 2);
    auto& symbol = As<CmSymbolEntity>(*list, 1);
    EXPECT_EQ(symbol.SymbolName, "KRATA");
    EXPECT_EQ(symbol.Layer(), "First");
    EXPECT_EQ(symbol.Color(), 7);
    EXPECT_EQ(symbol.LineStyle(), "DASH");
    EXPECT_EQ(symbol.x, 1);
    EXPECT_EQ(symbol.z, 3);
}

TEST(ReadMstnEntityDump, CellOfOneMemberOrOfPiecesThatDoNotJoin)
{
    // A joining cell of one member gives that member itself. Members that do not meet end to end
    // stay together as a nested CmEntities group of both.
    TLines one = Block(0, 2, 128, Common("", 0) + Block(1, 3, 0, Common("In", 3) + Point("Vertex", 0, 0, 0) +
                                                                     Point("Vertex", 1, 1, 0)));
    TLines apart = Block(0, 2, 128,
                         Common("", 0) +
                             Block(1, 3, 0, Common("A", 1) + Point("Vertex", 0, 0, 0) + Point("Vertex", 1, 0, 0)) +
                             Block(1, 3, 0, Common("B", 2) + Point("Vertex", 5, 0, 0) + Point("Vertex", 6, 0, 0)));
    auto list = Read(one + apart);
    ASSERT_NE(list, nullptr);
    auto& line = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(line.Layer(), "In");
    EXPECT_EQ(line.Vertices.Count(), 2);
    auto& group = As<CmEntities>(*list, 1);
    EXPECT_EQ(group.Count(), 2);
}

TEST(ReadMstnEntityDump, TextWithItsDetails)
{
    // The text's rotation comes from the "Rotation" line (0.5), not from the matrix before it.
    // Justification 16 gives alignment 8, and the Centroid and tag lines after the string still
    // leave the text entity as read.
    TLines rotation = {"RotationMatrix", N(0.8776), N(0.4794), "0", N(-0.4794), N(0.8776), "0", "0", "0", "1",
                       "Rotation", N(0.5)};
    TLines items = Common("T", 4) + Point("RangeLow", 0, 0, 0) + Point("RangeHigh", 9, 9, 0) +
                   Point("Origin", 7, 8, 9) +
                   TLines{"ChWidth", N(1.5), "ChHeight", N(2.5), "Font", "3", "FontName", "Arial",
                          "Justification", N(16), "String", " Ulica Długa", "EDFields", "0"} +
                   rotation + Point("Centroid", 1, 1, 0) + TLines{"TagName", "x", "Unknown", "y"};
    auto list = Read(Block(0, 17, 0, items));
    ASSERT_NE(list, nullptr);
    auto& t = As<CmTextEntity>(*list, 0);
    EXPECT_EQ(t.x, 7);
    EXPECT_EQ(t.z, 9);
    EXPECT_EQ(t.FontWidith, 1.5);
    EXPECT_EQ(t.FontHeight, 2.5);
    EXPECT_EQ(t.alignment, 8);
    EXPECT_EQ(t.Text, " Ulica Długa");
    EXPECT_EQ(t.rotation, 0.5);
}

TEST(ReadMstnEntityDump, RotationAfterTheMatrixKeepsTheReaderInStep)
{
    // The reader must take all nine matrix values before the next key; otherwise "Rotation" and
    // the keys after it would be misread. In the cell, PrimaryAxis 2 becomes the scale and
    // "CellBox 2 " is passed over. In the arc, the Rotation value 0.5 replaces the 1.0 of
    // StartAngle.
    TLines rotation = {"RotationMatrix", "1", "0", "0", "0", "1", "0", "0", "0", "1", "Rotation", N(0.5)};
    TLines cell = Block(0, 2, 0,
                        Common("S", 1) + TLines{"CellName", "ZNAK"} + rotation + Point("CellBox1", 0, 0, 0) +
                            Point("CellBox 2 ", 1, 1, 0) + Point("Origin", 3, 4, 5) +
                            TLines{"PrimaryAxis", N(2)});
    TLines arc = Block(0, 16, 0, ArcItems(0, 0, 0, 1, 1.0, 0.5) + rotation + Point("StartPoint", 1, 0, 0) +
                                     Point("EndPoint", 0, 1, 0));
    auto list = Read(cell + arc);
    ASSERT_NE(list, nullptr);
    auto& s = As<CmSymbolEntity>(*list, 0);
    EXPECT_EQ(s.SymbolName, "ZNAK");
    EXPECT_EQ(s.rotation, 0.5);
    EXPECT_EQ(s.x, 3);
    EXPECT_EQ(s.z, 5);
    EXPECT_EQ(s.scale, 2);
    auto& a = As<CmArcEntity>(*list, 1);
    EXPECT_EQ(a.startAngle, 0.5);
    EXPECT_EQ(a.sweepAngle, 0.5);
}

TEST(ReadMstnEntityDump, StyleStartingWithCharacter24IsFollowedByOneMoreLine)
{
    // A style starting with character 24 takes the next line with it, so "Color" after it is still
    // found. The later empty Style gives an empty line style, and the non-numeric Wt "x" gives
    // weight 0.
    TLines items = {"LevelName", "L", "Style", "\x18" "custom", "{binary}", "Color", " 3 ", "Style", "",
                    "Wt", "x"};
    auto list = Read(Block(0, 3, 0, items + Point("Vertex", 0, 0, 0) + Point("Vertex", 1, 0, 0)));
    ASSERT_NE(list, nullptr);
    auto& line = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(line.LineStyle(), "");
    EXPECT_EQ(line.Color(), 3);
    EXPECT_EQ(line.Weight(), 0);
    EXPECT_EQ(line.Vertices.Count(), 2);
}

TEST(ReadMstnEntityDump, NonIntegerHeaderOrColorRaises)
{
    TLines good = Square(4, 2);
    struct TCase {
        size_t line;
        const char* value;
    } cases[] = {{1, "0.5"}, {3, "x"}, {7, ""}, {23, "BYLEVEL"}, {23, "3.0"}};
    ASSERT_EQ(good[22], "Color");
    for (const TCase& c : cases) {
        TLines bad = good;
        // Indices 1, 3 and 7 hold the header's depth, type and properties values, and 23 holds the
        // Color value. The valid copy comes first, so the error is raised even after a good
        // element has been read.
        bad[c.line] = c.value;
        TDumpFile f(JoinLines(good + bad));
        EXPECT_THROW(ReadMstnEntityDump(f.Path()), EConvertError) << c.line << " " << c.value;
    }
    // "Color" of an element without an entity too.
    TLines other = Block(0, 7, 0, {"Color", "x"});
    TDumpFile f(JoinLines(other));
    EXPECT_THROW(ReadMstnEntityDump(f.Path()), EConvertError);
}

// Cells (properties 128) nested to the given depth around one line.
TLines NestedCells(int deepest)
{
    // Only the innermost line is a full Block. Each cell around it has its header and end lines
    // only, with no common attributes.
    TLines lines;
    auto add = [&lines](const TLines& more) { lines.insert(lines.end(), more.begin(), more.end()); };
    for (int d = 0; d < deepest; ++d)
        add({"StartElement", N(d), "Type", N(2), "TypeName", "X", "Props", N(128)});
    add(Block(deepest, 3, 0, Common("Deep", 4) + Point("Vertex", 0, 0, 0) + Point("Vertex", 1, 1, 0)));
    for (int d = deepest - 1; d >= 0; --d)
        add({"EndElement", N(d)});
    return lines;
}

TEST(ReadMstnEntityDump, NestingIsBoundedAndDeeperDumpsAreRefused)
{
    // Exactly MstnDumpMaxDepth cells around the line still read, and the joining cells give back
    // the innermost line itself.
    auto list = Read(NestedCells(MstnDumpMaxDepth));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(As<CmPolylineEntity>(*list, 0).Layer(), "Deep");
    // One level more, and a dump of 20000 levels that once overran the
    // stack: refused with a message, nothing read.
    for (int deepest : {MstnDumpMaxDepth + 1, 20000}) {
        TDumpFile f(JoinLines(NestedCells(deepest)));
        try {
            ReadMstnEntityDump(f.Path());
            ADD_FAILURE() << deepest << " levels were read";
        } catch (const EConvertError& e) {
            // The error message names the depth limit.
            EXPECT_NE(std::string(e.what()).find(std::to_string(MstnDumpMaxDepth)), std::string::npos) << e.what();
        }
    }
}

TEST(ReadMstnEntityDump, FileEndingInsideABlockKeepsWhatWasRead)
{
    TLines first = Square(4, 3);
    TLines cut = Block(0, 3, 0, Common("Cut", 1) + Point("Vertex", 0, 0, 0) + Point("Vertex", 1, 0, 0));
    cut.resize(cut.size() - 4); // ends inside the second vertex's values... then cut further
    // Each cut keeps the whole first square and part of the second element: the full cut, one line
    // less, five header lines or two. The first entity always keeps its 3 vertices, and the list
    // never holds more than two entities.
    for (size_t keep : {cut.size(), cut.size() - 1, size_t{5}, size_t{2}}) {
        TLines lines = first + TLines(cut.begin(), cut.begin() + static_cast<long>(keep));
        TDumpFile f(JoinLines(lines));
        auto list = ReadMstnEntityDump(f.Path());
        ASSERT_NE(list, nullptr) << keep;
        EXPECT_EQ(As<CmPolylineEntity>(*list, 0).Vertices.Count(), 3) << keep;
        EXPECT_LE(list->Count(), 2) << keep;
    }
}

TEST(ReadDumpPoint, NumbersAndANonNumberFirstLine)
{
    // Values with blanks, a leading "-." and an exponent all parse. A non-number as the first line
    // gives the point (0,0,0) and consumes only that line, while a non-number later in a point
    // raises.
    TDumpFile f(JoinLines({" 1.5 ", "-.5", " 1E-07 ", "x", "next", " 7 ", "8", "y"}));
    TDumpLines file;
    ASSERT_TRUE(file.Open(f.Path()));
    double x, y, z;
    ReadDumpPoint(file, x, y, z);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, -0.5);
    EXPECT_EQ(z, 1e-7);
    x = y = z = 9;
    ReadDumpPoint(file, x, y, z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(file.ReadLine(), "next");
    EXPECT_THROW(ReadDumpPoint(file, x, y, z), EConvertError);
}

TEST(MstnJustificationToAlignment, Table)
{
    const int table[][2] = {{0, 0},   {3, 0},   {1, 24},  {4, 24},  {6, 6},   {7, 30}, {8, 31},
                            {9, 2},   {12, 2},  {10, 26}, {13, 26}, {11, 27}, {14, 27}, {16, 8},
                            {20, 14}, {24, 10}, {2, 25},  {5, 25},  {15, 25}, {-1, 25}, {101, 25}};
    // Values outside the table, such as 2, 5, 15, -1 and 101, give 25.
    for (const auto& row : table)
        EXPECT_EQ(MstnJustificationToAlignment(row[0]), row[1]) << row[0];
    // A non-numeric Justification line leaves alignment 0 instead of raising.
    auto list = Read(Block(0, 17, 0, {"Justification", "x"}) + Block(0, 17, 0, {"Justification", " 5 "}));
    EXPECT_EQ(As<CmTextEntity>(*list, 0).alignment, 0);
    EXPECT_EQ(As<CmTextEntity>(*list, 1).alignment, 25);
}

// Block statements of a macro: every opening has its end.
void ExpectBalanced(const TLines& lines)
{
    // Each construct keeps its own nesting count. An If counts only when the line ends in " Then",
    // so single-line Ifs are left out. Do/Loop and For/Next match by prefix, and subs never go
    // above one, so no sub or function opens inside another.
    int subs = 0, ifs = 0, loops = 0, selects = 0, fors = 0;
    for (const std::string& l : lines) {
        if (l.rfind("Sub ", 0) == 0 || l.rfind("Function ", 0) == 0)
            ++subs;
        if (l == "End Sub" || l == "End Function")
            --subs;
        if ((l.rfind("If ", 0) == 0 || l.rfind("if ", 0) == 0) && l.size() > 5 && l.substr(l.size() - 5) == " Then")
            ++ifs;
        if (l == "End If")
            --ifs;
        if (l.rfind("Do", 0) == 0)
            ++loops;
        if (l.rfind("Loop", 0) == 0)
            --loops;
        if (l.rfind("Select Case", 0) == 0)
            ++selects;
        if (l == "End Select")
            --selects;
        if (l.rfind("For ", 0) == 0)
            ++fors;
        if (l.rfind("Next", 0) == 0)
            --fors;
        EXPECT_GE(subs, 0);
        EXPECT_LE(subs, 1) << l;
    }
    EXPECT_EQ(subs, 0);
    EXPECT_EQ(ifs, 0);
    EXPECT_EQ(loops, 0);
    EXPECT_EQ(selects, 0);
    EXPECT_EQ(fors, 0);
}

bool Has(const TLines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(BuildMstnDumpMacro, EveryModeIsOneWellFormedProgram)
{
    // Every mode from 0 to 4, on both platforms, gives one balanced program starting with "Option
    // Base 1". Only platform 2 reads the level code and name from the element. Each mode is told
    // apart by one line: modes 0 and 2 scan from file position 0, mode 1 walks a selection set,
    // mode 3 prompts and opens the pick file, and mode 4 starts at ElementFilePos.
    for (int mode : {0, 1, 2, 3, 4}) {
        for (int platform : {1, 2}) {
            TMstnDumpMacroArgs a;
            a.Mode = mode;
            a.Platform = platform;
            a.S1 = "Wskaż\r\n \"linię\"";
            a.DumpFile = "/tmp/dump";
            a.PickFile = "/tmp/pick";
            a.ElementFilePos = 1536;
            TLines lines;
            ASSERT_TRUE(BuildMstnDumpMacro(a, lines));
            ExpectBalanced(lines);
            EXPECT_EQ(lines.front(), "Option Base 1");
            EXPECT_EQ(lines.back(), "End Sub");
            EXPECT_TRUE(Has(lines, "Open \"/tmp/dump\" For Output As #1"));
            EXPECT_EQ(Has(lines, "i = inElem.levelCode"), platform == 2);
            EXPECT_EQ(Has(lines, "s = inElem.levelName"), platform == 2);
            EXPECT_EQ(Has(lines, "filePos = element.fromFile (0)"), mode == 0 || mode == 2) << mode;
            EXPECT_EQ(Has(lines, "status = elemSet.getFirst (setMember)"), mode == 1) << mode;
            // The prompt as it is, quotes and line ends inside the literal.
            EXPECT_EQ(Has(lines, "MbeWritePrompt \"Wskaż\" & Chr$(13) & Chr$(10) & \" \"\"linię\"\"\""), mode == 3)
                << mode;
            EXPECT_EQ(Has(lines, "Open \"/tmp/pick\" For Output As #2"), mode == 3) << mode;
            EXPECT_EQ(Has(lines, "filePos = element.fromFile(1536)"), mode == 4) << mode;
        }
    }
}

TEST(BuildMstnDumpMacro, ReferenceFileOnlyAsAnInteger)
{
    // S2 with blanks is read as the integer 2 and appended as the second argument of each fromFile
    // call. A value that is not a plain integer, including one carrying a parenthesis and a line
    // end, makes the build fail and leaves no lines, even though `lines` held the previous
    // program.
    TMstnDumpMacroArgs a;
    a.S2 = " 2 ";
    TLines lines;
    ASSERT_TRUE(BuildMstnDumpMacro(a, lines));
    EXPECT_TRUE(Has(lines, "filePos = element.fromFile (0,2)"));
    EXPECT_TRUE(Has(lines, "filePos = element.fromFile (filePos + element.fileSize,2)"));
    for (const char* bad : {"2)\nMbeSendCommand \"DELETE", "x", "1.5"}) {
        a.S2 = bad;
        EXPECT_FALSE(BuildMstnDumpMacro(a, lines)) << bad;
        EXPECT_TRUE(lines.empty());
    }
}

TEST(BuildMstnDumpMacro, Atn2GivesHalfATurnOnTheNegativeXAxis)
{
    TLines lines;
    ASSERT_TRUE(BuildMstnDumpMacro(TMstnDumpMacroArgs{}, lines));
    // Traced: x = -1, y = 0 skips the first two branches and takes the y = 0 one, giving pi. The
    // last branch would give Atn(0) + pi * Sgn(0) = 0.
    auto at = std::find(lines.begin(), lines.end(), "Function Atn2 (x As Double, y As Double) As Double");
    ASSERT_NE(at, lines.end());
    TLines body(at + 1, at + 11);
    EXPECT_EQ(body, (TLines{"If x = 0 Then", "Atn2 = Sgn(y) * 1.5707963267949", "ElseIf x > 0 Then",
                            "Atn2 = Atn(y / x)", "ElseIf y = 0 Then", "Atn2 = 3.14159265358979", "Else",
                            "Atn2 = Atn(y / x) + 3.14159265358979 * Sgn(y)", "End If", "End Function"}));
}

} // namespace
