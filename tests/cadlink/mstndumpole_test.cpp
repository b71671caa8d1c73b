#include "cadlink/CadDrawingInfo.h"
#include "cadlink/MstnDump.h"
#include "cadlink/MstnDumpOle.h"

#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/DumpFixture.h"
#include "tests/cadlink/MstnStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <typeinfo>

namespace {

constexpr double kPi = std::numbers::pi;

std::shared_ptr<TElementStandIn> El(int type, std::int64_t id, const std::string& level = "", int color = 0)
{
    return std::make_shared<TElementStandIn>(type, id, level, color);
}

class WriteMstnDumpByOleTest : public ::testing::Test {
protected:
    WriteMstnDumpByOleTest() { SetMstnDumpLink(&link_); }
    ~WriteMstnDumpByOleTest() override { SetMstnDumpLink(nullptr); }

    // Writes the dump and reads it back; nullptr when no file was left.
    std::unique_ptr<CmEntities> WriteAndRead(int mode, const std::string& S2 = "", const std::string& S1 = "")
    {
        WriteMstnDumpByOle(path_, S2, S1, pickX_, pickY_, pickZ_, mode);
        written_ = std::filesystem::exists(path_);
        if (written_)
            ReadFileBytes(path_, text_);
        return ReadMstnEntityDump(path_);
    }
    template <class T>
    T& As(CmEntities& list, int i)
    {
        CmEntity* e = list.GetEntity(i);
        EXPECT_NE(e, nullptr);
        EXPECT_EQ(typeid(*e), typeid(T)) << typeid(*e).name();
        return dynamic_cast<T&>(*e);
    }

    TScratchDir dir_;
    std::string path_ = dir_ / "dump";
    TLinkStandIn link_;
    TAppStandIn& app_ = *link_.app;
    double pickX_ = 0, pickY_ = 0, pickZ_ = 0;
    bool written_ = false;
    std::string text_;
};

TEST_F(WriteMstnDumpByOleTest, ModelWithDetailsReadsBack)
{
    auto line = El(3, 101, "Roads", 3);
    line->Vertices({{100, 200, 0}, {110, 220, 0}}).SetStyle("DASH").Fail("Origin");
    line->xdata = TVariant::Array(TVarArray{0, false,
                                            {TVariant::Array(TVarArray{0, false, {1000, "a="}}),
                                             TVariant::Array(TVarArray{0, false, {1011, Pt(1, 2, 3)}})}});
    auto shape = El(6, 102, "Walls", 1);
    shape->Vertices({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}, {0, 0, 0}});
    auto text = El(17, 103, "Names", 4);
    text->Set("Origin", Pt(7, 8, 9)).Set("Text", "Ulica Długa").Set("TextWidth", 1.5).Set("TextHeight", 2.5);
    text->Set("FontNumber", 3).Set("FontName", "Arial").Set("Justification", 16).Set("Rotation", Matrix(0.5));
    auto arc = El(16, 104, "Arcs", 2);
    arc->Set("Origin", Pt(1, 1, 5)).Set("PrimaryRadius", 2.0).Set("SecondaryRadius", 2.0);
    arc->Set("StartAngle", 1.0).Set("SweepAngle", 0.5).Set("Rotation", Matrix(0.25));
    arc->Set("StartPoint", Pt(0, 0, 0)).Set("EndPoint", Pt(0, 0, 0));
    auto ellipse = El(15, 105, "Arcs", 2);
    ellipse->Set("Origin", Pt(3, 3, 0)).Set("PrimaryRadius", 4.0).Set("SecondaryRadius", 4.0);
    ellipse->Set("Rotation", Matrix(0));
    app_.elements = {line, shape, text, arc, ellipse};

