// The element dump written through MicroStation's object model: each case
// serves a design on a MicroStation profile (cadhost, with the case's
// faults), writes the dump over the link's state and reads it back.
#include "cadlink/dumps/CadEntityRead.h"
#include "cadlink/dumps/MstnDump.h"
#include "cadlink/dumps/MstnDumpOle.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/picks/CadDrawingInfo.h"

#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadhostLink.h"
#include "tests/cadlink/DumpFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <typeinfo>

namespace {

constexpr double kPi = std::numbers::pi;

// A design's orientation matrix (row by row) of a rotation about z.
std::string Matrix(double angle)
{
    // The rows are (c, s, 0), (-s, c, 0), (0, 0, 1); for angle 0 this gives the identity. %.17g
    // keeps every bit of each double, so the angle read back matches to 1e-12. Each printed value
    // takes at most about 24 characters, so the 160-byte buffer holds all four along with the
    // fixed text.
    const double c = std::cos(angle), s = std::sin(angle);
    char buf[160];
    std::snprintf(buf, sizeof buf, R"("matrix": [%.17g, %.17g, 0, %.17g, %.17g, 0, 0, 0, 1])", c, s, -s, c);
    return buf;
}

// Each test serves a design on a fresh cadhost program, restarts the link for it, writes a dump
// through WriteMstnDumpByOle and reads it back. The journal shows which object-model calls the
// writer made.
class WriteMstnDumpByOleTest : public CadLinkTest {
protected:
    void TearDown() override
    {
        // The picker is cleared first because a test's picker lambda captures that test's locals
        // by reference.
        SetElementPicker({});
        Stop();
        CadLinkTest::TearDown();
    }
    void Stop()
    {
        // Only a started program is stopped, and its stop must return 0. Serve and the tests call
        // this again between programs.
        if (cad.Pid() > 0) {
            EXPECT_EQ(cad.Stop(), 0);
        }
    }
    // Serves a design of these elements (JSON objects; more members of the
    // design after them) on the profile with the keys set.
    void Serve(const std::string& elements, const TProfileEdit& edit = {},
               const std::string& profile = "mstn-connect", const std::string& more = "")
    {
        // Any earlier program is stopped, so each case in a loop gets its own program with its own
        // faults.
        Stop();
        std::string text;
        // The profile file is read as a template, and each (section, key, value) edit is applied
        // to a copy written into dir. An example edit is {"Faults", "Element.Level", "raise 1"}.
        ASSERT_TRUE(ReadFileBytes(FindProfileFile(profile, ""), text));
        const std::string ini = dir / (profile + ".ini"), design = dir / "design.json";
        ASSERT_TRUE(WriteFileAtomically(ini, EditProfileText(text, edit)));
        // The elements go inside the "elements" array. Text in "more" follows the closing bracket,
        // so it must start with a comma, as in ", \"references\": [...]".
        ASSERT_TRUE(WriteFileAtomically(design, R"({"fileName": "C:/p/plan.dgn", "elements": [)" + elements + "]" + more + "}"));
        // The journal is removed before the start, so Journalled sees only this program's calls.
        std::filesystem::remove(journal);
        ASSERT_TRUE(cad.Start({"--profile", ini, "--drawing", design, "--journal", journal}, dir / "cadhost.err"))
            << profile;
        // The link started afresh for each program.
        CadLinkShutdown();
        CadLinkStartup();
        SetPlatform(cpMicroStation8);
    }
    // Writes the dump over a link opened for the call and reads it back;
    // nullptr when no file was left.
    std::unique_ptr<CmEntities> WriteAndRead(int mode, const std::string& S1 = "", const std::string& S2 = "")
    {
        {
            // The link exists only for this block, so it is closed before the file is checked and
            // read.
            TLinkForCall link;
            // WriteMstnDumpByOle receives S2 before S1. The pick coordinates are passed as
            // members, and the pick test reads them back afterwards.
            WriteMstnDumpByOle(path_, S2, S1, pickX_, pickY_, pickZ_, mode);
        }
        // written_ is also true for a file the reader rejects. The cancelled pick, for example,
        // leaves an empty dump and a null list.
        written_ = std::filesystem::exists(path_);
        text_.clear();
        if (written_)
            ReadFileBytes(path_, text_);
        // The reader is called even when no file exists; the tests expect nullptr then.
        return ReadMstnEntityDump(path_);
    }
    template <class T>
    T& As(CmEntities& list, int i)
    {
        CmEntity* e = list.GetEntity(i);
        EXPECT_NE(e, nullptr);
        // typeid demands the exact class, not a derived one. A null entity makes typeid throw
        // std::bad_typeid, and a wrong type makes dynamic_cast throw std::bad_cast, so either case
        // fails the test instead of crashing.
        EXPECT_EQ(typeid(*e), typeid(T)) << typeid(*e).name();
        return dynamic_cast<T&>(*e);
    }
    bool Journalled(const std::string& text) const
    {
        std::string j;
        // A missing journal counts as not journalled; otherwise any substring match anywhere in
        // the file counts.
        return ReadFileBytes(journal, j) && j.find(text) != std::string::npos;
    }

