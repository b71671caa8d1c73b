// Drawing extents, the sample point and element attributes, against the
// simulated CAD programs as processes of their own.
#include "cadlink/link/CadCall.h"
#include "cadlink/picks/CadDrawingInfo.h"
#include "foundation/SafeFile.h"
#include "platform/BigTable.h"
#include "tests/cadlink/ServedLink.h"
#include "tools/cadhost/drawing/DrawingIo.h"

namespace {

// Builds the JSON of a LINE entity with a handle and two points. The more text is spliced in just
// before the closing brace, so it must begin with a comma, as the xdata member in
// AttributesOfAutoCadEntities does.
std::string Line(const std::string& handle, TPoint3 a, TPoint3 b, const std::string& more = "")
{
    auto p = [](TPoint3 q) {
        return "[" + JsonNumberText(q.x) + ", " + JsonNumberText(q.y) + ", " + JsonNumberText(q.z) + "]";
    };
    return R"({"type": "LINE", "handle": ")" + handle + R"(", "points": [)" + p(a) + ", " + p(b) + "]" + more + "}";
}

// One extended-data value as JSON. The text is inserted without escaping, so callers pass texts
// that contain no quotes or backslashes.
std::string XText(int code, const std::string& text)
{
    return R"({"code": )" + std::to_string(code) + R"(, "text": ")" + text + R"("})";
}

// A code 1011 value carrying a point. Readers format each point as three numbers with four
// decimals.
std::string XPoint(double x, double y, double z)
{
    return R"({"code": 1011, "point": [)" + JsonNumberText(x) + ", " + JsonNumberText(y) + ", " + JsonNumberText(z) +
           "]}";
}

// Comma-joins JSON fragments. An empty vector gives an empty string, which makes an empty entity
// list.
std::string Joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& i : items)
        out += (out.empty() ? "" : ", ") + i;
    return out;
}

struct TBoxResult {
    bool ok;
    double xmin, ymin, xmax, ymax;
};

// Outputs start at -1 so a test can tell outputs left untouched after a failure from outputs that
// were written.
TBoxResult Extents()
{
    TBoxResult r{false, -1, -1, -1, -1};
    r.ok = vmGetDrawingExtents(r.xmin, r.ymin, r.xmax, r.ymax);
    return r;
}

// Dictionary that holds the per-record attributes. The attribute reader adds it, with a "DRAWING"
// record, when the drawing lacks them.
const char* kDictionary = "PellwickExtendedXdataDictionary";

} // namespace

using DrawingInfoTest = ServedLinkTest;

