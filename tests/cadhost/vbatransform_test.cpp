// The CAD-side transform macro with the point service failing, cancelled
// or going through: an entity changes only with all its points, and with
// the transformation named in its parameter file the macro keeps the
// record of its walk in the drawing, which Dorvik's walker reads.
#include <cmath>
#include <functional>
#include <optional>

#include "CadhostFixture.h"
#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/walkers/DrawingRun.h"
#include "tools/cadhost/acad/VbaMacros.h"

namespace {

const char* const kRunLines = "1992\r\n2000/7\r\n0123456789abcdef\r\n";

bool SameEntity(const TEntity& a, const TEntity& b)
{
    if (a.points != b.points || a.radius != b.radius || a.rotation != b.rotation || a.startAngle != b.startAngle ||
        a.scale != b.scale || a.attribs.size() != b.attribs.size() || a.extra.size() != b.extra.size())
        return false;
    for (size_t i = 0; i < a.extra.size(); ++i)
        if (a.extra[i].code != b.extra[i].code || a.extra[i].value != b.extra[i].value)
            return false;
    for (size_t i = 0; i < a.attribs.size(); ++i)
        if (!SameEntity(a.attribs[i], b.attribs[i]))
            return false;
    return true;
}

class VbaTransformTest : public CadhostTest {
protected:
    // A session on the sample drawing, the project loaded, and a point
    // service that shifts (+100 north, +10 east) and fails from its
    // failAt-th request on (0: never); during requests calls duringRequest.
    void Begin(const std::string& profile = "bricscad-v20")
    {
        host_.reset();
        session_.reset();
        std::filesystem::remove(root_ + "/sample2000.dxf");
        Start(profile);
        project_ = root_ + "/Velmor.dvb";
        Write(project_, "project");
        VbaLoadProject(*session_, project_);
        before_ = session_->Drawing().entities;
        asked_ = 0;
        host_->SetPointRequester([this](long long, double x, double y, double& nx, double& ny) {
            ++asked_;
            if (duringRequest)
                duringRequest();
            if (failAt > 0 && asked_ >= failAt)
                return false;
            nx = x + 100;
            ny = y + 10;
            return true;
        });
    }
    // The macro run on the parameter file of nine lines and `more`; the
    // first line of its answer (the whole answer read into answer_).
    std::string Run(const std::string& more)
    {
        Write(VbaTempFile("Velmor_in.tmp"),
              "Transform\r\n4242\r\n" + Cancel() + "\r\n0\r\n0\r\n1\r\n0\r\n0\r\nTrwa\r\n" + more);
        std::remove(VbaTempFile("Velmor_in.tmp_out").c_str());
        EXPECT_TRUE(VbaRunMacro(*session_, "ThisDrawing.Transform"));
        answer_ = ReadLibraryResultFile(VbaTempFile("Velmor_in.tmp"));
        const std::string text = Read(VbaTempFile("Velmor_in.tmp_out"));
        return text.substr(0, text.find('\n') + 1);
    }
    TLibraryResult answer_;
    std::string Cancel() const { return temp_ + "VelmorTrans_br.tmp"; }
    TAutoObjectPtr Dictionaries() { return Doc()->Get("Dictionaries").AsObject(); }
    TAutoObjectPtr Entity(const std::string& handle) { return Doc()->Call("HandleToObject", {TVariant(handle)}).AsObject(); }
    std::optional<TDrawingRun> Record()
    {
        TDrawingRun run;
        if (!ReadDrawingRun(*Dictionaries(), run))
            return std::nullopt;
        return run;
    }

