// TurboCAD, DesignCAD and Corel object models, called as the CAD link's
// reading and picking routes call them.
#include <gtest/gtest.h>

#include "tools/cadhost/mstn/OtherCads.h"
#include "tools/cadhost/session/Profile.h"

namespace {

using namespace mstn;

// Builds a two-point entity on the given layer; kind defaults to "LINE", and the Corel case passes
// "CONNECTOR" to get a connector shape.
TMstnEntityDesc Line(const std::string& layer, TMstnPoint a, TMstnPoint b, const std::string& kind = "LINE") {
    TMstnEntityDesc e;
    e.kind = kind;
    e.layer = layer;
    e.points = {a, b};
    return e;
}

// The picks callback ignores the prompt and hands out the scripted points in order as data points,
// with the counter n kept inside the mutable lambda; once they run out it returns a default input,
// which the models below answer as a reset or a cancel.
std::shared_ptr<TOtherCadState> State(TOtherCad kind, std::vector<TMstnPoint> picks) {
    auto s = std::make_shared<TOtherCadState>();
    s->kind = kind;
    s->picks = [picks, n = size_t(0)](const std::string&) mutable {
        TMstnInput in;
        if (n < picks.size()) {
            in.kind = TMstnInput::TKind::DataPoint;
            in.point = picks[n++];
        }
        return in;
    };
    return s;
}

TEST(TurboCad, GraphicsWithLayersAndVerticesAndPicks) {
    // The three picks are used in order: the point pick takes (15,25), the rectangle takes (1,2)
    // and (5,8), and the third pick finds nothing left.
    auto s = State(TOtherCad::TurboCad, {{15, 25, 0}, {1, 2, 0}, {5, 8, 0}});
    s->entities = {Line("A", {0, 0, 0}, {1, 1, 0}), Line("A", {2, 2, 0}, {3, 3, 0}), Line("B", {4, 4, 0}, {5, 5, 0}),
                   Line("B", {6, 6, 0}, {7, 7, 0}), Line("B", {8, 8, 0}, {9, 9, 1})};
    // The view's corner at (10,20) is what separates view coordinates from drawing coordinates in
    // the picks below.
    s->viewLeft = 10;
    s->viewTop = 20;
    auto app = MakeOtherCadApplication(s);
    auto dwg = app->Get("ActiveDrawing").AsObject();
    auto g = dwg->Get("Graphics").AsObject();
    ASSERT_EQ(g->Get("Count").AsInt(), 5);
    // The trailing run on the last item's layer.
    auto last = g->Call("Item", {TVariant(4)}).AsObject();
    std::string layer = last->Get("Layer").AsObject()->Get("Name").AsString();
    // TurboCAD items are zero-based here; walking back from item 4, items 3 and 2 share layer "B"
    // and item 1 is on "A", so the run starts at 2.
    int first = 4;
    while (first > 0 && g->Call("Item", {TVariant(first - 1)}).AsObject()->Get("Layer").AsObject()->Get("Name").AsString() == layer) --first;
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last->Get("Type").AsString(), "GRAPHIC");
    // Vertices takes the vertex index as an argument; vertex 1 of the last line is (9,9,1).
    TAutoArgs vi{TVariant(1)};
    auto v = last->Get("Vertices", vi).AsObject();
    EXPECT_DOUBLE_EQ(v->Get("z").AsDouble(), 1);

    // A point pick comes back in view coordinates; ViewToWorld gives the drawing's.
    auto pick = dwg->Call("PickInteractive", {0, false, false, false, false, false, false}).AsObject();
    TAutoArgs i0{TVariant(0)};
    auto pv = pick->Get("Vertices", i0).AsObject();
    // ViewToWorld reads the view point from slots 0 to 2 and writes the drawing point into slots 3
    // to 5, so (5,5) in view coordinates comes back as (15,25).
    TAutoArgs w{pv->Get("X"), pv->Get("Y"), pv->Get("Z"), TVariant(), TVariant(), TVariant()};
    dwg->Get("ActiveView").AsObject()->Invoke("ViewToWorld", w);
    EXPECT_DOUBLE_EQ(w[3].AsDouble(), 15);
    EXPECT_DOUBLE_EQ(w[4].AsDouble(), 25);
    // A rectangle: items 0 and 2 are the opposite corners.
    auto rect = dwg->Call("PickInteractive", {1, false, false, false, false, false, false}).AsObject();
    TAutoArgs i2{TVariant(2)};
    // The corners are (1,2) and (5,8); item 2's X is the world 5 less viewLeft 10, which is -5.
    EXPECT_DOUBLE_EQ(rect->Get("Vertices", i2).AsObject()->Get("X").AsDouble(), 5 - 10);
    // Nothing more to pick: the pick raises.
    EXPECT_THROW(dwg->Call("PickInteractive", {0, false, false, false, false, false, false}), EAutoError);
    // The view is placed by its corner.
    dwg->Get("ActiveView").AsObject()->Put("ViewLeft", TVariant(3.0));
    EXPECT_DOUBLE_EQ(s->viewLeft, 3);
}

