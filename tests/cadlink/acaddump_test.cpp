/*
 * Tests for reading a CAD entity dump of alternating group-code and value lines into Cm entity
 * objects, for pulling XData text out of a printed group -3 value, and for building the Lisp
 * program that writes such a dump. Read writes pairs to a temporary file through the dump fixture
 * and parses it back, so each test builds its input from Entity pair lists joined with +. As
 * checks an entity's exact dynamic type before casting. LispBalance checks the generated program's
 * parentheses outside string literals.
 */
#include "cadlink/dumps/AcadDump.h"

#include "tests/cadlink/DumpFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <typeinfo>

namespace {

constexpr double kPi = std::numbers::pi;

std::unique_ptr<CmEntities> Read(const TPairs& pairs)
{
    // The file object stays alive until the read has returned.
    TDumpFile f(PairLines(pairs));
    return ReadAcadEntityDump(f.Path());
}

// One entity of the given type with the pairs after its type pair.
TPairs Entity(const std::string& type, const TPairs& pairs, const std::string& name = "<Entity name: 1>")
{
    // Every entity starts with its -1 name pair and its 0 type pair; the rest follows in the given
    // order.
    TPairs all = {{"-1", name}, {"0", type}};
    all.insert(all.end(), pairs.begin(), pairs.end());
    return all;
}

TPairs operator+(TPairs a, const TPairs& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The checks are non-fatal, so a wrong type reaches dynamic_cast to a reference, which throws
// std::bad_cast and ends the test with an exception.
template <class T>
T& As(CmEntities& list, int i)
{
    CmEntity* e = list.GetEntity(i);
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(typeid(*e), typeid(T)) << typeid(*e).name();
    return dynamic_cast<T&>(*e);
}

TEST(ReadAcadEntityDump, EachTypeBecomesItsClassAndOthersAreSkipped)
{
    struct TCase {
        const char* type;
        const std::type_info& cls;
    } cases[] = {
        {"LINE", typeid(CmPolylineEntity)},   {"MLINE", typeid(CmPolylineEntity)},
        {"POLYLINE", typeid(CmPolylineEntity)}, // no arcs: turned into a plain polyline
        {"LWPOLYLINE", typeid(CmPolylineEntity)}, {"INSERT", typeid(CmSymbolEntity)},
        {"POINT", typeid(CmSymbolEntity)},    {"CIRCLE", typeid(CmCircleEntity)},
        {"ARC", typeid(CmArcEntity)},         {"TEXT", typeid(CmTextEntity)},
        {"MTEXT", typeid(CmTextEntity)},
    };
    for (const TCase& c : cases) {
        // The HATCH before each known kind checks that an unknown type is skipped without taking
        // the next entity's pairs with it.
        auto list = Read(Entity("HATCH", {{"8", "x"}}) + Entity(c.type, {{"8", "L1"}, {"5", "2A"}}));
        ASSERT_NE(list, nullptr) << c.type;
        ASSERT_EQ(list->Count(), 1) << c.type;
        const CmEntity& e = *list->GetEntity(0);
        EXPECT_EQ(typeid(e), c.cls) << c.type;
        EXPECT_EQ(e.Layer(), "L1") << c.type;
        EXPECT_EQ(e.Handle, "2A") << c.type;
        // Without group 62 the colour is -1, and graphic entities default their line style to
        // BYLAYER.
        EXPECT_EQ(e.Color(), -1) << c.type;
        if (auto* g = dynamic_cast<const CmGraphicEntity*>(&e)) {
            EXPECT_EQ(g->LineStyle(), "BYLAYER") << c.type;
        }
    }
}

TEST(ReadAcadEntityDump, MissingFileOrNoKnownEntityGivesNone)
{
    EXPECT_EQ(ReadAcadEntityDump("/nonexistent/dir/dump"), nullptr);
    // Only unknown types, or an empty file, give no list at all rather than an empty one.
    EXPECT_EQ(Read(Entity("HATCH", {{"8", "0"}}) + Entity("SEQEND", {})), nullptr);
    EXPECT_EQ(Read({}), nullptr);
    // An ATTRIB or a VERTEX without its owner is dropped, not a crash.
    EXPECT_EQ(Read(Entity("ATTRIB", {{"1", "v"}}) + Entity("VERTEX", {{"10", "(1 2 3)"}})), nullptr);
}

TEST(ReadAcadEntityDump, LineTakesItsPropertiesAndPoints)
{
    auto list = Read(Entity("LINE", {{"5", "1F"},
                                     {"8", "Roads"},
                                     {"6", "DASHED"},
                                     {"62", "3"},
                                     {"370", "25"},
                                     {"10", "(100.000000 200.000000 1.500000)"},
                                     {"11", "(110.5 220.25)"},
                                     {"-3", "((NORVEL (1000 . ab) (1000 . cd)))"}}));
    ASSERT_NE(list, nullptr);
    auto& line = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(line.Handle, "1F");
    EXPECT_EQ(line.Layer(), "Roads");
    EXPECT_EQ(line.LineStyle(), "DASHED");
    EXPECT_EQ(line.Color(), 3);
    // The test expects the 370 value 25 to read as weight 2; the lwpolyline test expects 53 to
    // read as 4.
    EXPECT_EQ(line.Weight(), 2);
    ASSERT_EQ(line.Vertices.Count(), 2);
    EXPECT_DOUBLE_EQ(line.Vertices[0].X, 100);
    EXPECT_DOUBLE_EQ(line.Vertices[0].Y, 200);
    EXPECT_DOUBLE_EQ(line.Vertices[0].Z, 1.5);
    EXPECT_DOUBLE_EQ(line.Vertices[1].X, 110.5);
    EXPECT_DOUBLE_EQ(line.Vertices[1].Z, 0);
    // The 1000 strings under the NORVEL application are joined without a separator.
    EXPECT_EQ(line.XDataString, "abcd");
}

TEST(ReadAcadEntityDump, BadNumbersTakeTheirDefaults)
{
    auto list = Read(Entity("LINE", {{"62", "BYLAYER"},
                                     {"370", "x"},
                                     {"10", "(1,5 2.0 3.0)"},
                                     {"11", "(7)"},
                                     {"11", "4 5 6"},
                                     {"11", "(8 9 1 2)"}}));
    ASSERT_NE(list, nullptr);
    auto& line = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(line.Color(), -1);
    EXPECT_EQ(line.Weight(), -1);
    // "1,5" is no number: 0. One part or no parentheses: ignored. Four
    // parts: z is 0.
    ASSERT_EQ(line.Vertices.Count(), 2);
    // Only a dot is taken as the decimal sign: "1,5" reads as 0 while the 2.0 beside it still
    // counts.
    EXPECT_EQ(line.Vertices[0].X, 0);
    EXPECT_EQ(line.Vertices[0].Y, 2);
    EXPECT_EQ(line.Vertices[1].X, 8);
    EXPECT_EQ(line.Vertices[1].Z, 0);
}

TEST(ReadAcadEntityDump, PolylineKeepsItsPropertiesThroughItsVertexRecords)
{
    // The vertex and end records carry their own layer, colour and style; the polyline keeps its
    // own, and the vertex flag 32 does not change the polyline's flags.
    auto list = Read(Entity("POLYLINE", {{"5", "A1"}, {"8", "P"}, {"6", "HIDDEN"}, {"62", "5"}, {"70", "1"}}) +
                     Entity("VERTEX", {{"5", "A2"}, {"8", "Q"}, {"6", "X"}, {"62", "7"}, {"70", "32"},
                                       {"10", "(0 0 0)"}, {"42", "0.5"}}) +
                     Entity("VERTEX", {{"8", "Q"}, {"62", "7"}, {"10", "(10 0 0)"}}) +
                     Entity("SEQEND", {{"8", "Q"}, {"62", "7"}}));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    auto& poly = As<CmPolyarcEntity>(*list, 0);
    EXPECT_EQ(poly.Color(), 5);
    EXPECT_EQ(poly.Layer(), "P");
    EXPECT_EQ(poly.Handle, "A1");
    EXPECT_EQ(poly.LineStyle(), "HIDDEN");
    EXPECT_TRUE(poly.Closed);
    ASSERT_EQ(poly.Vertices.Count(), 2);
    // One non-zero bulge keeps the arcs, so the result is a CmPolyarcEntity with one bulge per
    // vertex.
    EXPECT_EQ(poly.Bulges[0], 0.5);
    EXPECT_EQ(poly.Bulges[1], 0);
}

TEST(ReadAcadEntityDump, LwPolylineWithoutArcsBecomesAPlainPolyline)
{
    // A bulge counts only after the vertex it follows; with every bulge zero the result drops to a
    // plain polyline.
    auto list = Read(Entity("LWPOLYLINE", {{"5", "B"},
                                           {"8", "L"},
                                           {"62", "2"},
                                           {"370", "53"},
                                           {"42", "0.9"}, // before any vertex: ignored
                                           {"70", "1"},
                                           {"10", "(0 0)"},
                                           {"42", "0.0"},
                                           {"10", "(1 0)"},
                                           {"42", "0.0"},
                                           {"10", "(1 1)"},
                                           {"42", "0.0"},
                                           {"-3", "((MSG40 (1002 . {) (1000 . A) (1000 . 1) (1002 . })))"}}));
    ASSERT_NE(list, nullptr);
    auto& line = As<CmPolylineEntity>(*list, 0);
    EXPECT_TRUE(line.Closed);
    ASSERT_EQ(line.Vertices.Count(), 3);
    EXPECT_EQ(line.Vertices[2].X, 1);
    EXPECT_EQ(line.Vertices[2].Y, 1);
    EXPECT_EQ(line.Handle, "B");
    EXPECT_EQ(line.Layer(), "L");
    EXPECT_EQ(line.Color(), 2);
    EXPECT_EQ(line.Weight(), 4);
    EXPECT_EQ(line.LineStyle(), "BYLAYER");
    // MSG40 XData groups of name and value between { and } read as name=value.
    EXPECT_EQ(line.XDataString, "A=1");
}

TEST(ReadAcadEntityDump, LwPolylineWithABulgeStaysWithArcs)
{
    auto list = Read(Entity("LWPOLYLINE", {{"10", "(0 0)"}, {"42", "0.5"}, {"10", "(1 0)"}, {"10", "(1 1)"}}));
    ASSERT_NE(list, nullptr);
    auto& poly = As<CmPolyarcEntity>(*list, 0);
    // Three vertices give three bulges; a vertex without a 42 gets 0.
    ASSERT_EQ(poly.Bulges.Count(), 3);
    EXPECT_EQ(poly.Bulges[0], 0.5);
    EXPECT_EQ(poly.Bulges[1], 0);
    EXPECT_FALSE(poly.Closed);
}

TEST(ReadAcadEntityDump, ArcSweepAndExtrusionInBothPrintedForms)
{
    // The end angle 0.5 is below the start 6.0, so a full turn is added: 0.5 - 6.0 + 2pi, about
    // 0.783.
    const double sweep = 0.5 - 6.0 + 2 * kPi;
    struct TCase {
        const char* extrusion;
        bool flipped;
    } cases[] = {
        {nullptr, false},
        {"(0 0 -1)", true},
        {"(0.000000 0.000000 -1.000000)", true},
        {"(0.000000 0.000000 1.000000)", false},
        {"(0.100000 0.000000 -1.000000)", false},
    };
    for (const TCase& c : cases) {
        // As the CAD lists them: 210 after the circle's pairs, before the
        // angles; and the other way round.
        for (bool beforeAngles : {true, false}) {
            TPairs pairs = {{"10", "(5 6 7)"}, {"40", "2.5"}};
            TPairs angles = {{"100", "AcDbArc"}, {"50", "6.0"}, {"51", "0.5"}};
            if (!beforeAngles)
                pairs.insert(pairs.end(), angles.begin(), angles.end());
            if (c.extrusion)
                pairs.push_back({"210", c.extrusion});
            if (beforeAngles)
                pairs.insert(pairs.end(), angles.begin(), angles.end());
            auto list = Read(Entity("ARC", pairs));
            ASSERT_NE(list, nullptr);
            auto& arc = As<CmArcEntity>(*list, 0);
            std::string what = std::string(c.extrusion ? c.extrusion : "none") + (beforeAngles ? " first" : " last");
            EXPECT_EQ(arc.x, 5) << what;
            EXPECT_EQ(arc.z, 7) << what;
            EXPECT_EQ(arc.radius, 2.5) << what;
            EXPECT_NEAR(arc.startAngle, c.flipped ? 6.0 + sweep : 6.0, 1e-12) << what;
            EXPECT_NEAR(arc.sweepAngle, c.flipped ? -sweep : sweep, 1e-12) << what;
        }
    }
    // Start below end: no turn added.
    auto list = Read(Entity("ARC", {{"50", "0.5"}, {"51", "2.0"}}));
    // Here the sweep is simply 2.0 - 0.5.
    EXPECT_NEAR(As<CmArcEntity>(*list, 0).sweepAngle, 1.5, 1e-12);
}

TEST(ReadAcadEntityDump, TextRotationAlignmentSizeAndPoints)
{
    auto list = Read(Entity("TEXT", {{"10", "(1 2 3)"},
                                     {"40", "2.0"},
                                     {"1", "%%uPod%%ukreślony"},
                                     {"50", "1.0"},
                                     {"41", "0.8"},
                                     {"11", "(4 5 6)"},
                                     {"72", "1"},
                                     {"73", "2"}}) +
                     Entity("TEXT", {{"10", "(1 2 3)"}, {"11", "(0.0 0.0 0.0)"}, {"50", "0"}}));
    ASSERT_NE(list, nullptr);
    auto& t = As<CmTextEntity>(*list, 0);
    // The %%u codes are removed from the text.
    EXPECT_EQ(t.Text, "Podkreślony");
    // A rotation of 1.0 reads as 2pi - 1.0.
    EXPECT_NEAR(t.rotation, 2 * kPi - 1.0, 1e-12);
    EXPECT_EQ(t.alignment, 30);
    EXPECT_EQ(t.FontHeight, 2.0);
    // The width is the 41 factor times the height: 0.8 times 2.0 is 1.6.
    EXPECT_DOUBLE_EQ(t.FontWidith, 1.6);
    // With alignment groups given, the position comes from the alignment point (group 11), not the
    // insertion point.
    EXPECT_EQ(t.x, 4);
    EXPECT_EQ(t.z, 6);
    // A zero alignment point keeps the insertion point; no groups 72, 73:
    // baseline left.
    auto& t2 = As<CmTextEntity>(*list, 1);
    EXPECT_EQ(t2.x, 1);
    EXPECT_EQ(t2.y, 2);
    EXPECT_EQ(t2.z, 3);
    EXPECT_EQ(t2.rotation, 0);
    // A zero rotation must come out as +0, not -0.
    EXPECT_FALSE(std::signbit(t2.rotation));
    EXPECT_EQ(t2.alignment, 25);
}

TEST(ReadAcadEntityDump, TextAlignmentTable)
{
    // {72, 73, alignment}; -1 leaves the group out.
    const int rows[][3] = {
        {0, 0, 25}, {0, 1, 8},  {0, 2, 24}, {0, 3, 0},  {1, 0, 31}, {1, 1, 14}, {1, 2, 30}, {1, 3, 6},
        {2, 0, 27}, {2, 1, 10}, {2, 2, 26}, {2, 3, 2},  {4, 0, 30}, {4, 3, 30}, {4, 7, 30}, {3, 1, 25},
        {5, 2, 25}, {0, 5, 0},  {-1, -1, 25},
    };
    for (const auto& r : rows) {
        TPairs pairs = {{"1", "x"}};
        if (r[0] >= 0)
            pairs.push_back({"72", std::to_string(r[0])});
        if (r[1] >= 0)
            pairs.push_back({"73", std::to_string(r[1])});
        auto list = Read(Entity("TEXT", pairs));
        EXPECT_EQ(As<CmTextEntity>(*list, 0).alignment, r[2]) << r[0] << "/" << r[1];
    }
}

TEST(ReadAcadEntityDump, MTextAlignmentTableAndMask)
{
    // Indexed by group 71; values 0 and 10 both give 0, and groups 72 and 73 do not change the
    // result.
    const int expected[] = {0, 0, 6, 2, 24, 30, 26, 8, 14, 10, 0};
    for (int g71 = 0; g71 <= 10; ++g71) {
        auto list = Read(Entity("MTEXT", {{"10", "(1 1 0)"}, {"11", "(1 0 0)"}, {"71", std::to_string(g71)},
                                          {"72", "1"}, {"73", "1"}, {"90", g71 == 3 ? "1" : "0"}}));
        auto& t = As<CmTextEntity>(*list, 0);
        EXPECT_EQ(t.alignment, expected[g71]) << g71;
        // The mask follows group 90, which is 1 only for g71 = 3.
        EXPECT_EQ(t.mask, g71 == 3) << g71;
        // Group 11 of an MTEXT is its direction, not a point.
        EXPECT_EQ(t.y, 1) << g71;
    }
}

TEST(ReadAcadEntityDump, InsertWithTwoAttributes)
{
    // The attributes between the INSERT and its SEQEND belong to the symbol, and the POINT after
    // them becomes a second, separate symbol.
    auto list = Read(Entity("INSERT", {{"8", "S"}, {"66", "1"}, {"2", "SLUP"}, {"10", "(10 20 30)"},
                                       {"41", "2.5"}, {"50", "0.5"}, {"6", "DOT"}}) +
                     Entity("ATTRIB", {{"8", "S"}, {"10", "(11 21 0)"}, {"40", "1.5"}, {"1", "12"},
                                       {"2", "NR"}, {"72", "2"}, {"73", "1"}, {"74", "3"}}) +
                     Entity("ATTRIB", {{"1", "beton"}, {"2", "MAT"}}) + Entity("SEQEND", {{"8", "S"}}) +
                     Entity("POINT", {{"10", "(1 2 3)"}}));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    auto& s = As<CmSymbolEntity>(*list, 0);
    EXPECT_EQ(s.SymbolName, "SLUP");
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.z, 30);
    EXPECT_EQ(s.scale, 2.5);
    // The rotation 0.5 reads as 2pi - 0.5, as for texts.
    EXPECT_NEAR(s.rotation, 2 * kPi - 0.5, 1e-12);
    EXPECT_EQ(s.LineStyle(), "DOT");
    ASSERT_EQ(s.Attributes.Count(), 2);
    auto& a1 = As<CmTextEntity>(s.Attributes, 0);
    // An attribute's tag (group 2) becomes its XDataString.
    EXPECT_EQ(a1.XDataString, "NR");
    EXPECT_EQ(a1.Text, "12");
    EXPECT_EQ(a1.x, 11);
    EXPECT_EQ(a1.FontHeight, 1.5);
    // An attribute takes its vertical part from group 74.
    EXPECT_EQ(a1.alignment, 2);
    EXPECT_EQ(As<CmTextEntity>(s.Attributes, 1).Text, "beton");
    EXPECT_EQ(As<CmTextEntity>(s.Attributes, 1).XDataString, "MAT");
    auto& p = As<CmSymbolEntity>(*list, 1);
    // A POINT has no block name, so its symbol name is empty.
    EXPECT_EQ(p.SymbolName, "");
    EXPECT_EQ(p.y, 2);
}

TEST(ReadAcadEntityDump, MLineTakesItsStyleClosedFlagAndVerticesOfGroup11)
{
    // The style comes from group 2 and wins over group 6; 71 = 3 reads as closed, and group 10 is
    // not a vertex, only the 11s are.
    auto list = Read(Entity("MLINE", {{"2", "STANDARD"}, {"71", "3"}, {"10", "(9 9 9)"}, {"11", "(0 0 0)"},
                                      {"11", "(5 0 0)"}, {"6", "IGNORED"}}) +
                     Entity("CIRCLE", {{"10", "(1 2 0)"}, {"40", "3"}, {"6", "CENTER"}}));
    ASSERT_NE(list, nullptr);
    auto& m = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(m.LineStyle(), "STANDARD");
    EXPECT_TRUE(m.Closed);
    ASSERT_EQ(m.Vertices.Count(), 2);
    EXPECT_EQ(m.Vertices[1].X, 5);
    auto& c = As<CmCircleEntity>(*list, 1);
    EXPECT_EQ(c.radius, 3);
    EXPECT_EQ(c.y, 2);
    EXPECT_EQ(c.LineStyle(), "CENTER");
}

TEST(ReadAcadEntityDump, FileEndingOnACodeLineKeepsWhatWasRead)
{
    // The trailing "62" has no value line after it; it is dropped and the entity read so far is
    // kept.
    std::string text = PairLines(Entity("LINE", {{"10", "(1 2 3)"}, {"11", "(4 5 6)"}})) + "62";
    TDumpFile f(text);
    auto list = ReadAcadEntityDump(f.Path());
    ASSERT_NE(list, nullptr);
    auto& line = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(line.Color(), -1);
    EXPECT_EQ(line.Vertices.Count(), 2);
}

TEST(ReadAcadEntityDump, ReadsAFormBDumpWithLineFeedsOnly)
{
    // Group pairs the reader does not use (330, 100, 67, 210) are passed over; the 1000 and 1005
    // XData values are joined.
    TDumpFile f(JoinLines({"-1", "<Entity name: 7ef0>", "0", "LINE", "330", "<Entity name: 7e00>", "5", "1F0",
                           "100", "AcDbEntity", "67", "0", "8", "0", "100", "AcDbLine", "10",
                           "(0.000000 0.000000 0.000000)", "11", "(10.000000 0.000000 0.000000)", "210",
                           "(0.000000 0.000000 1.000000)", "-3",
                           "((NORVEL (1000 . PellwickDictionary) (1005 . 2B)))"},
                          "\n"));
    auto list = ReadAcadEntityDump(f.Path());
    ASSERT_NE(list, nullptr);
    auto& line = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(line.Handle, "1F0");
    EXPECT_EQ(line.XDataString, "PellwickDictionary2B");
}

TEST(GroupCodeXDataText, OwnAndNamedValueForms)
{
    struct TCase {
        const char* value;
        bool found;
        const char* text;
    } cases[] = {
        {"((NORVEL (1000 . ab) (1000 . cd)))", true, "abcd"},
        {"((norvel (1000 . ab)))", true, "ab"},
        {"((NORVEL (1000 . x) (1005 . 1A)))", true, "x1A"},
        {"((NORVEL (1000 . p[) (1011 1.000000 2.000000 3.000000)))", true, "p[1.000000 2.000000 3.000000"},
        {"((NORVEL (1000 . p[) (1011 1 2 3) (1011 4 5 6)))", true, "p[1 2 3 4 5 6"},
        {"((NORVEL (1000 . a))) (ACAD (1000 . b)))", true, "a"},
        {"((MSG40 (1002 . {) (1000 . A) (1000 . 1) (1002 . }) (1002 . {) (1000 . B) (1000 . 2) (1002 . })))",
         true, "A=1;B=2"},
        {"((MSG40 (1002 . {) (1000 . N) (1005 . 2F) (1002 . })))", true, "N=2F"},
        {"((msg40 (1002 . {) (1000 . A) (1000 . 1) (1002 . })))", false, ""},
        {"((ACAD (1000 . x)))", false, ""},
        {"", false, ""},
    };
    for (const TCase& c : cases) {
        // The text must stay "unchanged" whenever nothing is found, so a failed search leaves the
        // output alone.
        std::string text = "unchanged";
        EXPECT_EQ(GroupCodeXDataText(c.value, text), c.found) << c.value;
        EXPECT_EQ(text, c.found ? c.text : "unchanged") << c.value;
    }
}

// Parentheses outside string literals.
int LispBalance(const std::string& s)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0)
                return -1000;
        }
    }
    return inString ? 1000 : depth;
}