    TServedCadhost cad;
    std::string journal = dir / "journal.jsonl";
    std::string path_ = dir / "dump";
    // These are out-values: a pick writes the picked point into them.
    double pickX_ = 0, pickY_ = 0, pickZ_ = 0;
    bool written_ = false;
    std::string text_;
};

// A line of two vertices on a level.
std::string Line(int id, const std::string& level, double length, const std::string& more = "")
{
    // The element has type 3 and vertices (0, 0, 0) and (length, 0, 0). std::to_string prints six
    // decimals, so length 10 becomes 10.000000. Text in "more" lands inside the object and must
    // begin with a comma.
    return R"({"type": 3, "id": )" + std::to_string(id) + R"(, "levelName": ")" + level +
           R"(", "vertices": [[0, 0, 0], [)" + std::to_string(length) + ", 0, 0]]" + more + "}";
}

TEST_F(WriteMstnDumpByOleTest, ModelWithDetailsReadsBack)
{
    Serve(Line(101, "Roads", 10,
               R"(, "color": 3, "weight": 1, "styleName": "DASH", "xdata": [[1000, "a="], [1011, [1, 2, 3]]])") +
          R"(,{"type": 6, "id": 102, "levelName": "Walls", "color": 1,
               "vertices": [[0, 0, 0], [4, 0, 0], [4, 4, 0], [0, 0, 0], [0, 0, 0]]},
             {"type": 34, "id": 110, "cellName": "DEF", "origin": [0, 0, 0]},
             {"type": 17, "id": 103, "levelName": "Names", "color": 4, "origin": [7, 8, 9], "text": "Ulica Długa",
              "charWidth": 1.5, "charHeight": 2.5, "font": 3, "fontName": "Arial", "justification": 16, )" +
          Matrix(0.5) + R"(},
             {"type": 16, "id": 104, "levelName": "Arcs", "color": 2, "origin": [1, 1, 5], "primaryAxis": 2,
              "startAngle": 1.0, "sweepAngle": 0.5, )" +
          Matrix(0.25) + R"(},
             {"type": 15, "id": 105, "levelName": "Arcs", "color": 2, "origin": [3, 3, 0], "primaryAxis": 4})");

    // Mode 0 dumps the active model with every detail.
    auto list = WriteAndRead(0);
    ASSERT_NE(list, nullptr) << text_;
    // The shared cell definition is no graphic element.
    ASSERT_EQ(list->Count(), 5) << text_;
    auto& l = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(l.Handle, "101");
    EXPECT_EQ(l.Layer(), "Roads");
    EXPECT_EQ(l.Color(), 3);
    EXPECT_EQ(l.Weight(), 1);
    EXPECT_EQ(l.LineStyle(), "DASH");
    // The string record "a=" is followed by the point record, each coordinate written with four
    // decimals.
    EXPECT_EQ(l.XDataString, "a=1.0000 2.0000 3.0000");
    ASSERT_EQ(l.Vertices.Count(), 2);
    EXPECT_EQ(l.Vertices[1].X, 10);
    auto& s = As<CmPolylineEntity>(*list, 1);
    // The five served vertices end on the start point twice. The shape reads back closed with four
    // vertices.
    EXPECT_TRUE(s.Closed);
    EXPECT_EQ(s.Vertices.Count(), 4);
    auto& t = As<CmTextEntity>(*list, 2);
    EXPECT_EQ(t.Text, "Ulica Długa");
    EXPECT_EQ(t.x, 7);
    EXPECT_EQ(t.FontWidith, 1.5);
    EXPECT_EQ(t.FontHeight, 2.5);
    // The served justification 16 reads back as alignment 8.
    EXPECT_EQ(t.alignment, 8);
    EXPECT_NEAR(t.rotation, 0.5, 1e-12);
    auto& a = As<CmArcEntity>(*list, 3);
    EXPECT_EQ(a.radius, 2);
    EXPECT_EQ(a.z, 5);
    // A start angle of 1.0 in a design turned by 0.25 reads back as 1.0 - 0.25 = 0.75.
    EXPECT_NEAR(a.startAngle, 0.75, 1e-12);
    EXPECT_EQ(a.sweepAngle, 0.5);
    // The circle's radius comes from its primary axis of 4.
    EXPECT_EQ(As<CmCircleEntity>(*list, 4).radius, 4);
    // Graphic elements of the active model, through criteria made in MicroStation.
    EXPECT_TRUE(Journalled("Application.CreateObjectInMicroStation"));
    EXPECT_TRUE(Journalled("ElementScanCriteria.ExcludeNonGraphical"));
}