    std::string project_;
    std::vector<TEntity> before_;
    int asked_ = 0, failAt = 0;
    std::function<void()> duringRequest;
};

// A request failing part-way through an entity leaves that entity as it
// was: each entity of the drawing is either as before or wholly moved.
TEST_F(VbaTransformTest, AnEntityChangesOnlyWithAllItsPoints)
{
    Begin();
    ASSERT_EQ(Run(""), "1\r\n");
    const std::vector<TEntity> moved = session_->Drawing().entities;
    const int requests = asked_;
    ASSERT_GT(requests, int(moved.size()));
    for (int k = 1; k <= requests; ++k) {
        SCOPED_TRACE("the request that fails: " + std::to_string(k));
        Begin();
        failAt = k;
        // Failed, with the entities not reached counted left and why.
        const std::string answer = Run("");
        EXPECT_EQ(answer.substr(0, 3), "0\r\n");
        EXPECT_EQ(answer_.Stopped, "the point service did not answer");
        const auto& now = session_->Drawing().entities;
        ASSERT_EQ(now.size(), before_.size());
        bool stopped = false;
        for (size_t i = 0; i < now.size(); ++i) {
            const bool same = SameEntity(now[i], before_[i]), whole = SameEntity(now[i], moved[i]);
            EXPECT_TRUE(same || whole) << now[i].type << " " << now[i].handle << " is partly moved";
            // Nothing after the entity whose request failed is moved.
            if (stopped) {
                EXPECT_TRUE(same) << now[i].handle;
            }
            stopped = stopped || (same && !whole);
        }
    }
}

// Scale 1.0001 about the origin: a text whose far end would then miss by
// more than 2 mm is scaled, the others keep their height; a scale the
// drawing ignores leaves the long text's far end off, and the answer says
// so.
TEST_F(VbaTransformTest, LongTextsScaledForTheirFarEnds)
{
    auto text = [](const char* type, const char* handle, const char* value, double height, int halign) {
        TEntity t;
        t.type = type;
        t.handle = handle;
        t.text = value;
        t.height = height;
        t.halign = halign;
        t.points = {{5000, 3000, 0}, halign ? TPoint3{5000, 3000, 0} : TPoint3{}};
        if (t.type == "MTEXT")
            t.points.resize(1);
        return t;
    };
    const TEntity texts[] = {text("TEXT", "F01", "Ulica", 2.5, 0), text("TEXT", "F02", "Granica obrebu", 150, 0),
                             text("TEXT", "F03", "Granica obrebu", 150, 2), text("MTEXT", "F04", "Granica obrebu", 150, 0)};
    for (const char* faults : {"", "Entity.ScaleEntity=ignore"}) {
        SCOPED_TRACE(std::string("faults: ") + faults);
        const std::string profile = root_ + "/faulty.ini";
        Write(profile, Read(FindProfileFile("bricscad-v20", "")) + "\r\n[Faults]\r\n" + faults + "\r\n");
        Begin(profile);
        auto& entities = session_->Drawing().entities;
        entities.assign(std::begin(texts), std::end(texts));
        host_->SetPointRequester([](long long, double x, double y, double& nx, double& ny) {
            nx = x * 1.0001;
            ny = y * 1.0001;
            return true;
        });
        EXPECT_EQ(Run(""), *faults ? "0\r\n" : "1\r\n");
        for (const TEntity& b : texts) {
            const TEntity* a = session_->Drawing().FindEntity(b.handle);
            ASSERT_NE(a, nullptr);
            const bool scaled = b.height > 100 && !*faults;
            EXPECT_NEAR(a->height, scaled ? b.height * 1.0001 : b.height, 1e-9) << b.handle;
        }
        if (*faults) {
            EXPECT_EQ(answer_.Wrong.Count, 3);
        }
    }
}

struct TRecordCase {
    const char* what;
    bool runLines;  // the parameter file names the transformation
    int failAt;     // the request that fails (0 none)
    int cancelAt;   // the request during which the cancel file is made (0 none)
    std::optional<TRunStage> record;  // the record left, none: nothing
    const char* answer;  // its first line
};

class VbaTransformRecord : public VbaTransformTest, public ::testing::WithParamInterface<TRecordCase> {};

// The record and a "done" mark on each moved entity while the walk is
// under way, as the walker reads them; once it went through, no mark and
// the record marked complete, for Dorvik to remove.
TEST_P(VbaTransformRecord, IsKeptOnlyWhileTheWalkIsUnfinished)
{
    const TRecordCase& c = GetParam();
    Begin();
    failAt = c.failAt;
    duringRequest = [&] {
        if (asked_ == c.cancelAt)
            Write(Cancel(), ".");
    };
    EXPECT_EQ(Run(c.runLines ? kRunLines : "").substr(0, 3), c.answer);
    const std::optional<TDrawingRun> record = Record();
    ASSERT_EQ(record.has_value(), c.record.has_value());
    if (record) {
        EXPECT_EQ(record->Stage, *c.record);
    }
    int marks = 0;
    for (size_t i = 0; i < before_.size(); ++i) {
        const TEntity& now = session_->Drawing().entities[i];
        TEntityMark mark;
        const bool marked = ReadEntityMark(*Entity(now.handle), mark);
        marks += marked;
        if (!record || record->Stage == TRunStage::Complete) {
            EXPECT_FALSE(marked) << now.handle;
            continue;
        }
        // Marked exactly when moved, by the run of the record.
        EXPECT_EQ(marked, !SameEntity(now, before_[i])) << now.type << " " << now.handle;
        if (marked) {
            EXPECT_EQ(mark.Path, TMarkPath::Done);
            EXPECT_EQ(mark.RunId, record->Id);
        }
    }
    // The answer counts the entities the walk changed, also when it stopped.
    int moved = 0;
    for (size_t i = 0; i < before_.size(); ++i)
        moved += !SameEntity(session_->Drawing().entities[i], before_[i]);
    EXPECT_EQ(answer_.Changed, moved);
    if (record) {
        EXPECT_EQ(marks > 0, record->Stage == TRunStage::Walking);
        EXPECT_FALSE(record->Id.empty());
        EXPECT_EQ(record->Source, "1992");
        EXPECT_EQ(record->Destination, "2000/7");
        EXPECT_EQ(record->Key, "0123456789abcdef");
    }
    // The user's own extended data is never touched.
    TAutoArgs xd{TVariant("NORVEL"), TVariant(), TVariant()};
    Entity("100")->Invoke("GetXData", xd);
    EXPECT_EQ(xd[2].AsArray().items.at(0).AsString(), "NORVEL");
}

const TRecordCase kRecordCases[] = {
    {"went_through", true, 0, 0, TRunStage::Complete, "1\r\n"},
    {"point_service_failed", true, 15, 0, TRunStage::Walking, "0\r\n"},
    {"cancelled", true, 0, 12, TRunStage::Walking, "0\r\n"},
    {"nine_lines_keep_none", false, 15, 0, std::nullopt, "0\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Walks, VbaTransformRecord, ::testing::ValuesIn(kRecordCases),
                         [](const ::testing::TestParamInfo<TRecordCase>& info) { return std::string(info.param.what); });

// A drawing that carries a record (of any run, finished but for its
// marks or marked complete too) is Dorvik's to finish: the macro answers
// "0" and changes nothing, with or without the transformation named.
TEST_F(VbaTransformTest, ADrawingThatCarriesARecordIsLeftAlone)
{
    for (const bool runLines : {true, false})
        for (const TRunStage stage : {TRunStage::Walking, TRunStage::Clearing, TRunStage::Complete}) {
            SCOPED_TRACE(std::string(runLines ? "twelve" : "nine") + " lines, stage " +
                         std::to_string(static_cast<int>(stage)));
            Begin();
            TDrawingRun interrupted;
            interrupted.Id = "interrupted";
            interrupted.Source = "1992";
            interrupted.Destination = "2000/7";
            interrupted.Key = "0123456789abcdef";
            interrupted.Stage = stage;
            WriteDrawingRun(*Dictionaries(), interrupted);
            EXPECT_EQ(Run(runLines ? kRunLines : ""), "0\r\n");
            EXPECT_EQ(asked_, 0);
            for (size_t i = 0; i < before_.size(); ++i)
                EXPECT_TRUE(SameEntity(session_->Drawing().entities[i], before_[i])) << before_[i].handle;
            const std::optional<TDrawingRun> record = Record();
            ASSERT_TRUE(record);
            EXPECT_EQ(record->Id, "interrupted");
            EXPECT_EQ(record->Stage, stage);
        }
}

} // namespace
