// Dorvik killed while it walks the design open in MicroStation (version 10,
// cadhost --serve), or after the walk (the record's removal held busy, so
// that no kill lands past it): the design is saved and opened again; a run
// of another transformation is refused with the message and leaves the
// design as it was, and a run of the same one finishes the rest or, on a
// design the killed run moved whole, moves nothing and says so. Every
// element, and the raster reference's corners, is then where the engine
// puts it (none moved twice), with the user's extended data and nothing of
// the run's.
#include "cadlink/walkers/DrawingRun.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/FaultProfile.h"
#include "tests/support/KilledRunTest.h"
#include "tools/cadhost/mstn/MstnDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRasterId = 1990;

// Every kind the walker writes by vertices or places by its origin, near
// Warsaw in the 1992 system, rows of them, and a raster reference of the
// file, which the window fits after the walk; the first line and the model
// carry the user's own extended data.
std::string Design(int rows, const std::string& raster)
{
    std::string s;
    auto add = [&](const std::string& element) { s += (s.empty() ? "" : ",") + element; };
    for (int i = 0; i < rows; ++i) {
        const std::string x = std::to_string(637000 + 25 * i), x2 = std::to_string(637010 + 25 * i);
        auto id = [&](int k) { return R"("id": )" + std::to_string(2000 + 10 * i + k) + ", "; };
        add(R"({"type": 3, )" + id(0) + R"("vertices": [[)" + x + ", 487000, 0], [" + x + ", 487150, 0]]" +
            (i == 0 ? R"(, "xdata": [[1001, "USERAPP"], [1000, "keep"]])" : "") + "}");
        add(R"({"type": 4, )" + id(1) + R"("vertices": [[)" + x + ", 487200, 0], [" + x + ", 487230, 0], [" + x2 +
            ", 487230, 0]]}");
        add(R"({"type": 6, )" + id(2) + R"("vertices": [[)" + x + ", 487250, 0], [" + x2 + ", 487250, 0], [" + x2 +
            ", 487260, 0], [" + x + ", 487250, 0]]}");
        add(R"({"type": 15, )" + id(3) + R"("origin": [)" + x + R"(, 487300, 0], "primaryAxis": 4, "secondaryAxis": 4})");
        add(R"({"type": 16, )" + id(4) + R"("origin": [)" + x +
            R"(, 487350, 0], "primaryAxis": 3, "secondaryAxis": 3, "sweepAngle": 1})");
        add(R"({"type": 17, )" + id(5) + R"("text": "AB", "charWidth": 1, "charHeight": 2, "origin": [)" + x +
            ", 487400, 0]}");
        add(R"({"type": 2, )" + id(6) + R"("cellName": "TREE", "origin": [)" + x + R"(, 487450, 0], "components": [)"
            R"({"type": 3, )" + id(7) + R"("vertices": [[)" + x + ", 487450, 0], [" + x + ".5, 487450.5, 0]]}]}");
    }
    add(R"({"type": 90, "id": )" + std::to_string(kRasterId) + R"(, "origin": [637100, 487600, 0], "raster": {"file": ")" + raster +
        R"(", "extent": [40, 20], "rotation": 0, "affinity": 0, "width": 400, "height": 200}})");
    // The global origin where the window sets it (0, 0): its key-in moves nothing.
    return R"({"fileName": "/p/plan.dgn", "globalOrigin": [-2147483648, -2147483648, 0], )"
           R"("xdata": [[1001, "USERAPP"], [1000, "model keep"]], "elements": [)" +
           s + "]}";
}
// A kill after the walk needs no rows to land among.
constexpr int kRows = 10, kRowsAfterTheWalk = 3;

// Every point of the element, its parts' after its own.
void Points(const mstn::TMstnElement& e, std::vector<TPoint3>& out)
{
    for (const auto& v : e.vertices)
        out.push_back(v);
    if (e.hasOrigin)
        out.push_back(e.origin);
    for (const auto& c : e.components)
        Points(c, out);
}

// A raster reference's corners (x easting, y northing).
std::vector<TPt> Corners(const mstn::TMstnElement& r)
{
    const double c = std::cos(r.rasterRotation), s = std::sin(r.rasterRotation);
    const double x = r.origin.x, y = r.origin.y, ex = r.extentX, ey = r.extentY;
    return {{x, y, 0}, {x + ex * c, y + ex * s, 0}, {x + ex * c - ey * s, y + ex * s + ey * c, 0}, {x - ey * s, y + ey * c, 0}};
}