    auto list = WriteAndRead(0);
    ASSERT_NE(list, nullptr) << text_;
    ASSERT_EQ(list->Count(), 5);
    auto& l = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(l.Handle, "101");
    EXPECT_EQ(l.Layer(), "Roads");
    EXPECT_EQ(l.Color(), 3);
    EXPECT_EQ(l.Weight(), 1);
    EXPECT_EQ(l.LineStyle(), "DASH");
    EXPECT_EQ(l.XDataString, "a=1.0000 2.0000 3.0000");
    EXPECT_EQ(line->appName, "NORVEL");
    ASSERT_EQ(l.Vertices.Count(), 2);
    EXPECT_EQ(l.Vertices[1].Y, 220);
    auto& s = As<CmPolylineEntity>(*list, 1);
    EXPECT_TRUE(s.Closed);
    EXPECT_EQ(s.Vertices.Count(), 4);
    auto& t = As<CmTextEntity>(*list, 2);
    EXPECT_EQ(t.Text, "Ulica Długa");
    EXPECT_EQ(t.x, 7);
    EXPECT_EQ(t.FontWidith, 1.5);
    EXPECT_EQ(t.FontHeight, 2.5);
    EXPECT_EQ(t.alignment, 8);
    EXPECT_NEAR(t.rotation, 0.5, 1e-12);
    auto& a = As<CmArcEntity>(*list, 3);
    EXPECT_EQ(a.radius, 2);
    EXPECT_EQ(a.z, 5);
    EXPECT_NEAR(a.startAngle, 0.75, 1e-12);
    EXPECT_EQ(a.sweepAngle, 0.5);
    auto& c = As<CmCircleEntity>(*list, 4);
    EXPECT_EQ(c.radius, 4);
    // Graphic elements of the active model, through criteria made in MicroStation.
    ASSERT_NE(app_.scanCriteria, nullptr);
    EXPECT_EQ(app_.scanCriteria->Get("ProgId").AsString(), "MicroStationDGN.ElementScanCriteria");
    EXPECT_EQ(app_.excludeNonGraphical, 1);
}

TEST_F(WriteMstnDumpByOleTest, WithoutDetailsOnlyGeometryAndText)
{
    auto line = El(4, 7, "Roads", 3);
    line->Vertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    auto text = El(17, 8, "Names", 4);
    text->Set("Origin", Pt(7, 8, 9)).Set("Text", "abc").Fail("Justification").Fail("Rotation");
    auto arc = El(16, 9);
    arc->Set("Origin", Pt(1, 1, 0)).Set("StartPoint", Pt(0, 0, 0)).Set("EndPoint", Pt(0, 0, 0));
    app_.elements = {line, text, arc};
    auto list = WriteAndRead(12);
    ASSERT_NE(list, nullptr) << text_;
    EXPECT_EQ(text_.find("FilePos"), std::string::npos);
    EXPECT_EQ(text_.find("Color"), std::string::npos);
    auto& l = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(l.Handle, "");
    EXPECT_EQ(l.Layer(), "");
    EXPECT_EQ(l.Vertices.Count(), 3);
    EXPECT_EQ(As<CmTextEntity>(*list, 1).Text, "abc");
    EXPECT_EQ(As<CmArcEntity>(*list, 2).radius, 0);
}

TEST_F(WriteMstnDumpByOleTest, CellTakesItsPropertiesFromItsFirstComponent)
{
    auto c1 = El(3, 21, "Inner", 7);
    c1->Vertices({{0, 0, 0}, {1, 0, 0}}).SetStyle("DOT");
    auto c2 = El(3, 22, "Other", 9);
    c2->Vertices({{1, 0, 0}, {1, 1, 0}});
    auto cell = El(2, 20, "", 0);
    cell->Components({c1, c2});
    cell->Set("Name", "ZNAK").Set("Origin", Pt(5, 6, 7)).Set("Rotation", Matrix(kPi / 2));
    auto failing = El(3, 31, "", 0);
    failing->Vertices({{0, 0, 0}, {2, 0, 0}}).Fail("Level").Fail("Color").Fail("LineWeight").Fail("LineStyle");
    auto cell2 = El(2, 30, "Own", 0);
    cell2->Components({failing});
    cell2->Set("Name", "B").Set("Origin", Pt(0, 0, 0)).Set("Rotation", Matrix(0));
    app_.elements = {cell, cell2};
    auto list = WriteAndRead(0);
    ASSERT_NE(list, nullptr) << text_;
    auto& s = As<CmSymbolEntity>(*list, 0);
    EXPECT_EQ(s.SymbolName, "ZNAK");
    EXPECT_EQ(s.Layer(), "Inner");
    EXPECT_EQ(s.Color(), 7);
    EXPECT_EQ(s.LineStyle(), "DOT");
    EXPECT_EQ(s.Handle, "20");
    EXPECT_NEAR(s.rotation, kPi / 2, 1e-12);
    EXPECT_EQ(s.z, 7);
    // The component's level fails: the cell's own; colour, weight 0;
    // style "0".
    auto& s2 = As<CmSymbolEntity>(*list, 1);
    EXPECT_EQ(s2.Layer(), "Own");
    EXPECT_EQ(s2.Color(), 0);
    EXPECT_EQ(s2.LineStyle(), "0");
    EXPECT_NE(text_.find("StartElement\r\n1\r\n"), std::string::npos);
}

