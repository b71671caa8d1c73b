// The object model of version 8 on, late-bound as the CAD link calls it.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Errors.h"
#include "tests/cadhost_mstn/MstnTestUtil.h"

namespace {

using namespace mstn;

TVariant Pt(double x, double y, double z = 0) { return TVariant::DoubleArray({x, y, z}); }

class ObjectModel : public ::testing::Test {
protected:
    ObjectModel() : host_(DefaultMstnProfile(), TMstnDesign::Load(std::string(DORVIK_TEST_DATA) + "/design.json")) {
        app_ = host_.Application();
    }
    TAutoObjectPtr Model() { return app_->Get("ActiveModelReference").AsObject(); }
    TAutoObjectPtr ElementAt(size_t i) {
        return Model()->Call("GetElementByID", {TVariant(host_.Design().elements[i].id)}).AsObject();
    }
    TScratch s_;
    TMstnHost host_;
    TAutoObjectPtr app_;
};

TEST_F(ObjectModel, ApplicationAnswersWhatTheConnectionReads) {
    EXPECT_EQ(app_->Get("Version").AsString(), "08.11.09.578");
    EXPECT_TRUE(app_->Get("HasActiveDesignFile").AsBool());
    EXPECT_EQ(app_->Get("ActiveDesignFile").AsObject()->Get("FullName").AsString(), "C:/projekty/plan.dgn");
    EXPECT_EQ(app_->Get("ActiveDesignFile").AsObject()->Get("Name").AsString(), "plan.dgn");
    auto range = Model()->Call("Range", {TVariant(false)}).AsObject();
    EXPECT_EQ(range->Get("Low").AsDoubles(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(range->Get("High").AsDoubles(), (std::vector<double>{905, 1005, 0}));
    // Names are compared without regard to case.
    EXPECT_EQ(app_->Get("fullname").AsString(), host_.Profile().fullName);
    EXPECT_THROW(app_->Get("NoSuchMember"), EAutoError);
    TMstnProfile ten = DefaultMstnProfile();
    ten.generation = 10;
    ten.objectModel = false;
    TMstnHost none(ten, TMstnDesign{});
    EXPECT_THROW(none.Application(), EAutoError);
}

TEST_F(ObjectModel, ScanWithCriteriaCreatedInMicroStation) {
    auto crit = app_->Call("CreateObjectInMicroStation", {TVariant("MicroStationDGN.ElementScanCriteria")}).AsObject();
    crit->Call("ExcludeNonGraphical");
    auto en = Model()->Call("Scan", {TVariant(crit)}).AsObject();
    std::vector<int> types;
    while (en->Call("MoveNext").AsBool()) types.push_back(en->Get("Current").AsObject()->Get("Type").AsInt());
    EXPECT_EQ(types, (std::vector<int>{3, 4, 6, 17, 2, 16, 12, 7}));
    crit->Call("ExcludeAllTypes");
    crit->Call("IncludeType", {TVariant(17)});
    en = Model()->Call("Scan", {TVariant(crit)}).AsObject();
    int n = 0;
    while (en->Call("MoveNext").AsBool()) ++n;
    EXPECT_EQ(n, 1);
    // Another class goes to the system's class factories.
    EXPECT_THROW(app_->Call("CreateObjectInMicroStation", {TVariant("VelmorSvr.VmApplication")}), EAutoError);
}

TEST_F(ObjectModel, ComplexElementsGiveTheirComponents) {
    auto cell = ElementAt(4);
    EXPECT_TRUE(cell->Get("IsComplexElement").AsBool());
    EXPECT_EQ(cell->Get("Name").AsString(), "TREE");
    auto subs = cell->Call("GetSubElements").AsObject();
    std::vector<int> types;
    while (subs->Call("MoveNext").AsBool()) types.push_back(subs->Get("Current").AsObject()->Get("Type").AsInt());
    EXPECT_EQ(types, (std::vector<int>{3, 15}));
    EXPECT_EQ(subs->Call("BuildArrayFromContents").AsArray().items.size(), 2u);
    auto text = ElementAt(3);
    EXPECT_EQ(text->Get("Text").AsString(), "Well 1");
    EXPECT_EQ(text->Get("Level").AsObject()->Get("Name").AsString(), "Text");
    EXPECT_EQ(text->Get("Origin").AsDoubles(), (std::vector<double>{500, 600, 0}));
    EXPECT_THROW(ElementAt(0)->Get("Text"), EAutoError);
}

TEST_F(ObjectModel, EditsReachTheDesignOnRewriteAndAreSaved) {
    auto line = ElementAt(1);
    line->Call("SetVertex", {TVariant(0), Pt(11, 21)});
    EXPECT_EQ(host_.Design().elements[1].vertices[0], (TMstnPoint{10, 20, 0}));  // not yet written
    line->Call("Rewrite");
    EXPECT_EQ(host_.Design().elements[1].vertices[0], (TMstnPoint{11, 21, 0}));

    auto cell = ElementAt(4);
    cell->Call("Move", {Pt(100, 0)});
    cell->Call("Rotate", {Pt(800, 800), TVariant(0.0), TVariant(0.0), TVariant(M_PI / 2)});
    cell->Call("ScaleAll", {Pt(800, 800), TVariant(2.0)});
    cell->Call("Rewrite");
    const TMstnElement& c = host_.Design().elements[4];
    EXPECT_NEAR(c.origin.x, 800, 1e-9);
    EXPECT_NEAR(c.origin.y, 800, 1e-9);
    EXPECT_NEAR(c.RotationAngle(), M_PI / 2, 1e-12);
    EXPECT_NEAR(c.components[1].primaryAxis, 4, 1e-12);

    auto comp = cell->Call("GetSubElements").AsObject();
    ASSERT_TRUE(comp->Call("MoveNext").AsBool());
    auto first = comp->Get("Current").AsObject();
    first->Put("Color", TVariant(7));
    first->Call("Rewrite");
    EXPECT_EQ(host_.Design().elements[4].components[0].color, 7);

    ASSERT_TRUE(host_.SaveJson(s_.Path("saved.json")));
    TMstnDesign back = TMstnDesign::Load(s_.Path("saved.json"));
    EXPECT_EQ(back.elements[1].vertices[0], (TMstnPoint{11, 21, 0}));
    EXPECT_EQ(back.elements[4].components[0].color, 7);
    EXPECT_NEAR(back.elements[4].matrix[1], 1, 1e-12);
}

TEST_F(ObjectModel, InputQueueRunsKeyInsAndAsksThePicks) {
    auto q = app_->Get("CadInputQueue").AsObject();
    q->Call("SendKeyIn", {TVariant("go=10,20")});
    double x, y, z;
    host_.GlobalOriginMaster(x, y, z);
    EXPECT_DOUBLE_EQ(x, 10);
    q->Call("SendCommand", {TVariant("PAN VIEW 2"), TVariant(false)});
    q->Call("SendDataPoint", {Pt(5, 6), TVariant(2)});
    EXPECT_EQ(host_.viewCenters[2], (TMstnPoint{5, 6, 0}));

    host_.SetPicks([&](const std::string&) {
        TMstnInput in;
        in.kind = TMstnInput::TKind::DataPoint;
        in.point = {110, 220, 0};  // the first point of the line, moved by the origin
        return in;
    });
    app_->Call("ShowPrompt", {TVariant("Wskaż")});
    auto msg = q->Call("GetInput", {TVariant(3), TVariant(2), TVariant(2), TVariant(2)}).AsObject();
    EXPECT_EQ(msg->Get("InputType").AsInt(), 3);
    EXPECT_EQ(msg->Get("Point").AsDoubles(), (std::vector<double>{110, 220, 0}));
    // Passed on as the last input, the default command selects the element.
    q->Call("SendLastInput");
    auto sel = Model()->Call("GetSelectedElements").AsObject();
    ASSERT_TRUE(sel->Call("MoveNext").AsBool());
    auto picked = sel->Get("Current").AsObject();
    EXPECT_EQ(picked->Get("ID").AsInt64(), host_.Design().elements[0].id);
    EXPECT_EQ(app_->Call("DLongToString", {picked->Get("ID")}).AsString(), std::to_string(host_.Design().elements[0].id));
    Model()->Call("UnselectAllElements");
    EXPECT_FALSE(Model()->Get("AnyElementsSelected").AsBool());
    app_->Get("CommandState").AsObject()->Call("StartDefaultCommand");
}

TEST_F(ObjectModel, RasterReferencesAndTheBatchMethod) {
    auto rasters = app_->Get("RasterManager").AsObject()->Get("Rasters").AsObject();
    ASSERT_EQ(rasters->Get("Count").AsInt(), 1);
    auto r = rasters->Call("Item", {TVariant(1)}).AsObject();
    EXPECT_EQ(r->Get("RasterInformation").AsObject()->Get("FullName").AsString(), "C:/rastry/mapa.tif");
    EXPECT_EQ(r->Get("RasterInformation").AsObject()->Get("Width").AsInt(), 4000);
    auto geo = r->Get("GeoReferenceInformation").AsObject();
    EXPECT_EQ(geo->Get("Extent").AsDoubles(), (std::vector<double>{400, 300}));
    geo->Put("Origin", Pt(1100, 2100));
    geo->Put("Rotation", TVariant(0.25));
    EXPECT_EQ(host_.Design().elements[8].origin, (TMstnPoint{1100, 2100, 0}));
    EXPECT_DOUBLE_EQ(host_.Design().elements[8].rasterRotation, 0.25);
    EXPECT_THROW(rasters->Call("Item", {TVariant(2)}), EAutoError);
    app_->Call("SetBatchMode", {TVariant(true)});
    EXPECT_TRUE(host_.batchMode);
}

TEST_F(ObjectModel, MemberCallsAreJournalled) {
    TJournal journal;
    host_.SetJournal(&journal);
    app_->Get("Version");
    ASSERT_EQ(journal.Entries().size(), 1u);
    const TJson& j = journal.Entries()[0];
    EXPECT_EQ(j.GetString("kind", ""), "get");
    EXPECT_EQ(j.GetString("name", ""), "Application.Version");
}

} // namespace

namespace {

using namespace mstn;

const std::string kProfiles = std::string(CADHOST_PROFILE_DIR) + "/";

TEST(MstnProfiles, EachFamilyHasItsRoads) {
    struct TRow {
        const char* file;
        int generation;
        bool dde, basic;
        const char* progId;
    };
    for (const TRow& r : {TRow{"mstn-95.ini", 7, true, true, "MicroStation.Application"},
                          TRow{"mstn-j.ini", 7, true, true, "MicroStation.Application"},
                          TRow{"mstn-v8i.ini", 8, true, true, "MicroStationDGN.Application"},
                          TRow{"mstn-xm.ini", 8, true, true, "MicroStationDGN.Application"},
                          TRow{"mstn-connect.ini", 10, false, false, "MicroStationDGN.Application"}}) {
        SCOPED_TRACE(r.file);
        TMstnProfile p = LoadProfile(kProfiles + r.file);
        EXPECT_EQ(p.generation, r.generation);
        EXPECT_EQ(p.ddeServices, r.dde ? std::vector<std::string>{"Ustn"} : std::vector<std::string>{});
        EXPECT_EQ(p.basic, r.basic);
        EXPECT_EQ(p.progIds, std::vector<std::string>{r.progId});
        EXPECT_EQ(p.windowClass, "MstnTop");
    }
    EXPECT_EQ(LoadProfile(kProfiles + "mstn-v8i.ini").version, "08.11.09.578");
}

TEST(MstnProfiles, DamagedProfilesAreRefused) {
    TScratch s;
    EXPECT_THROW(LoadProfile(s.Path("missing.ini")), EProfileError);
    const std::string head = "[Product]\nFamily=MicroStation\nName=m\nVersion=1\nCaption=c\nProgIDs=a\n[MicroStation]\n";
    for (const char* bad : {"Basic=maybe\n", "Generation=9\n", "Product=two\n"}) {
        WriteAll(s.Path("bad.ini"), head + bad);
        EXPECT_THROW(LoadProfile(s.Path("bad.ini")), EProfileError) << bad;
    }
}

TEST(MstnProfiles, BasicIsRefusedFromVersionTen) {
    TMstnHost host(LoadProfile(kProfiles + "mstn-connect.ini"), TMstnDesign{});
    TJournal journal;
    host.SetJournal(&journal);
    host.KeyIn("MACRO x.bas");
    EXPECT_EQ(journal.Entries().back().GetString("kind", ""), "keyin-error");
}

TEST(MstnProfiles, SeriesSevenHasTheSmallerApplication) {
    TMstnDesign d;
    d.fileName = "C:/a.dgn";
    TMstnHost host(LoadProfile(kProfiles + "mstn-95.ini"), d);
    auto app = host.Application();
    EXPECT_EQ(app->Get("MbeDgnInfo").AsObject()->Get("dgnFileName").AsString(), "C:/a.dgn");
    app->Call("MbeSendCommand", {TVariant("go=1,2")});
    double x, y, z;
    host.GlobalOriginMaster(x, y, z);
    EXPECT_DOUBLE_EQ(y, 2);
    EXPECT_THROW(app->Get("ActiveModelReference"), EAutoError);
}

} // namespace