TEST(BuildAcadDumpProgram, FormBySelectionByModeAndBalanced)
{
    const std::string longForm = "(defun _zapisz  (ename / & && lista lta)";
    const std::string shortForm = "(defun _zapisz  (ename / &)";
    struct TCase {
        int mode;
        bool details;
        const char* cad;
        int platform;
        const char* form;
        const char* selection;
    } cases[] = {
        {0, true, "AutoCAD", 12, "B", "(setq selset (ssget \"_X\"))"},
        {2, false, "AutoCAD", 12, "A", "(setq selset (ssget \"_X\"))"},
        {1, true, "Bricscad", 12, "A", "(setq selset (ssget \"_I\"))"},
        {3, true, "IntelliCAD", 21, "A", "(setq selset (ssadd (handent \"1F\")))"},
        {4, true, "AutoCAD", 11, "B", "(setq selset (ssadd (handent \"1F\")))"},
    };
    for (const TCase& c : cases) {
        std::string p = BuildAcadDumpProgram(c.mode, c.details, c.cad, c.platform, "1F", "/tmp/d u/dump", "/tmp/m");
        // The program must start with the _dxf helper definition.
        EXPECT_EQ(p.rfind("(defun _dxf (a b) (cdr (assoc a b)))", 0), 0u);
        EXPECT_NE(p.find(std::string(c.form) == "A" ? shortForm : longForm), std::string::npos) << c.mode;
        EXPECT_NE(p.find("(if " + std::string(c.selection) + "(progn (setq len (sslength selset) l 0)"),
                  std::string::npos)
            << c.mode;
        // The dump path is embedded as a Lisp string, space included.
        EXPECT_NE(p.find("(if (setq ff (open \"/tmp/d u/dump\" \"w\"))(progn (while (< l len)"), std::string::npos);
        EXPECT_EQ(LispBalance(p), 0) << p;
    }
}