TEST(DesignCad, EntitiesPointsBoundingBoxAndUserPoints) {
    auto s = State(TOtherCad::DesignCad, {{7, 8, 9}});
    s->entities = {Line("0", {0, 0, 0}, {1, 1, 0}), Line("L2", {2, -3, 1}, {4, 6, 5})};
    auto app = MakeOtherCadApplication(s);
    auto doc = app->Get("ActiveDocument").AsObject();
    auto ents = doc->Get("Entities").AsObject();
    ASSERT_EQ(ents->Get("Count").AsInt(), 2);
    // Item 2 of the 1-based Entities is the line on layer "L2".
    auto e = ents->Call("Item", {TVariant(2)}).AsObject();  // 1-based
    EXPECT_EQ(e->Get("EntityType").AsInt(), 10);
    EXPECT_EQ(e->Get("PointsCount").AsInt(), 2);
    EXPECT_EQ(e->Get("LayerIndex").AsInt(), 1);
    // GetPoint takes a 1-based point number in slot 0 and fills x, y and z into slots 1 to 3;
    // point 2 is (4,6,5).
    TAutoArgs gp{TVariant(2), TVariant(), TVariant(), TVariant()};
    e->Invoke("GetPoint", gp);
    EXPECT_DOUBLE_EQ(gp[2].AsDouble(), 6);
    EXPECT_DOUBLE_EQ(gp[3].AsDouble(), 5);
    // Six slots hold min x, y, z and then max x, y, z over all entities: the lowest y is -3 and
    // the highest is 6.
    TAutoArgs box(6);
    doc->Invoke("DrawingBoundingBox", box);
    EXPECT_DOUBLE_EQ(box[1].AsDouble(), -3);
    EXPECT_DOUBLE_EQ(box[4].AsDouble(), 6);
    TAutoArgs box4(4);
    EXPECT_THROW(doc->Invoke("DrawingBoundingBox", box4), EAutoError);  // the 3-D interface wants six
    auto cmd = doc->Get("CmdPoints").AsObject();
    cmd->Put("Prompt", TVariant("Kliknij"));
    // GetUserPoint fills x, y and z into three slots and returns true with the pick (7,8,9); once
    // no picks are left it returns false.
    TAutoArgs up(3);
    EXPECT_TRUE(cmd->Invoke("GetUserPoint", up).AsBool());
    EXPECT_DOUBLE_EQ(up[2].AsDouble(), 9);
    EXPECT_FALSE(cmd->Invoke("GetUserPoint", up).AsBool());  // a reset
    doc->Put("SilentMode", TVariant(true));
    // Given only x and y, the command point gets z 0.
    cmd->Call("SetCommandPoint", {TVariant(1.0), TVariant(2.0)});
    doc->Get("ActiveView").AsObject()->Call("Zoom", {TVariant(1)});
    EXPECT_EQ(s->commandPoint, (TMstnPoint{1, 2, 0}));
    EXPECT_TRUE(s->silent);

    // With the 2-D interface the rule is reversed: four slots are accepted and six raise.
    auto flat = State(TOtherCad::DesignCad, {});
    flat->designCad2d = true;
    auto doc2 = MakeOtherCadApplication(flat)->Get("ActiveDocument").AsObject();
    EXPECT_THROW(doc2->Invoke("DrawingBoundingBox", box), EAutoError);
    EXPECT_NO_THROW(doc2->Invoke("DrawingBoundingBox", box4));
}

