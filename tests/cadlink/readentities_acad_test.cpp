// ReadCadEntities on the AutoCAD family: the dump program run by the
// simulated AutoCAD, read back, cut and ordered; the clean-up on every exit.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/dumps/AcadDump.h"
#include "cadlink/dumps/CadEntityRead.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/Wait.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/support/ServedCadhost.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// One LINE of a test drawing; Drawing draws it from (x, 2, 0) to (x + 1, 4, 0) and writes the
// handle and layer as given.
struct TLine {
    std::string handle, layer;
    double x = 0;
};

// Each test serves its own drawing through a fresh cadhost process. Every modal dialog is answered
// by the responder and counted in windows.
class ReadEntitiesAcad : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        // Set before EnsureQtApplication, since Qt reads the platform when the application is
        // created; offscreen lets the wait's dialogs exist without a display.
        env.Set("QT_QPA_PLATFORM", "offscreen");
        EnsureQtApplication();
        // Answering 0 closes the dialog as the user would. The count lets tests tell a read that
        // needed the wait's window from one that ended silently.
        SetModalResponder([this](QDialog&) {
            ++windows;
            return 0;
        });
    }
    void TearDown() override
    {
        // The seams are cleared before the host is killed, so no later test calls a responder that
        // captures this finished fixture.
        SetModalResponder({});
        SetElementPicker({});
        SetElementAttributeReader({});
        cad.Kill();
        CadLinkTest::TearDown();
    }
    // Upper-case hex without a prefix, as drawing handles are written: 0x127 gives "127".
    static std::string Hex(int v)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", v);
        return buf;
    }
    // The extra text is appended raw after the last line, so with any lines it must begin with a
    // comma. Each call writes drawingN.json under a new number, so a new Serve never reads a file
    // an earlier host still had open.
    std::string Drawing(const std::vector<TLine>& lines, const std::string& extra = "")
    {
        std::string json = R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)";
        for (size_t i = 0; i < lines.size(); ++i)
            json += (i ? "," : "") + std::string(R"({"type": "LINE", "handle": ")") + lines[i].handle +
                    R"(", "layer": ")" + lines[i].layer + R"(", "color": 3, "points": [[)" +
                    std::to_string(lines[i].x) + ", 2, 0], [" + std::to_string(lines[i].x + 1) + ", 4, 0]]}";
        json += extra + "]}";
        const std::string path = (dir / ("drawing" + std::to_string(++drawings) + ".json"));
        std::ofstream(path) << json;
        return path;
    }
    void Serve(const std::string& drawing, const std::string& profile = "acad2018")
    {
        // Any host already running is stopped first, so Serve can be called again inside one test
        // to switch drawing or profile.
        cad.Kill();
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", drawing, "--save", (dir / "saved.json"),
                               "--journal", (dir / "journal.jsonl")},
                              (dir / "cadhost.err")));
        // The platform is set only after the host is up.
        SetPlatform(cpAutoCad);
    }
    std::unique_ptr<CmEntities> Read(int mode, const std::string& s1 = "")
    {
        // The point outputs start at -1, so a test can see whether the read wrote a pick point.
        px = py = pz = -1;
        return ReadCadEntities(mode, s1, px, py, pz, "");
    }
    static std::vector<std::string> Handles(const CmEntities* es)
    {
        std::vector<std::string> hs;
        if (es)
            for (const CmEntity& e : es->EntList)
                hs.push_back(e.Handle);
        return hs;
    }
    // Files the read left in the temporary folder.
    size_t TempFiles() const
    {
        size_t n = 0;
        // Only regular files in dir/tmp count. Tests expect 0 after every read, whether it
        // succeeded, found nothing or raised.
        for (const auto& f : std::filesystem::directory_iterator(dir / "tmp"))
            n += f.is_regular_file() ? 1 : 0;
        return n;
    }

    TServedCadhost cad;
    // Numbers the drawing files written by Drawing.
    int drawings = 0;
    // Modal dialogs answered since the test began or since a test reset it.
    int windows = 0;
    double px = 0, py = 0, pz = 0;
};