TEST_F(DrawingInfoTest, ExtentsOfTheAutoCadFamily)
{
    struct TCase {
        const char* name;
        bool ole;
        bool failingExtMin;
        std::vector<std::string> entities;
        TBoxResult expected;
    };
    const std::string unknown = R"({"type": "HATCH", "handle": "9"})";
    // Rows on the same drawing and faults follow one another and share the program.
    const TCase cases[] = {
        {"EXTMIN and EXTMAX", true, false, {Line("A", {100, 200, 0}, {300, 500, 0})}, {true, 200, 100, 500, 300}},
        {"VBA macro", false, false, {Line("A", {100, 200, 0}, {300, 500, 0})}, {true, 200, 100, 500, 300}},
        // An empty drawing reports EXTMIN above EXTMAX: no extents.
        {"empty drawing", true, false, {}, {false, -1, -1, -1, -1}},
        // The macro's answer starts with 0 for an empty drawing.
        {"VBA macro, empty drawing", false, false, {}, {false, -1, -1, -1, -1}},
        {"model-space scan with a raising item",
         true,
         true,
         {Line("A", {0, 0, 0}, {10, 5, 0}), unknown, Line("B", {-2, 3, 0}, {4, 20, 0})},
         {true, 0, -2, 20, 10}},
        {"empty model space, failing EXTMIN", true, true, {}, {false, -1, -1, -1, -1}},
        {"only items without extents", true, true, {unknown}, {false, -1, -1, -1, -1}},
    };
    std::string running;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProfileEdit edit;
        if (c.failingExtMin)
            edit.push_back({"Faults", "EXTMIN", "raise"});
        // The key joins the drawing and the fault flag, so the program is restarted only when
        // either changes and consecutive rows reuse the running one.
        const std::string program = DrawingJson(Joined(c.entities)) + (c.failingExtMin ? "EXTMIN" : "");
        if (program != running) {
            ASSERT_TRUE(Serve("acad2018", edit, DrawingJson(Joined(c.entities))));
            running = program;
        }
        // c.ole picks the object-model road; false leaves the VBA macro road, for which the
        // project file below must exist.
        Road(cpAutoCad, 0, c.ole);
        // The CAD-side project, as the first connection finds it.
        vmState.VbaProject = dir / "Velmor.dvb";
        WriteFileAtomically(vmState.VbaProject, "project");
        const TBoxResult r = Extents();
        EXPECT_EQ(r.ok, c.expected.ok);
        if (c.expected.ok) {
            EXPECT_EQ(r.xmin, c.expected.xmin);
            EXPECT_EQ(r.ymin, c.expected.ymin);
            EXPECT_EQ(r.xmax, c.expected.xmax);
            EXPECT_EQ(r.ymax, c.expected.ymax);
        } else if (!c.failingExtMin) {
            EXPECT_EQ(r.xmin, -1);  // outputs untouched
        }
    }
    // VBA switched off: nothing to ask.
    Road(cpAutoCad, 0, false);
    vmState.UseVba = false;
    EXPECT_FALSE(Extents().ok);
}

TEST_F(DrawingInfoTest, ExtentsAndSamplePointOfOtherPrograms)
{
    const std::string design =
        R"({"elements": [{"type": 3, "id": 1001, "vertices": [[1000, 5000, 0], [3000, 6000, 0]]}]})";
    const struct {
        const char* profile;
        int generation;
    } mstn[] = {{"mstn-se", 7}, {"mstn-v8", 8}};
    for (const auto& m : mstn) {
        SCOPED_TRACE(m.profile);
        ASSERT_TRUE(Serve(m.profile, {}, design));
        // Generation 8 is reached over OLE as cpMicroStation8, and generation 7 as cpMicroStation7
        // without it.
        Road(m.generation == 8 ? cpMicroStation8 : cpMicroStation7, 0, m.generation == 8);
        vmState.CadVersion = static_cast<float>(m.generation);
        const TBoxResult r = Extents();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.xmin, 5000);
        EXPECT_EQ(r.ymin, 1000);
        EXPECT_EQ(r.xmax, 6000);
        EXPECT_EQ(r.ymax, 3000);
        double X = 0, Y = 0;
        // The sample point is the centre of the reported box: X = (5000 + 6000) / 2 = 5500 and Y =
        // (1000 + 3000) / 2 = 2000.
        ASSERT_TRUE(vmGetDrawingSamplePoint(X, Y));
        EXPECT_EQ(X, 5500);
        EXPECT_EQ(Y, 2000);
    }
    // An empty design: the macro writes nothing.
    ASSERT_TRUE(Serve("mstn-se", {}, R"({"elements": []})"));
    Road(cpMicroStation7, 0, false);
    vmState.CadVersion = 7;
    EXPECT_FALSE(Extents().ok);
    double X = 0, Y = 0;
    EXPECT_FALSE(vmGetDrawingSamplePoint(X, Y));
    // On failure X is set to vmNoPoint rather than left at its old 0.
    EXPECT_EQ(X, vmNoPoint);

    for (const char* profile : {"designcad", "designcad-2d"}) {
        SCOPED_TRACE(profile);
        ASSERT_TRUE(Serve(profile, {}, DrawingJson(Line("1", {10, 20, 1}, {30, 50, 2}))));
        Road(cpDesignCad, 0, true);
        // The 2D profile is read with DesignCadNoBoundingBox set; both routes must report the same
        // box.
        vmState.DesignCadNoBoundingBox = std::string(profile) == "designcad-2d";
        const TBoxResult r = Extents();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.xmin, 20);
        EXPECT_EQ(r.ymin, 10);
        EXPECT_EQ(r.xmax, 50);
        EXPECT_EQ(r.ymax, 30);
    }
    // TurboCAD gives no extents, and with no platform there is no sample point.
    SetPlatform(cpTurboCad);
    EXPECT_FALSE(Extents().ok);
    SetPlatform(cpNone);
    EXPECT_FALSE(vmGetDrawingSamplePoint(X, Y));
}

