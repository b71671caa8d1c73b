// The design model: layout, JSON in and out, entities as elements.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>

#include "tests/cadhost_mstn/MstnTestUtil.h"

namespace {

using namespace mstn;

// Only kind and points are set; every other field of the description keeps its default.
TMstnEntityDesc Entity(const std::string& kind, std::vector<TMstnPoint> points) {
    TMstnEntityDesc e;
    e.kind = kind;
    e.points = std::move(points);
    return e;
}

// The shared design fixture, which the dump tests also load.
const std::string kDesign = std::string(DORVIK_TEST_DATA) + "/design.json";

// Top-level elements are expected to be packed back to back from position 0. Each header's own
// part comes first, followed by its components in order, and together they must fill exactly its
// size. For example, a header at 10 with OwnSize 3 and components of sizes 4 and 5 puts the
// components at 13 and 17 and has size 12. EndOfFile is the sum of the top-level sizes.
TEST(Design, LayoutGivesConsecutivePositionsWithComponentsInside) {
    TMstnDesign d = TMstnDesign::Load(kDesign);
    int pos = 0;
    for (const auto& e : d.elements) {
        EXPECT_EQ(e.filePos, pos);
        EXPECT_GT(e.size, 0);
        int inner = e.filePos + e.OwnSize();
        for (const auto& c : e.components) {
            EXPECT_EQ(c.filePos, inner);
            inner += c.size;
        }
        EXPECT_EQ(inner, e.filePos + e.size);
        pos += e.size;
    }
    EXPECT_EQ(d.EndOfFile(), pos);
    // IDs are unique and kept.
    std::set<std::int64_t> ids;
    for (const auto& e : d.elements) ids.insert(e.id);
    EXPECT_EQ(ids.size(), d.elements.size());
}

TEST(Design, JsonRoundTripKeepsEveryField) {
    TMstnDesign d = TMstnDesign::Load(kDesign);
    TScratch s;
    ASSERT_TRUE(d.Save(s.Path("out.json")));
    TMstnDesign back = TMstnDesign::Load(s.Path("out.json"));
    // Comparing the dumped JSON of both designs catches any field that Save or Load drops. The
    // indexes pick the fixture's text, its raster reference, and its cell with two components.
    EXPECT_EQ(back.ToJson().Dump(), d.ToJson().Dump());
    EXPECT_EQ(back.elements[3].text, "Well 1");
    EXPECT_EQ(back.elements[8].rasterFile, "C:/rastry/mapa.tif");
    EXPECT_EQ(back.elements[4].components.size(), 2u);
}

TEST(Design, ReferenceAttachmentsByFileNumberSurviveSaving) {
    TMstnDesign d = TMstnDesign::FromJson(TJson::Parse(
        R"({"elements": [{"type": 3, "vertices": [[0, 0, 0], [1, 0, 0]]}],
            "references": [{"fileName": "C:/p/ref.dgn", "elements": [{"type": 4, "vertices": [[0, 0, 0], [1, 1, 0], [2, 0, 0]]}]}]})"));
    TScratch s;
    ASSERT_TRUE(d.Save(s.Path("out.json")));
    TMstnDesign back = TMstnDesign::Load(s.Path("out.json"));
    // File number 0 is the master design itself and 1 is the first reference. Numbers past the
    // last reference, or below 0, give null.
    EXPECT_EQ(back.FileDesign(0), &back);
    ASSERT_NE(back.FileDesign(1), nullptr);
    EXPECT_EQ(back.FileDesign(1)->fileName, "C:/p/ref.dgn");
    ASSERT_EQ(back.FileDesign(1)->elements.size(), 1u);
    EXPECT_EQ(back.FileDesign(1)->elements[0].type, mtLineString);
    EXPECT_EQ(back.FileDesign(2), nullptr);
    EXPECT_EQ(back.FileDesign(-1), nullptr);
}

// A 4 by 2 text or tag at (10, 20) by its justification: its range.
TEST(Design, TextRangeStandsOnItsJustificationPoint) {
    // turn is a rotation in radians about the text's own origin. Justification 2 puts the range
    // from (10, 20) to (14, 22), 0 from (10, 18) to (14, 20), 7 centres it from (8, 19) to (12,
    // 21), and 14 from (6, 20) to (10, 22). Justifications 5 and 150 land where 2 does. Turning by
    // pi/2 under 7 swaps the box to 2 by 4 about the origin: (9, 18) to (11, 22).
    struct TCase {
        int type, justification;
        double turn;
        TMstnPoint low, high;
    } cases[] = {
        {17, 2, 0, {10, 20, 0}, {14, 22, 0}},   {17, 0, 0, {10, 18, 0}, {14, 20, 0}},
        {17, 7, 0, {8, 19, 0}, {12, 21, 0}},    {17, 14, 0, {6, 20, 0}, {10, 22, 0}},
        {17, 12, 0, {6, 18, 0}, {10, 20, 0}},   {17, 5, 0, {10, 20, 0}, {14, 22, 0}},
        {17, 150, 0, {10, 20, 0}, {14, 22, 0}}, {17, 7, std::numbers::pi / 2, {9, 18, 0}, {11, 22, 0}},
        {37, 13, 0, {6, 19, 0}, {10, 21, 0}},
    };
    for (const TCase& c : cases) {
        TMstnElement e = ElementFromJson(TJson::Parse(
            R"({"type": )" + std::to_string(c.type) + R"(, "text": "ABCD", "charWidth": 1, "charHeight": 2, "origin": [10, 20, 0],)"
            R"( "justification": )" + std::to_string(c.justification) + R"(, "tagHost": 7})"));
        // Rotating about its own origin keeps the justification point fixed, and a zero turn
        // leaves the element as it was.
        e.Rotate(c.turn, e.origin);
        TMstnPoint lo, hi;
        e.Range(lo, hi);
        const std::string what = std::to_string(c.type) + " justified " + std::to_string(c.justification);
        EXPECT_NEAR(lo.x, c.low.x, 1e-9) << what;
        EXPECT_NEAR(lo.y, c.low.y, 1e-9) << what;
        EXPECT_NEAR(hi.x, c.high.x, 1e-9) << what;
        EXPECT_NEAR(hi.y, c.high.y, 1e-9) << what;
        const TMstnElement back = ElementFromJson(ElementToJson(e));
        EXPECT_EQ(back.justification, c.justification) << what;
        // tagHost survives the round trip only for type 37. The type 17 text reads back 0 even
        // though its JSON carried 7.
        EXPECT_EQ(back.tagHost, c.type == 37 ? 7 : 0) << what;
    }
}

TEST(Design, RewriteThatGrowsMovesTheElementToTheEnd) {
    TMstnDesign d = TMstnDesign::Load(kDesign);
    int end = d.EndOfFile();
    // One more vertex makes the copy larger than its slot. Rewrite therefore marks the original
    // deleted and appends the new version at the old EndOfFile under the same ID.
    TMstnElement grown = d.elements[0];
    grown.vertices.push_back({120, 240, 0});
    grown.type = mtLineString;
    ASSERT_TRUE(d.Rewrite(d.elements[0].filePos, grown));
    EXPECT_TRUE(d.elements[0].deleted);
    EXPECT_EQ(d.elements.back().filePos, end);
    EXPECT_EQ(d.elements.back().id, d.elements[0].id);
    // A deleted element is skipped by the scan and dropped on save.
    EXPECT_EQ(d.TopAt(0), &d.elements[1]);
    EXPECT_EQ(d.ToJson().Find("elements")->Size(), d.elements.size() - 1);
}

// Every live element is found by its ID and its position, and its header by
// the ID, as a walk over the elements finds them.
void ExpectLookupsAgree(TMstnDesign& d, const std::string& after) {
    // TopOf of any component must be the top-level element it sits in, however deep it is nested,
    // so top is passed down unchanged through the recursion.
    std::function<void(TMstnElement&, TMstnElement&)> walk = [&](TMstnElement& e, TMstnElement& top) {
        EXPECT_EQ(d.ById(e.id), &e) << after << ": element " << e.id;
        EXPECT_EQ(d.AtFilePos(e.filePos), &e) << after << ": element " << e.id;
        EXPECT_EQ(d.TopOf(e.id), &top) << after << ": element " << e.id;
        for (auto& c : e.components) walk(c, top);
    };
    for (auto& e : d.elements) {
        // A deleted element's old position must no longer resolve to anything.
        if (e.deleted) {
            EXPECT_EQ(d.AtFilePos(e.filePos), nullptr) << after << ": deleted " << e.id;
            continue;
        }
        walk(e, e);
        // The last position of a multi-unit element is expected not to resolve to anything.
        if (e.size > 1) {
            EXPECT_EQ(d.AtFilePos(e.filePos + e.size - 1), nullptr) << after;
        }
    }
    // 999999 is not an ID in the fixture, and EndOfFile lies just past the last element.
    EXPECT_EQ(d.ById(999999), nullptr) << after;
    EXPECT_EQ(d.AtFilePos(d.EndOfFile()), nullptr) << after;
}

TEST(Design, LookupsFollowRewritesAddsAndElementsSetByHand) {
    TMstnDesign d = TMstnDesign::Load(kDesign);
    ExpectLookupsAgree(d, "load");

    // The cell without its second component keeps its place and size.
    TMstnElement cell = d.elements[4];
    // The dropped component's ID must disappear from ById once the rewrite is done.
    const std::int64_t dropped = cell.components[1].id;
    const int cellPos = cell.filePos, cellSize = cell.size, nextPos = d.elements[5].filePos;
    cell.components.pop_back();
    // A smaller rewrite stays in place: the position and size are unchanged, so the next element
    // keeps nextPos.
    ASSERT_TRUE(d.Rewrite(cellPos, cell));
    EXPECT_EQ(d.elements[4].filePos, cellPos);
    EXPECT_EQ(d.elements[4].size, cellSize);
    EXPECT_EQ(d.elements[5].filePos, nextPos);
    EXPECT_EQ(d.ById(dropped), nullptr);
    ExpectLookupsAgree(d, "a smaller rewrite");

    // The complex chain with a third component goes to the end.
    TMstnElement chain = d.elements[6];
    const int chainPos = chain.filePos, end = d.EndOfFile();
    chain.components.push_back(chain.components[0]);
    // An ID of 0 lets the design assign a new one, so the copied component does not repeat the
    // first component's ID.
    chain.components.back().id = 0;
    ASSERT_TRUE(d.Rewrite(chainPos, chain));
    EXPECT_EQ(d.TopOf(chain.id)->filePos, end);
    // The chain's old slot is now deleted, so a scan from there finds the next element.
    EXPECT_EQ(d.TopAt(chainPos), &d.elements[7]);
    // Rewriting at the deleted slot's position is refused.
    EXPECT_FALSE(d.Rewrite(chainPos, chain));
    ExpectLookupsAgree(d, "a larger rewrite");

    TMstnElement line = d.elements[0];
    line.id = 0;
    d.Add(line);
    EXPECT_GT(d.elements.back().id, 0);
    // The added line lands after the moved chain, which is now the second-last element: end plus
    // the chain's size.
    EXPECT_EQ(d.elements.back().filePos, end + d.elements[d.elements.size() - 2].size);
    ExpectLookupsAgree(d, "an added element");

    // Elements changed by hand and laid out again.
    std::swap(d.elements[0], d.elements[1]);
    d.elements[2].id = 4242;
    d.Layout();
    ExpectLookupsAgree(d, "a new layout");
}

struct TBadJson {
    const char* name;
    const char* text;
};

// The first two rows are not valid JSON at all. The rest parse but break the design schema: an
// unknown key, a type out of range, a one-number point, zero units and a string where a number
// belongs.
const TBadJson kBadJson[] = {
    {"NotJson", "{elements: []}"},
    {"TrailingText", "{} x"},
    {"UnknownMember", R"({"elements": [{"type": 3, "vertex": []}]})"},
    {"TypeOutOfRange", R"({"elements": [{"type": 300}]})"},
    {"PointOfOneNumber", R"({"elements": [{"type": 3, "vertices": [[1]]}]})"},
    {"ZeroUnits", R"({"uorPerMaster": 0})"},
    {"TextWhereNumber", R"({"elements": [{"type": "line"}]})"},
};

class DesignBadJson : public ::testing::TestWithParam<TBadJson> {};

TEST_P(DesignBadJson, IsRefusedWithAClearError) {
    // Parse runs inside EXPECT_THROW, so the parse failures of the first two rows also have to
    // surface as EJsonError.
    EXPECT_THROW(TMstnDesign::FromJson(TJson::Parse(GetParam().text)), EJsonError);
}

INSTANTIATE_TEST_SUITE_P(Table, DesignBadJson, ::testing::ValuesIn(kBadJson),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Json, StringsWithEscapesAndUnicodeSurviveWriting) {
    TJson j = TJson::Parse(R"({"t": "a\"b\\c\n\u0105\ud83d\ude00"})");
    EXPECT_EQ(j.GetString("t", ""), "a\"b\\c\n\xC4\x85\xF0\x9F\x98\x80");
    EXPECT_EQ(TJson::Parse(j.Dump()).GetString("t", ""), j.GetString("t", ""));
}

