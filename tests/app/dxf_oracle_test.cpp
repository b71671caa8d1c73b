// The DXF transformer's output read back by an independent reader
// (python3-ezdxf, run through tests/app/data/dxf_oracle.py) and compared
// with the source geometry transformed directly.
#include "app/FileTransform.h"
#include "app/TransformSetup.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "tests/foundation/Scratch.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Path of the helper script that the fixture calls with a command ("make" or "dump") and a drawing
// path.
const std::string kScript = std::string(DORVIK_TEST_DATA) + "/dxf_oracle.py";

// A similarity in (X northing, Y easting): scale, rotation, shift.
constexpr double kScale = 1.0003, kTheta = 0.01, kTx = 1000.5, kTy = -2000.25;
// Linear part of the similarity, a = s·cos θ and b = s·sin θ; with s = 1.0003 and θ = 0.01 these
// are about 1.00025 and 0.0100028.
const double kA = kScale * std::cos(kTheta), kB = kScale * std::sin(kTheta);

// Used as the transformer's per-point callback and as the reference, so both sides apply the same
// map; it never reports failure. For example, (0, 0) maps to (1000.5, -2000.25).
bool Helmert(double xp, double yp, double& xw, double& yw)
{
    xw = kA * xp - kB * yp + kTx;
    yw = kB * xp + kA * yp + kTy;
    return true;
}

// One line of the script's dump: a handle (or "header"/"block"), a field kind, then its numbers.
struct TRecord {
    std::string handle, field;
    std::vector<double> values;
};

// Tries /usr/bin/python3 first, then python3 on PATH, and keeps the first that can import ezdxf;
// an empty result makes SetUp skip the test.
std::string Python()
{
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import ezdxf' >/dev/null 2>&1").c_str()) == 0)
            return p;
    return {};
}

// The first two words are the handle and field, and every further word is a number. A word
// from_chars cannot read leaves v at 0, and a blank line still gives an empty record.
std::vector<TRecord> Parse(const std::string& text)
{
    std::vector<TRecord> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        TRecord r;
        words >> r.handle >> r.field;
        std::string w;
        while (words >> w) {
            double v = 0;
            std::from_chars(w.data(), w.data() + w.size(), v);
            r.values.push_back(v);
        }
        out.push_back(r);
    }
    return out;
}