// The lower-left corner of the middle model-space item, for 4 and 5 items
// with index bases 0 and 1.
TEST_F(DrawingInfoTest, SamplePointOfTheAutoCadFamily)
{
    for (int base : {0, 1})
        for (int items : {4, 5}) {
            SCOPED_TRACE(std::to_string(base) + " " + std::to_string(items));
            std::vector<std::string> lines;
            for (int i = 0; i < items; ++i)
                lines.push_back(Line(std::to_string(i + 10), {100.0 * i, 10.0 * i, 0}, {100.0 * i + 5, 10.0 * i + 5, 0}));
            // The program is told to number model-space items from base. The link must find that
            // base itself, as the check on ModelSpaceIndexBase shows.
            ASSERT_TRUE(Serve("zwcad2017", {{"Behaviour", "ModelSpaceIndexBase", std::to_string(base)}},
                              DrawingJson(Joined(lines))));
            Road(cpIntelliCad, cvZwCad2017, true);
            double X = 0, Y = 0;
            ASSERT_TRUE(vmGetDrawingSamplePoint(X, Y));
            // 4 items give middle 1 and 5 items give 2. Its corner (100·middle, 10·middle) is
            // expected with the axes swapped, so 5 items give X 20 and Y 200.
            const int middle = (items - 1) / 2;
            EXPECT_EQ(X, 10.0 * middle);
            EXPECT_EQ(Y, 100.0 * middle);
            EXPECT_EQ(vmState.ModelSpaceIndexBase, base);
        }
    // Without OLE Automation there is no point.
    Road(cpAutoCad, 0, false);
    double X = 0, Y = 0;
    EXPECT_FALSE(vmGetDrawingSamplePoint(X, Y));
}

