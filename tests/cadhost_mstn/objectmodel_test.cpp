// The object model of version 8 on, late-bound as the CAD link calls it.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Errors.h"
#include "tests/cadhost_mstn/MstnTestUtil.h"

namespace {

using namespace mstn;

// Builds a point as the array of three doubles that the object model takes; z is 0 unless given.
TVariant Pt(double x, double y, double z = 0) { return TVariant::DoubleArray({x, y, z}); }

// Fixture holding the test design under the default profile; app_ is the Application object, taken
// once after host_ is built.
class ObjectModel : public ::testing::Test {
protected:
    ObjectModel() : host_(DefaultMstnProfile(), TMstnDesign::Load(std::string(DORVIK_TEST_DATA) + "/design.json")) {
        app_ = host_.Application();
    }
    // Fetches ActiveModelReference again on each call.
    TAutoObjectPtr Model() { return app_->Get("ActiveModelReference").AsObject(); }
    // i must index an existing element of host_.Design().elements; the element's id, not its
    // position, goes to GetElementByID.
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
    // Name is the last path part of FullName.
    EXPECT_EQ(app_->Get("ActiveDesignFile").AsObject()->Get("Name").AsString(), "plan.dgn");
    // Range(false) spans the design from low (0, 0, 0) to high (905, 1005, 0).
    auto range = Model()->Call("Range", {TVariant(false)}).AsObject();
    EXPECT_EQ(range->Get("Low").AsDoubles(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(range->Get("High").AsDoubles(), (std::vector<double>{905, 1005, 0}));
    // Names are compared without regard to case.
    EXPECT_EQ(app_->Get("fullname").AsString(), host_.Profile().fullName);
    EXPECT_THROW(app_->Get("NoSuchMember"), EAutoError);
    // A generation-10 profile without the object model offers no Application, and asking for one
    // throws.
    TMstnProfile ten = DefaultMstnProfile();
    ten.generation = 10;
    ten.objectModel = false;
    TMstnHost none(ten, TMstnDesign{});
    EXPECT_THROW(none.Application(), EAutoError);
}

TEST_F(ObjectModel, ScanWithCriteriaCreatedInMicroStation) {
    auto crit = app_->Call("CreateObjectInMicroStation", {TVariant("MicroStationDGN.ElementScanCriteria")}).AsObject();
    // With ExcludeNonGraphical set, the scan yields the graphic elements' types in file order.
    crit->Call("ExcludeNonGraphical");
    auto en = Model()->Call("Scan", {TVariant(crit)}).AsObject();
    std::vector<int> types;
    while (en->Call("MoveNext").AsBool()) types.push_back(en->Get("Current").AsObject()->Get("Type").AsInt());
    EXPECT_EQ(types, (std::vector<int>{3, 4, 6, 17, 2, 16, 12, 7}));
    // After ExcludeAllTypes, only the type included again passes, and exactly one element has type
    // 17.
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
    // The cell's components come back in order: one of type 3, then one of type 15.
    auto subs = cell->Call("GetSubElements").AsObject();
    std::vector<int> types;
    while (subs->Call("MoveNext").AsBool()) types.push_back(subs->Get("Current").AsObject()->Get("Type").AsInt());
    EXPECT_EQ(types, (std::vector<int>{3, 15}));
    // The enumerator has already been run to its end, yet BuildArrayFromContents still gives both
    // components.
    EXPECT_EQ(subs->Call("BuildArrayFromContents").AsArray().items.size(), 2u);
    auto text = ElementAt(3);
    EXPECT_EQ(text->Get("Text").AsString(), "Well 1");
    EXPECT_EQ(text->Get("Level").AsObject()->Get("Name").AsString(), "Text");
    EXPECT_EQ(text->Get("Origin").AsDoubles(), (std::vector<double>{500, 600, 0}));
    // Element 0 has no Text member, so asking for it throws.
    EXPECT_THROW(ElementAt(0)->Get("Text"), EAutoError);
}

TEST_F(ObjectModel, EditsReachTheDesignOnRewriteAndAreSaved) {
    auto line = ElementAt(1);
    // SetVertex changes only this object; the design keeps (10, 20) until Rewrite.
    line->Call("SetVertex", {TVariant(0), Pt(11, 21)});
    EXPECT_EQ(host_.Design().elements[1].vertices[0], (TMstnPoint{10, 20, 0}));  // not yet written
    line->Call("Rewrite");
    EXPECT_EQ(host_.Design().elements[1].vertices[0], (TMstnPoint{11, 21, 0}));

    auto cell = ElementAt(4);
    // Move (100, 0) takes the origin (700, 800) to (800, 800). That is the point Rotate (a quarter
    // turn) and ScaleAll (factor 2) both pivot on, so the origin stays there while the component's
    // axis doubles from 2 to 4.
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
    // Rewriting a component writes it back into its cell in the design.
    auto first = comp->Get("Current").AsObject();
    first->Put("Color", TVariant(7));
    first->Call("Rewrite");
    EXPECT_EQ(host_.Design().elements[4].components[0].color, 7);

    // Saved and loaded back, the moved vertex, the colour and the cell's quarter-turned matrix all
    // remain.
    ASSERT_TRUE(host_.SaveJson(s_.Path("saved.json")));
    TMstnDesign back = TMstnDesign::Load(s_.Path("saved.json"));
    EXPECT_EQ(back.elements[1].vertices[0], (TMstnPoint{11, 21, 0}));
    EXPECT_EQ(back.elements[4].components[0].color, 7);
    EXPECT_NEAR(back.elements[4].matrix[1], 1, 1e-12);
}

// [type, text] pairs as GetXData gives them and SetXData takes them.
TVariant XData(const std::vector<std::pair<int, std::string>>& records) {
    TVarArray a;
    for (const auto& [code, text] : records) {
        TVarArray pair;
        // Each record is a two-item array: the code as a 32-bit integer, then the text.
        pair.items.emplace_back(static_cast<std::int32_t>(code));
        pair.items.emplace_back(text);
        a.items.push_back(TVariant::Array(pair));
    }
    return TVariant::Array(a);
}

std::vector<std::string> Texts(const TVariant& data) {
    std::vector<std::string> out;
    // Takes item 1, the text, from each record.
    for (const TVariant& item : data.AsArray().items) out.push_back(item.AsArray().items[1].AsString());
    return out;
}

TEST_F(ObjectModel, ExtendedDataOfEachApplicationOnElementsAndTheModel) {
    using TTexts = std::vector<std::string>;
    const std::int64_t id = host_.Design().elements[1].id;
    auto line = ElementAt(1);
    // USERAPP's record is set first and must survive every later change to OURS.
    line->Call("SetXData", {TVariant("USERAPP"), XData({{1000, "keep"}})});
    line->Call("SetXData", {TVariant("OURS"), XData({{1000, "a"}, {1000, "b"}})});
    // The element in memory has it; the design only after Rewrite.
    EXPECT_EQ(Texts(line->Call("GetXData", {TVariant("OURS")})), (TTexts{"a", "b"}));
    EXPECT_TRUE(line->Call("HasXData", {TVariant("OURS")}).AsBool());
    EXPECT_FALSE(HasXDataOf(host_.Design().ById(id)->xdata, "OURS"));
    // Grown, it goes to the end of the file.
    line->Call("Rewrite");
    EXPECT_EQ(XDataOf(host_.Design().ById(id)->xdata, "OURS").size(), 2u);
    // Replaced, then removed, each without touching the other application.
    auto again = ElementAt(1);
    // A new object read from the design after the Rewrite above.
    again->Call("SetXData", {TVariant("OURS"), XData({{1000, "c"}})});
    again->Call("Rewrite");
    // ElementAt reads the design again, so these checks see only what Rewrite stored.
    EXPECT_EQ(Texts(ElementAt(1)->Call("GetXData", {TVariant("OURS")})), (TTexts{"c"}));
    again->Call("DeleteXData", {TVariant("OURS")});
    again->Call("Rewrite");
    EXPECT_FALSE(ElementAt(1)->Call("HasXData", {TVariant("OURS")}).AsBool());
    EXPECT_EQ(Texts(ElementAt(1)->Call("GetXData", {TVariant("USERAPP")})), (TTexts{"keep"}));

    // The model's own data is kept at once and saved with the design.
    auto model = Model();
    EXPECT_FALSE(model->Call("HasXData", {TVariant("OURS")}).AsBool());
    model->Call("SetXData", {TVariant("OURS"), XData({{1000, "run"}})});
    model->Call("SetXData", {TVariant("USERAPP"), XData({{1000, "model"}})});
    // On the model, SetXData reaches the design at once, with no Rewrite.
    EXPECT_TRUE(HasXDataOf(host_.Design().xdata, "OURS"));
    model->Call("DeleteXData", {TVariant("OURS")});
    EXPECT_FALSE(model->Call("HasXData", {TVariant("OURS")}).AsBool());
    // A delete followed by a new set leaves one record, so only "run 2" is saved for OURS.
    model->Call("SetXData", {TVariant("OURS"), XData({{1000, "run 2"}})});
    ASSERT_TRUE(host_.SaveJson(s_.Path("saved.json")));
    TMstnDesign back = TMstnDesign::Load(s_.Path("saved.json"));
    ASSERT_EQ(XDataOf(back.xdata, "OURS").size(), 1u);
    EXPECT_EQ(XDataOf(back.xdata, "OURS")[0].text, "run 2");
    EXPECT_EQ(XDataOf(back.xdata, "USERAPP")[0].text, "model");
    EXPECT_EQ(XDataOf(back.ById(id)->xdata, "USERAPP")[0].text, "keep");
    EXPECT_FALSE(HasXDataOf(back.ById(id)->xdata, "OURS"));

    // What cannot be kept is refused.
    EXPECT_THROW(line->Call("SetXData", {TVariant(""), XData({{1000, "x"}})}), EAutoError);
    EXPECT_THROW(line->Call("SetXData", {TVariant("OURS"), XData({{1001, "OTHER"}})}), EAutoError);
    EXPECT_THROW(line->Call("SetXData", {TVariant("OURS"), XData({{999, "x"}})}), EAutoError);
}

TEST(ObjectModelXData, RecordsWithoutAnApplicationNameAnswerForAnyApplication) {
    // The element's two records carry no application name: code 1000 with a text, and code 1011
    // with three numbers.
    TMstnDesign d = TMstnDesign::FromJson(TJson::Parse(
        R"({"elements": [{"type": 3, "id": 5, "vertices": [[0, 0, 0], [1, 1, 0]], "xdata": [[1000, "Well"], [1011, [1, 2, 3]]]}]})"));
    TMstnHost host(DefaultMstnProfile(), d);
    auto element = host.Application()->Get("ActiveModelReference").AsObject()->Call("GetElementByID", {TVariant(5)}).AsObject();
    // GetXData returns the unnamed records for any name, yet HasXData is false because none of
    // them belongs to NAMED.
    EXPECT_EQ(element->Call("GetXData", {TVariant("NAMED")}).AsArray().items.size(), 2u);
    EXPECT_FALSE(element->Call("HasXData", {TVariant("NAMED")}).AsBool());
    // An application's own records come before them.
    element->Call("SetXData", {TVariant("NAMED"), XData({{1000, "own"}})});
    // Once NAMED has records of its own, its GetXData gives only those, while OTHER still receives
    // the two unnamed ones.
    EXPECT_EQ(Texts(element->Call("GetXData", {TVariant("NAMED")})), (std::vector<std::string>{"own"}));
    EXPECT_EQ(element->Call("GetXData", {TVariant("OTHER")}).AsArray().items.size(), 2u);
}

TEST_F(ObjectModel, InputQueueRunsKeyInsAndAsksThePicks) {
    auto q = app_->Get("CadInputQueue").AsObject();
    // SendKeyIn runs at once, so the origin already reads back as 10 before anything else is sent.
    q->Call("SendKeyIn", {TVariant("go=10,20")});
    double x, y, z;
    host_.GlobalOriginMaster(x, y, z);
    EXPECT_DOUBLE_EQ(x, 10);
    q->Call("SendCommand", {TVariant("PAN VIEW 2"), TVariant(false)});
    // The data point sent after PAN VIEW 2 goes to view 2 and becomes its centre.
    q->Call("SendDataPoint", {Pt(5, 6), TVariant(2)});
    EXPECT_EQ(host_.viewCenters[2], (TMstnPoint{5, 6, 0}));

    host_.SetPicks([&](const std::string&) {
        TMstnInput in;
        in.kind = TMstnInput::TKind::DataPoint;
        in.point = {110, 220, 0};  // the first point of the line, moved by the origin
        return in;
    });
    app_->Call("ShowPrompt", {TVariant("Wskaż")});
    // GetInput takes its answer from the picks callback; the data point comes back as InputType 3
    // with its point unchanged.
    auto msg = q->Call("GetInput", {TVariant(3), TVariant(2), TVariant(2), TVariant(2)}).AsObject();
    EXPECT_EQ(msg->Get("InputType").AsInt(), 3);
    EXPECT_EQ(msg->Get("Point").AsDoubles(), (std::vector<double>{110, 220, 0}));
    // Passed on as the last input, the default command selects the element.
    q->Call("SendLastInput");
    auto sel = Model()->Call("GetSelectedElements").AsObject();
    ASSERT_TRUE(sel->Call("MoveNext").AsBool());
    auto picked = sel->Get("Current").AsObject();
    EXPECT_EQ(picked->Get("ID").AsInt64(), host_.Design().elements[0].id);
    // DLongToString gives the ID in decimal, as std::to_string does.
    EXPECT_EQ(app_->Call("DLongToString", {picked->Get("ID")}).AsString(), std::to_string(host_.Design().elements[0].id));
    Model()->Call("UnselectAllElements");
    EXPECT_FALSE(Model()->Get("AnyElementsSelected").AsBool());
    app_->Get("CommandState").AsObject()->Call("StartDefaultCommand");
}

TEST_F(ObjectModel, RasterReferencesAndTheBatchMethod) {
    auto rasters = app_->Get("RasterManager").AsObject()->Get("Rasters").AsObject();
    // The design has one raster reference. Item counts from 1, so Item(2) throws.
    ASSERT_EQ(rasters->Get("Count").AsInt(), 1);
    auto r = rasters->Call("Item", {TVariant(1)}).AsObject();
    EXPECT_EQ(r->Get("RasterInformation").AsObject()->Get("FullName").AsString(), "C:/rastry/mapa.tif");
    EXPECT_EQ(r->Get("RasterInformation").AsObject()->Get("Width").AsInt(), 4000);
    auto geo = r->Get("GeoReferenceInformation").AsObject();
    EXPECT_EQ(geo->Get("Extent").AsDoubles(), (std::vector<double>{400, 300}));
    // Georeference Puts reach elements[8] at once, without a Rewrite.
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
    // The journal is attached after the fixture is built, so this single Get is its only entry,
    // named by object and member.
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

// Checks each profile file's generation, DDE services, Basic flag and ProgID. The generation-10
// file has neither DDE nor Basic, and all of them share one window class.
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
    // head is a minimal profile, and each line appended to it under [MicroStation] makes
    // LoadProfile throw EProfileError on its own.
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
    // This profile has Basic off, so a MACRO key-in is journalled as a keyin-error.
    host.KeyIn("MACRO x.bas");
    EXPECT_EQ(journal.Entries().back().GetString("kind", ""), "keyin-error");
}

TEST(MstnProfiles, SeriesSevenHasTheSmallerApplication) {
    TMstnDesign d;
    d.fileName = "C:/a.dgn";
    TMstnHost host(LoadProfile(kProfiles + "mstn-95.ini"), d);
    auto app = host.Application();
    // The series-7 Application has the Mbe members, and MbeSendCommand runs its key-in at once; it
    // has no ActiveModelReference, so asking for one throws.
    EXPECT_EQ(app->Get("MbeDgnInfo").AsObject()->Get("dgnFileName").AsString(), "C:/a.dgn");
    app->Call("MbeSendCommand", {TVariant("go=1,2")});
    double x, y, z;
    host.GlobalOriginMaster(x, y, z);
    EXPECT_DOUBLE_EQ(y, 2);
    EXPECT_THROW(app->Get("ActiveModelReference"), EAutoError);
}

} // namespace