TEST_F(WriteMstnDumpByOleTest, ReplacementsForIdentifierStyleFontAndXData)
{
    auto text = El(17, 5, "", 0);
    text->Set("Origin", Pt(0, 0, 0)).Set("Text", "").Set("TextWidth", 1.0).Set("TextHeight", 1.0);
    text->Fail("FontNumber").Fail("FontName").Set("Justification", 7).Set("Rotation", Matrix(0));
    text->SetStyle("").Fail("ID").Fail("Level");
    text->Method("GetXData", [](TAutoArgs&) -> TVariant { throw EAutoError(aeFailed, "no xdata"); });
    app_.elements = {text};
    auto list = WriteAndRead(0);
    ASSERT_NE(list, nullptr) << text_;
    EXPECT_NE(text_.find("FilePos\r\n0\r\nLevelName\r\n\r\n"), std::string::npos) << text_;
    EXPECT_NE(text_.find("Style\r\n0\r\n"), std::string::npos);
    EXPECT_NE(text_.find("Font\r\n0\r\nFontName\r\n\r\n"), std::string::npos);
    EXPECT_EQ(text_.find("XData"), std::string::npos);
    EXPECT_EQ(text_.find("String"), std::string::npos);
    EXPECT_EQ(As<CmTextEntity>(*list, 0).alignment, 30);
}

TEST_F(WriteMstnDumpByOleTest, FailedCallWithoutReplacementLeavesNoFile)
{
    std::ofstream(path_) << "old";
    auto good = El(3, 1);
    good->Vertices({{0, 0, 0}, {1, 0, 0}});
    struct TCase {
        const char* what;
        std::shared_ptr<TElementStandIn> bad;
    } cases[] = {
        {"vertices of a line string", El(4, 2)},
        {"origin of a text", El(17, 3)},
        {"the cell's name", El(2, 4)},
    };
    cases[2].bad->Set("Origin", Pt(0, 0, 0)).Set("Rotation", Matrix(0));
    for (const TCase& c : cases) {
        app_.elements = {good, c.bad};
        EXPECT_EQ(WriteAndRead(0), nullptr) << c.what;
        EXPECT_FALSE(written_) << c.what;
    }
    // No application, no link.
    app_.elements = {good};
    link_.app = nullptr;
    EXPECT_EQ(WriteAndRead(0), nullptr);
    SetMstnDumpLink(nullptr);
    EXPECT_EQ(WriteAndRead(0), nullptr);
    EXPECT_FALSE(written_);
}

