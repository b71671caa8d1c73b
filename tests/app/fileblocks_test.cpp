// The text and DXF transformers in blocks on worker threads, with the fast
// number paths, give the bytes of the reference routines.
#include "app/FileTransform.h"
#include "app/TransformSetup.h"
#include "engine/PointTransform.h"
#include "engine/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Blocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("dorvik_tb_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    // The file routine's output of bytes: the source's own when it
    // transformed nothing (and so wrote nothing).
    std::string Run(const std::string& bytes, const TFileTransformContext& ctx) const
    {
        Write("in.txt", bytes);
        // The old output is removed first, so whether out.txt exists afterwards depends only on
        // this call.
        fs::remove(Path("out.txt"));
        double x = 0, y = 0;
        const TFileReport report = TransformTxtReport(Path("in.txt"), Path("out.txt"), false, x, y, ctx);
        // The routine writes a destination exactly when it transformed at least one point; every
        // fast run checks that rule here as well as its bytes.
        EXPECT_EQ(fs::exists(Path("out.txt")), report.TransformedPoints > 0);
        // When nothing was written, the source's own bytes are returned. A file with no
        // transformed pair then still compares equal to Reference, which must give back the
        // untouched lines.
        return fs::exists(Path("out.txt")) ? Slurp(Path("out.txt")) : bytes;
    }

    fs::path dir_;
};

// The reference: each line through TransformTxtLine, its end kept.
std::string Reference(const std::string& bytes, const TFileTransformContext& ctx)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        std::size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
        std::size_t len = next - pos;
        std::string end;
        // Only a line that has a '\n' gets an end, and a CR just before that '\n' joins the end.
        // For "a\r\nb", the first pass sends "a" with end "\r\n" and the second sends "b" with no
        // end. A CR anywhere else stays inside its line.
        if (nl != std::string::npos) {
            --len;
            end = "\n";
            if (len > 0 && bytes[pos + len - 1] == '\r') {
                --len;
                end = "\r\n";
            }
        }
        out += TransformTxtLine(bytes.substr(pos, len), ctx) + end;
        pos = next;
    }
    return out;
}

// Halves every coordinate: texts of an odd last digit end on or next to ties.
std::shared_ptr<const TPointTransform> Halving()
{
    THelmertParams h;
    // With A at 0.5, a two-decimal 0.25 becomes exactly 0.125 and -2.5 becomes exactly -1.25, so
    // both values sit on a rounding tie.
    h.A = 0.5L;
    h.MeanXw = -0.0L;
    return TPointTransform::Helmert(h, {});
}

// A context of the reference routine, one worker's Transform, with an
// optional prepared copy for the fast run.
struct TReferenceContext {
    // worker is built from the same transformation as prepared, so the reference run and the fast
    // runs compute from one set of parameters. The lambda captures this, so the object has to stay
    // where it was built: a copy's ctx would still call the original's worker.
    explicit TReferenceContext(std::shared_ptr<const TPointTransform> t) : prepared(t), worker(t)
    {
        // A non-finite result counts as a point that cannot be transformed, the same as a refusal
        // by the worker.
        ctx.TransformPoint = [this](double xp, double yp, double& xw, double& yw) {
            return worker.Transform(xp, yp, xw, yw) && std::isfinite(xw) && std::isfinite(yw);
        };
    }
    TFileTransformContext Fast(int threads, std::size_t blockBytes) const
    {
        // The copy keeps ctx's ranges and other settings. Clearing TransformPoint leaves the
        // routine only the shared prepared Transform, which the workers use with the given thread
        // count and block size.
        TFileTransformContext fast = ctx;
        fast.TransformPoint = nullptr;
        fast.Transform = prepared;
        fast.Threads = threads;
        fast.BlockBytes = blockBytes;
        return fast;
    }
    std::shared_ptr<const TPointTransform> prepared;
    TPointWorker worker;
    TFileTransformContext ctx;
};

// Awkward lines: ties after halving, negative zero, commas, extra
// columns, comments, every line end.
const char* const kAwkward[] = {
    "1.001 3.003",
    "0.25 0.75",
    "2.5 -2.5",
    "-0.5 0.5",
    "-0.0001 0.5",
    "-0.001 -0.003",
    "-0.000 5.5",
    "0.001 -0.001\r",
    "1.5 2.5 3.5 4.5",
    "  \t7.77\t 9.99  ",
    "1,001 3,003",
    "1.001,3.003",
    "1,001;3,003",
    "P1 1.001 3.003 # uwaga",
    "# komentarz 1.5",
    "12345678.123456789 98765432.987654321",
    "1e5 2.5",
    "1.0000000000000000000005 2.5",
    "99999999999999999999.5 2.5",
    // Plain lines with more decimals than the short number writer takes.
    "0.00000000000000000005 2.5",
    " 2.5\t0.0000000000000000000005 ",
    ".5 2.5",
    "5. 2.5",
    "--1.5 2.5",
    "1.5- 2.5",
    "1.5 2.5/",
    "0.0 0.0",
    "5800000, 7500000",
    "",
    "tylko tekst",
};