bool HasRunData(const mstn::TMstnElement& e)
{
    if (mstn::HasXDataOf(e.xdata, DrawingRunName))
        return true;
    for (const auto& c : e.components)
        if (HasRunData(c))
            return true;
    return false;
}

class CadRunKillDgn : public TKilledRunTest {
protected:
    void Serve(const std::string& design, const std::string& saved, const std::string& journal = "")
    {
        ServeWith("mstn-connect", design, saved, journal);
    }
    // With the closing steps: the raster references fitted, the global
    // origin set, the world files rewritten.
    pid_t StartRun(const std::string& route, const std::string& destination, const std::string& messages)
    {
        return StartRunWith({"--cad-platform", "2", "--route", route, "--check", "CheckBoxProcessImages", "--check",
                             "CheckBoxMsSetGlobalOrigin", "--check", "CheckBoxUpdateWordfile"},
                            destination, messages);
    }
};

TEST_P(CadRunKillDgn, TheNextRunFinishesTheDesignOrIsRefused)
{
    const TKillCase& c = GetParam();
    const std::string plan = Path("plan.json"), killed = Path("killed.json"), refused = Path("refused.json"),
                      done = Path("done.json"), journal = Path("journal.jsonl"), messages = Path("messages.txt");
    const std::string raster = Path("ref.tif"), world = Path("ref.tfw"), stale = "1\r\n0\r\n0\r\n-1\r\n0\r\n0\r\n";
    std::ofstream(raster) << "image";
    std::ofstream(world, std::ios::binary) << stale;
    std::ofstream(plan) << Design(c.at ? kRowsAfterTheWalk : kRows, raster);

    ServeWith(HeldRemoval("mstn-connect", "ModelReference.DeleteXData:call", c.held, c.late), plan, killed, journal);
    const pid_t run = StartRun(c.route, "2000/7", messages);
    ASSERT_GT(run, 0);
    TJournalCount marks(journal, c.at ? c.at : R"("name":"Element.SetXData")");
    ASSERT_TRUE(KillAfter(run, marks, c.marks, cad_.Pid())) << "Dorvik was not under way with the design: " << Slurp(messages);
    // Karvex closes once the run's operation marker is gone.
    fs::remove(Path("tmp/VelmorTrans_op.tmp"));
    Save();
    mstn::TMstnDesign before = mstn::TMstnDesign::Load(plan), cut = mstn::TMstnDesign::Load(killed);
    const std::optional<TRunStage> stage = SavedRunStage(cut);
    ASSERT_TRUE(stage) << "the killed run left no record";
    if (c.at) {
        ASSERT_NE(*stage, TRunStage::Walking) << "the kill landed before the walk's end";
    }
    if (c.late) {
        // The fit (or a part of it) landed and the record does not count it.
        const std::vector<mstn::TMstnXDatum> record = mstn::XDataOf(cut.xdata, DrawingRunName);
        ASSERT_GT(record.size(), 6u);
        EXPECT_EQ(record[6].text, "0");
        const mstn::TMstnElement *was = before.ById(kRasterId), *fitted = cut.ById(kRasterId);
        ASSERT_TRUE(was && fitted);
        ASSERT_GT(std::hypot(fitted->origin.x - was->origin.x, fitted->origin.y - was->origin.y), 1.0)
            << "the kill landed before the fit";
    }

    if (c.refuse) {
        const std::string refusedJournal = Path("refused.jsonl");
        Serve(killed, refused, refusedJournal);
        EXPECT_EQ(FinishWithin(StartRun(c.route, "2000/8", messages), {cad_.Pid()}), 1);
        const std::string said = Slurp(messages);
        EXPECT_NE(said.find("przerwano transformację z „1992” do „2000/7”"), std::string::npos) << said;
        Save();
        // The window refused it before any route began a walk.
        EXPECT_EQ(Slurp(refusedJournal).find("Application.CreateObjectInMicroStation"), std::string::npos);
        // Element for element as the killed run left it, record and marks too.
        EXPECT_EQ(mstn::TMstnDesign::Load(refused).ToJson().Dump(), cut.ToJson().Dump())
            << "the refused run changed the design";
        EXPECT_EQ(FilesUnder(Path("tmp")), std::vector<std::string>()) << "the killed run's files are left";
        return;
    }

    Serve(killed, done);
    const int status = FinishWithin(StartRun(c.route, "2000/7", messages), {cad_.Pid()});
    ExpectFinishingReport(*stage, status, Slurp(messages));
    Save();
    EXPECT_EQ(FilesUnder(Path("tmp")), std::vector<std::string>()) << "the killed run's files are left";
    mstn::TMstnDesign after = mstn::TMstnDesign::Load(done);
    ASSERT_EQ(after.elements.size(), before.elements.size());
    for (const mstn::TMstnElement& b : before.elements) {
        const mstn::TMstnElement* a = after.ById(b.id);
        ASSERT_NE(a, nullptr) << b.id;
        std::vector<TPoint3> pb, pa;
        Points(b, pb);
        Points(*a, pa);
        ASSERT_EQ(pa.size(), pb.size()) << b.id;
        // An unrotated cell is only placed by its origin (the window's
        // default options): its parts keep their offsets from it.
        const TPt placed = ByEngine(pb[0]);
        for (size_t i = 0; i < pb.size(); ++i) {
            const TPt want = b.type == mstn::mtCellHeader && i > 0
                                 ? TPt{pb[i].x + placed.x - pb[0].x, pb[i].y + placed.y - pb[0].y, pb[i].z}
                                 : ByEngine(pb[i]);
            EXPECT_LE(std::hypot(pa[i].x - want.x, pa[i].y - want.y), 0.002)
                << "element " << b.id << " point " << i << " at " << pa[i].x << " " << pa[i].y;
        }
        if (b.type == mstn::mtRasterReference) {
            const std::vector<TPt> was = Corners(b), now = Corners(*a);
            for (size_t i = 0; i < was.size(); ++i) {
                const TPt want = ByEngine(was[i]);
                EXPECT_LE(std::hypot(now[i].x - want.x, now[i].y - want.y), 0.002)
                    << "raster reference corner " << i << " at " << now[i].x << " " << now[i].y;
            }
        }
        EXPECT_FALSE(HasRunData(*a)) << "a mark is left on " << b.id;
    }
    EXPECT_FALSE(mstn::HasXDataOf(after.xdata, DrawingRunName)) << "the record is removed";
    EXPECT_NE(Slurp(world), stale) << "the world file is not rewritten";
    // The user's own data, on the model and on the first line.
    ASSERT_EQ(mstn::XDataOf(after.xdata, "USERAPP").size(), 1u);
    EXPECT_EQ(mstn::XDataOf(after.xdata, "USERAPP")[0].text, "model keep");
    const mstn::TMstnElement* first = after.ById(2000);
    ASSERT_NE(first, nullptr);
    const std::vector<mstn::TMstnXDatum> user = mstn::XDataOf(first->xdata, "USERAPP");
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0].text, "keep");
}

