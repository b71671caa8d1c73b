// No lost or half-written files: a rewrite in place killed at any moment
// leaves the whole old file or the whole new one, and a destination on a
// full file system gives an error and keeps what was there.
#include "app/FileTransform.h"
#include "foundation/Errors.h"
#include "tests/support/EnvScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Points of the 1992 system, one a line, with text around them.
std::string PointFile(int lines)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 40);
    for (int i = 0; i < lines; ++i) {
        text += "P" + std::to_string(i) + " " + std::to_string(480000 + i % 9000) + "." +
                std::to_string(100 + i % 900) + " " + std::to_string(630000 + i % 7000) + ".25 k\r\n";
        if (i % 100 == 0)
            text += "; comment without numbers\r\n";
    }
    return text;
}

TFileTransformContext ShiftContext()
{
    TFileTransformContext ctx;
    ctx.TransformPoint = [](double xp, double yp, double& xw, double& yw) {
        xw = xp + 1000.5;
        yw = yp - 2000.25;
        return true;
    };
    return ctx;
}

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A case's name holds a '/', which would leave its parent behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::temp_directory_path() / ("dorvik_kill_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A rewrite killed in a child leaves its record in the temporary folder.
        env_.Set("DORVIK_TEMP_DIR", (dir_ / "temp").string());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The environment of a run of the program: every folder in the scratch.
    std::vector<std::string> ProgramEnvironment() const
    {
        const std::string root = dir_.string();
        for (const char* sub : {"config", "data", "shared", "temp", "home"})
            fs::create_directories(dir_ / sub);
        std::vector<std::string> env = {
            "QT_QPA_PLATFORM=offscreen",        "HOME=" + root + "/home",
            "XDG_CONFIG_HOME=" + root + "/config", "XDG_DATA_HOME=" + root + "/data",
            "XDG_DATA_DIRS=" + root + "/shared", "TMPDIR=" + root + "/temp",
            "DORVIK_TEMP_DIR=" + root + "/temp", "DORVIK_REGISTRY_USER=" + root + "/reg-user",
            "DORVIK_REGISTRY_MACHINE=" + root + "/reg-machine"};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LD_LIBRARY_PATH"})
            if (const char* v = std::getenv(keep))
                env.push_back(std::string(keep) + "=" + v);
        return env;
    }

    fs::path dir_;
    TEnvScope env_;
};

const std::string kProgram = std::string(DORVIK_BIN_DIR) + "/Dorvik";

