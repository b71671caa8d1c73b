// Drawing extents, the sample point and element attributes, against the
// simulated CAD programs.
#include "cadlink/CadDrawingInfo.h"
#include "foundation/SafeFile.h"
#include "platform/BigTable.h"
#include "cadlink/CadCall.h"
#include "tests/cadlink/CadHostLink.h"

namespace {

TEntity Line(const std::string& handle, TPoint3 a, TPoint3 b)
{
    TEntity e;
    e.type = "LINE";
    e.handle = handle;
    e.points = {a, b};
    return e;
}

TXValue XText(int code, const std::string& text)
{
    TXValue v;
    v.code = code;
    v.text = text;
    return v;
}

TXValue XPoint(double x, double y, double z)
{
    TXValue v;
    v.code = 1011;
    v.point = {x, y, z};
    return v;
}

mstn::TMstnElement MstnLine(std::int64_t id, std::vector<mstn::TMstnPoint> points)
{
    mstn::TMstnElement e;
    e.type = 3;
    e.id = id;
    e.vertices = std::move(points);
    return e;
}

struct TBoxResult {
    bool ok;
    double xmin, ymin, xmax, ymax;
};

TBoxResult Extents()
{
    TBoxResult r{false, -1, -1, -1, -1};
    r.ok = vmGetDrawingExtents(r.xmin, r.ymin, r.xmax, r.ymax);
    return r;
}

} // namespace

using DrawingInfoTest = CadHostLinkTest;

TEST_F(DrawingInfoTest, ExtentsOfTheAutoCadFamily)
{
    struct TCase {
        const char* name;
        bool ole;
        bool failingExtMin;
        std::vector<TEntity> entities;
        TBoxResult expected;
    };
    TEntity unknown;
    unknown.type = "HATCH";
    unknown.handle = "9";
    const TCase cases[] = {
        {"EXTMIN and EXTMAX", true, false, {Line("A", {100, 200, 0}, {300, 500, 0})}, {true, 200, 100, 500, 300}},
        {"model-space scan with a raising item",
         true,
         true,
         {Line("A", {0, 0, 0}, {10, 5, 0}), unknown, Line("B", {-2, 3, 0}, {4, 20, 0})},
         {true, 0, -2, 20, 10}},
        // An empty drawing reports EXTMIN above EXTMAX: no extents.
        {"empty drawing", true, false, {}, {false, -1, -1, -1, -1}},
        {"empty model space, failing EXTMIN", true, true, {}, {false, -1, -1, -1, -1}},
        {"only items without extents", true, true, {unknown}, {false, -1, -1, -1, -1}},
        {"VBA macro", false, false, {Line("A", {100, 200, 0}, {300, 500, 0})}, {true, 200, 100, 500, 300}},
        // The macro's answer starts with 0 for an empty drawing.
        {"VBA macro, empty drawing", false, false, {}, {false, -1, -1, -1, -1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartAcad("acad2018", cpAutoCad, 0, c.ole, [&](TCadProfile& p) {
            if (c.failingExtMin)
                p.faults["EXTMIN"] = ParseFault("EXTMIN", "raise");
        });
        for (const TEntity& e : c.entities)
            acad->Drawing().entities.push_back(e);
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
        TearDown();
        SetUp();
    }
    // VBA switched off: nothing to ask.
    StartAcad("acad2018", cpAutoCad, 0, false);
    vmState.UseVba = false;
    EXPECT_FALSE(Extents().ok);
}

TEST_F(DrawingInfoTest, ExtentsAndSamplePointOfOtherPrograms)
{
    mstn::TMstnDesign design;
    design.Add(MstnLine(1001, {{1000, 5000, 0}, {3000, 6000, 0}}));
    for (int generation : {7, 8}) {
        SCOPED_TRACE(generation);
        StartMstn(generation, static_cast<float>(generation), generation == 8, design);
        const TBoxResult r = Extents();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.xmin, 5000);
        EXPECT_EQ(r.ymin, 1000);
        EXPECT_EQ(r.xmax, 6000);
        EXPECT_EQ(r.ymax, 3000);
        double X = 0, Y = 0;
        ASSERT_TRUE(vmGetDrawingSamplePoint(X, Y));
        EXPECT_EQ(X, 5500);
        EXPECT_EQ(Y, 2000);
        TearDown();
        SetUp();
    }
    // An empty design: the macro writes nothing.
    StartMstn(7, 7, false);
    EXPECT_FALSE(Extents().ok);
    double X = 0, Y = 0;
    EXPECT_FALSE(vmGetDrawingSamplePoint(X, Y));
    EXPECT_EQ(X, vmNoPoint);

    for (bool twoD : {false, true}) {
        SCOPED_TRACE(twoD);
        StartOther(cpDesignCad, {});
        other->designCad2d = twoD;
        vmState.DesignCadNoBoundingBox = twoD;
        mstn::TMstnEntityDesc e;
        e.kind = "LINE";
        e.points = {{10, 20, 1}, {30, 50, 2}};
        other->entities.push_back(e);
        const TBoxResult r = Extents();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.xmin, 20);
        EXPECT_EQ(r.ymin, 10);
        EXPECT_EQ(r.xmax, 50);
        EXPECT_EQ(r.ymax, 30);
    }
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
            StartAcad("zwcad2017", cpIntelliCad, cvZwCad2017, true,
                      [&](TCadProfile& p) { p.modelSpaceIndexBase = base; });
            for (int i = 0; i < items; ++i)
                acad->Drawing().entities.push_back(
                    Line(std::to_string(i + 10), {100.0 * i, 10.0 * i, 0}, {100.0 * i + 5, 10.0 * i + 5, 0}));
            double X = 0, Y = 0;
            ASSERT_TRUE(vmGetDrawingSamplePoint(X, Y));
            const int middle = (items - 1) / 2;
            EXPECT_EQ(X, 10.0 * middle);
            EXPECT_EQ(Y, 100.0 * middle);
            EXPECT_EQ(vmState.ModelSpaceIndexBase, base);
            TearDown();
            SetUp();
        }
    // Without OLE Automation there is no point.
    StartAcad("acad2018", cpAutoCad, 0, false);
    acad->Drawing().entities.push_back(Line("A", {1, 2, 0}, {3, 4, 0}));
    double X = 0, Y = 0;
    EXPECT_FALSE(vmGetDrawingSamplePoint(X, Y));
}