TEST_F(DrawingInfoTest, AttributesOfAutoCadEntities)
{
    struct TCase {
        const char* name;
        std::string app;
        std::vector<std::string> values;
        std::string expected;
    };
    // Named values between "{" and "}" become name=value pairs joined by ";". The brackets alone
    // give an empty text. Points follow the text with four decimals. The last case is answered
    // from the texts of record K7 that follow its app name.
    const TCase cases[] = {
        {"named values",
         "MSG40",
         {XText(1002, "{"), XText(1000, "Type"), XText(1000, "well"), XText(1000, "Depth"), XText(1000, "12.5"),
          XText(1002, "}")},
         "Type=well;Depth=12.5"},
        {"only brackets", "MSG40", {XText(1002, "{"), XText(1002, "}")}, ""},
        {"points", "NORVEL",
         {XText(1000, "A["), XPoint(1, 2, 3), XPoint(4.5, 5.25, -6), XText(1000, "]")},
         "A[1.0000 2.0000 3.0000 4.5000 5.2500 -6.0000]"},
        {"record of the dictionary", "NORVEL", {XText(1000, "PellwickDictionary"), XText(1000, "K7")}, "Typ=studnia"},
    };
    std::vector<std::string> entities;
    // Case i becomes entity "E<i>", carrying its values under the case's app name, so the loop
    // below can find each case by handle.
    for (size_t i = 0; i < std::size(cases); ++i)
        entities.push_back(Line("E" + std::to_string(i), {0, 0, 0}, {1, 1, 0},
                                R"(, "xdata": [{"app": ")" + cases[i].app + R"(", "values": [)" +
                                    Joined(cases[i].values) + "]}]"));
    auto dictionary = [](const std::string& records) {
        return R"("dictionaries": {")" + std::string(kDictionary) + R"(": {"handle": "D0", "records": {)" + records +
               "}}}";
    };
    const std::string k7 = R"("K7": {"handle": "D1", "data": [)" +
                           Joined({XText(1000, "NORVEL"), XText(1000, "Typ="), XText(1000, "studnia")}) + "]}";
    ASSERT_TRUE(Serve("acad2018", {}, DrawingJson(Joined(entities), dictionary(k7))));
    Road(cpAutoCad, 0, true);
    {
        TLinkForCall link;  // the entity readers call with the link open
        for (size_t i = 0; i < std::size(cases); ++i) {
            const TCase& c = cases[i];
            SCOPED_TRACE(c.name);
            std::string text = "old";
            // The entity is fetched by handle through the object model, and 1 means the attributes
            // were read. Each case starts from "old" to show the text is replaced, even by an
            // empty result.
            EXPECT_EQ(vmReadElementAttributes(vmCall(vmState.Document, "HandleToObject", {"E" + std::to_string(i)}),
                                              c.app, false, text),
                      1);
            EXPECT_EQ(text, c.expected);
        }
        // The drawing's own attributes: the record "DRAWING", added when missing.
        std::string text = "old";
        // An empty TVariant asks for the drawing's own attributes. With no "DRAWING" record the
        // text is empty and 1 is still returned.
        EXPECT_EQ(vmReadElementAttributes(TVariant(), "NORVEL", false, text), 1);
        EXPECT_EQ(text, "");
        // A failed object-model call: not read.
        EXPECT_EQ(vmReadElementAttributes(TVariant("no entity"), "NORVEL", false, text), 0);
        vmState.UseOle = false;
        // With UseOle off nothing is read and the call gives 0.
        EXPECT_EQ(vmReadElementAttributes(TVariant(), "NORVEL", false, text), 0);
    }
    // Ending the session saves the drawing, so the record added while reading can be checked in
    // the saved file.
    Finish();
    EXPECT_EQ(LoadDrawing(saved).dictionaries[kDictionary].records.count("DRAWING"), 1u);

    // A record "DRAWING" that holds the drawing's attributes.
    const std::string record = R"("DRAWING": {"handle": "D2", "data": [)" +
                               Joined({XText(1000, "NORVEL"), XText(1000, "Obręb 12")}) + "]}";
    ASSERT_TRUE(Serve("acad2018", {}, DrawingJson("", dictionary(record))));
    Road(cpAutoCad, 0, true);
    std::string text;
    {
        TLinkForCall link;
        EXPECT_EQ(vmReadElementAttributes(TVariant(), "NORVEL", false, text), 1);
        // The drawing's attributes are the record texts that follow the app name.
        EXPECT_EQ(text, "Obręb 12");
    }
    // No dictionary at all: it is added with the record.
    ASSERT_TRUE(Serve("acad2018", {}, DrawingJson("")));
    Road(cpAutoCad, 0, true);
    {
        TLinkForCall link;
        EXPECT_EQ(vmReadElementAttributes(TVariant(), "NORVEL", false, text), 1);
    }
    Finish();
    // The dictionary the drawing lacked is present in the saved file.
    EXPECT_EQ(LoadDrawing(saved).dictionaries.count(kDictionary), 1u);
}