TEST_F(WriteMstnDumpByOleTest, WithoutDetailsOnlyGeometryAndText)
{
    // Members a dump without details never asks for fail.
    Serve(R"({"type": 4, "id": 7, "levelName": "Roads", "color": 3, "vertices": [[0, 0, 0], [1, 0, 0], [1, 1, 0]]},
             {"type": 17, "id": 8, "levelName": "Names", "origin": [7, 8, 9], "text": "abc"},
             {"type": 16, "id": 9, "origin": [1, 1, 0], "primaryAxis": 2})",
          {{"Faults", "Element.Justification", "raise"},
           {"Faults", "Element.Rotation", "raise"},
           {"Faults", "Element.PrimaryRadius", "raise"}});
    // Mode 12 omits details. The three faults raise on every call, yet the dump is still written,
    // so this mode never asks for justification, rotation or primary radius.
    auto list = WriteAndRead(12);
    ASSERT_NE(list, nullptr) << text_;
    EXPECT_EQ(text_.find("FilePos"), std::string::npos);
    EXPECT_EQ(text_.find("Color"), std::string::npos);
    auto& l = As<CmPolylineEntity>(*list, 0);
    EXPECT_EQ(l.Handle, "");
    EXPECT_EQ(l.Layer(), "");
    EXPECT_EQ(l.Vertices.Count(), 3);
    EXPECT_EQ(As<CmTextEntity>(*list, 1).Text, "abc");
    // The radius is never asked for, so it reads back as 0.
    EXPECT_EQ(As<CmArcEntity>(*list, 2).radius, 0);
}

