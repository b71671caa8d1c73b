// Entities the drawing model keeps as groups (solids, faces, dimensions,
// ellipses, splines, leaders, multilines, wipeouts) and mirrored ones,
// moved, turned and scaled through the object model as the real program
// does, in the world plane; those this program cannot change refuse.
#include <cmath>

#include "CadhostFixture.h"
#include "tools/cadhost/drawing/EntityGeometry.h"

namespace {

// This returns a coordinate variant's values as a vector of doubles.
std::vector<double> Arr(const TVariant& v) { return v.AsDoubles(); }

// A DXF drawing of the given ENTITIES records (groups "code\nvalue\n").
std::string Dxf(const std::string& entities)
{
    // The only header variable is $ACADVER AC1015, followed by an ENTITIES section of the given
    // records.
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

// Groups 210/220/230 give the extrusion (0,0,-1). By the arbitrary-axis rule its plane's x axis is
// world -x and its y axis world +y, so own x and z change sign in the world.
const char* const kMirror = "210\n0\n220\n0\n230\n-1\n";

struct TKindCase {
    const char* handle;
    const char* objectName;
    std::string groups;            // after 0, the type, and 5, the handle
    // Repeated codes, such as the spline's four 10s, are read with one GroupPoints call in the
    // test below.
    std::vector<int> codes;        // the point codes, in order
    // The world points are listed in the order GroupPoints returns them across the listed codes.
    std::vector<TPoint3> world;    // their world points
};

std::vector<TKindCase> Cases()
{
    return {
        {"A1", "AcDbSolid", std::string("0\nSOLID\n5\nA1\n10\n100\n20\n200\n30\n0\n11\n110\n21\n200\n31\n0\n12\n100\n22\n208\n32\n0\n13\n110\n23\n208\n33\n0\n"),
         {10, 11, 12, 13}, {{100, 200, 0}, {110, 200, 0}, {100, 208, 0}, {110, 208, 0}}},
        // Own-plane points of a mirrored solid: x (and z) change sign in the world.
        {"A2", "AcDbSolid", std::string("0\nSOLID\n5\nA2\n10\n-100\n20\n200\n11\n-110\n21\n200\n12\n-100\n22\n208\n13\n-100\n23\n208\n") + kMirror,
         {10, 11, 12, 13}, {{100, 200, 0}, {110, 200, 0}, {100, 208, 0}, {100, 208, 0}}},
        {"A3", "AcDbFace", "0\n3DFACE\n5\nA3\n10\n100\n20\n200\n30\n1\n11\n120\n21\n200\n31\n2\n12\n120\n22\n215\n32\n3\n13\n100\n23\n215\n33\n4\n",
         {10, 11, 12, 13}, {{100, 200, 1}, {120, 200, 2}, {120, 215, 3}, {100, 215, 4}}},
        {"A4", "AcDbTrace", "0\nTRACE\n5\nA4\n10\n130\n20\n200\n11\n140\n21\n200\n12\n130\n22\n203\n13\n140\n23\n203\n",
         {10, 11, 12, 13}, {{130, 200, 0}, {140, 200, 0}, {130, 203, 0}, {140, 203, 0}}},
        // A rotated dimension: definition, text and extension-line points;
        // its text point in the mirrored plane.
        {"A5", "AcDbRotatedDimension", std::string("0\nDIMENSION\n5\nA5\n2\n*D1\n10\n250\n20\n180\n30\n0\n11\n-175\n21\n182\n31\n0\n70\n32\n13\n100\n23\n200\n33\n0\n14\n250\n24\n200\n34\n0\n50\n0\n") + kMirror,
         {10, 11, 13, 14}, {{250, 180, 0}, {175, 182, 0}, {100, 200, 0}, {250, 200, 0}}},
        {"A6", "AcDbSpline", "0\nSPLINE\n5\nA6\n70\n8\n71\n3\n10\n300\n20\n200\n30\n0\n10\n320\n20\n230\n30\n0\n10\n350\n20\n210\n30\n0\n10\n390\n20\n240\n30\n0\n",
         {10, 10, 10, 10}, {{300, 200, 0}, {320, 230, 0}, {350, 210, 0}, {390, 240, 0}}},
        {"A7", "AcDbLeader", "0\nLEADER\n5\nA7\n76\n3\n10\n400\n20\n200\n30\n0\n10\n420\n20\n220\n30\n0\n10\n440\n20\n220\n30\n0\n",
         {10, 10, 10}, {{400, 200, 0}, {420, 220, 0}, {440, 220, 0}}},
        {"A8", "AcDbMline", "0\nMLINE\n5\nA8\n40\n1\n10\n500\n20\n200\n30\n0\n72\n2\n11\n500\n21\n200\n31\n0\n12\n1\n22\n0\n32\n0\n11\n560\n21\n200\n31\n0\n12\n1\n22\n0\n32\n0\n",
         {10, 11, 11}, {{500, 200, 0}, {500, 200, 0}, {560, 200, 0}}},
        {"A9", "AcDbEllipse", "0\nELLIPSE\n5\nA9\n10\n600\n20\n200\n30\n0\n11\n30\n21\n10\n31\n0\n40\n0.4\n41\n0\n42\n6.283185307179586\n",
         {10}, {{600, 200, 0}}},
        {"AA", "AcDbWipeout", "0\nWIPEOUT\n5\nAA\n10\n700\n20\n200\n30\n0\n11\n0.1\n21\n0\n31\n0\n12\n0\n22\n0.1\n32\n0\n13\n300\n23\n200\n",
         {10}, {{700, 200, 0}}},
    };
}

} // namespace

// Every kind shares one file. Each entity is moved, rotated and scaled, then saved, reloaded and
// checked point by point against the similarity worked out here.
TEST_F(CadhostTest, KindsKeptAsGroupsMoveTurnAndScaleInTheWorldPlane)
{
    std::string records;
    for (const TKindCase& c : Cases())
        records += c.groups;
    Write(root_ + "/kinds.dxf", Dxf(records));
    Start("acad2018", "");
    session_->OpenDrawing(root_ + "/kinds.dxf");
    TAutoObjectPtr doc = Doc();
    // The same similarity as Move, Rotate and ScaleEntity give, on the world point.
    const TPoint3 from{100, 200, 0}, to{637000, 487000, 0};
    const double angle = 0.3, scale = 1.0002;
    // Scaling and rotating about the same point commute, so here the offset from from is scaled,
    // then rotated, then added to to. Example: (110,200,0) gives dx 10.002, dy 0, so x ≈ 637000 +
    // 10.002·0.955336 = 637009.555 and y ≈ 487000 + 10.002·0.295520 = 487002.956.
    auto expect = [&](const TPoint3& p) {
        const double dx = (p.x - from.x) * scale, dy = (p.y - from.y) * scale;
        return TPoint3{to.x + dx * std::cos(angle) - dy * std::sin(angle), to.y + dx * std::sin(angle) + dy * std::cos(angle),
                       p.z * scale};
    };
    for (const TKindCase& c : Cases()) {
        SCOPED_TRACE(c.handle);
        TAutoObjectPtr e = doc->Call("HandleToObject", {TVariant(c.handle)}).AsObject();
        EXPECT_EQ(e->Get("ObjectName").AsString(), c.objectName);
        TAutoArgs box{TVariant(), TVariant()};
        e->Invoke("GetBoundingBox", box);
        // The box is in world coordinates, so it must hold the mirrored entities' world points and
        // not their own-plane ones; 1e-9 allows for rounding.
        for (const TPoint3& p : c.world) {
            EXPECT_LE(Arr(box[0])[0], p.x + 1e-9);
            EXPECT_GE(Arr(box[1])[0], p.x - 1e-9);
            EXPECT_LE(Arr(box[0])[1], p.y + 1e-9);
            EXPECT_GE(Arr(box[1])[1], p.y - 1e-9);
        }
        e->Call("Move", {TVariant::DoubleArray({from.x, from.y, 0}), TVariant::DoubleArray({to.x, to.y, 0})});
        e->Call("Rotate", {TVariant::DoubleArray({to.x, to.y, 0}), TVariant(angle)});
        e->Call("ScaleEntity", {TVariant::DoubleArray({to.x, to.y, 0}), TVariant(scale)});
        e->Call("Update");
    }
    const std::string saved = root_ + "/saved.dxf";
    // Saving and reloading means the check below reads what reached the file, not the session's
    // model.
    doc->Call("SaveAs", {TVariant(saved)});
    TDrawing d = LoadDrawing(saved);
    for (const TKindCase& c : Cases()) {
        SCOPED_TRACE(c.handle);
        const TEntity* e = d.FindEntity(c.handle);
        ASSERT_NE(e, nullptr);
        std::vector<TPoint3> got;
        // last stops a code repeated in a row from being read twice, because one GroupPoints call
        // already returns all of that code's points.
        int last = 0;
        for (int code : c.codes)
            if (code != last) {
                for (const TPoint3& p : GroupPoints(*e, code))
                    got.push_back(p);
                last = code;
            }
        ASSERT_EQ(got.size(), c.world.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const TPoint3 want = expect(c.world[i]);
            EXPECT_NEAR(got[i].x, want.x, 1e-6) << "point " << i;
            EXPECT_NEAR(got[i].y, want.y, 1e-6) << "point " << i;
            EXPECT_NEAR(got[i].z, want.z, 1e-6) << "point " << i;
        }
    }
    // Vectors turn and grow; the mirrored solid keeps its own plane.
    const std::vector<TPoint3> axis = GroupPoints(*d.FindEntity("A9"), 11);
    ASSERT_EQ(axis.size(), 1u);
    // The axis is a vector, so it is scaled and turned but not moved: its length goes from √1000
    // to √1000·1.0002 and its angle rises by 0.3.
    EXPECT_NEAR(std::hypot(axis[0].x, axis[0].y), std::hypot(30, 10) * scale, 1e-9);
    EXPECT_NEAR(std::atan2(axis[0].y, axis[0].x), std::atan2(10, 30) + angle, 1e-12);
    const TEntity* mirrored = d.FindEntity("A2");
    for (const TGroup& g : mirrored->extra) {
        if (g.code == 10) {
            EXPECT_EQ(g.value.front(), '-') << "mirrored: the group holds the negated world x";
        }
    }
    // The saved A2 still has the (0,0,-1) extrusion that marks it as mirrored.
    EXPECT_EQ(EntityPlane(*d.FindEntity("A2")), TEntityPlane::Mirrored);
}

// Coordinates gives world vertices, three values per vertex, and writing it changes the stored
// points.
TEST_F(CadhostTest, VerticesOfFacesLeadersAndMultilinesAreTheirCoordinates)
{
    Write(root_ + "/kinds.dxf", Dxf(Cases()[1].groups + Cases()[6].groups + Cases()[7].groups));
    Start("acad2018", "");
    session_->OpenDrawing(root_ + "/kinds.dxf");
    TAutoObjectPtr doc = Doc();
    TAutoObjectPtr solid = doc->Call("HandleToObject", {TVariant("A2")}).AsObject();
    // The mirrored solid reports world x (100, 110), while its file groups hold the negated
    // values.
    EXPECT_EQ(Arr(solid->Get("Coordinates")), (std::vector<double>{100, 200, 0, 110, 200, 0, 100, 208, 0, 100, 208, 0}));
    solid->Put("Coordinates", TVariant::DoubleArray({1, 2, 0, 3, 2, 0, 1, 4, 0, 1, 4, 0}));
    // Index 6 is the third vertex's x, written as 1.
    EXPECT_EQ(Arr(solid->Get("Coordinates")).at(2 * 3), 1);
    // A single vertex is refused for a four-vertex solid.
    EXPECT_THROW(solid->Put("Coordinates", TVariant::DoubleArray({1, 2, 0})), EAutoError);
    TAutoObjectPtr mline = doc->Call("HandleToObject", {TVariant("A8")}).AsObject();
    // The multiline reports its two vertices (groups 11), not its start point 10 as a third one.
    EXPECT_EQ(Arr(mline->Get("Coordinates")), (std::vector<double>{500, 200, 0, 560, 200, 0}));
    mline->Put("Coordinates", TVariant::DoubleArray({10, 20, 0, 70, 20, 0}));
    // The leader has three vertices, so there are nine values.
    EXPECT_EQ(Arr(doc->Call("HandleToObject", {TVariant("A7")}).AsObject()->Get("Coordinates")).size(), 9u);
    const TEntity* m = session_->Drawing().FindEntity("A8");
    EXPECT_EQ(GroupPoints(*m, 10).at(0).x, 10) << "a multiline starts at its first vertex";
    // GroupPoints yields world points, so the mirrored solid's first vertex reads back as the x
    // that was written, 1.
    EXPECT_EQ(GroupPoints(*session_->Drawing().FindEntity("A2"), 10).at(0).x, 1);
}

TEST_F(CadhostTest, PointPropertiesOfArcsEllipsesAndDimensions)
{
    Write(root_ + "/kinds.dxf",
          Dxf(Cases()[4].groups + Cases()[8].groups +
              // A mirrored arc about (-50, 10) in its own plane: the world centre is (50, 10).
              "0\nARC\n5\nB1\n10\n-50\n20\n10\n30\n0\n40\n5\n50\n0\n51\n90\n" + kMirror +
              "0\nLINE\n5\nB2\n10\n1\n20\n2\n30\n0\n11\n3\n21\n4\n31\n0\n"));
    Start("acad2018", "");
    session_->OpenDrawing(root_ + "/kinds.dxf");
    TAutoObjectPtr doc = Doc();
    TAutoObjectPtr arc = doc->Call("HandleToObject", {TVariant("B1")}).AsObject();
    // The own-plane centre (-50,10) with the downward normal is (50,10) in the world.
    EXPECT_EQ(Arr(arc->Get("Center")), (std::vector<double>{50, 10, 0}));
    // A start angle of 0 points along own +x, which is world -x, so the start is 50 - 5 = 45.
    EXPECT_EQ(Arr(arc->Get("StartPoint")), (std::vector<double>{45, 10, 0}));
    // An end angle of 90 points along own +y, which is world +y, giving (50,15); cos 90° makes x
    // inexact, so only y is checked.
    EXPECT_NEAR(Arr(arc->Get("EndPoint"))[1], 15, 1e-12);
    EXPECT_EQ(Arr(arc->Get("Normal")), (std::vector<double>{0, 0, -1}));
    arc->Put("Center", TVariant::DoubleArray({60, 10, 0}));
    arc->Put("Radius", TVariant(6.0));
    EXPECT_EQ(Arr(arc->Get("Center")), (std::vector<double>{60, 10, 0}));
    // The world centre x of 60 is stored negated in the own plane.
    EXPECT_EQ(session_->Drawing().FindEntity("B1")->points[0].x, -60);
    TAutoObjectPtr ellipse = doc->Call("HandleToObject", {TVariant("A9")}).AsObject();
    EXPECT_EQ(Arr(ellipse->Get("Center")), (std::vector<double>{600, 200, 0}));
    EXPECT_EQ(Arr(ellipse->Get("MajorAxis")), (std::vector<double>{30, 10, 0}));
    // A full ellipse starts at centre plus major axis: (600+30, 200+10).
    EXPECT_EQ(Arr(ellipse->Get("StartPoint")), (std::vector<double>{630, 210, 0}));
    TAutoObjectPtr dim = doc->Call("HandleToObject", {TVariant("A5")}).AsObject();
    EXPECT_EQ(Arr(dim->Get("ExtLine1Point")), (std::vector<double>{100, 200, 0}));
    // The text point is stored as own x -175, and the mirror gives world 175.
    EXPECT_EQ(Arr(dim->Get("TextPosition")), (std::vector<double>{175, 182, 0}));
    dim->Put("ExtLine2Point", TVariant::DoubleArray({260, 200, 0}));
    EXPECT_EQ(Arr(dim->Get("ExtLine2Point")), (std::vector<double>{260, 200, 0}));
    TAutoObjectPtr line = doc->Call("HandleToObject", {TVariant("B2")}).AsObject();
    line->Put("EndPoint", TVariant::DoubleArray({7, 8, 0}));
    EXPECT_EQ(Arr(line->Get("EndPoint")), (std::vector<double>{7, 8, 0}));
    // A line has no Center property, and asking for one raises EAutoError.
    EXPECT_THROW(line->Get("Center"), EAutoError);
}

// Hatch, region, 3D solid and a circle whose plane is not the world plane must refuse the box and
// every transform, and nothing in them may change.
TEST_F(CadhostTest, KindsThisProgramCannotChangeRefuseAndStayAsTheyWere)
{
    const std::string records =
        "0\nHATCH\n5\nC1\n10\n0\n20\n0\n30\n0\n2\nSOLID\n70\n1\n91\n1\n92\n2\n72\n0\n73\n1\n93\n3\n"
        "10\n10\n20\n10\n10\n20\n20\n10\n10\n20\n20\n20\n97\n0\n"
        "0\nREGION\n5\nC2\n70\n1\n"
        "0\n3DSOLID\n5\nC3\n70\n1\n"
        // A circle in a tilted plane.
        "0\nCIRCLE\n5\nC4\n10\n5\n20\n5\n30\n0\n40\n2\n210\n0.6\n220\n0\n230\n0.8\n";
    Write(root_ + "/left.dxf", Dxf(records));
    Start("acad2018", "");
    session_->OpenDrawing(root_ + "/left.dxf");
    // This copy keeps each record's points and groups so they can be compared after the attempts.
    TDrawing before = session_->Drawing();
    TAutoObjectPtr doc = Doc();
    const std::pair<const char*, const char*> kinds[] = {
        {"C1", "AcDbHatch"}, {"C2", "AcDbRegion"}, {"C3", "AcDb3dSolid"}, {"C4", "AcDbCircle"}};
    for (const auto& [handle, name] : kinds) {
        SCOPED_TRACE(handle);
        TAutoObjectPtr e = doc->Call("HandleToObject", {TVariant(handle)}).AsObject();
        EXPECT_EQ(e->Get("ObjectName").AsString(), name);
        TAutoArgs box{TVariant(), TVariant()};
        EXPECT_THROW(e->Invoke("GetBoundingBox", box), EAutoError);
        EXPECT_THROW(e->Call("Move", {TVariant::DoubleArray({0, 0, 0}), TVariant::DoubleArray({1, 1, 0})}), EAutoError);
        EXPECT_THROW(e->Call("Rotate", {TVariant::DoubleArray({0, 0, 0}), TVariant(1.0)}), EAutoError);
        EXPECT_THROW(e->Call("ScaleEntity", {TVariant::DoubleArray({0, 0, 0}), TVariant(2.0)}), EAutoError);
    }
    // The command line refuses them too, so the walker's command fallback does not pass them as moved.
    Lisp("(command \"_.move\" (ssadd (handent \"C1\")) \"\" '(0 0 0) '(5 5 0))");
    for (const auto& [handle, name] : kinds) {
        const TEntity *a = session_->Drawing().FindEntity(handle), *b = before.FindEntity(handle);
        ASSERT_TRUE(a && b);
        // Both the points and the raw groups must match, so neither the model nor the stored
        // record took a partial change.
        EXPECT_EQ(a->points, b->points) << handle;
        ASSERT_EQ(a->extra.size(), b->extra.size()) << handle;
        for (size_t i = 0; i < a->extra.size(); ++i)
            EXPECT_EQ(a->extra[i].value, b->extra[i].value) << handle << " group " << i;
    }
}