// Every line, the last one included, gets the given end; callers append a final line without one
// when they need it.
std::string AwkwardFile(const char* end)
{
    std::string s;
    for (const char* line : kAwkward)
        s += std::string(line) + end;
    return s;
}

// A generated file of plain and mixed lines, about `bytes` long.
std::string GeneratedFile(std::size_t bytes, unsigned seed)
{
    // A fixed seed gives the same file on every run, so a failing comparison can be repeated.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> x(5000000, 6100000), y(6400000, 8000000);
    std::string s;
    char buf[160];
    int n = 0;
    // The loop stops at the first line that reaches `bytes`, so the file passes it by less than
    // one line plus the closing line.
    while (s.size() < bytes) {
        // d1 and d2 pick 0 to 6 decimals, and 0 writes an integer. The plain lines of the default
        // branch use d1 + 1 and d2 + 1, so they always have at least one decimal.
        const int d1 = static_cast<int>(rng() % 7), d2 = static_cast<int>(rng() % 7);
        const char* end = rng() % 5 == 0 ? "\r\n" : "\n";
        // Draws 0 to 3 give a comma record with a height, a comment, a semicolon line with decimal
        // commas, and a tab line with a code. Draws 4 to 7, half the lines on average, give a
        // plain "X Y" line.
        switch (rng() % 8) {
        case 0:
            std::snprintf(buf, sizeof buf, "P%d,%.*f,%.*f,101.25%s", n, d1, x(rng), d2, y(rng), end);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "# punkt %d%s", n, end);
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "%.*f;%.*f%s", d1, x(rng), d2, y(rng), end);
            // Only the numbers hold points, so every '.' becomes a decimal comma, while the ';'
            // keeps the two values apart.
            for (char* c = buf; *c; ++c)
                if (*c == '.')
                    *c = ',';
            break;
        case 3:
            std::snprintf(buf, sizeof buf, "%d\t%.*f\t%.*f\tkod%s", n, d1, x(rng), d2, y(rng), end);
            break;
        default:
            std::snprintf(buf, sizeof buf, "%.*f %.*f%s", d1 + 1, x(rng), d2 + 1, y(rng), end);
        }
        s += buf;
        ++n;
    }
    s += "5555555.555 7777777.777";  // the last line without an end
    return s;
}

}  // namespace

TEST_F(Blocks, AwkwardLinesGiveTheReferenceBytesOnAnyThreadsAndBlocks)
{
    TReferenceContext r(Halving());
    for (const char* end : {"\n", "\r\n"}) {
        // The extra final line without an end checks that the last line keeps having none.
        const std::string file = AwkwardFile(end) + "1.001 3.003";
        const std::string expected = Reference(file, r.ctx);
        // Blocks of 1 and 7 bytes are shorter than most lines, so block edges land inside lines. A
        // 256 KiB block holds the whole file at once. Every combination must give exactly the
        // reference bytes.
        for (int threads : {1, 2, 8})
            for (std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(256 * 1024)})
                EXPECT_EQ(Run(file, r.Fast(threads, block)), expected) << threads << " " << block;
    }
    // Exact binary ties round away from zero, negatives too.
    EXPECT_EQ(TransformTxtLine("0.25 -2.5", r.ctx), "0.13 -1.3");
    // As above, 0.25 and -2.5 halve to the exact 0.125 and -1.25, written with their one or two
    // decimals as 0.13 and -1.3. Here -0.00005 is written with four decimals as -0.0001, and 0.25
    // with one as 0.3.
    EXPECT_EQ(TransformTxtLine("-0.0001 0.5", r.ctx), "-0.0001 0.3");
}