TEST_F(WriteMstnDumpByOleTest, ModesSelectionReferencePickAndHandle)
{
    auto a = El(3, 1, "A");
    a->Vertices({{0, 0, 0}, {1, 0, 0}});
    auto b = El(3, 2, "B");
    b->Vertices({{0, 0, 0}, {2, 0, 0}});
    auto r = El(3, 3, "R");
    r->Vertices({{0, 0, 0}, {3, 0, 0}});
    app_.elements = {a, b};
    app_.selected = {b};
    app_.referenceElements = {r};
    link_.byHandle = {{"1", a}, {"2", b}};

    auto sel = WriteAndRead(1);
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(sel->Count(), 1);
    EXPECT_EQ(sel->GetEntity(0)->Layer(), "B");

    auto ref = WriteAndRead(0, "2");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetEntity(0)->Layer(), "R");
    EXPECT_EQ(app_.attachment, 2);

    link_.pickHandle = "1";
    link_.pickModel = "3";
    link_.pickX = 200;
    link_.pickY = 100;
    link_.pickZ = 5;
    auto picked = WriteAndRead(3, "", "Wskaż linię");
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->GetEntity(0)->Layer(), "A");
    EXPECT_EQ(link_.prompt, "Wskaż linię");
    EXPECT_EQ(link_.askedModel, "3");
    EXPECT_EQ(pickX_, 200);
    EXPECT_EQ(pickY_, 100);
    EXPECT_EQ(pickZ_, 5);
    // A cancelled pick: an empty dump, nothing read.
    link_.pickHandle = "";
    EXPECT_EQ(WriteAndRead(3, "", "p"), nullptr);
    EXPECT_TRUE(written_);

    auto byHandle = WriteAndRead(14, "", "2");
    ASSERT_NE(byHandle, nullptr);
    EXPECT_EQ(byHandle->GetEntity(0)->Layer(), "");
    EXPECT_EQ(As<CmPolylineEntity>(*byHandle, 0).Vertices[1].X, 2);
    EXPECT_EQ(WriteAndRead(4, "", "99"), nullptr);
    EXPECT_FALSE(written_);
}

TEST_F(WriteMstnDumpByOleTest, LocalScanCriteriaWhenMicroStationMakesNone)
{
    app_.criteriaInMicroStation = false;
    auto a = El(3, 1, "A");
    a->Vertices({{0, 0, 0}, {1, 0, 0}});
    app_.elements = {a};
    int cookie = RegisterClassFactory("MicroStationDGN.ElementScanCriteria",
                                      [this] { return app_.NewCriteria("local"); });
    auto list = WriteAndRead(0);
    RevokeClassFactory(cookie);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(app_.scanCriteria->Get("ProgId").AsString(), "local");
    EXPECT_EQ(app_.excludeNonGraphical, 1);
}

TEST_F(WriteMstnDumpByOleTest, CharacterSizeDividedByTheModelsFactorFromVersion10)
{
    auto text = El(17, 1);
    text->Set("Origin", Pt(0, 0, 0)).Set("Text", "x").Set("TextWidth", 3.0).Set("TextHeight", 5.0);
    text->Set("FontNumber", 0).Set("FontName", "").Set("Justification", 0).Set("Rotation", Matrix(0));
    app_.elements = {text};
    link_.factor = 1000;
    for (double version : {8.0, 10.0}) {
        link_.version = version;
        auto list = WriteAndRead(0);
        ASSERT_NE(list, nullptr);
        auto& t = As<CmTextEntity>(*list, 0);
        EXPECT_DOUBLE_EQ(t.FontWidith, version >= 10 ? 0.003 : 3) << version;
        EXPECT_DOUBLE_EQ(t.FontHeight, version >= 10 ? 0.005 : 5) << version;
    }
}

TEST_F(WriteMstnDumpByOleTest, JustificationAbove100FromTheScratchText)
{
    auto text = El(17, 1);
    text->Set("Origin", Pt(0, 0, 0)).Set("Text", "x").Set("TextWidth", 1.0).Set("TextHeight", 2.0);
    text->Set("FontNumber", 0).Set("FontName", "").Set("Justification", 150).Set("Rotation", Matrix(0));
    auto scratch = std::make_shared<TStandIn>();
    auto range = std::make_shared<TStandIn>();
    range->Set("Low", Pt(0, 0, 0)).Set("High", Pt(10, 4, 0));
    scratch->Set("Origin", Pt(10, 0, 0)).Set("Range", TVariant(TAutoObjectPtr(range)));
    app_.scratchText = scratch;
    app_.elements = {text};
    auto list = WriteAndRead(0);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(text_.find("Justification\r\n11\r\n"), std::string::npos);
    EXPECT_EQ(As<CmTextEntity>(*list, 0).alignment, 27);
    app_.scratchText = nullptr;
    EXPECT_EQ(WriteAndRead(0), nullptr);
}