// The kill lands shortly after cadhost has taken the marks: at the first
// element, among the first rows, further on and near the end. After the
// walk: once the record says clearing (its second write) or complete (the
// third), amid the raster reference's fit and after it (the record names
// the fit, its fourth write, before it), once it counts the reference (the
// fifth), after the global origin's key-in, and at the removal, after the
// world file, before the report.
constexpr const char* kRecordWrite = R"("name":"ModelReference.SetXData")";
constexpr const char* kOriginKeyIn = R"("kind":"keyin")";
constexpr const char* kRemoval = R"("kind":"fault","name":"ModelReference.DeleteXData")";
// The raster reference's fit after the record is marked complete: held, so
// that a kill after that mark lands before it (a fit made and not yet counted
// in the record would be made again by the next run).
constexpr const char* kRasterFit = "GeoReferenceInformation.Origin:put";
// The fit's last put answered late: the kill lands after the fit, before
// the record counts it; its extent's: amid the fit.
constexpr const char* kFitEnd = "GeoReferenceInformation.Rotation:put";
constexpr const char* kFitEndLine = R"("kind":"fault","name":"GeoReferenceInformation.Rotation")";
constexpr const char* kFitMiddle = "GeoReferenceInformation.Extent:put";
constexpr const char* kFitMiddleLine = R"("kind":"fault","name":"GeoReferenceInformation.Extent")";
const TKillCase kKills[] = {
    {"walker_another_transformation_refused", "walker", 5, true},
    {"walker_first_element", "walker", 1, false},
    {"walker_early", "walker", 9, false},
    {"walker_among_rows", "walker", 33, false},
    {"walker_late", "walker", 65, false},
    {"walker_after_the_walk", "walker", 2, false, kRecordWrite},
    {"walker_after_the_record_is_marked", "walker", 3, false, kRecordWrite, kRasterFit},
    {"walker_amid_the_raster_fit", "walker", 1, false, kFitMiddleLine, nullptr, kFitMiddle},
    {"walker_after_the_raster_fit", "walker", 1, false, kFitEndLine, nullptr, kFitEnd},
    {"walker_after_the_raster_reference", "walker", 5, false, kRecordWrite},
    {"walker_after_the_global_origin", "walker", 1, false, kOriginKeyIn},
    {"walker_before_the_report", "walker", 1, false, kRemoval},
    {"walker_after_the_walk_another_refused", "walker", 1, true, kRemoval},
    {"inhost_another_transformation_refused", "inhost", 12, true},
    {"inhost_early", "inhost", 12, false},
    {"inhost_further_on", "inhost", 50, false},
    {"inhost_after_the_walk", "inhost", 2, false, kRecordWrite},
    {"inhost_after_the_record_is_marked", "inhost", 3, false, kRecordWrite, kRasterFit},
    {"inhost_after_the_raster_fit", "inhost", 1, false, kFitEndLine, nullptr, kFitEnd},
    {"inhost_after_the_raster_reference", "inhost", 5, false, kRecordWrite},
    {"inhost_after_the_global_origin", "inhost", 1, false, kOriginKeyIn},
    {"inhost_before_the_report", "inhost", 1, false, kRemoval},
};