TEST_F(WriteMstnDumpByOleTest, CellTakesItsPropertiesFromItsFirstComponent)
{
    // The first element's component fails once for each property: the
    // cell's own level, colour and weight 0, style "0".
    Serve(R"({"type": 2, "id": 30, "levelName": "Own", "cellName": "B", "origin": [0, 0, 0],
              "components": [)" +
              Line(31, "Comp", 2) + R"(]},
             {"type": 2, "id": 20, "cellName": "ZNAK", "origin": [5, 6, 7], )" +
              Matrix(kPi / 2) + R"(, "components": [)" + Line(21, "Inner", 1, R"(, "color": 7, "styleName": "DOT")") +
              "," + Line(22, "Other", 1, R"(, "color": 9)") + "]}",
          {{"Faults", "Element.Level", "raise 1"},
           {"Faults", "Element.Color", "raise 1"},
           {"Faults", "Element.LineWeight", "raise 1"},
           {"Faults", "Element.LineStyle", "raise 1"}});
    auto list = WriteAndRead(0);
    ASSERT_NE(list, nullptr) << text_;
    ASSERT_EQ(list->Count(), 2) << text_;
    // The first cell's only component fails once for each property. Its level falls back to the
    // cell's own "Own", colour to 0 and style to "0".
    auto& s2 = As<CmSymbolEntity>(*list, 0);
    EXPECT_EQ(s2.Layer(), "Own");
    EXPECT_EQ(s2.Color(), 0);
    EXPECT_EQ(s2.LineStyle(), "0");
    auto& s = As<CmSymbolEntity>(*list, 1);
    EXPECT_EQ(s.SymbolName, "ZNAK");
    // Only the first of the two components counts: "Inner", 7 and "DOT", not "Other" and 9.
    EXPECT_EQ(s.Layer(), "Inner");
    EXPECT_EQ(s.Color(), 7);
    EXPECT_EQ(s.LineStyle(), "DOT");
    EXPECT_EQ(s.Handle, "20");
    // The rotation comes from the cell's matrix, and z from its origin's third coordinate.
    EXPECT_NEAR(s.rotation, kPi / 2, 1e-12);
    EXPECT_EQ(s.z, 7);
    // Dump lines are separated by CRLF, with each name on one line and its value on the next.
    EXPECT_NE(text_.find("StartElement\r\n1\r\n"), std::string::npos);
}

TEST_F(WriteMstnDumpByOleTest, ReplacementsForIdentifierStyleFontAndXData)
{
    Serve(R"({"type": 17, "id": 5, "origin": [0, 0, 0], "text": "", "charWidth": 1, "charHeight": 1,
              "justification": 7, "xdata": [[1000, "never"]]})",
          {{"Faults", "Element.ID", "raise"},
           {"Faults", "Element.Level", "raise"},
           {"Faults", "LineStyle.Name", "raise"},
           {"Faults", "Element.FontNumber", "raise"},
           {"Faults", "Element.FontName", "raise"},
           {"Faults", "Element.GetXData", "raise"}});
    auto list = WriteAndRead(0);
    ASSERT_NE(list, nullptr) << text_;
    // A failed ID is written as FilePos 0, and a failed level as an empty LevelName.
    EXPECT_NE(text_.find("FilePos\r\n0\r\nLevelName\r\n\r\n"), std::string::npos) << text_;
    EXPECT_NE(text_.find("Style\r\n0\r\n"), std::string::npos);
    EXPECT_NE(text_.find("Font\r\n0\r\nFontName\r\n\r\n"), std::string::npos);
    // With GetXData failing, neither an XData nor a String entry appears in the dump.
    EXPECT_EQ(text_.find("XData"), std::string::npos);
    EXPECT_EQ(text_.find("String"), std::string::npos);
    // The served justification 7 reads back as alignment 30.
    EXPECT_EQ(As<CmTextEntity>(*list, 0).alignment, 30);
}