TEST(DumpJustificationFromPlace, PlacesAndDirections)
{
    // Range (0, 0) - (10, 4), centre (5, 2); character height 2: t = 0.1.
    auto at = [](double x, double y) { return DumpJustificationFromPlace(x, y, 0, 0, 10, 4, 2); };
    EXPECT_EQ(at(5.05, 2), 7);
    EXPECT_EQ(at(0, 0.05), 2);
    EXPECT_EQ(at(10, 0), 11);
    EXPECT_EQ(at(5, 0), 8);
    // Directions from the centre, in grads from the y axis towards x.
    auto dir = [](double grads) {
        double a = grads * kPi / 200;
        return DumpJustificationFromPlace(5 + 3 * std::sin(a), 2 + 3 * std::cos(a), 0, 0, 10, 4, 2);
    };
    const double table[][2] = {{0, 6},    {0.5, 6},  {399.5, 6}, {50, 9},  {100, 10}, {150, 24},
                               {200, 20}, {250, 16}, {300, 1},   {350, 0}, {398.9, 0}};
    for (const auto& row : table)
        EXPECT_EQ(dir(row[0]), row[1]) << row[0];
    // Exactly 399 grads: the direction (-sin, cos) of 1 grad before the y axis.
    double g1 = kPi / 200;
    EXPECT_EQ(DumpJustificationFromPlace(5 - 3 * std::sin(g1), 2 + 3 * std::cos(g1), 0, 0, 10, 4, 2), 0);
}

TEST(WriteDumpRotation, QuarterTurnsAndTheWrittenLines)
{
    const double angles[] = {0, kPi / 2, kPi, 3 * kPi / 2};
    for (double angle : angles) {
        TDumpWriter w;
        double r = WriteDumpRotation(w, Matrix(angle));
        // The same direction as the angle.
        EXPECT_NEAR(std::cos(r), std::cos(angle), 1e-12) << angle;
        EXPECT_NEAR(std::sin(r), std::sin(angle), 1e-12) << angle;
        std::vector<std::string> lines = SplitTextLines(w.Text());
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[0], "RotationMatrix");
        EXPECT_EQ(lines[9], "1");
        EXPECT_EQ(lines[10], "Rotation");
        EXPECT_NEAR(StrToFloatPoint(lines[11]), r, 1e-12);
    }
    TDumpWriter w;
    EXPECT_THROW(WriteDumpRotation(w, TVariant::DoubleArray({1, 0, 0})), EAutoError);
}

TEST(vmXDataToText, StringsAndPoints)
{
    auto rec = [](int code, TVariant v) { return TVariant::Array(TVarArray{0, false, {code, v}}); };
    TVariant data = TVariant::Array(TVarArray{
        0, false, {rec(1000, "n["), rec(1011, Pt(1, 2.5, -0.00001)), rec(1011, Pt(4, 5, 6)), rec(1000, "]")}});
    std::string text = "old";
    vmXDataToText(vmXDataFromVariant(data), text);
    EXPECT_EQ(text, "n[1.0000 2.5000 0.0000 4.0000 5.0000 6.0000]");
    vmXDataToText(vmXDataFromVariant(TVariant::Array(TVarArray{})), text);
    EXPECT_EQ(text, "");
}

TEST(vmLineWeightIndex, Table)
{
    const int table[][2] = {{-1, -1}, {18, 1},  {20, 1},  {25, 2},   {30, 2},  {35, 3},  {40, 3},
                            {50, 4},  {53, 4},  {60, 4},  {70, 5},   {80, 5},  {90, 6},  {100, 6},
                            {106, 6}, {120, 7}, {140, 8}, {158, 9},  {200, 14}, {211, 15}, {0, 0},
                            {5, 0},   {9, 0},   {13, 0},  {15, 0},   {-2, 0},  {-3, 0}};
    for (const auto& row : table)
        EXPECT_EQ(vmLineWeightIndex(row[0]), row[1]) << row[0];
}

} // namespace