// Starts the program's command-line batch on file (source == destination).
pid_t StartBatch(const std::string& file, const std::vector<std::string>& environment)
{
    std::vector<std::string> args = {kProgram, "/srcproj:1992", "/dstproj:2000/7", "/cad:none",
                                     "/srcfile:" + file, "/dstfile:" + file};
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Starts a child that rewrites file in place through the transformer.
pid_t StartInProcess(const std::function<void()>& rewrite)
{
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            rewrite();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    return pid;
}

int WaitStatus(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Runs start() to its end for the new file and its duration, then kills
// fresh runs at random moments across that duration and a little beyond.
// Kills a run at one moment of each of the slices [first, last) of kills
// equal slices (all of them by default).
void KillAtRandomMoments(const std::string& file, const std::string& oldBytes,
                         const std::function<pid_t()>& start, int kills, int first = 0, int last = -1)
{
    if (last < 0)
        last = kills;
    Spit(file, oldBytes);
    const auto t0 = Clock::now();
    const int status = WaitStatus(start());
    const auto full = Clock::now() - t0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the uninterrupted run failed: " << status;
    const std::string newBytes = Slurp(file);
    ASSERT_NE(newBytes, oldBytes) << "the run changed nothing";

    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    // One moment in each of kills equal slices of 1.5 times the run (a run
    // may take longer than the first one; the last ones see it finish).
    const long long span = std::chrono::duration_cast<std::chrono::microseconds>(full).count() * 3 / 2;
    std::uniform_real_distribution<double> within(0, 1);
    int sawOld = 0, sawNew = 0;
    for (int k = first; k < last; ++k) {
        Spit(file, oldBytes);
        const long long at = static_cast<long long>((k + within(random)) * span / kills);
        const pid_t pid = start();
        std::this_thread::sleep_for(std::chrono::microseconds(at));
        ::kill(pid, SIGKILL);
        WaitStatus(pid);
        const std::string now = Slurp(file);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " + std::to_string(at) + " us");
        ASSERT_TRUE(now == oldBytes || now == newBytes)
            << "the file is neither the old nor the new one (" << now.size() << " bytes)";
        (now == oldBytes ? sawOld : sawNew)++;
    }
    std::printf("killed %d runs of %lld us: %d left the old file, %d the new one\n", last - first,
                static_cast<long long>(span * 2 / 3), sawOld, sawNew);
}

class KillTest : public ScratchFolder {};

// The twelve moments of the command line in four cases of three, from
// early to late in the run.
class KillTestBatch : public KillTest, public ::testing::WithParamInterface<int> {};

TEST_P(KillTestBatch, CommandLineBatchInPlaceLeavesOldOrNewFile)
{
    if (!fs::exists(kProgram))
        GTEST_SKIP() << "the program is not built: " << kProgram;
    const std::string file = Path("points.txt");
    const std::vector<std::string> env = ProgramEnvironment();
    KillAtRandomMoments(file, PointFile(150000), [&] { return StartBatch(file, env); }, 12, 3 * GetParam(),
                        3 * GetParam() + 3);
}

INSTANTIATE_TEST_SUITE_P(Slices, KillTestBatch, ::testing::Range(0, 4));

// A drawing of points, lines with their ends, and texts.
std::string DrawingFile(int entities)
{
    std::string text = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    for (int i = 0; i < entities; ++i) {
        const std::string x = std::to_string(630000 + i % 7000) + ".5", y = std::to_string(480000 + i % 9000) + ".25";
        if (i % 2)
            text += "  0\r\nLINE\r\n 10\r\n" + x + "\r\n 20\r\n" + y + "\r\n 11\r\n" + y + "\r\n 21\r\n" + x + "\r\n";
        else
            text += "  0\r\nTEXT\r\n 10\r\n" + x + "\r\n 20\r\n" + y + "\r\n 50\r\n30.0\r\n  1\r\nP\r\n";
    }
    return text + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

// A case per route of the rewrite and quarter of its twelve moments.
class KillTestRoute : public KillTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(KillTestRoute, TransformerInPlaceLeavesOldOrNewFile)
{
    double x = 0, y = 0;
    struct TRoute {
        const char* name;
        std::string old;
        std::function<void(const std::string&)> rewrite;
    };
    const TRoute routes[] = {
        {"text, source as destination", PointFile(100000),
         [&](const std::string& f) { TransformTxtReport(f, f, false, x, y, ShiftContext()); }},
        {"text, new file renamed over the source", PointFile(100000),
         [&](const std::string& f) {
             TransformTxtReport(f, f + "_new.txt", false, x, y, ShiftContext());
             if (std::rename((f + "_new.txt").c_str(), f.c_str()) != 0)
                 throw EDorvikError("rename");
         }},
        {"DXF, source as destination", DrawingFile(40000),
         [&](const std::string& f) { TransformDXF(f, f, false, x, y, ShiftContext()); }},
    };
    static_assert(sizeof(routes) / sizeof(routes[0]) == 3, "Routes below takes every route");
    const auto [index, quarter] = GetParam();
    const TRoute& route = routes[index];
    SCOPED_TRACE(route.name);
    const std::string file = Path("points.txt");
    KillAtRandomMoments(file, route.old, [&] { return StartInProcess([&] { route.rewrite(file); }); }, 12, 3 * quarter,
                        3 * quarter + 3);
}

INSTANTIATE_TEST_SUITE_P(Routes, KillTestRoute, ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 4)));

// A tmpfs of a few blocks in a mount namespace of this process.
class FullDiskTest : public ScratchFolder {
protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        mount_ = dir_ / "small";
        fs::create_directories(mount_);
        std::string why;
        if (::unshare(CLONE_NEWNS) == 0)
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
            why = std::strerror(errno);
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << why;
        }
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_)
            ::umount2(mount_.c_str(), MNT_DETACH);
        ScratchFolder::TearDown();
    }
    std::string Small(const std::string& name) const { return (mount_ / name).string(); }

    // Everything in the small file system but the named files.
    std::vector<std::string> Others(const std::vector<std::string>& keep) const
    {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(mount_)) {
            const std::string name = e.path().filename().string();
            if (std::find(keep.begin(), keep.end(), name) == keep.end())
                left.push_back(name);
        }
        return left;
    }

    fs::path mount_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, TransformerReportsErrorAndKeepsFiles)
{
    using TTransform = std::function<void(const std::string&, const std::string&, bool, double&, double&,
                                          const TFileTransformContext&)>;
    auto dxf = [](int points) {
        std::string text = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
        for (int i = 0; i < points; ++i)
            text += "  0\r\nPOINT\r\n 10\r\n" + std::to_string(630000 + i) + ".5\r\n 20\r\n" +
                    std::to_string(480000 + i) + ".25\r\n";
        return text + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    };
    struct TCase {
        const char* name;
        TTransform transform;
        std::string source;
        bool sourceOnSmall;  // the source in the full file system, rewritten in place
        bool oldDestination; // a destination file already there
    };
    const TCase cases[] = {
        {"text to a new file", TransformTxtReport, PointFile(20000), false, false},
        {"text over an old file", TransformTxtReport, PointFile(20000), false, true},
        {"text in place", TransformTxtReport, PointFile(5500), true, false},
        {"DXF to a new file", TransformDXF, dxf(6000), false, false},
        {"DXF in place", TransformDXF, dxf(3500), true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // In place: the source fits, the source and its new copy do not.
        if (c.sourceOnSmall) {
            ASSERT_TRUE(c.source.size() < 200 * 1024 && c.source.size() > 140 * 1024) << c.source.size();
        }
        const std::string src = c.sourceOnSmall ? Small("src.txt") : Path("src.txt");
        const std::string dst = c.sourceOnSmall ? src : Small("dst.txt");
        Spit(src, c.source);
        ASSERT_EQ(Slurp(src), c.source) << "the source does not fit";
        if (c.oldDestination)
            Spit(dst, "old destination\r\n");
        double x = 0, y = 0;
        EXPECT_THROW(c.transform(src, dst, false, x, y, ShiftContext()), EDorvikError);
        EXPECT_EQ(Slurp(src), c.source);
        if (!c.sourceOnSmall) {
            if (c.oldDestination)
                EXPECT_EQ(Slurp(dst), "old destination\r\n");
            else
                EXPECT_FALSE(fs::exists(dst));
        }
        EXPECT_EQ(Others({"src.txt", "dst.txt"}), std::vector<std::string>()) << "a partial file was left";
        fs::remove(src);
        fs::remove(dst);
    }
}

TEST_F(FullDiskTest, CommandLineBatchFailsAndKeepsSource)
{
    if (!fs::exists(kProgram))
        GTEST_SKIP() << "the program is not built: " << kProgram;
    const std::string file = Small("points.txt");
    const std::string old = PointFile(5500);
    ASSERT_TRUE(old.size() < 200 * 1024 && old.size() > 140 * 1024) << old.size();
    Spit(file, old);
    const int status = WaitStatus(StartBatch(file, ProgramEnvironment()));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(Slurp(file), old);
    EXPECT_EQ(Others({"points.txt"}), std::vector<std::string>()) << "a partial file was left";
}

TEST_F(FullDiskTest, ABackupThatDoesNotFitLeavesNoBackup)
{
    const std::string file = Small("points.txt");
    const std::string old = PointFile(5500);
    ASSERT_TRUE(old.size() < 200 * 1024 && old.size() > 140 * 1024) << old.size();
    Spit(file, old);
    // A truncated "points.txt.bak" would count as the first backup from now on.
    EXPECT_THROW(BackupFile(file), EDorvikError);
    EXPECT_EQ(Others({"points.txt"}), std::vector<std::string>());
    EXPECT_EQ(Slurp(file), old);
}

}  // namespace