TEST_F(WriteMstnDumpByOleTest, FailedCallWithoutReplacementLeavesNoFile)
{
    const std::string text = R"({"type": 17, "id": 3, "origin": [0, 0, 0], "text": "t", "charHeight": 2})";
    const std::string cell = R"({"type": 2, "id": 4, "cellName": "C", "origin": [0, 0, 0], "components": [)" +
                             Line(41, "", 1) + "]}";
    const struct TCase {
        const char* what;
        std::string elements;
        TProfileKey fault;
    } cases[] = {
        {"vertices of a line string", R"({"type": 4, "id": 2, "vertices": [[0, 0, 0], [1, 1, 0]]})",
         {"Faults", "Element.GetVertices", "raise"}},
        {"origin of a text", text, {"Faults", "Element.Origin", "raise"}},
        {"the cell's name", cell, {"Faults", "Element.Name", "raise"}},
        {"the scratch text of a justification above 100",
         R"({"type": 17, "id": 3, "origin": [0, 0, 0], "text": "t", "charHeight": 2, "justification": 150})",
         {"Faults", "Application.CreateTextElement1", "raise"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A plain line comes before the faulting element, so the failure happens after writing has
        // begun.
        Serve(Line(1, "", 1) + "," + c.elements, {c.fault});
        // A file already at the path shows that a failed write removes it rather than leaving the
        // old contents.
        ASSERT_TRUE(WriteFileAtomically(path_, "old"));
        EXPECT_EQ(WriteAndRead(0), nullptr);
        EXPECT_FALSE(written_);
    }
    // The program is gone.
    Stop();
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(WriteFileAtomically(path_, "old"));
    // This call is made with no program running and no TLinkForCall; the old file is still
    // removed.
    WriteMstnDumpByOle(path_, "", "", x, y, z, 0);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(WriteMstnDumpByOleTest, SelectionReferencePickAndHandle)
{
    Serve(Line(1, "A", 1) + "," + Line(2, "B", 2, R"(, "selected": true)"), {}, "mstn-connect",
          R"(, "references": [{"fileName": "C:/p/ref.dgn", "elements": [)" + Line(3, "R", 3) + "]}]");
    // Mode 1 dumps only the element marked selected.
    auto sel = WriteAndRead(1);
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(sel->Count(), 1);
    EXPECT_EQ(sel->GetEntity(0)->Layer(), "B");
    // The reference attachment S2; one that is not there leaves no file.
    auto ref = WriteAndRead(0, "", "1");
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->Count(), 1);
    EXPECT_EQ(ref->GetEntity(0)->Layer(), "R");
    // No reference attachment "2" exists in the design, so no file is left.
    EXPECT_EQ(WriteAndRead(0, "", "2"), nullptr);
    EXPECT_FALSE(written_);

    std::string prompt;
    TElementPick pick{"1", 200, 100, 5, ""};
    SetElementPicker([&](const std::string& p) {
        prompt = p;
        return pick;
    });
    // Mode 3 passes S1 to the picker as its prompt. The picked id "1" selects the element on level
    // "A", and the picked point comes back in the pick coordinates.
    auto picked = WriteAndRead(3, "Wskaż linię");
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->GetEntity(0)->Layer(), "A");
    EXPECT_EQ(prompt, "Wskaż linię");
    EXPECT_EQ(pickX_, 200);
    EXPECT_EQ(pickY_, 100);
    EXPECT_EQ(pickZ_, 5);
    // A cancelled pick: an empty dump, nothing read.
    pick = TElementPick{};
    // A default TElementPick acts as a cancel: a file is written but reads back as nothing.
    EXPECT_EQ(WriteAndRead(3, "p"), nullptr);
    EXPECT_TRUE(written_);

    // Mode 14 looks up handle "2". The layer reads back empty in this mode, while the geometry is
    // still there (X = 2).
    auto byHandle = WriteAndRead(14, "2");
    ASSERT_NE(byHandle, nullptr);
    EXPECT_EQ(byHandle->GetEntity(0)->Layer(), "");
    EXPECT_EQ(As<CmPolylineEntity>(*byHandle, 0).Vertices[1].X, 2);
    // No element has handle 99, so no file is left.
    EXPECT_EQ(WriteAndRead(4, "99"), nullptr);
    EXPECT_FALSE(written_);
}

TEST_F(WriteMstnDumpByOleTest, LocalScanCriteriaWhenMicroStationMakesNone)
{
    // The criteria come from the program's class factory instead.
    Serve(Line(1, "A", 1) + R"(,{"type": 34, "id": 2, "cellName": "DEF", "origin": [0, 0, 0]})",
          {{"Faults", "Application.CreateObjectInMicroStation", "raise"},
           {"Product", "ClassFactories", "MicroStationDGN.ElementScanCriteria"}});
    auto list = WriteAndRead(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_TRUE(Journalled("\"fault\""));
    EXPECT_TRUE(Journalled("ElementScanCriteria.ExcludeNonGraphical"));
}

TEST_F(WriteMstnDumpByOleTest, CharacterSizeDividedByTheModelsFactorFromVersion10)
{
    const std::string text = R"({"type": 17, "id": 1, "origin": [0, 0, 0], "text": "x", "charWidth": 3,
                                 "charHeight": 5})";
    const struct TCase {
        const char* profile;
        const char* factor;  // empty: the model reports none
        double width, height;
    } cases[] = {
        {"mstn-connect", "1000", 0.003, 0.005},
        {"mstn-connect", "", 3, 5},
        {"mstn-v8", "1000", 3, 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.factor);
        TProfileEdit edit;
        // An empty factor adds no key, so the model reports none.
        if (*c.factor)
            edit.push_back({"MicroStation", "UnitFactor", c.factor});
        Serve(text, edit, c.profile);
        auto list = WriteAndRead(0);
        ASSERT_NE(list, nullptr);
        auto& t = As<CmTextEntity>(*list, 0);
        EXPECT_DOUBLE_EQ(t.FontWidith, c.width);
        EXPECT_DOUBLE_EQ(t.FontHeight, c.height);
    }
}