TEST_F(Blocks, FixturesOfTheSuiteGiveTheReferenceBytes)
{
    std::vector<std::string> files;
    // DORVIK_TEST_DATA is tests/app/data of the source tree (__FILE__ may be a relative path).
    const fs::path corpus =
        fs::path(DORVIK_TEST_DATA).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / "fuzz_txt_transform";
    // corpus climbs three parent_path steps, from tests/app/data to the root that holds
    // fuzz/corpus.
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string bytes = Slurp(entry.path());
        // The first byte of each corpus file is dropped. Empty files are skipped, and so are files
        // whose content after that byte starts with the UTF-16 little-endian mark, because
        // Reference cuts raw bytes at '\n' while the file routine reads UTF-16 input as text.
        if (!bytes.empty() && bytes.rfind("\xFF\xFE", 1) != 1)
            files.push_back(bytes.substr(1));  // the fuzzer's mode byte first
    }
    // At least four usable corpus files are required, so the test cannot pass on a nearly empty
    // corpus.
    ASSERT_GE(files.size(), 4u);
    files.push_back("\xEF\xBB\xBFPunkt \xB9\xE6 560.45 650.78  \nkoniec\r\n\xA3\xF3" "d\xBC");
    files.push_back("560.45 650.78\r\n\r\n");
    files.push_back("\n");
    TReferenceContext r(Halving());
    // range 0 makes all four bounds zero, which accepts every pair. range 1 gives X in 500..600
    // and Y in 600..700, so only some pairs of each file are moved.
    for (double range : {0.0, 1.0}) {
        r.ctx.AcceptXMin = 500 * range;
        r.ctx.AcceptXMax = 600 * range;
        r.ctx.AcceptYMin = 600 * range;
        r.ctx.AcceptYMax = 700 * range;
        // 16-byte blocks split even these short files into several blocks each.
        for (const std::string& f : files)
            for (int threads : {1, 4})
                EXPECT_EQ(Run(f, r.Fast(threads, 16)), Reference(f, r.ctx)) << f;
    }
}

TEST_F(Blocks, GeneratedFileOfTheBuiltInPairGivesTheReferenceBytes)
{
    // SetupTransformation reads these global names. The end of the test clears them and sets up
    // again, so later tests do not inherit this pair.
    SourceProjName = "1992";
    DestProjName = "2000/7";
    ASSERT_TRUE(SetupTransformation());
    TReferenceContext r(CurrentTransformation());
    // 3 << 20 is 3 MiB, which gives about 12 blocks of 256 KiB for the first run and 48 of 64 KiB
    // for the second.
    const std::string file = GeneratedFile(3 << 20, 18);
    const std::string expected = Reference(file, r.ctx);
    EXPECT_EQ(Run(file, r.Fast(1, 256 * 1024)), expected);
    EXPECT_EQ(Run(file, r.Fast(8, 64 * 1024)), expected);
    // The main window's context gives the same bytes, also when another
    // set-up is made while its workers run.
    bool deg = false;
    TFileTransformContext windowCtx = FileTransformContextOf(deg);
    // The window's context must carry the current shared transformation, the same one the
    // reference worker was built from.
    ASSERT_EQ(windowCtx.Transform, CurrentTransformation());
    windowCtx.Threads = 3;
    int setups = 0;
    // Each progress call switches the destination between 2000/5 and 2000/6 and sets up again. The
    // bytes must still equal those made with 2000/7, so the run has to keep the transformation it
    // held in windowCtx.Transform.
    windowCtx.OnProgress = [&setups](double) {
        DestProjName = ++setups % 2 ? "2000/5" : "2000/6";
        ASSERT_TRUE(SetupTransformation());
    };
    EXPECT_EQ(Run(file, windowCtx), expected);
    // At least one set-up happened during the run, so the equality above was actually tested
    // against a changed global set-up.
    EXPECT_GT(setups, 0);
    EXPECT_FALSE(deg);
    SourceProjName.clear();
    DestProjName.clear();
    SetupTransformation();
}

TEST_F(Blocks, FirstFailingLineIsNamedWhateverBlockFailsFirst)
{
    // Lines 1..4000, each about 20 bytes; lines 1500 and 3700 cannot be
    // transformed. With 512-byte blocks they stand in different blocks.
    std::string file;
    for (int i = 1; i <= 4000; ++i)
        file += (i == 1500 || i == 3700 ? std::string("666.5 1.5") : std::to_string(i) + ".25 7.5") + "\n";
    Write("in.txt", file);
    // calls is atomic because, with TransformPointIsThreadSafe set, the routine may be called from
    // several workers at once.
    std::atomic<int> calls{0};
    for (int threads : {1, 2, 8}) {
        TFileTransformContext ctx;
        ctx.TransformPointIsThreadSafe = true;
        ctx.Threads = threads;
        ctx.BlockBytes = 512;
        // Values pass unchanged; the only refusal is for an X of exactly 666.5, the first number
        // on a line.
        ctx.TransformPoint = [&calls](double xp, double yp, double& xw, double& yw) {
            ++calls;
            xw = xp;
            yw = yp;
            return xp != 666.5;
        };
        Write("out.txt", "old");
        double x = 0, y = 0;
        try {
            TransformTxtReport(Path("in.txt"), Path("out.txt"), false, x, y, ctx);
            ADD_FAILURE() << "no error";
        } catch (const EPointNotTransformed& e) {
            EXPECT_EQ(e.Line, 1500) << threads;
        }
        // out.txt is rewritten as "old" before each run, and the failure must leave it as it was.
        EXPECT_EQ(Slurp(Path("out.txt")), "old");
    }
    // A positive count shows that the context's TransformPoint was the routine the run called.
    EXPECT_GT(calls.load(), 0);
}