// The scratch directory carries the process id so that concurrent test processes do not share it;
// it is wiped first to drop leftovers.
class DxfOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        python_ = Python();
        if (python_.empty())
            GTEST_SKIP() << "python3 with ezdxf (python3-ezdxf) is not installed";
        dir_ = fs::temp_directory_path() / ("dorvik_dxfo_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // dir_ stays empty when SetUp skipped before creating it, so nothing is removed then.
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    // Runs the script with stdout captured to dump.txt and stderr to err.txt, then returns the
    // captured stdout. Paths are wrapped in single quotes for the shell, so they must not contain
    // one.
    std::string Script(const std::string& command, const std::string& path)
    {
        const std::string outPath = (dir_ / "dump.txt").string();
        const std::string cmd = python_ + " '" + kScript + "' " + command + " '" + path + "' > '" +
                                outPath + "' 2>'" + (dir_ / "err.txt").string() + "'";
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function; on
        // failure the caller still gets whatever output was written.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(outPath, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string python_;
    fs::path dir_;
};

// Builds a drawing, dumps it, transforms it with Helmert only, and dumps the result. It then
// relies on both dumps listing the same records in the same order.
TEST_F(DxfOracle, ReadBackGeometryIsTheDirectTransformation)
{
    const std::string src = (dir_ / "src.dxf").string(), dst = (dir_ / "dst.dxf").string();
    Script("make", src);
    const std::vector<TRecord> before = Parse(Script("dump", src));
    ASSERT_FALSE(before.empty());

    TFileTransformContext ctx;
    ctx.TransformPoint = Helmert;
    double tx = 0, ty = 0;
    TransformDXF(src, dst, false, tx, ty, ctx);
    const std::vector<TRecord> after = Parse(Script("dump", dst));
    ASSERT_EQ(after.size(), before.size());

    // In degrees, θ·180/π, which is about 0.573 here.
    const double rotation = std::atan2(kB, kA) * 180 / std::numbers::pi;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const TRecord& b = before[i];
        const TRecord& a = after[i];
        SCOPED_TRACE(b.handle + " " + b.field);
        ASSERT_EQ(a.handle, b.handle);
        ASSERT_EQ(a.field, b.field);
        ASSERT_EQ(a.values.size(), b.values.size());
        std::vector<double> want = b.values;
        double tol = 0;
        if (b.handle == "header") {
            // The extents: the box of the transformed geometry (checked below).
            continue;
        } else if (b.handle == "block" || b.field == "ratio") {
            // Outside ENTITIES, and values that no rule touches.
        } else if (b.field == "point") {
            double xw, yw;
            // Dump values are (easting, northing) while Helmert takes (northing, easting), so the
            // arguments go in swapped and the result comes back swapped again.
            Helmert(b.values[1], b.values[0], xw, yw);
            want = {yw, xw};
            tol = 1e-6;
        } else if (b.field == "vector") {
            // A direction gets the linear part without the shift, written in (easting, northing).
            // Because swapping the axes reverses the sense of rotation, e' = a·e + b·n and n' =
            // −b·e + a·n.
            want = {kA * b.values[0] + kB * b.values[1], -kB * b.values[0] + kA * b.values[1]};
            tol = 1e-6;
        } else if (b.field == "radius") {
            want[0] *= kScale;
            tol = 1e-6;
        } else if (b.field == "angle") {
            // For the same reason, an anticlockwise angle measured from the easting axis drops by
            // the rotation instead of growing.
            want[0] -= rotation;
            tol = 1e-7;
        } else {
            ADD_FAILURE() << "unexpected record";
        }
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(a.values[k], want[k], tol) << k;
    }
}

// ---- One small drawing per rule, through the program's own 1992 to
// 2000/7 transformation, against PROJ (the operation cs2cs takes) to 1 mm ----

const std::string kFixtures = std::string(DORVIK_TEST_DATA) + "/dxf_fixtures.py";

// rule is passed to the fixture script by name, and unchanged is the expected count of entities
// the transformer reports as left untouched.
struct TFixtureRule {
    const char* rule;
    bool r12;                   // ezdxf can write it as R12 too
    long long unchanged;        // entities left whole
};

// FixtureCases expands this table into one R2000 case per rule plus an R12 case where r12 is set:
// 11 + 9 = 20 cases.
const TFixtureRule kFixtureRules[] = {
    {"plain", true, 0},       {"mirrored", true, 0},   {"other_extrusion", true, 1},
    {"attrib_alignment", true, 0}, {"arc_zero", true, 0}, {"directions", false, 0},
    {"dimension", true, 0},   {"paper_space", true, 0}, {"extents", true, 0},
    {"large_arcs", true, 2},  {"kept_whole", false, 1},
};

// As CompareWithProj reads them, kind P holds (e, n), R holds (e, n, r), D holds (e, n, de, dn), S
// and V are values that must not move, and H is a header variable named by handle.
struct TDumpRecord {
    std::string kind, handle;
    std::vector<double> v;
};

std::vector<TDumpRecord> ParseDump(const std::string& text)
{
    std::vector<TDumpRecord> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        TDumpRecord r;
        words >> r.kind >> r.handle;
        std::string w;
        while (words >> w) {
            double v = 0;
            std::from_chars(w.data(), w.data() + w.size(), v);
            r.v.push_back(v);
        }
        out.push_back(r);
    }
    return out;
}