TEST_F(WriteMstnDumpByOleTest, JustificationAbove100FromTheScratchText)
{
    // The program's scratch text has its origin at the lower left: 2.
    Serve(R"({"type": 17, "id": 1, "origin": [0, 0, 0], "text": "x", "charWidth": 1, "charHeight": 2,
              "justification": 150})");
    auto list = WriteAndRead(0);
    ASSERT_NE(list, nullptr) << text_;
    // A justification of 150 is replaced by the scratch text's 2, written as the Justification
    // value.
    EXPECT_NE(text_.find("Justification\r\n2\r\n"), std::string::npos) << text_;
    EXPECT_EQ(As<CmTextEntity>(*list, 0).alignment, MstnJustificationToAlignment(2));
    EXPECT_TRUE(Journalled("Application.CreateTextElement1"));
}

TEST(DumpJustificationFromPlace, PlacesAndDirections)
{
    // Range (0, 0) - (10, 4), centre (5, 2); character height 2: t = 0.1.
    auto at = [](double x, double y) { return DumpJustificationFromPlace(x, y, 0, 0, 10, 4, 2); };
    // A point 0.05 off the centre still counts as the centre, giving 7. The corners and edge
    // middle follow: lower left gives 2, lower right 11, and bottom centre 8.
    EXPECT_EQ(at(5.05, 2), 7);
    EXPECT_EQ(at(0, 0.05), 2);
    EXPECT_EQ(at(10, 0), 11);
    EXPECT_EQ(at(5, 0), 8);
    // Directions from the centre, in grads from the y axis towards x.
    auto dir = [](double grads) {
        double a = grads * kPi / 200;
        // The point lies 3 units from the centre (5, 2) in the given direction. For example, 100
        // grads gives a = π/2 and the point (8, 2), which maps to 10.
        return DumpJustificationFromPlace(5 + 3 * std::sin(a), 2 + 3 * std::cos(a), 0, 0, 10, 4, 2);
    };
    // Each row is (grads, expected justification). At 0, 0.5 and 399.5 grads the result is 6, so
    // the upward sector wraps through 0. At 350 and 398.9 it is 0.
    const double table[][2] = {{0, 6},    {0.5, 6},  {399.5, 6}, {50, 9},  {100, 10}, {150, 24},
                               {200, 20}, {250, 16}, {300, 1},   {350, 0}, {398.9, 0}};
    for (const auto& row : table)
        EXPECT_EQ(dir(row[0]), row[1]) << row[0];
    // Exactly 399 grads: the direction (-sin, cos) of 1 grad before the y axis.
    double g1 = kPi / 200;
    // The point is built by mirroring 1 grad across the y axis rather than from 399·π/200, and it
    // falls in the 0 sector.
    EXPECT_EQ(DumpJustificationFromPlace(5 - 3 * std::sin(g1), 2 + 3 * std::cos(g1), 0, 0, 10, 4, 2), 0);
}

