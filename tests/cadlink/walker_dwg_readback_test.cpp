// The AutoCAD-family walker reads every entity back after its change: a
// call the program takes and drops, a read that fails, a call answered
// past the session's bound, and an entity no route can place within 2 mm
// are counted by kind, and the walk succeeds only when nothing is.
#include "platform/Session.h"
#include "tests/cadlink/DwgWalkerFixture.h"
#include "tests/support/ParamName.h"

namespace {

// Entities of the engine's area, one of each way of placing them.
const char* const kBlock = R"({"type": "INSERT", "handle": "20A", "name": "TREE", "points": [[641000, 489000, 0]], "rotation": 0.1})";
const char* const kText =
    R"({"type": "TEXT", "handle": "207", "text": "Granica", "height": 2.5, "points": [[638000.5, 487000.25, 0], [0, 0, 0]], "rotation": 0.3})";
const char* const kAligned =
    R"({"type": "TEXT", "handle": "208", "text": "Dz", "height": 2, "halign": 1, "points": [[639000, 488000, 0], [639010, 488000.5, 0]]})";
const char* const kLine = R"({"type": "LINE", "handle": "200", "points": [[637000, 486000, 0], [637700, 486714, 0]]})";
const char* const kPolyline =
    R"({"type": "LWPOLYLINE", "handle": "203", "points": [[637100, 486100, 0], [637130, 486100, 0], [637130, 486125, 0]]})";
const char* const kCircle = R"({"type": "CIRCLE", "handle": "206", "points": [[636000, 485000, 0]], "radius": 3000})";
const char* const kArc =
    R"({"type": "ARC", "handle": "205", "points": [[640000, 490000, 0]], "radius": 3000, "startAngle": 0.2, "endAngle": 1.4})";
// A 2.3 km closed rectangle and a 1.7 km square wipeout (one drawing unit
// a pixel): a rigid move of either misses its corners by more than 2 mm.
const char* const kRectangle =
    R"({"type": "LWPOLYLINE", "handle": "210", "flags": 1, "points": [[630000, 480000, 0], [632300, 480000, 0], [632300, 481000, 0], [630000, 481000, 0]]})";
const char* const kWipeout =
    R"({"type": "WIPEOUT", "handle": "211", "extra": [[10, "634000"], [20, "483000"], [30, "0"], [11, "1"], [21, "0"], [31, "0"], [12, "0"], [22, "1"], [32, "0"], [13, "1700"], [23, "1700"]]})";

// A 12 by 7 m wipeout, moved whole by the rigid steps and read back by its
// box: each step's box against what the step gives it.
const char* const kBody =
    R"({"type": "WIPEOUT", "handle": "212", "extra": [[10, "636500"], [20, "484000"], [30, "0"], [11, "1"], [21, "0"], [31, "0"], [12, "0"], [22, "1"], [32, "0"], [13, "12"], [23, "7"]]})";

bool Contains(const char* text, const std::string& part)
{
    return std::string(text).find(part) != std::string::npos;
}

struct TReadBackCase {
    const char* name;
    const char* profile;
    const char* faults;
    std::vector<const char*> entities;
    const char* left;   // the kinds counted left, as the result file names them
    const char* wrong;  // the kinds counted wrong
    std::vector<const char*> unchanged;  // handles left as they were
    int callBoundMs = 0;                 // the session's call bound (0: as it is)
};

const TReadBackCase kReadBackCases[] = {
    {"good path", "acad2018", "", {kBlock, kText, kAligned, kLine, kPolyline, kBody}, "", "", {}},
    {"good path with point objects", "progecad2018", "", {kBlock, kText, kLine, kPolyline}, "", "", {}},
    {"move dropped", "acad2018", "Entity.Move=ignore", {kBlock, kText, kLine}, "",
     "AcDbBlockReference=1;AcDbText=1", {}},
    {"rotate dropped", "acad2018", "Entity.Rotate=ignore", {kBlock, kText, kLine}, "",
     "AcDbBlockReference=1;AcDbText=1", {}},
    // The similarity's scale puts the text's far end away: it is scaled too.
    {"scale dropped", "acad2018", "Entity.ScaleEntity=ignore", {kBlock, kText}, "", "AcDbBlockReference=1;AcDbText=1", {}},
    {"body move dropped", "acad2018", "Entity.Move=ignore", {kBody}, "", "AcDbWipeout=1", {}},
    {"body rotate dropped", "acad2018", "Entity.Rotate=ignore", {kBody}, "", "AcDbWipeout=1", {}},
    {"body scale dropped", "acad2018", "Entity.ScaleEntity=ignore", {kBody}, "", "AcDbWipeout=1", {}},
    {"end point dropped", "acad2018", "Entity.EndPoint:put=ignore", {kLine, kPolyline}, "", "AcDbLine=1", {}},
    {"point x dropped", "progecad2018", "Point.x:put=ignore", {kPolyline}, "", "AcDbPolyline=1", {}},
    {"insertion point unread", "acad2018", "Entity.InsertionPoint:get=raise", {kBlock, kText, kLine}, "AcDbBlockReference=1;AcDbText=1",
     "", {"20A", "207"}},
    {"alignment point unread", "acad2018", "Entity.TextAlignmentPoint:get=raise", {kAligned, kText}, "AcDbText=2", "",
     {"207", "208"}},
    {"circle and arc of 3 km", "acad2018", "", {kCircle, kArc, kLine}, "AcDbArc=1;AcDbCircle=1", "", {"205", "206"}},
    {"rigid path beyond 2 mm", "acad2018", "", {kRectangle, kWipeout}, "AcDbWipeout=1", "", {"211"}},
    {"move answered late", "acad2018", "Entity.Move=late", {kBlock}, "", "AcDbBlockReference=1", {}, 1000},
    {"rotate answered late", "acad2018", "Entity.Rotate=late", {kBlock}, "", "AcDbBlockReference=1", {}, 1000},
};

class DwgReadBack : public DwgWalker, public ::testing::WithParamInterface<TReadBackCase> {
protected:
    void TearDown() override
    {
        SetAutoCallTimeout(0);
        DwgWalker::TearDown();
    }
};

TEST_P(DwgReadBack, SuccessOnlyForWhatWasReadBackRight)
{
    const TReadBackCase& c = GetParam();
    std::string entities;
    for (const char* e : c.entities)
        entities += std::string(entities.empty() ? "" : ",") + e;
    Serve(entities, c.faults, kTreeBlock, c.profile);
    SetAutoCallTimeout(c.callBoundMs);
    const bool result = Walk({}, EngineCallback);
    SetAutoCallTimeout(0);
    const TLeftEntities left = LastDwgWalkLeftEntities(), wrong = LastDwgWalkWrongEntities();
    EXPECT_EQ(result, *c.left == 0 && *c.wrong == 0);
    EXPECT_EQ(LeftKindsField(left), c.left);
    EXPECT_EQ(LeftKindsField(wrong), c.wrong);
    const std::string text = WalkOutcomeText(left, wrong);
    EXPECT_EQ(text.find("Obiekty pozostawione bez zmian") != std::string::npos, *c.left != 0) << text;
    EXPECT_EQ(text.find("Obiekty znalezione poza miejscem") != std::string::npos, *c.wrong != 0) << text;
    TDrawing before = LoadDrawing(drawing), after = Saved();
    for (const TEntity& b : before.entities) {
        const TEntity* a = after.FindEntity(b.handle);
        ASSERT_NE(a, nullptr) << b.handle;
        const std::string what = b.type + " " + b.handle;
        bool kept = false;
        for (const char* h : c.unchanged)
            kept = kept || b.handle == h;
        if (kept) {
            ASSERT_EQ(a->points.size(), b.points.size()) << what;
            for (size_t i = 0; i < b.points.size(); ++i)
                ExpectPoint(a->points[i], Pt(b.points[i]), what + " left as it was");
            ASSERT_EQ(a->extra.size(), b.extra.size()) << what;
            for (size_t i = 0; i < b.extra.size(); ++i)
                EXPECT_EQ(a->extra[i].value, b.extra[i].value) << what << " group " << b.extra[i].code;
        } else if (!Contains(c.wrong, ObjectNameOf(b))) {
            ExpectDefiningPointsByEngine(*a, b, what);
        }
    }
    // A call that may have been carried out is never sent again.
    EXPECT_EQ(Journalled(R"("kind":"command")"), 0);
    if (c.callBoundMs > 0) {
        EXPECT_EQ(Journalled(R"("name":"Entity.Move")"), 1);
        EXPECT_LE(Journalled(R"("name":"Entity.Rotate")"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DwgReadBack, ::testing::ValuesIn(kReadBackCases),
                         [](const auto& info) { return ParamTestName(info.param.name); });

} // namespace
