/*
 * Builds a design's elements as JSON: two cells, each with one line component, the second one
 * turned, plus the texts and tags of kTexts. It then checks a transformed copy against ByEngine
 * applied to the original. Both functions walk kTexts in the same order and count ids up from
 * kFirstText, so an entry's position in the table is its id.
 */
#include "tests/cadlink/DgnTexts.h"
#include "tests/cadlink/WalkerCallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using mstn::TMstnElement;

// One text or tag. Type 37 makes it a tag on a cell and any other type a plain text. A turned
// entry gets the kTurned matrix, and a turned tag hangs on cell 3003. Scaled says whether the
// check expects charHeight to change.
struct TText {
    int type, justification;
    const char* text;
    double width, height;
    bool turned, scaled;
};

// The scale differs by about 4e-4 here: a 2 m text keeps its height, a
// 350 m one is scaled (unscaled, its far end would miss by 14 cm).
const TText kTexts[] = {
    {17, 2, "Ul", 1, 1.5, false, false},             {17, 7, "Ul", 1, 1.5, true, false},
    {17, 14, "Ul", 1, 1.5, true, false},             {17, 0, "Granica obrebu", 25, 30, false, true},
    {17, 12, "Granica obrebu", 25, 30, true, true},  {17, 8, "Granica obrebu", 25, 30, true, true},
    {37, 1, "12", 1, 1.5, false, false},             {37, 13, "12", 1, 1.5, true, false},
};
// The eight entries of kTexts get ids 3100 to 3107.
constexpr std::int64_t kFirstText = 3100;
// Turned by 0.25 about z.
const char* const kTurned =
    R"("matrix": [0.9689124217106447, 0.24740395925452294, 0, -0.24740395925452294, 0.9689124217106447, 0, 0, 0, 1])";

TPt Pt(const mstn::TMstnPoint& p)
{
    return {p.x, p.y, p.z};
}

// The turn about z, read from the matrix's first two entries (cosine, then sine): the identity
// gives 0 and kTurned gives 0.25.
double Angle(const TMstnElement& e)
{
    return std::atan2(e.matrix[1], e.matrix[0]);
}

// The origin and the corners of a text's or tag's box in its own axes.
std::vector<TPt> TextPoints(const TMstnElement& e)
{
    const TPt low = Pt(e.TextLowerLeft());
    // The box is charWidth per character, counted as at least one: "Granica obrebu" is 14 × 25 =
    // 350 m long and "Ul" is 2 × 1 = 2 m.
    const double w = e.charWidth * static_cast<double>(std::max<size_t>(e.text.size(), 1)), h = e.charHeight;
    const double c = std::cos(Angle(e)), s = std::sin(Angle(e));
    // The points in order are origin, lower left, lower right, upper left and upper right. Each
    // step goes w along the text's direction (c, s) and h across it (−s, c), with z left at 0.
    return {Pt(e.origin), low, {low.x + w * c, low.y + w * s, 0}, {low.x - h * s, low.y + h * c, 0},
            {low.x + w * c - h * s, low.y + w * s + h * c, 0}};
}

// Throws with the id when the element is missing, so a lost element fails the test by its number.
const TMstnElement& ById(const mstn::TMstnDesign& d, std::int64_t id)
{
    for (const TMstnElement& e : d.elements)
        if (e.id == id)
            return e;
    throw std::runtime_error("no element " + std::to_string(id));
}

// Only the plan distance is bounded and z is ignored; EXPECT lets the remaining points still be
// checked.
void Near(const TPt& got, const TPt& want, double bound, const std::string& what)
{
    EXPECT_LE(std::hypot(got.x - want.x, got.y - want.y), bound) << what;
}

} // namespace

std::string DgnTextsAndTags()
{
    std::string elements =
        std::string(R"({"type": 2, "id": 3001, "cellName": "SLUP", "origin": [637300, 486400, 0], )"
                    R"("components": [{"type": 3, "id": 3002, "vertices": [[637300, 486400, 0], [637320, 486408, 0]]}]},)"
                    R"({"type": 2, "id": 3003, "cellName": "SLUP", "origin": [639300, 488400, 0], )") +
        kTurned +
        R"(, "components": [{"type": 3, "id": 3004, "vertices": [[639300, 488400, 0], [639320, 488408, 0]]}]})";
    // Texts stand on y 487000, 400 m apart from x 638000, so id 3102 sits at x 638800.
    std::int64_t id = kFirstText;
    for (const TText& t : kTexts) {
        // Tags stand 30 m off their cells' origins.
        const bool tag = t.type == 37;
        const double x = tag ? (t.turned ? 639330 : 637330) : 638000 + static_cast<double>(id - kFirstText) * 400;
        const double y = tag ? (t.turned ? 488400 : 486400) : 487000;
        elements += ",{\"type\": " + std::to_string(t.type) + ", \"id\": " + std::to_string(id++) +
                    ", \"justification\": " + std::to_string(t.justification) + ", \"text\": \"" + t.text +
                    "\", \"charWidth\": " + std::to_string(t.width) + ", \"charHeight\": " + std::to_string(t.height) +
                    ", \"origin\": [" + std::to_string(x) + ", " + std::to_string(y) + ", 0]" +
                    (tag ? std::string(", \"tagHost\": ") + (t.turned ? "3003" : "3001") : "") +
                    (t.turned ? std::string(", ") + kTurned : "") + "}";
    }
    return elements;
}

void ExpectTextsAndTagsByEngine(const mstn::TMstnDesign& Before, const mstn::TMstnDesign& After, double OriginBound)
{
    constexpr double kTwoMm = 0.002;
    for (std::int64_t cell : {3001, 3003}) {
        const TMstnElement& b = ById(Before, cell);
        const TMstnElement& a = ById(After, cell);
        Near(Pt(a.origin), ByEngine(b.origin), OriginBound, "cell " + std::to_string(cell));
        for (size_t i = 0; i < b.components.at(0).vertices.size(); ++i)
            Near(Pt(a.components.at(0).vertices.at(i)), ByEngine(b.components[0].vertices[i]), kTwoMm,
                 "cell " + std::to_string(cell) + " vertex " + std::to_string(i));
    }
    std::int64_t id = kFirstText;
    for (const TText& t : kTexts) {
        const TMstnElement& b = ById(Before, id);
        const TMstnElement& a = ById(After, id++);
        const std::string what = std::to_string(t.type) + " " + t.text + " justified " + std::to_string(t.justification);
        const std::vector<TPt> was = TextPoints(b), now = TextPoints(a);
        // Index 0 is the origin, which may move up to OriginBound, while the box corners must stay
        // within 2 mm. A text whose size or turn went wrong fails here even when its origin is
        // right.
        Near(now[0], ByEngine(was[0]), OriginBound, what + " origin");
        for (size_t i = 1; i < was.size(); ++i)
            Near(now[i], ByEngine(was[i]), kTwoMm, what + " corner " + std::to_string(i));
        // The heights are compared exactly: an unscaled text must keep its height to the bit, and
        // a scaled one must show some change.
        if (!t.scaled) {
            EXPECT_EQ(a.charHeight, b.charHeight) << what;
        } else {
            EXPECT_NE(a.charHeight, b.charHeight) << what;
        }
    }
}