TEST(WriteDumpRotation, QuarterTurnsAndTheWrittenLines)
{
    const double angles[] = {0, kPi / 2, kPi, 3 * kPi / 2};
    for (double angle : angles) {
        TDumpWriter w;
        const double c = std::cos(angle), s = std::sin(angle);
        // The matrix is the row-by-row rotation by the angle, in the same layout Matrix writes.
        double r = WriteDumpRotation(w, TVariant::DoubleArray({c, s, 0, -s, c, 0, 0, 0, 1}));
        // The same direction as the angle.
        EXPECT_NEAR(std::cos(r), c, 1e-12) << angle;
        EXPECT_NEAR(std::sin(r), s, 1e-12) << angle;
        std::vector<std::string> lines = SplitTextLines(w.Text());
        // The output is one name line, nine matrix values (the last being 1), the name "Rotation",
        // and the angle itself.
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[0], "RotationMatrix");
        EXPECT_EQ(lines[9], "1");
        EXPECT_EQ(lines[10], "Rotation");
        EXPECT_NEAR(StrToFloatPoint(lines[11]), r, 1e-12);
    }
    TDumpWriter w;
    // An array of three values instead of nine throws EAutoError.
    EXPECT_THROW(WriteDumpRotation(w, TVariant::DoubleArray({1, 0, 0})), EAutoError);
}

TEST(vmXDataToText, StringsAndPoints)
{
    // Each record is an array of (code, value). Code 1000 carries a string and 1011 a point.
    auto rec = [](int code, TVariant v) { return TVariant::Array(TVarArray{0, false, {code, v}}); };
    TVariant data = TVariant::Array(
        TVarArray{0,
                  false,
                  {rec(1000, "n["), rec(1011, TVariant::DoubleArray({1, 2.5, -0.00001})),
                   rec(1011, TVariant::DoubleArray({4, 5, 6})), rec(1000, "]")}});
    std::string text = "old";
    vmXDataToText(vmXDataFromVariant(data), text);
    // Strings are copied as they are, and each point coordinate is written with four decimals.
    // -0.00001 prints as 0.0000, with no minus sign.
    EXPECT_EQ(text, "n[1.0000 2.5000 0.0000 4.0000 5.0000 6.0000]");
    // The old text is replaced, not appended to; an empty list yields "".
    vmXDataToText(vmXDataFromVariant(TVariant::Array(TVarArray{})), text);
    EXPECT_EQ(text, "");
}

TEST(vmLineWeightIndex, Table)
{
    // Each row is (weight, index). -1 stays -1; weights up to 15, and -2 or -3, give 0; 18 and 20
    // give 1; and so on up to 211, which gives 15.
    const int table[][2] = {{-1, -1}, {18, 1},  {20, 1},  {25, 2},   {30, 2},  {35, 3},  {40, 3},
                            {50, 4},  {53, 4},  {60, 4},  {70, 5},   {80, 5},  {90, 6},  {100, 6},
                            {106, 6}, {120, 7}, {140, 8}, {158, 9},  {200, 14}, {211, 15}, {0, 0},
                            {5, 0},   {9, 0},   {13, 0},  {15, 0},   {-2, 0},  {-3, 0}};
    for (const auto& row : table)
        EXPECT_EQ(vmLineWeightIndex(row[0]), row[1]) << row[0];
}

} // namespace