TEST(BuildAcadDumpProgram, EndMarkerIsWrittenLastAlsoWithoutASelection)
{
    // An empty handle with a selection mode must still yield a complete program ending in the
    // marker.
    std::string p = BuildAcadDumpProgram(1, true, "AutoCAD", 12, "", "/tmp/d", "/tmp/m");
    const std::string marker = "(if (setq ff (open \"/tmp/m\" \"w\")) (progn (princ \"123\" ff) (close ff)))";
    ASSERT_GE(p.size(), marker.size());
    EXPECT_EQ(p.substr(p.size() - marker.size()), marker);
    // The dump's own form is complete before the marker's starts.
    EXPECT_EQ(LispBalance(p.substr(0, p.size() - marker.size())), 0);
}

TEST(BuildAcadDumpProgram, PathAndHandleStayInsideTheirStrings)
{
    // The quotes and backslashes in the handle and the paths must be escaped so they stay inside
    // their Lisp strings; the program's parentheses still balance.
    std::string p = BuildAcadDumpProgram(4, true, "AutoCAD", 12, "1F\") (command \"ERASE",
                                         "C:\\Temp\\a\"b", "C:\\Temp\\m");
    EXPECT_NE(p.find("(handent \"1F\\\") (command \\\"ERASE\")"), std::string::npos);
    EXPECT_NE(p.find("(open \"C:\\\\Temp\\\\a\\\"b\" \"w\")"), std::string::npos);
    EXPECT_NE(p.find("(open \"C:\\\\Temp\\\\m\" \"w\")"), std::string::npos);
    EXPECT_EQ(LispBalance(p), 0);
}

} // namespace

