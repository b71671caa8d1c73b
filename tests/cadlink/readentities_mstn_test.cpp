// ReadCadEntities on MicroStation: the element-dump macro run by the
// simulated MicroStation's BASIC, the object-model writer over the link
// state, and the route chosen by the version.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/dumps/CadEntityRead.h"
#include "cadlink/dumps/MstnDump.h"
#include "cadlink/dumps/MstnDumpOle.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/support/ServedCadhost.h"

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <typeinfo>

namespace {

// One entity as text: class, layer, colour, handle, points and the
// values a read keeps.
std::string Describe(const CmEntity& e)
{
    std::ostringstream s;
    s << typeid(e).name() << " " << e.Layer() << " c" << e.Color() << " h" << e.Handle;
    char buf[96];
    auto pt = [&](double x, double y) {
        std::snprintf(buf, sizeof buf, " (%.4f %.4f)", x, y);
        s << buf;
    };
    if (auto p = dynamic_cast<const CmPolylineEntity*>(&e)) {
        s << (p->Closed ? " closed" : "");
        for (int i = 0; i < p->Vertices.Count(); ++i)
            pt(p->Vertices[i].X, p->Vertices[i].Y);
        if (auto a = dynamic_cast<const CmPolyarcEntity*>(&e))
            for (int i = 0; i < a->Bulges.Count(); ++i)
                s << " b" << a->Bulges[i];
    } else if (auto a = dynamic_cast<const CmArcEntity*>(&e)) {
        pt(a->x, a->y);
        s << " r" << a->radius << " " << a->startAngle << " " << a->sweepAngle;
    } else if (auto c = dynamic_cast<const CmCircleEntity*>(&e)) {
        pt(c->x, c->y);
        s << " r" << c->radius;
    } else if (auto t = dynamic_cast<const CmTextEntity*>(&e)) {
        pt(t->x, t->y);
        s << " '" << t->Text << "' a" << t->alignment;
    } else if (auto y = dynamic_cast<const CmSymbolEntity*>(&e)) {
        pt(y->x, y->y);
        s << " " << y->SymbolName;
    }
    return s.str();
}

std::vector<std::string> Describe(const CmEntities* es)
{
    std::vector<std::string> d;
    if (es)
        for (const CmEntity& e : es->EntList)
            d.push_back(Describe(e));
    return d;
}

class ReadEntitiesMstn : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        env.Set("QT_QPA_PLATFORM", "offscreen");
        EnsureQtApplication();
    }
    void TearDown() override
    {
        cad.Kill();
        CadLinkTest::TearDown();
    }
    // The sample design, saved as plan.dgn in the test folder; its first
    // line carries extended data.
    // picks: the user's answers (cadhost's picks file); elements: more
    // elements, put first; references: the design's reference attachments.
    void Serve(const std::string& profile, const std::string& picks = "", const std::string& elements = "",
               const std::string& references = "")
    {
        const std::string design = (dir / "design.json"), picksFile = (dir / "picks.txt");
        std::ofstream(picksFile) << picks;
        std::ifstream in(std::string(DORVIK_TEST_DATA) + "/../../cadhost_mstn/data/design.json");
        std::string json((std::istreambuf_iterator<char>(in)), {});
        ReplaceAll(json, "C:/projekty/plan.dgn", designFile);
        ReplaceAll(json, R"("color": 3, "vertices": [[100, 200, 0])",
                   R"("color": 3, "xdata": [[1000, "Well"], [1011, [1, 2, 3]]], "vertices": [[100, 200, 0])");
        if (!elements.empty())
            ReplaceAll(json, "\"elements\": [", "\"elements\": [" + elements + ",");
        if (!references.empty())
            ReplaceAll(json, "\"elements\": [", "\"references\": [" + references + "], \"elements\": [");
        std::ofstream(design) << json;
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", design, "--journal", journal, "--picks", picksFile},
                              (dir / "cadhost.err")));
        SetPlatform(cpMicroStation8);
    }
    std::unique_ptr<CmEntities> Read(int mode, const std::string& s1 = "", const std::string& s2 = "")
    {
        px = py = pz = -1;
        return ReadCadEntities(mode, s1, px, py, pz, s2);
    }
    size_t Count(const std::string& text) const
    {
        const std::string j = Journal();
        size_t n = 0;
        for (size_t at = j.find(text); at != std::string::npos; at = j.find(text, at + 1))
            ++n;
        return n;
    }
    // A call of the program's object model over the link.
    TVariant Model(const std::string& method, std::vector<TVariant> args = {})
    {
        TLinkForCall link;
        return vmState.App.AsObject()->Get("ActiveModelReference").AsObject()->Call(method, std::move(args));
    }
    // The object-model writer's dump, read back.
    std::unique_ptr<CmEntities> ByObjectModel(int mode)
    {
        TLinkForCall link;
        const std::string file = UniqueTempFileName();
        double px = 0, py = 0, pz = 0;
        WriteMstnDumpByOle(file, "", "", px, py, pz, mode);
        auto es = ReadMstnEntityDump(file);
        std::filesystem::remove(file);
        return es;
    }
    std::string Journal() const
    {
        std::ifstream in(journal);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The program may journal a run after its answer is read: waits
    // (bounded) until the journal holds the text.
    bool JournalGets(const std::string& text) const
    {
        return RunMessageLoop([&] { return Journal().find(text) != std::string::npos; }, 20000);
    }
    // Files the reads left in the temporary folder (the in-host request's
    // parameter file included, also when the request failed).
    size_t TempFiles() const
    {
        size_t n = 0;
        for (const auto& f : std::filesystem::directory_iterator(dir / "tmp"))
            n += f.is_regular_file() ? 1 : 0;
        return n;
    }

    TServedCadhost cad;
    double px = 0, py = 0, pz = 0;
    std::string designFile = dir / "plan.dgn";
    std::string journal = (dir / "journal.jsonl");
};