TEST(Corel, CurvesConnectorsClicksAndAreas) {
    // The click takes (3,4), the area takes (1,1) and (5,6), and the CorelScript click takes
    // (60,70).
    auto s = State(TOtherCad::Corel, {{3, 4, 0}, {1, 1, 0}, {5, 6, 0}, {60, 70, 0}});
    s->entities = {Line("", {1, 2, 0}, {3, 4, 0}), Line("", {5, 6, 0}, {7, 8, 0}, "CONNECTOR")};
    auto app = MakeOtherCadApplication(s);
    auto doc = app->Get("ActiveDocument").AsObject();
    auto shapes = doc->Get("ActiveLayer").AsObject()->Get("Shapes").AsObject();
    ASSERT_EQ(shapes->Get("Count").AsInt(), 2);
    // Corel shapes are 1-based; Type is 3 for the plain line and 19 for the connector.
    auto curve = shapes->Call("Item", {TVariant(1)}).AsObject();
    EXPECT_EQ(curve->Get("Type").AsInt(), 3);
    auto node2 = curve->Get("Curve").AsObject()->Get("Nodes").AsObject()->Call("Item", {TVariant(2)}).AsObject();
    EXPECT_DOUBLE_EQ(node2->Get("PositionY").AsDouble(), 4);
    auto conn = shapes->Call("Item", {TVariant(2)}).AsObject();
    EXPECT_EQ(conn->Get("Type").AsInt(), 19);
    EXPECT_DOUBLE_EQ(conn->Get("Connector").AsObject()->Get("EndPoint").AsObject()->Get("PositionX").AsDouble(), 7);

    // GetUserClick writes x and y into slots 0 and 1 and returns false for a completed click; true
    // means cancelled.
    TAutoArgs click{TVariant(), TVariant(), TVariant(), TVariant(10), TVariant(false), TVariant(2)};
    EXPECT_FALSE(doc->Invoke("GetUserClick", click).AsBool());
    EXPECT_DOUBLE_EQ(click[0].AsDouble(), 3);
    // Slots 0 to 3 get x1, y1, x2 and y2 of the area, so slot 3 is the second corner's y of 6.
    TAutoArgs area{TVariant(), TVariant(), TVariant(), TVariant(), TVariant(), TVariant(10), TVariant(true), TVariant(2)};
    EXPECT_FALSE(doc->Invoke("GetUserArea", area).AsBool());
    EXPECT_DOUBLE_EQ(area[3].AsDouble(), 6);
    // CorelScript's click: integer offsets from the page centre.
    s->viewWidth = 200;
    s->viewHeight = 100;
    TAutoArgs sc{TVariant(), TVariant(), TVariant(10000), TVariant(false)};
    EXPECT_TRUE(app->Get("CorelScript").AsObject()->Invoke("GetUserClick", sc).AsBool());
    // The offsets are 250000 per drawing unit from the centre of a 200 by 100 view: x is 60 = 100
    // + (-10000000)/250000, and y is 70 = 50 + 5000000/250000.
    EXPECT_DOUBLE_EQ(100 / 2.0 + sc[1].AsInt() / 250000.0, 70);
    EXPECT_DOUBLE_EQ(200 / 2.0 + sc[0].AsInt() / 250000.0, 60);
    EXPECT_TRUE(doc->Invoke("GetUserClick", click).AsBool());  // no more input: cancelled
    app->Get("ActiveWindow").AsObject()->Get("ActiveView").AsObject()->Call("SetViewPoint", {TVariant(1.0), TVariant(2.0)});
    EXPECT_EQ(s->viewPoint, (TMstnPoint{1, 2, 0}));
}

// The profile's faults: a raising member fails, an ignored call does
// nothing; calls are journalled with their arguments.
TEST(OtherCadFaults, RaiseAndIgnoreByObjectAndMember) {
    TCadProfile profile;
    // Faults are keyed in upper case either as OBJECT.MEMBER or as MEMBER:CALL; the raise makes
    // GetUserClick throw, and the ignore leaves viewPoint unchanged.
    profile.faults["DOCUMENT.GETUSERCLICK"] = ParseFault("Document.GetUserClick", "raise");
    profile.faults["SETVIEWPOINT:CALL"] = ParseFault("SetViewPoint:call", "ignore");
    auto s = State(TOtherCad::Corel, {{1, 2, 0}});
    TJournal journal;
    s->journal = &journal;
    s->profile = &profile;
    auto app = MakeOtherCadApplication(s);
    auto doc = app->Get("ActiveDocument").AsObject();
    TAutoArgs click(6);
    EXPECT_THROW(doc->Invoke("GetUserClick", click), EAutoError);
    auto view = app->Get("ActiveWindow").AsObject()->Get("ActiveView").AsObject();
    view->Call("SetViewPoint", {TVariant(5.0), TVariant(6.0)});
    EXPECT_EQ(s->viewPoint.x, 0);
    // The ignored call is still journalled under its object path, with the arguments in order, so
    // args[1] is the 6.
    const std::vector<TJson> calls = journal.Find("call", "ActiveView.SetViewPoint");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ((*calls[0].Find("args"))[1].AsNumber(), 6);
    // Each fault that fires adds one entry, one for the raise and one for the ignore.
    EXPECT_EQ(journal.Find("fault").size(), 2u);
}

} // namespace