TEST_F(DrawingInfoTest, AttributesOfAutoCadEntities)
{
    StartAcad("acad2018", cpAutoCad, 0, true);
    TDrawing& d = acad->Drawing();
    struct TCase {
        const char* name;
        std::string app;
        std::vector<TXValue> values;
        std::string expected;
    };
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
    TDictionary dict;
    dict.handle = "D0";
    dict.records["K7"] = {"D1", {XText(1000, "NORVEL"), XText(1000, "Typ="), XText(1000, "studnia")}};
    d.dictionaries["PellwickExtendedXdataDictionary"] = dict;
    TLinkForCall link;  // the entity readers call with the link open
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string handle = "E" + std::to_string(d.entities.size());
        TEntity e = Line(handle, {0, 0, 0}, {1, 1, 0});
        e.xdata = {TXData{c.app, c.values}};
        d.entities.push_back(e);
        std::string text = "old";
        EXPECT_EQ(vmReadElementAttributes(vmCall(vmState.Document, "HandleToObject", {handle}), c.app, false, text), 1);
        EXPECT_EQ(text, c.expected);
    }
    // The drawing's own attributes: the record "DRAWING", added when missing.
    std::string text = "old";
    EXPECT_EQ(vmReadElementAttributes(TVariant(), "NORVEL", false, text), 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(d.dictionaries["PellwickExtendedXdataDictionary"].records.count("DRAWING"), 1u);
    d.dictionaries["PellwickExtendedXdataDictionary"].records["DRAWING"].data = {XText(1000, "NORVEL"),
                                                                                 XText(1000, "Obręb 12")};
    EXPECT_EQ(vmReadElementAttributes(TVariant(), "NORVEL", false, text), 1);
    EXPECT_EQ(text, "Obręb 12");
    d.dictionaries.clear();
    EXPECT_EQ(vmReadElementAttributes(TVariant(), "NORVEL", false, text), 1);
    EXPECT_EQ(d.dictionaries.count("PellwickExtendedXdataDictionary"), 1u);
    // A failed object-model call: not read.
    EXPECT_EQ(vmReadElementAttributes(TVariant("no entity"), "NORVEL", false, text), 0);
    vmState.UseOle = false;
    EXPECT_EQ(vmReadElementAttributes(TVariant(), "NORVEL", false, text), 0);
}