TEST_F(ReadEntitiesMstn, BelowTenTheMacroReadsWhatTheObjectModelWrites)
{
    Serve("mstn-v8");
    auto macro = Read(0);
    ASSERT_NE(macro, nullptr);
    EXPECT_TRUE(JournalGets("\"macro\""));
    const std::vector<std::string> byMacro = Describe(macro.get());
    // Handles of the macro's dump (file positions) became element IDs.
    for (const CmEntity& e : macro->EntList)
        EXPECT_GT(std::stoll(e.Handle), 0) << Describe(e);
    EXPECT_EQ(Describe(ByObjectModel(0).get()), byMacro);

    // Without details the writer leaves out identifiers, symbology and the
    // text and arc details; the elements and their vertices stay.
    auto plain = ByObjectModel(10);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->Count(), macro->Count());
    for (int i = 0; i < plain->Count(); ++i) {
        const CmEntity& p = plain->EntList[i];
        const CmEntity& m = macro->EntList[i];
        EXPECT_EQ(typeid(p), typeid(m)) << Describe(m);
        EXPECT_TRUE(p.Handle.empty() && p.Layer().empty()) << Describe(p);
        auto pl = dynamic_cast<const CmPolylineEntity*>(&p);
        auto ml = dynamic_cast<const CmPolylineEntity*>(&m);
        if (pl && ml && !dynamic_cast<const CmPolyarcEntity*>(&p)) {
            ASSERT_EQ(pl->Vertices.Count(), ml->Vertices.Count());
            for (int v = 0; v < pl->Vertices.Count(); ++v)
                EXPECT_EQ(pl->Vertices[v].X, ml->Vertices[v].X);
        }
    }
    // Mode 4: the element of an identifier, by its file position.
    auto one = Read(4, macro->EntList[2].Handle);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(Describe(one.get()), std::vector<std::string>{byMacro[2]});
    // The macro's read without details keeps the file positions.
    auto plainMacro = Read(10);
    ASSERT_NE(plainMacro, nullptr);
    EXPECT_EQ(plainMacro->EntList[0].Handle, "0");
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(ReadEntitiesMstn, TheMacroReadsTheSelectionTheFenceAndThePick)
{
    // The first pick is on the line (100, 200)-(110, 220); the second is
    // cancelled.
    Serve("mstn-v8", "point 105 210\ncancel\n");
    const std::vector<std::string> all = Describe(Read(0).get());
    ASSERT_GT(all.size(), 3u);

    // Nothing selected and no fence: the macro says so, nothing is read.
    EXPECT_EQ(Read(1), nullptr);
    EXPECT_TRUE(JournalGets("Nie zaznaczono"));
    // The selected shape.
    auto shape = Read(0)->EntList[2].Handle;
    Model("SelectElement", {Model("GetElementByID", {TVariant(static_cast<std::int64_t>(std::stoll(shape)))})});
    EXPECT_EQ(Describe(Read(1).get()), std::vector<std::string>{all[2]});
    EXPECT_TRUE(JournalGets("Czytanie zaznaczonych"));
    // A fence round the shape only.
    Model("UnselectAllElements");
    {
        TLinkForCall link;
        TAutoObjectPtr queue = vmState.App.AsObject()->Get("CadInputQueue").AsObject();
        queue->Call("SendKeyIn", {"PLACE FENCE BLOCK"});
        queue->Call("SendDataPoint", {TVariant::DoubleArray({-1, -1, 0})});
        queue->Call("SendDataPoint", {TVariant::DoubleArray({11, 11, 0})});
    }
    EXPECT_EQ(Describe(Read(1).get()), std::vector<std::string>{all[2]});

    // The pick: the element under the point; the point's y and x.
    EXPECT_EQ(Describe(Read(3, "Wskaż \"element\"").get()), std::vector<std::string>{all[0]});
    EXPECT_EQ(px, 210);
    EXPECT_EQ(py, 105);
    EXPECT_EQ(pz, 0);
    EXPECT_TRUE(JournalGets(" \\\"element\\\"")) << "the prompt as it was, quotes included";
    EXPECT_EQ(Read(3, "p"), nullptr);

    // A reference that is no integer builds and runs no macro. The program
    // journals a macro after the macro wrote its end marker: a call it
    // answers comes after that entry.
    {
        TLinkForCall link;
        vmState.App.AsObject()->Get("ActiveModelReference");
    }
    const size_t macros = Count("\"kind\":\"macro\"");
    EXPECT_EQ(Read(0, "", "2a"), nullptr);
    EXPECT_EQ(Count("\"kind\":\"macro\""), macros);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(ReadEntitiesMstn, TheMacroReadsAReferenceAttachment)
{
    Serve("mstn-v8", "", "",
          R"({"fileName": "C:/p/ref.dgn", "elements": [
                {"type": 4, "levelName": "Ref", "vertices": [[1, 2, 0], [3, 4, 0], [5, 6, 0]]},
                {"type": 3, "levelName": "Ref2", "color": 5, "vertices": [[7, 8, 0], [9, 9, 0]]}]})");
    // A side file beside the design holds records of the active design's
    // elements only.
    SetSideFileOpener([](const std::string&) -> std::unique_ptr<TSideFileStore> {
        ADD_FAILURE() << "the side file was opened";
        return nullptr;
    });
    std::ofstream(designFile + ".nvb") << "store";
    auto es = Read(0, "", "1");
    ASSERT_NE(es, nullptr);
    // The reference's own file positions stay the handles: the active
    // model's elements at those positions are others.
    const std::string polyline = typeid(CmPolylineEntity).name();
    EXPECT_EQ(Describe(es.get()),
              (std::vector<std::string>{polyline + " Ref c0 h0 (1.0000 2.0000) (3.0000 4.0000) (5.0000 6.0000)",
                                        polyline + " Ref2 c5 h" + es->EntList[1].Handle +
                                            " (7.0000 8.0000) (9.0000 9.0000)"}));
    EXPECT_GT(std::stoi(es->EntList[1].Handle), 0);
    EXPECT_TRUE(es->EntList[0].XDataString.empty());
    EXPECT_EQ(Read(0, "", "2"), nullptr);
    SetSideFileOpener({});
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(ReadEntitiesMstn, TheMacrosRotationAtTheQuarterTurns)
{
    // Texts whose matrices hold exact zeros: half a turn has y = 0, x < 0.
    const struct {
        const char* text;
        const char* matrix;
        double angle;
    } cases[] = {
        {"r0", "1, 0, 0, 0, 1, 0", 0},
        {"r90", "0, 1, 0, -1, 0, 0", std::numbers::pi / 2},
        {"r180", "-1, 0, 0, 0, -1, 0", std::numbers::pi},
        {"r270", "0, -1, 0, 1, 0, 0", 3 * std::numbers::pi / 2},
    };
    std::string texts;
    for (const auto& c : cases)
        texts += std::string(texts.empty() ? "" : ",") + R"({"type": 17, "level": 3, "origin": [1, 1, 0], "text": ")" +
                 c.text + R"(", "charWidth": 1, "charHeight": 1, "matrix": [)" + c.matrix + ", 0, 0, 1]}";
    Serve("mstn-v8", "", texts);
    auto es = Read(0);
    ASSERT_NE(es, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        auto t = dynamic_cast<const CmTextEntity*>(es->GetEntity(static_cast<int>(i)));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Text, cases[i].text);
        EXPECT_NEAR(std::cos(t->rotation), std::cos(cases[i].angle), 1e-9);
        EXPECT_NEAR(std::sin(t->rotation), std::sin(cases[i].angle), 1e-9);
    }
}