// The side file beside a MicroStation design: records under the element
// ID's low 32 bits and under -1; a missing file or record falls back to
// the extended data.
TEST_F(DrawingInfoTest, AttributesOfMicroStationElements)
{
    // 2^32 + 4711: its low 32 bits are 4711, the key written to the side file below, so the lookup
    // must drop the upper bits.
    const std::int64_t bigId = (std::int64_t{1} << 32) + 4711;
    const std::string design = dir / "plan.dgn";
    ASSERT_TRUE(Serve("mstn-v8", {},
                      R"({"fileName": ")" + design + R"(", "elements": [)"
                          R"({"type": 3, "id": )" + std::to_string(bigId) +
                          R"(, "vertices": [[0, 0, 0], [1, 1, 0]], "xdata": [[1000, "z xdata"]]},)"
                          R"({"type": 3, "id": 2002, "vertices": [[0, 0, 0], [1, 1, 0]],)"
                          R"( "xdata": [[1000, "Typ "], [1011, [1, 2, 3]], [1011, [4, 5, 6]]]}]})"));
    Road(cpMicroStation8, 0, true);
    vmState.CadVersion = 8.11f;
    TLinkForCall link;
    const TVariant model = vmGet(vmState.App, "ActiveModelReference");
    const TVariant elementA = vmCall(model, "GetElementByID", {TVariant(bigId)});
    const TVariant elementB = vmCall(model, "GetElementByID", {TVariant(std::int64_t{2002})});
    std::string text;
    // No side file yet.
    EXPECT_EQ(vmReadElementAttributesWithSideFile(elementA, "NORVEL", text), 1);
    EXPECT_EQ(text, "z xdata");
    // The side file is the design path plus ".nvb". Record -1 holds the attributes of the design
    // itself.
    ASSERT_TRUE(WriteBigTable(design + ".nvb", {{4711, "Typ=studnia"}, {-1, "Projekt A"}}));
    EXPECT_EQ(vmReadElementAttributesWithSideFile(elementA, "NORVEL", text), 1);
    EXPECT_EQ(text, "Typ=studnia");
    // The reader without the side file still returns the extended data of the same element.
    EXPECT_EQ(vmReadElementAttributes(elementA, "NORVEL", false, text), 1);
    EXPECT_EQ(text, "z xdata");
    // No record: the extended data, two points in a row.
    EXPECT_EQ(vmReadElementAttributesWithSideFile(elementB, "NORVEL", text), 1);
    // Element B has no record in the side file. Its text is followed by both points, separated by
    // spaces.
    EXPECT_EQ(text, "Typ 1.0000 2.0000 3.0000 4.0000 5.0000 6.0000");
    // An empty element reads record -1.
    EXPECT_EQ(vmReadElementAttributesWithSideFile(TVariant(), "NORVEL", text), 1);
    EXPECT_EQ(text, "Projekt A");
    // Without OLE Automation nothing is read.
    vmState.UseOle = false;
    EXPECT_EQ(vmReadElementAttributesWithSideFile(elementA, "NORVEL", text), 0);
    // With UseOle off the result is 0 and the text is cleared, not left as before.
    EXPECT_EQ(text, "");
}

TEST(XDataText, PointsAndTexts)
{
    std::string text = "old";
    vmXDataToText({}, text);
    EXPECT_EQ(text, "");
    vmXDataToText({{1000, TVariant("a")},
                   {1011, TVariant::DoubleArray({1.23456, 2, 3})},
                   {1011, TVariant::DoubleArray({-0.00001, 5, 6})},
                   {1040, TVariant(std::int32_t{7})},
                   {1011, TVariant::DoubleArray({1, 1, 1})}},
                  text);
    // -0.00001 prints as 0.0000. A point is preceded by a space only when the entry before it was
    // also a point, so "a" and "7" are joined to their neighbours directly.
    EXPECT_EQ(text, "a1.2346 2.0000 3.0000 0.0000 5.0000 6.00007" "1.0000 1.0000 1.0000");
}

TEST(LineWeights, Table)
{
    // Listed weights map to the paired index. -1 keeps -1, and 0, the small weights 5 to 15, other
    // negative values and 212 all map to 0.
    const std::pair<int, int> table[] = {{-1, -1}, {18, 1},  {20, 1},  {25, 2},  {30, 2},  {35, 3},  {40, 3},
                                         {50, 4},  {53, 4},  {60, 4},  {70, 5},  {80, 5},  {90, 6},  {100, 6},
                                         {106, 6}, {120, 7}, {140, 8}, {158, 9}, {200, 14}, {211, 15}, {0, 0},
                                         {5, 0},   {9, 0},   {13, 0},  {15, 0},  {-2, 0},  {-3, 0},  {212, 0}};
    for (const auto& [weight, index] : table)
        EXPECT_EQ(vmLineWeightIndex(weight), index) << weight;
}