INSTANTIATE_TEST_SUITE_P(Moments, CadRunKillDgn, ::testing::ValuesIn(kKills),
                         [](const ::testing::TestParamInfo<TKillCase>& info) { return std::string(info.param.name); });

// A record of ours that cannot be read fails the run with its message before
// any route or closing step: nothing is written over it.
TEST_F(CadRunKillDgn, AnUnreadableRecordFailsTheRun)
{
    const std::string texts = R"([1001, "DORVIK_RUN"], [1000, "RUN"], [1000, "r1"], [1000, "1992"], )"
                              R"([1000, "2000/7"], [1000, "K"], )";
    const struct {
        const char* what;
        std::string record;  // the model's data of the run, after the user's
        const char* faults;
    } cases[] = {
        // Read, it would be another transformation's.
        {"the model raises on the read", texts + R"([1000, "0"], [1000, "0"])", "ModelReference.GetXData=raise"},
        {"a stage that does not parse", texts + R"([1000, "done"], [1000, "0"])", ""},
    };
    const std::string plan = Path("plan.json"), saved = Path("saved.json"), messages = Path("messages.txt");
    const std::string raster = Path("ref.tif"), world = Path("ref.tfw"), stale = "1\r\n0\r\n0\r\n-1\r\n0\r\n0\r\n";
    std::ofstream(raster) << "image";
    std::ofstream(world, std::ios::binary) << stale;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string design = Design(1, raster);
        const std::string user = R"([1000, "model keep"])";
        design.insert(design.find(user) + user.size(), ", " + c.record);
        std::ofstream(plan) << design;
        ServeWith(ProfileWithFaults("mstn-connect", c.faults, Path("faults.ini")), plan, saved, "");
        EXPECT_EQ(FinishWithin(StartRun("walker", "2000/7", messages), {cad_.Pid()}), 1);
        const std::string said = Slurp(messages);
        EXPECT_NE(said.find("nie można odczytać"), std::string::npos) << said;
        EXPECT_EQ(said.find("Transformacja zakończona"), std::string::npos) << said;
        Save();
        EXPECT_EQ(mstn::TMstnDesign::Load(saved).ToJson().Dump(), mstn::TMstnDesign::Load(plan).ToJson().Dump())
            << "the run changed the design";
        EXPECT_EQ(Slurp(world), stale) << "the run rewrote the world file";
    }
}

}  // namespace