// Puts a CR before every LF, so "a\nb\n" becomes "a\r\nb\r\n". The input must hold no CR already,
// which Check asserts.
std::string WithCrLf(const std::string& lf)
{
    std::string out;
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// SetUp points the XDG directories and the temp directory into the scratch tree and sets a program
// path there next to a copied proj.txt. This way the engine starts from this setup alone, not from
// the user's files.
class DxfFixtures : public ::testing::Test {
protected:
    void SetUp() override
    {
        python_ = Python();
        if (python_.empty())
            GTEST_SKIP() << "python3 with ezdxf (python3-ezdxf) is not installed";
        const std::string root = scratch_.Path();
        env_.Set("XDG_CONFIG_HOME", root + "/config");
        env_.Set("XDG_DATA_HOME", root + "/data");
        env_.Set("XDG_DATA_DIRS", root + "/common");
        env_.Set("DORVIK_TEMP_DIR", root + "/tmp");
        fs::create_directories(root + "/bin/Transf");
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Transf/proj.txt", root + "/bin/Transf/proj.txt");
        oldProgramPath_ = ProgramPath();
        SetProgramPath(root + "/bin/Dorvik");
        // Cleared so the engine derives its directory again from the new program path.
        TransfDir.clear();
        // Swallows engine messages so they do not reach any default handler during the test.
        SetEngineMessageHandler([](TEngineMessageKind, const std::string&) {});
        TransformStartup();
        // TearDown undoes the engine setup only when startup was reached, since a skip or failure
        // before it leaves nothing to undo.
        started_ = true;
        SourceProjName = "1992";
        DestProjName = "2000/7";
        ASSERT_TRUE(SetupTransformation());
    }
    void TearDown() override
    {
        if (started_) {
            TransformShutdown();
            SetEngineMessageHandler(nullptr);
            TransfDir.clear();
            SetProgramPath(oldProgramPath_);
        }
    }

    // Same pattern as DxfOracle::Script, but the script's stderr is added to the failure message.
    std::string Run(const std::string& args)
    {
        const std::string out = scratch_ / "run.txt";
        const std::string cmd = python_ + " '" + kFixtures + "' " + args + " > '" + out + "' 2>'" +
                                (scratch_ / "err.txt") + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << ReadAll(scratch_ / "err.txt");
        return ReadAll(out);
    }

    // PROJ's image of each (easting, northing), as (easting, northing):
    // the operation cs2cs EPSG:2180 EPSG:2178 takes, in this process.
    std::vector<std::pair<double, double>> Proj(const std::vector<std::pair<double, double>>& points)
    {
        // A fresh PROJ context per call, destroyed before returning.
        PJ_CONTEXT* ctx = proj_context_create();
        PJ* op = proj_create_crs_to_crs(ctx, "EPSG:2180", "EPSG:2178", nullptr);
        EXPECT_NE(op, nullptr) << proj_context_errno_string(ctx, proj_context_errno(ctx));
        std::vector<std::pair<double, double>> result;
        for (const auto& [e, n] : points) {
            if (!op)
                break;
            // Both systems list the northing first.
            const PJ_COORD out = proj_trans(op, PJ_FWD, proj_coord(n, e, 0, 0));
            // PROJ returns (northing, easting) for these systems, so the pair is swapped back to
            // (easting, northing).
            result.emplace_back(out.v[1], out.v[0]);
        }
        proj_destroy(op);
        proj_context_destroy(ctx);
        // If the operation could not be created, the result is padded with (0, 0) pairs, so
        // callers can still index every point and fail on the comparison instead.
        result.resize(points.size());
        return result;
    }

    void Check(const TFixtureRule& rule, bool r12);
    void CompareWithProj(const TFixtureRule& rule, const std::string& variant,
                         const std::vector<TDumpRecord>& before, const std::vector<TDumpRecord>& after);

    std::string python_;
    TScratchDir scratch_;
    TEnvGuard env_;
    std::string oldProgramPath_;
    bool started_ = false;
};

// The engine's current transformation on one thread.
TFileTransformContext EngineContext()
{
    // One thread gives the reference output that the threaded run in Check must reproduce byte for
    // byte.
    TFileTransformContext ctx;
    ctx.Transform = CurrentTransformation();
    ctx.Threads = 1;
    return ctx;
}

// Generates the fixture with LF ends, dumps it, and then transforms both an LF and a CR LF copy,
// each single-threaded and threaded, before checking the result against PROJ.
void DxfFixtures::Check(const TFixtureRule& rule, bool r12)
{
    const std::string version = r12 ? "R12" : "R2000";
    const std::string made = scratch_ / "made.dxf", src = scratch_ / "src.dxf", dst = scratch_ / "dst.dxf";
    Run(std::string("fixture ") + rule.rule + " " + version + " '" + made + "'");
    const std::string lf = ReadAll(made);
    // WithCrLf would double any CR already present, so the generated file must be pure LF.
    ASSERT_EQ(lf.find('\r'), std::string::npos);
    const std::vector<TDumpRecord> before = ParseDump(Run("dump '" + made + "'"));
    ASSERT_FALSE(before.empty());
    for (bool crlf : {false, true}) {
        WriteAll(src, crlf ? WithCrLf(lf) : lf);
        double tx = 0, ty = 0;
        const TFileReport report = TransformDXF(src, dst, false, tx, ty, EngineContext());
        EXPECT_EQ(report.UnchangedEntities, rule.unchanged);
        // Every line keeps its own end.
        const std::string out = ReadAll(dst);
        // On worker threads, an entity a block: the same bytes.
        TFileTransformContext threaded = EngineContext();
        ASSERT_NE(threaded.Transform, nullptr);
        // Four threads with one entity per block split the work as finely as possible, yet the
        // output must match the single-threaded bytes.
        threaded.Threads = 4;
        threaded.DxfBlockEntities = 1;
        EXPECT_EQ(TransformDXF(src, dst, false, tx, ty, threaded).UnchangedEntities, rule.unchanged);
        EXPECT_EQ(ReadAll(dst), out) << rule.rule << " " << version;
        // The output keeps the input's line count, with exactly one CR per line in the CR LF
        // variant and none in the LF one.
        const std::size_t lines = std::count(out.begin(), out.end(), '\n');
        EXPECT_EQ(lines, std::size_t(std::count(lf.begin(), lf.end(), '\n')));
        EXPECT_EQ(std::size_t(std::count(out.begin(), out.end(), '\r')), crlf ? lines : 0);
        CompareWithProj(rule, version + (crlf ? " CR LF" : " LF"), before, ParseDump(Run("dump '" + dst + "'")));
    }
}

// Works in two passes. The first collects every point to send to PROJ in record order, and one
// Proj call maps them all. The second walks the records in the same order, consuming images
// through next, so both loops must pick out the same kinds in the same sequence.
void DxfFixtures::CompareWithProj(const TFixtureRule& rule, const std::string& variant,
                                  const std::vector<TDumpRecord>& before, const std::vector<TDumpRecord>& after)
{
    ASSERT_EQ(after.size(), before.size());
    // The points PROJ is asked for: each moving point, and for radii and
    // directions a second point 10 m (or r) away.
    std::vector<std::pair<double, double>> ask;
    for (const TDumpRecord& b : before) {
        if (b.kind == "P" || b.kind == "R" || b.kind == "D")
            ask.emplace_back(b.v[0], b.v[1]);
        // For a radius, the second point lies r to the east of the centre, and the image distance
        // between the two points is the expected radius.
        if (b.kind == "R")
            ask.emplace_back(b.v[0] + b.v[2], b.v[1]);
        // For a direction, the second point is the point plus its vector.
        if (b.kind == "D")
            ask.emplace_back(b.v[0] + b.v[2], b.v[1] + b.v[3]);
    }
    const std::vector<std::pair<double, double>> images = Proj(ask);
    std::size_t next = 0;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    std::map<std::string, std::vector<double>> header;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const TDumpRecord& b = before[i];
        const TDumpRecord& a = after[i];
        SCOPED_TRACE(std::string(rule.rule) + " " + variant + ": " + b.kind +
                     " " + b.handle + " #" + std::to_string(i));
        ASSERT_EQ(a.kind, b.kind);
        ASSERT_EQ(a.v.size(), b.v.size());
        // Header values are taken from the transformed dump and checked only for the extents rule.
        if (b.kind == "H") {
            header[b.handle] = a.v;
            continue;
        }
        // Unmoved values must come through to within 1e-9.
        if (b.kind == "S" || b.kind == "V") {
            for (std::size_t k = 0; k < b.v.size(); ++k)
                EXPECT_NEAR(a.v[k], b.v[k], 1e-9) << k;
            continue;
        }
        const auto [e, n] = images[next++];
        EXPECT_NEAR(a.v[0], e, 1e-3);
        EXPECT_NEAR(a.v[1], n, 1e-3);
        // Only P records feed the bounding box compared with $EXTMIN and $EXTMAX.
        if (b.kind == "P") {
            minX = std::min(minX, a.v[0]);
            maxX = std::max(maxX, a.v[0]);
            minY = std::min(minY, a.v[1]);
            maxY = std::max(maxY, a.v[1]);
        } else if (b.kind == "R") {
            const auto [e2, n2] = images[next++];
            EXPECT_NEAR(a.v[2], std::hypot(e2 - e, n2 - n), 1e-3);
        } else if (b.kind == "D") {
            const auto [e2, n2] = images[next++];
            // Both directions are normalised to length 10 before comparing, so only the direction
            // is checked, not the length. A 1e-3 tolerance on length 10 is about 1e-4 radians.
            const double want = std::hypot(e2 - e, n2 - n), got = std::hypot(a.v[2], a.v[3]);
            ASSERT_GT(got, 0);
            EXPECT_NEAR(a.v[2] / got * 10, (e2 - e) / want * 10, 1e-3);
            EXPECT_NEAR(a.v[3] / got * 10, (n2 - n) / want * 10, 1e-3);
        }
    }
    if (std::string(rule.rule) == "extents") {
        // The header's box is that of the transformed drawing.
        ASSERT_EQ(header.size(), 2u);
        EXPECT_NEAR(header["$EXTMIN"][0], minX, 1e-3);
        EXPECT_NEAR(header["$EXTMIN"][1], minY, 1e-3);
        EXPECT_NEAR(header["$EXTMAX"][0], maxX, 1e-3);
        EXPECT_NEAR(header["$EXTMAX"][1], maxY, 1e-3);
    }
}