// The side file beside a MicroStation design: records under the element
// ID's low 32 bits and under -1; a missing file or record falls back to
// the extended data.
TEST_F(DrawingInfoTest, AttributesOfMicroStationElements)
{
    mstn::TMstnDesign design;
    const std::int64_t bigId = (std::int64_t{1} << 32) + 4711;
    mstn::TMstnElement a = MstnLine(bigId, {{0, 0, 0}, {1, 1, 0}});
    a.xdata = {{1000, "z xdata", {}}};
    mstn::TMstnElement b = MstnLine(2002, {{0, 0, 0}, {1, 1, 0}});
    b.xdata = {{1000, "Typ ", {}}, {1011, "", {1, 2, 3}}, {1011, "", {4, 5, 6}}};
    design.Add(a);
    design.Add(b);
    StartMstn(8, 8.11f, true, design);
    TLinkForCall link;
    const TVariant model = vmGet(vmState.App, "ActiveModelReference");
    const TVariant elementA = vmCall(model, "GetElementByID", {TVariant(bigId)});
    const TVariant elementB = vmCall(model, "GetElementByID", {TVariant(std::int64_t{2002})});
    std::string text;
    // No side file yet.
    EXPECT_EQ(vmReadElementAttributesWithSideFile(elementA, "NORVEL", text), 1);
    EXPECT_EQ(text, "z xdata");
    const std::string side = mstnHost->Design().fileName + ".nvb";
    ASSERT_TRUE(WriteBigTable(side, {{4711, "Typ=studnia"}, {-1, "Projekt A"}}));
    EXPECT_EQ(vmReadElementAttributesWithSideFile(elementA, "NORVEL", text), 1);
    EXPECT_EQ(text, "Typ=studnia");
    EXPECT_EQ(vmReadElementAttributes(elementA, "NORVEL", false, text), 1);
    EXPECT_EQ(text, "z xdata");
    // No record: the extended data, two points in a row.
    EXPECT_EQ(vmReadElementAttributesWithSideFile(elementB, "NORVEL", text), 1);
    EXPECT_EQ(text, "Typ 1.0000 2.0000 3.0000 4.0000 5.0000 6.0000");
    EXPECT_EQ(vmReadElementAttributesWithSideFile(TVariant(), "NORVEL", text), 1);
    EXPECT_EQ(text, "Projekt A");
    // Without OLE Automation nothing is read.
    vmState.UseOle = false;
    EXPECT_EQ(vmReadElementAttributesWithSideFile(elementA, "NORVEL", text), 0);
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
    EXPECT_EQ(text, "a1.2346 2.0000 3.0000 0.0000 5.0000 6.00007" "1.0000 1.0000 1.0000");
}

TEST(LineWeights, Table)
{
    const std::pair<int, int> table[] = {{-1, -1}, {18, 1},  {20, 1},  {25, 2},  {30, 2},  {35, 3},  {40, 3},
                                         {50, 4},  {53, 4},  {60, 4},  {70, 5},  {80, 5},  {90, 6},  {100, 6},
                                         {106, 6}, {120, 7}, {140, 8}, {158, 9}, {200, 14}, {211, 15}, {0, 0},
                                         {5, 0},   {9, 0},   {13, 0},  {15, 0},  {-2, 0},  {-3, 0},  {212, 0}};
    for (const auto& [weight, index] : table)
        EXPECT_EQ(vmLineWeightIndex(weight), index) << weight;
}