namespace {

// A form B dump as the CAD writes it: ANSI, line feeds, the entity names
// and subclass markers included.
TEST(ReadAcadEntityDump, FormBFixture)
{
    // Three entities are expected in file order: a closed polyarc, a symbol with two attributes,
    // and an arc whose flipped extrusion makes its sweep negative.
    auto list = ReadAcadEntityDump(std::string(DORVIK_TEST_DATA) + "/acad_dump_b.txt");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 3);
    auto& poly = As<CmPolyarcEntity>(*list, 0);
    EXPECT_EQ(poly.Layer(), "Działki");
    EXPECT_EQ(poly.Color(), 5);
    EXPECT_EQ(poly.Handle, "100");
    EXPECT_TRUE(poly.Closed);
    ASSERT_EQ(poly.Vertices.Count(), 3);
    EXPECT_EQ(poly.Vertices[0].X, 500000.123);
    EXPECT_EQ(poly.Bulges[0], 0.41421356);
    EXPECT_EQ(poly.XDataString, "NR=12/3;OBR=0005");
    auto& s = As<CmSymbolEntity>(*list, 1);
    EXPECT_EQ(s.SymbolName, "SLUP");
    EXPECT_EQ(s.z, 12.5);
    ASSERT_EQ(s.Attributes.Count(), 2);
    auto& nr = As<CmTextEntity>(s.Attributes, 0);
    EXPECT_EQ(nr.Text, "17");
    EXPECT_EQ(nr.XDataString, "NR");
    EXPECT_EQ(nr.alignment, 24);
    EXPECT_EQ(As<CmTextEntity>(s.Attributes, 1).XDataString, "H");
    auto& arc = As<CmArcEntity>(*list, 2);
    EXPECT_EQ(arc.Layer(), "Łuki");
    EXPECT_EQ(arc.Weight(), 0);
    // The same start 6.0 and end 0.5 as the arc test, flipped, so the sweep is the negated turn
    // and the start is 6.0 + sweep - 2pi + 2pi = 0.5 + 2pi.
    EXPECT_NEAR(arc.sweepAngle, -(0.5 - 6.0 + 2 * kPi), 1e-12);
    EXPECT_NEAR(arc.startAngle, 0.5 + 2 * kPi, 1e-12);
    EXPECT_EQ(arc.XDataString, "pkt[1.000000 2.000000 3.000000");
}

} // namespace