// One case per rule and version, both line ends in each.
struct TFixtureCase {
    TFixtureRule rule;
    bool r12;
};

// Every rule gets an R2000 case, and an R12 case only when its r12 flag is set; "directions", for
// instance, yields just one case.
std::vector<TFixtureCase> FixtureCases()
{
    std::vector<TFixtureCase> cases;
    for (const TFixtureRule& rule : kFixtureRules)
        for (bool r12 : {false, true})
            if (r12 ? rule.r12 : true)
                cases.push_back({rule, r12});
    return cases;
}

// gtest prints failing parameters with this, giving for example "plain R12".
void PrintTo(const TFixtureCase& c, std::ostream* os)
{
    *os << c.rule.rule << (c.r12 ? " R12" : " R2000");
}

class DxfFixtureRule : public DxfFixtures, public ::testing::WithParamInterface<TFixtureCase> {};

TEST_P(DxfFixtureRule, BothLineEndsMatchProj)
{
    Check(GetParam().rule, GetParam().r12);
}

// Test names such as plain_R12 must be valid identifiers, which the underscores in rule names
// allow.
INSTANTIATE_TEST_SUITE_P(EveryRule, DxfFixtureRule, ::testing::ValuesIn(FixtureCases()),
                         [](const ::testing::TestParamInfo<TFixtureCase>& info) {
                             return std::string(info.param.rule.rule) + (info.param.r12 ? "_R12" : "_R2000");
                         });

} // namespace
