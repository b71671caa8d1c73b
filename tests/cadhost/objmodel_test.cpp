// The object model's members against a drawing that is then saved and
// read back; faults seen through the journal; scripted picks; VBA macros.
#include <chrono>
#include <cmath>

#include "CadhostFixture.h"
#include "tools/cadhost/acad/VbaMacros.h"

namespace {

// Reads a variant as a vector of doubles, so coordinate arrays can be compared with ==.
std::vector<double> Arr(const TVariant& v) { return v.AsDoubles(); }

} // namespace

TEST_F(CadhostTest, MembersChangeTheDrawingThatIsSaved)
{
    Start("acad2018");
    TAutoObjectPtr doc = Doc();
    TAutoObjectPtr ms = doc->Get("ModelSpace").AsObject();
    // Model space holds 12 entities, and Item counts from 0 on this profile; the IntelliCAD test
    // expects 1 instead.
    ASSERT_EQ(ms->Get("Count").AsInt(), 12);
    TAutoObjectPtr line = ms->Call("Item", {TVariant(0)}).AsObject();
    EXPECT_EQ(line->Get("ObjectName").AsString(), "AcDbLine");
    EXPECT_EQ(line->Get("Handle").AsString(), "100");
    EXPECT_THROW(line->Get("Coordinates"), EAutoError);  // a line has none: the walker moves it whole
    // Worked: moving the first endpoint to the origin leaves the second at (99.877, 49.75).
    // Rotating by π/2 turns it into (-49.75, 99.877). Scaling by 2 about the origin gives (-99.5,
    // 199.754), which the saved file must show.
    line->Call("Move", {TVariant::DoubleArray({500000.123, 5600000.5, 0}), TVariant::DoubleArray({0, 0, 0})});
    line->Call("Rotate", {TVariant::DoubleArray({0, 0, 0}), TVariant(M_PI / 2)});
    line->Call("ScaleEntity", {TVariant::DoubleArray({0, 0, 0}), TVariant(2.0)});
    line->Call("Update");

    TAutoObjectPtr lw = doc->Call("HandleToObject", {TVariant("104")}).AsObject();
    // The polyline's three 2D vertices come as flat x, y pairs. Putting six values replaces them
    // with (1,2), (3,4) and (5,6).
    EXPECT_EQ(Arr(lw->Get("Coordinates")), (std::vector<double>{500000, 5600000, 500010, 5600000, 500010, 5600010}));
    lw->Put("Coordinates", TVariant::DoubleArray({1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(lw->Get("Closed").AsBool());
    TAutoArgs box{TVariant(), TVariant()};
    // GetBoundingBox fills its two arguments in place: the minimum corner first, then the maximum,
    // with z 0 for this flat polyline.
    lw->Invoke("GetBoundingBox", box);
    EXPECT_EQ(Arr(box[0]), (std::vector<double>{1, 2, 0}));
    EXPECT_EQ(Arr(box[1]), (std::vector<double>{5, 6, 0}));

    TAutoObjectPtr pl = doc->Call("HandleToObject", {TVariant("105")}).AsObject();
    EXPECT_EQ(pl->Get("ObjectName").AsString(), "AcDb3dPolyline");
    // A 3D polyline gives x, y and z per vertex, so six values mean two vertices.
    EXPECT_EQ(Arr(pl->Get("Coordinates")).size(), 6u);
    TAutoObjectPtr text = doc->Call("HandleToObject", {TVariant("109")}).AsObject();
    // The text's rotation is π/6 in radians, the value the DXF dump in the Lisp tests writes with
    // eight decimals.
    EXPECT_NEAR(text->Get("Rotation").AsDouble(), M_PI / 6, 1e-12);
    EXPECT_EQ(Arr(text->Get("TextAlignmentPoint")), (std::vector<double>{500041, 5600041, 0}));
    TAutoObjectPtr xref = doc->Get("Blocks").AsObject()->Call("Item", {TVariant("SITEPLAN")}).AsObject();
    EXPECT_TRUE(xref->Get("isXref").AsBool());

    // Attributes of the drawing: the dictionary record, and an entity's XData.
    TAutoObjectPtr dict = doc->Get("Dictionaries").AsObject()->Call("Item", {TVariant("PellwickExtendedXdataDictionary")}).AsObject();
    TAutoArgs rec{TVariant(), TVariant()};
    // GetXRecordData fills the group codes into rec[0] and the values into rec[1].
    dict->Call("GetObject", {TVariant("DRAWING")}).AsObject()->Invoke("GetXRecordData", rec);
    EXPECT_EQ(rec[1].AsArray().items[0].AsString(), "System=2000/6");
    TAutoArgs xd{TVariant("NORVEL"), TVariant(), TVariant()};
    // With the application name as filter, only that application's extended data comes back: codes
    // in xd[1], values in xd[2]. The values start with the name and hold a 3D point as the fourth
    // value.
    doc->Call("HandleToObject", {TVariant("100")}).AsObject()->Invoke("GetXData", xd);
    ASSERT_EQ(xd[2].AsArray().items.size(), 4u);
    EXPECT_EQ(xd[2].AsArray().items[0].AsString(), "NORVEL");
    EXPECT_EQ(Arr(xd[2].AsArray().items[3]), (std::vector<double>{1, 2, 3}));
    TAutoObjectPtr added = doc->Get("Dictionaries").AsObject()->Call("Add", {TVariant("NEW")}).AsObject();
    // The new dictionary and its record must survive SaveAs; the check below reads back the file
    // that the call wrote.
    added->Call("AddXRecord", {TVariant("K")});

    std::string saved = root_ + "/saved.json";
    doc->Call("SaveAs", {TVariant(saved)});
    TDrawing d = LoadDrawing(saved);
    const TEntity* l = d.FindEntity("100");
    // After the move the first endpoint is the origin, and the second is (-99.5, 199.754) as
    // traced above.
    EXPECT_NEAR(l->points[1].x, -2 * 49.75, 1e-6);
    EXPECT_NEAR(l->points[1].y, 2 * 99.877, 1e-6);
    // The third vertex has y 6, from the coordinates put earlier.
    EXPECT_EQ(d.FindEntity("104")->points[2].y, 6);
    EXPECT_TRUE(d.dictionaries.count("NEW"));
}

// An application's extended data removed by its name alone, the others'
// kept; a dictionary deleted out of the named-object dictionary.
TEST_F(CadhostTest, ExtendedDataAndDictionariesAreRemovedAsTheRealProgramDoes)
{
    Start("acad2018");
    TAutoObjectPtr doc = Doc();
    TAutoObjectPtr line = doc->Call("HandleToObject", {TVariant("100")}).AsObject();
    // Sets extended data from parallel arrays of group codes and values. The first value names the
    // application, and passing only that name removes that application's data.
    auto set = [&](std::vector<TVariant> types, std::vector<TVariant> values) {
        TVarArray t, v;
        t.items = std::move(types);
        v.items = std::move(values);
        line->Call("SetXData", {TVariant::Array(t), TVariant::Array(v)});
    };
    set({TVariant(1001), TVariant(1000)}, {TVariant("MINE"), TVariant("x")});
    set({TVariant(1001)}, {TVariant("MINE")});
    set({TVariant(1001)}, {TVariant("NEVERSET")});
    // At this point MINE's data has been removed by its bare name, the NEVERSET call has added
    // nothing, and the sample's own extended data is untouched. So one entry remains after saving.
    TAutoObjectPtr dicts = doc->Get("Dictionaries").AsObject();
    dicts->Call("Add", {TVariant("GONE")}).AsObject()->Call("AddXRecord", {TVariant("K")});
    // Delete takes the dictionary out at once: Item no longer finds it, and SaveAs does not write
    // it.
    dicts->Call("Item", {TVariant("GONE")}).AsObject()->Call("Delete");
    EXPECT_THROW(dicts->Call("Item", {TVariant("GONE")}), EAutoError);

    std::string saved = root_ + "/saved.json";
    doc->Call("SaveAs", {TVariant(saved)});
    TDrawing d = LoadDrawing(saved);
    const TEntity* l = d.FindEntity("100");
    ASSERT_EQ(l->xdata.size(), 1u);
    EXPECT_EQ(l->xdata[0].app, "NORVEL");
    EXPECT_FALSE(d.dictionaries.count("GONE"));
    EXPECT_TRUE(d.dictionaries.count("PellwickExtendedXdataDictionary"));
}

TEST_F(CadhostTest, SystemVariablesThroughTheDocument)
{
    Start("acad2018");
    TAutoObjectPtr doc = Doc();
    EXPECT_EQ(Arr(doc->Call("GetVariable", {TVariant("EXTMIN")})).at(0), 0);  // the unnamed xref sits at 0,0
    EXPECT_EQ(doc->Call("GetVariable", {TVariant("SECURELOAD")}).AsInt(), 1);
    doc->Call("SetVariable", {TVariant("CMDECHO"), TVariant(0)});
    // Names are matched without regard to case: CMDECHO is set and cmdecho is read.
    EXPECT_EQ(doc->Call("GetVariable", {TVariant("cmdecho")}).AsInt(), 0);
    // CMDACTIVE cannot be written, and an unknown name cannot be read; both raise EAutoError.
    EXPECT_THROW(doc->Call("SetVariable", {TVariant("CMDACTIVE"), TVariant(1)}), EAutoError);
    EXPECT_THROW(doc->Call("GetVariable", {TVariant("NOSUCHVAR")}), EAutoError);
    doc->Call("SetVariable", {TVariant("TRUSTEDPATHS"), TVariant("a;b")});
    EXPECT_EQ(doc->Call("GetVariable", {TVariant("TRUSTEDPATHS")}).AsString(), "a;b");
    // Each TRUSTEDPATHS write is journalled, so this one write makes one entry.
    EXPECT_EQ(session_->Journal().Find("setvar", "TRUSTEDPATHS").size(), 1u);
}

TEST_F(CadhostTest, CmdActiveStaysBusyForTheProfilesReads)
{
    Start("acad2018");  // two busy reads after each command
    TAutoObjectPtr doc = Doc();
    doc->Call("SendCommand", {TVariant("_zoom _e\r")});
    std::vector<int> reads;
    for (int i = 0; i < 4; ++i)
        reads.push_back(doc->Call("GetVariable", {TVariant("CMDACTIVE")}).AsInt());
    // The first two reads after the command answer 1, and later reads answer 0.
    EXPECT_EQ(reads, (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(CadhostTest, QueuedSendCommandRunsAfterTheCallReturns)
{
    Start("acad2024");
    TAutoObjectPtr doc = Doc();
    doc->Call("SendCommand", {TVariant("(setq ran 1)\r")});
    // acad2024 queues SendCommand, so the call returns before the form is evaluated.
    EXPECT_EQ(session_->Lisp().Get("ran"), nullptr);
    // By the time this read returns 1 the queued form has run, and the next read finds the command
    // finished.
    EXPECT_EQ(doc->Call("GetVariable", {TVariant("CMDACTIVE")}).AsInt(), 1);
    EXPECT_EQ(LispToString(session_->Lisp().Get("ran"), true), "1");
    EXPECT_EQ(doc->Call("GetVariable", {TVariant("CMDACTIVE")}).AsInt(), 0);
}

TEST_F(CadhostTest, IdleSendCommandRunsOnlyAtTheIdlePoint)
{
    std::string profile = root_ + "/idle.ini";
    std::string text = Read(FindProfileFile("acad2024", ""));
    // The replaced text "SendCommand=queued" is 18 characters long, hence the length passed to
    // replace.
    const size_t at = text.find("SendCommand=queued");
    ASSERT_NE(at, std::string::npos);
    Write(profile, text.replace(at, 18, "SendCommand=idle"));
    Start(profile);
    TAutoObjectPtr doc = Doc();
    doc->Call("SendCommand", {TVariant("(setq ran 1)\r")});
    // The caller's reads see it pending and never run it.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(doc->Call("GetVariable", {TVariant("CMDACTIVE")}).AsInt(), 1);
    EXPECT_EQ(session_->Lisp().Get("ran"), nullptr);
    // Under the idle setting, host_->Idle is where the pending form runs, after which CMDACTIVE
    // reads 0.
    host_->Idle();
    EXPECT_EQ(LispToString(session_->Lisp().Get("ran"), true), "1");
    EXPECT_EQ(doc->Call("GetVariable", {TVariant("CMDACTIVE")}).AsInt(), 0);
}

TEST_F(CadhostTest, FaultsOfTheProfileAreJournalled)
{
    std::string profile = root_ + "/faulty.ini";
    // The [Faults] section adds three behaviours: a Coordinates put that is accepted and dropped,
    // a GetBoundingBox that raises, and a Move rejected as busy for two calls.
    Write(profile, Read(FindProfileFile("acad2018", "")) +
                       "\r\n[Faults]\r\nCoordinates:put=ignore\r\nGetBoundingBox=raise\r\nEntity.Move=busy 2\r\n");
    Start(profile);
    TAutoObjectPtr lw = Doc()->Call("HandleToObject", {TVariant("104")}).AsObject();
    auto before = Arr(lw->Get("Coordinates"));
    lw->Put("Coordinates", TVariant::DoubleArray({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Arr(lw->Get("Coordinates")), before);  // written, accepted, ignored
    TAutoArgs box{TVariant(), TVariant()};
    EXPECT_THROW(lw->Invoke("GetBoundingBox", box), EAutoError);
    TAutoArgs move{TVariant::DoubleArray({0, 0, 0}), TVariant::DoubleArray({1, 0, 0})};
    for (int i = 0; i < 2; ++i) {
        try {
            lw->Invoke("Move", move);
            ADD_FAILURE() << "not busy";
        } catch (const EAutoError& e) {
            // Each busy call fails with aeCallRejected and changes nothing.
            EXPECT_EQ(e.Code(), aeCallRejected);
        }
    }
    lw->Invoke("Move", move);
    // The third Move goes through: from (0,0,0) to (1,0,0) shifts x by 1.
    EXPECT_EQ(Arr(lw->Get("Coordinates")).at(0), before[0] + 1);
    auto faults = session_->Journal().Find("fault");
    // Four fault entries: ignore, raise, and one for each rejected Move (1 + 1 + 2).
    ASSERT_EQ(faults.size(), 4u);
    EXPECT_EQ(faults[0].GetString("fault"), "ignore");
    EXPECT_EQ(faults[1].GetString("fault"), "raise");
    EXPECT_EQ(faults[2].GetString("fault"), "busy");
}

// "late": the program stalls for LateAnswerMs, then carries the call out;
// with a count only so many calls. An arc's angles and a block's x scale
// are written as the real object model writes them.
TEST_F(CadhostTest, LateCallsAreCarriedOutAfterTheStall)
{
    std::string profile = root_ + "/late.ini";
    std::string text = Read(FindProfileFile("acad2018", ""));
    // "[Behaviour]" is 11 characters, so the new key lands right after the section header.
    text.insert(text.find("[Behaviour]") + 11, "\nLateAnswerMs=300");
    Write(profile, text + "\r\n[Faults]\r\nEntity.Move=late 1\r\n");
    Start(profile);
    TAutoObjectPtr lw = Doc()->Call("HandleToObject", {TVariant("104")}).AsObject();
    const double x = Arr(lw->Get("Coordinates")).at(0);
    TAutoArgs move{TVariant::DoubleArray({0, 0, 0}), TVariant::DoubleArray({1, 0, 0})};
    for (int i = 1; i <= 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        lw->Invoke("Move", move);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Only the first call takes at least LateAnswerMs (300 ms). Every call still moves x by 1,
        // so after call i it is x + i.
        EXPECT_EQ(i == 1, ms.count() >= 300) << i;
        EXPECT_EQ(Arr(lw->Get("Coordinates")).at(0), x + i);
    }
    auto faults = session_->Journal().Find("fault");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].GetString("fault"), "late");

    TAutoObjectPtr arc = Doc()->Call("HandleToObject", {TVariant("103")}).AsObject();
    // The arc's angles are stored and read back as given, in radians.
    arc->Put("StartAngle", TVariant(0.25));
    arc->Put("EndAngle", TVariant(1.5));
    EXPECT_DOUBLE_EQ(arc->Get("StartAngle").AsDouble(), 0.25);
    EXPECT_DOUBLE_EQ(arc->Get("EndAngle").AsDouble(), 1.5);
    TAutoObjectPtr block = Doc()->Call("HandleToObject", {TVariant("10B")}).AsObject();
    block->Put("XScaleFactor", TVariant(2.5));
    EXPECT_DOUBLE_EQ(block->Get("XScaleFactor").AsDouble(), 2.5);
    // A zero X scale is refused, and the polyline has no XScaleFactor at all.
    EXPECT_THROW(block->Put("XScaleFactor", TVariant(0.0)), EAutoError);
    EXPECT_THROW(lw->Get("XScaleFactor"), EAutoError);
}

TEST_F(CadhostTest, UtilityPicksAreAnsweredByTheScript)
{
    Start("acad2018");
    // Three answers for three requests, in order: a point, entity 104 and a cancel.
    session_->Picks().Load("point 500000.123 5600000.5 0\nentity 104\ncancel\n");
    TAutoObjectPtr util = Doc()->Get("Utility").AsObject();
    util->Call("Prompt", {TVariant("Click a point \r")});
    EXPECT_EQ(Arr(util->Call("GetPoint")), (std::vector<double>{500000.123, 5600000.5, 0}));
    // GetEntity fills the picked object into the first argument and the pick point into the
    // second. The third is the prompt.
    TAutoArgs pick{TVariant(), TVariant(), TVariant("Pick")};
    util->Invoke("GetEntity", pick);
    EXPECT_EQ(pick[0].AsObject()->Get("Handle").AsString(), "104");
    EXPECT_THROW(util->Call("GetPoint"), EAutoError);  // a cancelled input raises
    // Both answered picks and the cancelled one are journalled, three entries in all.
    EXPECT_EQ(session_->Journal().Find("pick").size(), 3u);
}

TEST_F(CadhostTest, IntelliCadPointObjectsAndIndexBase)
{
    Start("progecad2011");
    TAutoObjectPtr app = App();
    TAutoObjectPtr doc = Doc();
    TAutoObjectPtr ms = doc->Get("ModelSpace").AsObject();
    // progecad2011 counts collection items from 1, so index 0 is refused and index 1 is handle
    // 100.
    EXPECT_THROW(ms->Call("Item", {TVariant(0)}), EAutoError);  // items count from 1
    TAutoObjectPtr first = ms->Call("Item", {TVariant(1)}).AsObject();
    EXPECT_EQ(first->Get("Handle").AsString(), "100");
    TAutoObjectPtr p = app->Get("Library").AsObject()->Call("CreatePoint", {TVariant(0.0), TVariant(0.0), TVariant(0.0)}).AsObject();
    // Both numeric arguments are 1.0, so the result's y is sin 1 whichever one is the angle.
    TAutoObjectPtr q = doc->Get("Utility").AsObject()->Call("PolarPoint", {TVariant(p), TVariant(1.0), TVariant(1.0)}).AsObject();
    EXPECT_NEAR(q->Get("y").AsDouble(), std::sin(1.0), 1e-12);
    // The walker's rigid path with point objects.
    first->Call("Move", {TVariant(p), TVariant(q)});
    EXPECT_NEAR(session_->Drawing().FindEntity("100")->points[0].y, 5600000.5 + std::sin(1.0), 1e-9);
    // The walker's vertex path: points by index from the base, written back.
    TAutoObjectPtr lw = ms->Call("Item", {TVariant(5)}).AsObject();
    // Coordinates comes as a collection of point objects. A point is changed inside it and the
    // same collection is put back, which writes the first vertex's x.
    TVariant coords = lw->Get("Coordinates");
    TAutoObjectPtr pts = coords.AsObject();
    ASSERT_EQ(pts->Get("Count").AsInt(), 3);
    TAutoObjectPtr v = pts->Call("Item", {TVariant(1)}).AsObject();
    v->Put("x", TVariant(7.0));
    lw->Put("Coordinates", coords);
    EXPECT_EQ(session_->Drawing().FindEntity("104")->points[0].x, 7.0);
    TAutoObjectPtr ext = doc->Call("GetVariable", {TVariant("EXTMAX")}).AsObject();
    // EXTMAX also comes back as a point object.
    EXPECT_GT(ext->Get("x").AsDouble(), 500000);
}

TEST_F(CadhostTest, VbaCheckWritesItsFileUnlessVbaIsBlocked)
{
    for (const char* profile : {"acad2018", "acad2018-novba"}) {
        Start(profile);
        std::string project = root_ + "/Velmor_1_2.dvb";
        Write(project, "project");
        // The check file is removed first, so finding it afterwards can only come from this pass.
        std::filesystem::remove(VbaTempFile("Velmor_chk.tmp"));
        session_->SendCommand("(command)\r_-VBARUN \"" + project + "!ThisDrawing.VbaCheck\"\r", "SendCommand");
        session_->SendCommand("_VBAUNLOAD \"" + project + "\"\r", "SendCommand");
        // The check file is written on acad2018 only; acad2018-novba blocks VBA.
        EXPECT_EQ(std::filesystem::exists(VbaTempFile("Velmor_chk.tmp")), std::string(profile) == "acad2018") << profile;
        // Unloading leaves no project loaded with either profile.
        EXPECT_TRUE(session_->loadedProjects.empty());
        // host_ and session_ are reset, and the drawing file in root_ is removed, before the next
        // profile is started.
        host_.reset();
        session_.reset();
        std::filesystem::remove(root_ + "/sample2000.dxf");
    }
}

TEST_F(CadhostTest, BoundingBoxMacroAnswersInTheProgramsAxisOrder)
{
    Start("zwcad2012");
    std::string project = root_ + "/Velmor_1_5.zvb";
    Write(project, "project");
    TAutoObjectPtr app = App();
    app->Call("LoadZvb", {TVariant(project)});
    app->Call("RunMacro", {TVariant("ThisDocument.GetDrawingBoundingBox")});
    app->Call("UnloadZvb", {TVariant(project)});
    // The output has five lines: a first line of 1, then the extents in the program's axis order,
    // with x and y swapped.
    auto lines = SplitTextLines(Read(VbaTempFile("Velmor_out.tmp")));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], "0.0");        // Xmin: the least y (the xref at 0,0)
    EXPECT_EQ(lines[4], "500200.0");   // Ymax: the greatest x
    EXPECT_TRUE(std::filesystem::exists(VbaTempFile("Velmor_end.tmp")));
}

TEST_F(CadhostTest, TransformMacroAsksThePointServiceForEveryPoint)
{
    Start("bricscad-v20");
    std::string project = root_ + "/Velmor_1_Brics12_2.dvb";
    Write(project, "project");
    // The input file holds one value per line: the command, the target number the callback must
    // receive, an output path and further settings.
    Write(VbaTempFile("Velmor_in.tmp"), "Transform\r\n4242\r\n" + temp_ + "VelmorTrans_br.tmp\r\n0\r\n0\r\n1\r\n0\r\n0\r\nTrwa\r\n");
    long long target = 0;
    int asked = 0;
    // A shift of (+100 north, +10 east) in the program's axis order.
    host_->SetPointRequester([&](long long t, double x, double y, double& nx, double& ny) {
        target = t;
        ++asked;
        nx = x + 100;
        ny = y + 10;
        return true;
    });
    session_->SendCommand("(command)\r_-VBALOAD \"" + project + "\"\r", "SendCommand");
    session_->SendCommand("(command)\r_-VBARUN Transform\r", "SendCommand");
    EXPECT_EQ(target, 4242);
    // More calls are asked than the drawing's 12 entities.
    EXPECT_GT(asked, 12);
    const TEntity* line = session_->Drawing().FindEntity("100");
    // 500000.123 + 10 and 5600000.5 + 100.
    EXPECT_DOUBLE_EQ(line->points[0].x, 500010.123);
    EXPECT_DOUBLE_EQ(line->points[0].y, 5600100.5);
    EXPECT_DOUBLE_EQ(session_->Drawing().FindEntity("109")->rotation, M_PI / 6);  // a pure shift turns nothing
}

TEST_F(CadhostTest, EachOpenedDrawingIsSavedToItsOwnFile)
{
    Start("acad2018");
    // Sets a save target for the first drawing. Opening a second drawing must send saves to that
    // drawing's own file instead.
    session_->SetSaveTarget(root_ + "/first.json");
    std::string second = root_ + "/second drawing.json";
    // The second file name holds a space, which is why the FILEOPEN argument is quoted.
    SaveDrawing(LoadDrawing(Data("sample12.dxf")), second);
    session_->SendCommand("(command)\r_FILEOPEN \"" + second + "\"\r", "SendCommand");
    ASSERT_EQ(session_->Drawing().fileName, second);
    // Moves the last entity 5 along x, and _qsave writes it into the second file.
    session_->SendCommand("(command \"_.move\" (entlast) \"\" '(0 0 0) '(5 0 0))\r_qsave\r", "SendCommand");
    // The saved x is 7, so the entity started at x 2.
    EXPECT_DOUBLE_EQ(LoadDrawing(second).entities.back().points[0].x, 7);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/first.json"));
    // The object model's Open reaches the same drawing; the old document object is gone.
    TAutoObjectPtr oldDoc = Doc();
    App()->Get("Documents").AsObject()->Call("Open", {TVariant(root_ + "/sample2000.dxf")});
    // Opening through Documents leaves the earlier document object dead, so any call on it raises.
    EXPECT_THROW(oldDoc->Get("FullName"), EAutoError);
    EXPECT_EQ(Doc()->Get("ModelSpace").AsObject()->Get("Count").AsInt(), 12);
}