TEST_F(ReadEntitiesMstn, PlatformOneReadsTheSameElementsWithoutLevelNames)
{
    Serve("mstn-v8");
    auto v8 = Read(10);
    ASSERT_NE(v8, nullptr);
    cad.Kill();
    Serve("mstn-se");
    CadLinkShutdown();
    CadLinkStartup();
    SetPlatform(cpMicroStation7);
    auto se = Read(0);
    ASSERT_NE(se, nullptr);
    ASSERT_EQ(se->Count(), v8->Count());
    for (int i = 0; i < se->Count(); ++i) {
        std::string a = Describe(se->EntList[i]), b = Describe(v8->EntList[i]);
        SCOPED_TRACE(a);
        EXPECT_EQ(se->EntList[i].Layer(), "");
        // Without the class, layer, colour and handle the same geometry.
        EXPECT_EQ(a.substr(a.find(" (")), b.substr(b.find(" (")));
    }
    EXPECT_TRUE(JournalGets("\"macro\""));
}

// The in-host request of a V8 read reaches a library without the dump
// function: the server's call fails, the macro reads, and neither the
// request's parameter file nor anything else stays behind.
TEST_F(ReadEntitiesMstn, AFailedInHostRequestLeavesNoFileBehind)
{
    std::filesystem::copy_file(CADLINK_TESTLIB, ProgramDir() + "DorvikLib64.so");
    env.Set("DORVIK_PROGRAM_PATH", ProgramPath());
    Serve("mstn-v8");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto es = Read(i == 2 ? 12 : 0);
        ASSERT_NE(es, nullptr);
        EXPECT_EQ(TempFiles(), 0u);
    }
    EXPECT_EQ(vmState.ServerTested, 1);
}