TEST_F(Blocks, ProgressComesOnTheCallingThreadUpToTheWholeFile)
{
    TReferenceContext r(Halving());
    const std::string file = GeneratedFile(200000, 3);
    for (int threads : {1, 8}) {
        TFileTransformContext ctx = r.Fast(threads, 8192);
        std::vector<double> seen;
        // The caller's id is taken before the run so that every progress call can be compared with
        // it.
        const std::thread::id caller = std::this_thread::get_id();
        bool sameThread = true;
        ctx.OnProgress = [&](double done) {
            seen.push_back(done);
            // Once sameThread is false it stays false, so a single call from another thread fails
            // the check.
            sameThread = sameThread && std::this_thread::get_id() == caller;
        };
        Run(file, ctx);
        EXPECT_TRUE(sameThread);
        // 200000 / 8192 is 24 in integer division, so at least 24 reports are expected, roughly
        // one per block.
        EXPECT_GE(seen.size(), file.size() / 8192);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        ASSERT_FALSE(seen.empty());
        // The last report must be exactly 1.0, meaning the whole file.
        EXPECT_EQ(seen.back(), 1.0);
    }
}

namespace {

// A drawing inside 1992 of every kind of entity the transformer turns,
// with extents in its header; point n+1 of every seventh entity is at
// (failX, 5e5) when failX is given.
std::string Drawing(int entities, unsigned seed, double failX = 0)
{
    std::mt19937_64 rng(seed);
    // e draws eastings and n draws northings; r and a draw the radii and angles.
    std::uniform_real_distribution<double> e(200000, 750000), n(300000, 750000), r(0.5, 40), a(0, 360);
    // The header's extents, (0,0) to (1,1), lie far from every entity, so a rewrite that moves
    // them is visible in the output.
    std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$EXTMIN\n10\n0.0\n20\n0.0\n30\n0.0\n"
                    "9\n$EXTMAX\n10\n1.0\n20\n1.0\n30\n0.0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    char buf[512];
    for (int i = 0; i < entities; ++i) {
        // Only entities with i % 7 == 6 take failX. x is drawn only when failX is not used, so
        // later values differ from those of a drawing without failX.
        const double x = failX != 0 && i % 7 == 6 ? failX : e(rng), y = n(rng);
        // The nine kinds cycle with i: in 3000 entities, the kinds for i % 9 from 0 to 2 occur 334
        // times and the rest 333 times.
        switch (i % 9) {
        case 0:
            std::snprintf(buf, sizeof buf, "0\nLINE\n8\n0\n10\n%.3f\n20\n%.3f\n11\n%.3f\n21\n%.3f\n", x, y, x + 12.5, y - 3);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "0\nTEXT\n8\n0\n10\n%.3f\n20\n%.3f\n40\n2.5\n50\n%.4f\n1\nP%d\n", x, y, a(rng), i);
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "0\nCIRCLE\n8\n0\n10\n%.3f\n20\n%.3f\n40\n%.3f\n", x, y, r(rng));
            break;
        case 3:
            std::snprintf(buf, sizeof buf, "0\nARC\n8\n0\n10\n%.3f\n20\n%.3f\n40\n%.3f\n50\n0\n51\n%.2f\n", x, y, r(rng), a(rng));
            break;
        case 4:
            std::snprintf(buf, sizeof buf,
                          "0\nPOLYLINE\n8\n0\n66\n1\n10\n0\n20\n0\n0\nVERTEX\n8\n0\n10\n%.3f\n20\n%.3f\n"
                          "0\nVERTEX\n8\n0\n10\n%.3f\n20\n%.3f\n0\nSEQEND\n8\n0\n",
                          x, y, x + 5, y + 5);
            break;
        case 5:
            std::snprintf(buf, sizeof buf, "0\nLWPOLYLINE\n8\n0\n90\n2\n10\n%.3f\n20\n%.3f\n10\n%.3f\n20\n%.3f\n", x, y, x - 1, y + 2);
            break;
        case 6:
            // INSERT writes -x as its group 10 and an extrusion of (0,0,-1), so its value text is
            // negative.
            std::snprintf(buf, sizeof buf,
                          "0\nINSERT\n8\n0\n2\nB\n10\n%.3f\n20\n%.3f\n50\n15\n210\n0\n220\n0\n230\n-1\n", -x, y);
            break;
        case 7:
            std::snprintf(buf, sizeof buf, "0\nHATCH\n8\n0\n10\n%.3f\n20\n%.3f\n", x, y);
            break;
        default:
            std::snprintf(buf, sizeof buf, "0\nPOINT\n8\n0\n10\n%.3f\n20\n%.3f\n", x, y);
        }
        s += buf;
    }
    return s + "0\nENDSEC\n0\nEOF\n";
}

}  // namespace