TEST(EntityMapping, EachEntityKindBecomesItsElementType) {
    TMstnDesign d;
    // Returns a copy of the element just appended, so later adds leave it unchanged.
    auto add = [&](TMstnEntityDesc e) {
        d.Add(ElementFromEntity(d, e));
        return d.elements.back();
    };
    TMstnEntityDesc line = Entity("LINE", {{0, 0, 0}, {10, 0, 0}});
    line.layer = "A";
    line.color = 5;
    TMstnElement l = add(line);
    EXPECT_EQ(l.type, mtLine);
    EXPECT_EQ(l.levelName, "A");
    // Levels are numbered per layer name in the order names first appear: A gives 1, B gives 2,
    // and A again gives 1.
    EXPECT_EQ(l.level, 1);
    EXPECT_EQ(l.color, 5);

    TMstnEntityDesc point = Entity("POINT", {{3, 4, 5}});
    point.layer = "B";
    TMstnElement p = add(point);
    EXPECT_EQ(p.type, mtLine);
    // A POINT becomes a zero-length line whose two vertices are equal.
    EXPECT_EQ(p.vertices[0], p.vertices[1]);
    EXPECT_EQ(p.level, 2);

    TMstnEntityDesc circle = Entity("CIRCLE", {{1, 1, 0}});
    circle.radius = 2;
    circle.layer = "A";
    TMstnElement c = add(circle);
    EXPECT_EQ(c.type, mtEllipse);
    EXPECT_EQ(c.level, 1);  // the layer's level again

    TMstnEntityDesc arc = Entity("ARC", {{0, 0, 0}});
    arc.radius = 3;
    arc.startAngle = 350;
    // The arc runs from 350 to 10 degrees through zero, so the sweep is +20 degrees, not -340.
    arc.endAngle = 10;
    TMstnElement a = add(arc);
    EXPECT_EQ(a.type, mtArc);
    EXPECT_NEAR(a.sweepAngle, 20 * M_PI / 180, 1e-12);

    TMstnEntityDesc closed = Entity("LWPOLYLINE", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
    // A closed polyline becomes a shape with its first vertex repeated at the end: 3 points become
    // 4 vertices.
    closed.closed = true;
    TMstnElement sh = add(closed);
    EXPECT_EQ(sh.type, mtShape);
    EXPECT_EQ(sh.vertices.size(), 4u);
    EXPECT_EQ(sh.vertices.front(), sh.vertices.back());

    TMstnEntityDesc bulged = Entity("LWPOLYLINE", {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}});
    // A bulge of 1 between (0, 0) and (2, 0) is a half circle: centre x 1, radius 1, sweep pi. The
    // bulge of 0 on the second segment makes it a line.
    bulged.bulges = {1, 0};  // a half circle, then a line
    TMstnElement ch = add(bulged);
    EXPECT_EQ(ch.type, mtComplexString);
    ASSERT_EQ(ch.components.size(), 2u);
    EXPECT_EQ(ch.components[0].type, mtArc);
    EXPECT_NEAR(ch.components[0].origin.x, 1, 1e-12);
    EXPECT_NEAR(ch.components[0].primaryAxis, 1, 1e-12);
    EXPECT_NEAR(ch.components[0].sweepAngle, M_PI, 1e-12);
    EXPECT_EQ(ch.components[1].type, mtLine);

    TMstnEntityDesc text = Entity("MTEXT", {{5, 5, 0}});
    // Each line of the MTEXT becomes its own text component of the text node.
    text.text = "one\ntwo";
    text.height = 2;
    TMstnElement tn = add(text);
    EXPECT_EQ(tn.type, mtTextNode);
    ASSERT_EQ(tn.components.size(), 2u);
    EXPECT_EQ(tn.components[1].text, "two");
    EXPECT_NEAR(tn.components[1].origin.y, 2, 1e-12);

    TMstnEntityDesc insert = Entity("INSERT", {{7, 8, 0}});
    insert.name = "TREE";
    // The rotation is given in degrees: 90 becomes pi/2.
    insert.rotation = 90;
    insert.parts = {line};
    TMstnElement cell = add(insert);
    EXPECT_EQ(cell.type, mtCellHeader);
    EXPECT_EQ(cell.cellName, "TREE");
    EXPECT_NEAR(cell.RotationAngle(), M_PI / 2, 1e-12);
    EXPECT_EQ(cell.components.size(), 1u);

    TMstnEntityDesc image = Entity("IMAGE", {{100, 200, 0}});
    image.name = "C:/r/a.tif";
    image.u = {0.5, 0, 0};
    image.v = {0, 0.5, 0};
    // u and v are the per-pixel steps, so 200 pixels at 0.5 give an extent of 100 and 100 pixels
    // at 0.5 give 50.
    image.pixelWidth = 200;
    image.pixelHeight = 100;
    TMstnElement r = add(image);
    EXPECT_EQ(r.type, mtRasterReference);
    EXPECT_DOUBLE_EQ(r.extentX, 100);
    EXPECT_DOUBLE_EQ(r.extentY, 50);

    // A kind with no mapping is refused with EJsonError.
    EXPECT_THROW(ElementFromEntity(d, Entity("HATCH", {})), EJsonError);
}

} // namespace