TEST_F(ReadEntitiesMstn, FromTenTheObjectModelReadsAndNoMacroIsBuilt)
{
    Serve("mstn-connect");
    vmMacroLines.clear();
    auto es = Read(0);
    ASSERT_NE(es, nullptr);
    EXPECT_TRUE(vmMacroLines.empty());
    EXPECT_EQ(Journal().find("\"macro\""), std::string::npos);
    EXPECT_EQ(Describe(es.get()), Describe(ByObjectModel(0).get()));
    EXPECT_EQ(TempFiles(), 0u);
}

// The attribute side file as its store gives it: a record per key.
class TSideStore : public TSideFileStore {
public:
    explicit TSideStore(std::map<std::int64_t, std::string> records) : records_(std::move(records)) {}
    bool Get(std::int64_t Key, std::string& Data) override
    {
        auto it = records_.find(Key);
        if (it == records_.end())
            return false;
        Data = it->second;
        return true;
    }

private:
    std::map<std::int64_t, std::string> records_;
};

TEST_F(ReadEntitiesMstn, HandlesAttributesAndTheSideFileCompleteTheMacrosRead)
{
    Serve("mstn-v8");
    std::vector<std::string> opened;
    std::map<std::int64_t, std::string> records;
    SetSideFileOpener([&](const std::string& name) -> std::unique_ptr<TSideFileStore> {
        opened.push_back(name);
        return std::make_unique<TSideStore>(records);
    });
    // No side file beside the design: the store is not opened.
    auto es = Read(0);
    ASSERT_NE(es, nullptr);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(es->EntList[0].XDataString, "Well1.0000 2.0000 3.0000");
    EXPECT_EQ(es->EntList[2].XDataString, "");
    // Records for the shape and for the line, which keeps its own text.
    records = {{std::stoll(es->EntList[2].Handle), "Plot 7"}, {std::stoll(es->EntList[0].Handle), "x"}};

    std::ofstream(designFile + ".nvb") << "store";
    es = Read(0);
    ASSERT_NE(es, nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{designFile + ".nvb"});
    EXPECT_EQ(es->EntList[0].XDataString, "Well1.0000 2.0000 3.0000");
    EXPECT_EQ(es->EntList[1].XDataString, "");
    EXPECT_EQ(es->EntList[2].XDataString, "Plot 7");
    // Without details nothing is completed.
    opened.clear();
    EXPECT_EQ(Read(10)->EntList[2].XDataString, "");
    EXPECT_TRUE(opened.empty());
    SetSideFileOpener({});
}

TEST(ReadSideFileAttributes, AHandleThatIsNoDecimalNumberRaises)
{
    SetSideFileOpener([](const std::string&) {
        return std::make_unique<TSideStore>(std::map<std::int64_t, std::string>{{12, "twelve"}});
    });
    CmEntities es;
    es.AddEntity(std::make_unique<CmEntity>())->Handle = "12";
    es.AddEntity(std::make_unique<CmEntity>())->Handle = "1A";
    EXPECT_THROW(ReadSideFileAttributes(es, "x.nvb"), EConvertError);
    EXPECT_EQ(es.EntList[0].XDataString, "twelve");
    SetSideFileOpener({});
}

} // namespace