TEST_F(Blocks, DrawingOnWorkerThreadsGivesTheReferenceBytesExtentsAndCount)
{
    SourceProjName = "1992";
    DestProjName = "2000/7";
    ASSERT_TRUE(SetupTransformation());
    TReferenceContext r(CurrentTransformation());
    Write("in.dxf", Drawing(3000, 5));
    double x = 0, y = 0;
    // The reference run uses r.ctx, whose TransformPoint calls the single worker, and writes
    // ref.dxf, which every fast run must match byte for byte.
    const TFileReport expected = TransformDXF(Path("in.dxf"), Path("ref.dxf"), false, x, y, r.ctx);
    const std::string reference = Slurp(Path("ref.dxf"));
    // Exactly 333 entities stay unchanged, the count of one of the kinds drawn for i % 9 from 3 to
    // 8.
    ASSERT_EQ(expected.UnchangedEntities, 3000 / 9);
    // The header's extents must have been rewritten from the original zeros.
    ASSERT_EQ(reference.find("$EXTMIN\n10\n0.0\n"), std::string::npos);
    for (int threads : {1, 8})
        for (std::size_t entities : {std::size_t(1), std::size_t(4), std::size_t(1024)}) {
            // BlockBytes is 0 here, and DxfBlockEntities sets how many entities a DXF block holds.
            // One entity per block gives the most block edges; 1024 entities per block gives only
            // a few blocks.
            TFileTransformContext ctx = r.Fast(threads, 0);
            ctx.DxfBlockEntities = entities;
            EXPECT_EQ(TransformDXF(Path("in.dxf"), Path("out.dxf"), false, x, y, ctx).UnchangedEntities,
                      expected.UnchangedEntities);
            EXPECT_EQ(Slurp(Path("out.dxf")), reference) << threads << " " << entities;
        }
    SourceProjName.clear();
    DestProjName.clear();
    SetupTransformation();
}

TEST_F(Blocks, DrawingFailsAtItsFirstFailingLineWhateverBlockFailsFirst)
{
    // Every seventh entity (an INSERT) stands at x = 666.5.
    const std::string drawing = Drawing(200, 9, 666.5);
    Write("in.dxf", drawing);
    // Only INSERT writes a negated x, so the first "-666.500" after a group code 10 marks entity i
    // = 6, the first i where both i % 7 and i % 9 equal 6.
    const std::size_t first = drawing.find("\n10\n-666.500\n");
    ASSERT_NE(first, std::string::npos);
    // The newlines before the '\n' at first count the line that '\n' ends, minus one. Adding 2
    // names the next line, the group code 10 of that INSERT, which is the line the error reports.
    const long long line = std::count(drawing.begin(), drawing.begin() + static_cast<long>(first), '\n') + 2;
    for (int threads : {1, 8}) {
        TFileTransformContext ctx;
        ctx.TransformPointIsThreadSafe = true;
        ctx.Threads = threads;
        ctx.DxfBlockEntities = 2;
        // The DXF x value reaches the routine as yp, so fabs(yp) == 666.5 catches the INSERT's
        // -666.5 as well as the other entities placed at 666.5.
        ctx.TransformPoint = [](double xp, double yp, double& xw, double& yw) {
            xw = xp;
            yw = yp;
            return std::fabs(yp) != 666.5;
        };
        double x = 0, y = 0;
        try {
            TransformDXF(Path("in.dxf"), Path("out.dxf"), false, x, y, ctx);
            ADD_FAILURE() << "no error";
        } catch (const EPointNotTransformed& e) {
            EXPECT_EQ(e.Line, line) << threads;
        }
        // No out.dxf existed before, and the failed runs must not leave one behind.
        EXPECT_FALSE(fs::exists(Path("out.dxf")));
    }
}