TEST_F(ReadEntitiesAcad, ModeTwoKeepsTheLastRunOnTheLastLayer)
{
    struct TCase {
        std::vector<std::string> layers;
        std::vector<std::string> kept;
    } cases[] = {
        {{"A", "B", "B"}, {"101", "102"}},
        {{"A", "B", "C", "B"}, {"103"}},
        {{"A", "B", "A"}, {"100", "101", "102"}},
    };
    for (const TCase& c : cases) {
        std::vector<TLine> lines;
        for (size_t i = 0; i < c.layers.size(); ++i)
            lines.push_back({std::to_string(100 + i), c.layers[i], double(i)});
        Serve(Drawing(lines));
        // Mode 12 cuts the list; mode 0, with details, returns every line of the same drawing.
        auto es = Read(12);
        EXPECT_EQ(Handles(es.get()), c.kept) << c.layers.size();
        // The same drawing with details is not cut.
        EXPECT_EQ(Handles(Read(0).get()).size(), c.layers.size());
    }
}

TEST_F(ReadEntitiesAcad, QueuedCommandsStillReadTheWholeDumpWithoutAWindow)
{
    const std::string profile = (dir / "queued.ini");
    // A profile whose SendCommand behaviour is queued. The read must still wait for the whole dump
    // without opening the wait's window.
    std::ofstream(profile) << "[Product]\r\nFamily=AutoCAD\r\nName=AutoCAD\r\nVersion=22.0s (LMS Tech)\r\n"
                              "Caption=Autodesk AutoCAD 2018 - [%s]\r\nWindowClass=AfxMDIFrame140u\r\n"
                              "ProgIDs=AutoCAD.Application.22,AutoCAD.Application\r\n"
                              "DdeServices=AutoCAD.R22.DDE\r\n[Behaviour]\r\nSendCommand=queued\r\n";
    std::vector<TLine> lines;
    // Handles run from "100" to "127" (0x100 + 39); the first 20 lines are on A and the last 20 on
    // B, so 20 lines on B are expected, ending with "127".
    for (int i = 0; i < 40; ++i)
        lines.push_back({Hex(0x100 + i), i < 20 ? "A" : "B", double(i)});
    Serve(Drawing(lines), profile);
    auto es = Read(12);
    ASSERT_NE(es, nullptr);
    EXPECT_EQ(es->Count(), 20);
    EXPECT_EQ(es->EntList.Last().Handle, "127");
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(ReadEntitiesAcad, AResultInFallingHandleOrderIsReversedWithOleAutomation)
{
    // As hex, 0x1F0 > 0x100 > 0x1A, so the host's order falls and mode 0 returns it reversed.
    Serve(Drawing({{"1F0", "A", 0}, {"100", "A", 1}, {"1A", "A", 2}}));
    EXPECT_EQ(Handles(Read(0).get()), (std::vector<std::string>{"1A", "100", "1F0"}));
}

TEST(ReadEntitiesOrder, TheListIsReversedOnlyWhenTheFirstHandleIsGreater)
{
    // The cases compare the first handle with the last. {"1F0", "zz", "1A", "2"} is reversed
    // because 0x1F0 > 0x2, even with an unreadable handle in between. {"1F0", "1A", "zz"} stays as
    // it is because its last handle cannot be read. "FFFFFFFFFFFF" needs more than 32 bits, and a
    // single entity stays unchanged.
    struct TCase {
        std::vector<std::string> handles, after;
    } cases[] = {
        {{"1F0", "100", "1A"}, {"1A", "100", "1F0"}},
        {{"1A", "100", "1F0"}, {"1A", "100", "1F0"}},
        {{"1F0", "zz", "1A", "2"}, {"2", "1A", "zz", "1F0"}},
        {{"1F0", "1A", "zz"}, {"1F0", "1A", "zz"}},  // a handle that cannot be read
        {{"FFFFFFFFFFFF", "A"}, {"A", "FFFFFFFFFFFF"}},
        {{"5"}, {"5"}},
    };
    for (const TCase& c : cases) {
        CmEntities es;
        for (const auto& h : c.handles)
            es.AddEntity(std::make_unique<CmEntity>())->Handle = h;
        ReverseByHandleOrder(es);
        std::vector<std::string> got;
        for (const CmEntity& e : es.EntList)
            got.push_back(e.Handle);
        EXPECT_EQ(got, c.after) << c.handles.front();
    }
}

TEST_F(ReadEntitiesAcad, PickAndHandleReadOneEntity)
{
    Serve(Drawing({{"100", "A", 0}, {"101", "B", 5}, {"102", "C", 9}}));
    // The prompt must reach the picker unchanged. The pick's point (4, 5.5, 0.25) must come back
    // in px, py and pz.
    SetElementPicker([](const std::string& prompt) {
        EXPECT_EQ(prompt, "Wskaż linię");
        return TElementPick{"101", 4.0, 5.5, 0.25, ""};
    });
    auto picked = Read(3, "Wskaż linię");
    EXPECT_EQ(Handles(picked.get()), (std::vector<std::string>{"101"}));
    EXPECT_EQ(px, 4.0);
    EXPECT_EQ(py, 5.5);
    EXPECT_EQ(pz, 0.25);
    // Modes ending in 4 take a handle in s1 and read that one entity.
    EXPECT_EQ(Handles(Read(14, "102").get()), (std::vector<std::string>{"102"}));
    // Nothing picked: nothing read, nothing sent.
    SetElementPicker([](const std::string&) { return TElementPick{}; });
    // An empty pick has no handle, so the read ends at once with null.
    EXPECT_EQ(Read(3, "x"), nullptr);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(ReadEntitiesAcad, NothingSelectedInModeOneShowsTheWaitAndReadsNothing)
{
    Serve(Drawing({{"100", "A", 0}}));
    // The silent checks take a twentieth of their time.
    SetWaitForFileSecond(50);
    // Set before the read so the test can check that the read restores it.
    vmState.CancelPrefix = "^C^C";
    // The wait's window, closed by the user: nothing read.
    EXPECT_EQ(Read(1), nullptr);
    // Restored, so later tests wait at normal speed.
    SetWaitForFileSecond(1000);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(vmState.CancelPrefix, "^C^C");
    EXPECT_EQ(TempFiles(), 0u);
}

// The wait for the dump's end marker: a program the CAD stops with an
// error ends it at once, without a window; a CAD that never runs the
// program (no AutoLISP) leaves it to the wait's window, whose end reads
// nothing.
TEST_F(ReadEntitiesAcad, TheDumpWaitEndsOnTheProgramsErrorOrWithItsWindow)
{
    const std::string noLisp = (dir / "nolisp.ini");
    // A product profile whose Lisp is none: the host never runs the dump program, so only the
    // wait's window can end the read.
    std::ofstream(noLisp) << "[Product]\r\nFamily=AutoCAD\r\nName=AutoCAD LT\r\nVersion=22.0s (LMS Tech)\r\n"
                             "Caption=Autodesk AutoCAD LT 2018 - [%s]\r\nWindowClass=AfxMDIFrame140u\r\n"
                             "ProgIDs=AutoCAD.Application.22,AutoCAD.Application\r\n[Behaviour]\r\nLisp=none\r\n";
    SetWaitForFileSecond(50);
    const struct TCase {
        const char* name;
        std::string profile;
        int mode;
        const char* handle;
        int windows;
    } cases[] = {
        {"a handle not in the drawing", "acad2018", 14, "FFFF", 0},
        {"a handle not in the drawing, with details", "acad2018", 4, "FFFF", 0},
        {"no AutoLISP", noLisp, 12, "", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new journal, so the search below sees only that case's run.
        std::filesystem::remove(dir / "journal.jsonl");
        Serve(Drawing({{"100", "A", 0}, {"101", "A", 1}}), c.profile);
        // Reset after Serve, since only this case's read may count.
        windows = 0;
        EXPECT_EQ(Read(c.mode, c.handle), nullptr);
        EXPECT_EQ(windows, c.windows);
        std::ifstream in(dir / "journal.jsonl");
        const std::string journal((std::istreambuf_iterator<char>(in)), {});
        // The handle cases end on the program's error, which the journal records; the no-Lisp case
        // never runs the program, so the journal lacks it.
        EXPECT_EQ(journal.find("bad argument type") != std::string::npos, c.windows == 0) << journal;
        EXPECT_EQ(TempFiles(), 0u);
        // The program that can run still reads the drawing afterwards.
        if (c.windows == 0) {
            EXPECT_EQ(Handles(Read(0).get()), (std::vector<std::string>{"100", "101"}));
        }
    }
    SetWaitForFileSecond(1000);
}

TEST_F(ReadEntitiesAcad, AReaderThatRaisesCleansUpAndPassesTheError)
{
    // The extended data of the drawing's dictionary record are read again
    // for such entities; a reader that raises there ends the read.
    Serve(Drawing({{"100", "A", 0}},
                  R"(,{"type": "LINE", "handle": "101", "layer": "A", "points": [[0,0,0],[1,1,0]],
                     "xdata": [{"app": "NORVEL", "values": [{"code": 1000, "text": "PellwickDictionary"}]}]})"));
    // Every attribute read raises EConvertError, so the read fails partway through.
    SetElementAttributeReader([](const TVariant&, const std::string&, bool, std::string&) {
        throw EConvertError("bad record");
    });
    // Checked after the exception to show the prefix is restored on the raising path too.
    vmState.CancelPrefix = "^C^C";
    {
        TLinkForCall link;
        // Selects everything so that mode 1 has a selection to dump.
        ASSERT_EQ(vmSendCommand("_select\rALL\r\r"), 1);
    }
    // The link taken for the command ends with its scope, so the read begins unlinked.
    ASSERT_FALSE(vmState.Linked);
    // The reader's error must reach the caller; if Read returns instead, the test fails.
    try {
        Read(1);
        ADD_FAILURE() << "no error";
    } catch (const EConvertError&) {
    }
    EXPECT_EQ(vmState.CancelPrefix, "^C^C");
    // After the exception the link is released again and no temporary file remains.
    EXPECT_FALSE(vmState.Linked);
    EXPECT_EQ(TempFiles(), 0u);
}

} // namespace

namespace {

// One top-level entity of a DXF file's ENTITIES section, with the points
// of its own records and of its VERTEX records.
struct TDxfEntity {
    // type is the record's group-0 name; handle comes from code 5 and layer from code 8.
    std::string type, handle, layer;
    // Points in file order: own 10/20 and 11/21 pairs, or VERTEX points for a POLYLINE.
    std::vector<std::pair<double, double>> points;
    // One bulge per point, 0 unless an LWPOLYLINE's code 42 follows that point.
    std::vector<double> bulges;
    // Number of ATTRIB records after an entity.
    int attribs = 0;
    // Codes 50 and 51 in degrees: an arc's start and end angles.
    double angle50 = 0, angle51 = 0;
};

std::vector<TDxfEntity> DxfEntities(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> l;
    // Lines are trimmed, so CR/LF endings and the padding of group codes do not affect
    // comparisons.
    for (std::string s; std::getline(in, s);)
        l.push_back(DumpTrim(s));
    std::vector<TDxfEntity> es;
    bool inside = false, sub = false;
    double x = 0;
    // Codes and values alternate; i + 1 < size drops a trailing unpaired line.
    for (size_t i = 0; i + 1 < l.size(); i += 2) {
        const std::string &c = l[i], &v = l[i + 1];
        if (c == "2" && v == "ENTITIES")
            inside = true;
        if (!inside)
            continue;
        if (c == "0") {
            if (v == "ENDSEC")
                break;
            // VERTEX, ATTRIB and SEQEND belong to the entity before them and never start a new
            // one.
            sub = v == "VERTEX" || v == "ATTRIB" || v == "SEQEND";
            if (v == "ATTRIB" && !es.empty())
                ++es.back().attribs;
            if (!sub)
                es.push_back({v, "", "", {}, {}, 0, 0, 0});
            continue;
        }
        // Skips pairs before the first entity, and in sub-records every code but 10 and 20.
        if (es.empty() || (sub && c != "10" && c != "20"))
            continue;
        TDxfEntity& e = es.back();
        if (!sub && c == "5")
            e.handle = v;
        else if (!sub && c == "8")
            e.layer = v;
        else if (!sub && c == "50")
            e.angle50 = std::stod(v);
        else if (!sub && c == "51")
            e.angle51 = std::stod(v);
        else if (!sub && c == "42" && e.type == "LWPOLYLINE" && !e.bulges.empty())
            e.bulges.back() = std::stod(v);
        else if (c == "10" || c == "11")
            x = std::stod(v);
        else if ((c == "20" || c == "21") && (e.type != "POLYLINE" || sub) && (e.type != "INSERT" || !sub)) {
            e.points.push_back({x, std::stod(v)});
            e.bulges.push_back(0);
        }
    }
    return es;
}

TEST_F(ReadEntitiesAcad, ADxfDrawingReadsBackInBothFormsAndEveryMode)
{
    const std::string dxf = std::string(DORVIK_TEST_DATA) + "/../../cadhost/data/sample2000.dxf";
    std::vector<TDxfEntity> all;
    for (auto& e : DxfEntities(dxf))
        if (e.type != "IMAGE" && e.type != "SPLINE")  // no entity of the model
            all.push_back(e);
    Serve(dxf);
    SetElementPicker([](const std::string&) { return TElementPick{"104", 1, 2, 3, ""}; });
    {
        // Selects everything, so modes 1 and 11 return every entity.
        TLinkForCall link;
        ASSERT_EQ(vmSendCommand("_select\rALL\r\r"), 1);
    }
    // Handles of the expected entities from index from to the end.
    auto handles = [&](int from) {
        std::vector<std::string> hs;
        for (size_t i = static_cast<size_t>(from); i < all.size(); ++i)
            hs.push_back(all[i].handle);
        return hs;
    };
    const struct TCase {
        int mode;
        std::vector<std::string> handles;
    } cases[] = {
        {0, handles(0)},      {10, handles(0)},   {1, handles(0)},     {11, handles(0)},
        {2, handles(5)},      {12, handles(5)},   {3, {"104"}},        {13, {"104"}},
        {4, {"109"}},         {14, {"10B"}},
    };
    // The dump prints angles (radians) to 8 decimals.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // Only modes ending in 4 pass a handle; the cases give 109 for mode 4 and 10B for mode 14.
        auto es = Read(c.mode, c.mode % 10 == 4 ? c.handles[0] : "");
        ASSERT_EQ(Handles(es.get()), c.handles);
        for (const CmEntity& e : es->EntList) {
            // Assumes every read handle is in the DXF list.
            const TDxfEntity& d = *std::find_if(all.begin(), all.end(), [&](auto& x) { return x.handle == e.Handle; });
            EXPECT_EQ(e.Layer(), d.layer) << d.handle;
            if (auto p = dynamic_cast<const CmPolylineEntity*>(&e)) {
                ASSERT_EQ(static_cast<size_t>(p->Vertices.Count()), d.points.size()) << d.handle;
                for (size_t i = 0; i < d.points.size(); ++i) {
                    EXPECT_NEAR(p->Vertices[static_cast<int>(i)].X, d.points[i].first, 1e-6) << d.handle;
                    EXPECT_NEAR(p->Vertices[static_cast<int>(i)].Y, d.points[i].second, 1e-6) << d.handle;
                }
                if (auto a = dynamic_cast<const CmPolyarcEntity*>(&e)) {
                    for (size_t i = 0; i < d.bulges.size(); ++i)
                        EXPECT_DOUBLE_EQ(a->Bulges[static_cast<int>(i)], d.bulges[i]) << d.handle;
                }
            } else if (auto a = dynamic_cast<const CmArcEntity*>(&e)) {
                EXPECT_NEAR(a->x, d.points[0].first, 1e-6);
                // The DXF holds degrees and the entity holds radians; the sweep is end minus
                // start, so 30° to 120° gives π/2.
                EXPECT_NEAR(a->startAngle, d.angle50 * M_PI / 180, 1e-7);
                EXPECT_NEAR(a->sweepAngle, (d.angle51 - d.angle50) * M_PI / 180, 1e-7);
            } else if (auto s = dynamic_cast<const CmSymbolEntity*>(&e)) {
                EXPECT_NEAR(s->x, d.points[0].first, 1e-6);
                // A symbol must carry one attribute per ATTRIB record of its INSERT.
                EXPECT_EQ(s->Attributes.Count(), d.attribs) << d.handle;
            } else if (auto ci = dynamic_cast<const CmCircleEntity*>(&e)) {
                EXPECT_NEAR(ci->x, d.points[0].first, 1e-6);
            }
        }
    }
    // Ten reads in all must leave no temporary file behind.
    EXPECT_EQ(TempFiles(), 0u);
}

} // namespace
