// The cancel helper Karvex started beside a transformation: its arguments,
// the cancel marker on a press, its end when the operation marker goes.
#include "cadlink/service/CadDrawingOps.h"
#include "foundation/MyUtls.h"
#include "tests/cadlink/CadLinkFixture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

// Polls cond until it holds or the bound passes.
bool WaitFor(const std::function<bool()>& cond, std::chrono::seconds bound = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Ends a process of the test's own and reaps it.
void EndChild(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Whether the child ends (its exit status 0) within the bound; killed if not.
bool EndsCleanly(pid_t pid)
{
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(15));
    if (!ended)
        EndChild(pid);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Karvex : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        std::filesystem::create_symlink(std::string(DORVIK_BIN_DIR) + "/Karvex", dir / "root/prog/Karvex");
        env.Set("DORVIK_KARVEX_LOG", log);
        env.Set("QT_QPA_PLATFORM", "offscreen");
        std::ofstream(op) << "";
    }
    // The helper's log once its window is up (its pid first); empty when it did not come up.
    std::vector<std::string> Up()
    {
        if (!WaitFor([&] { return Exists(log); }))
            return {};
        return Lines(log);
    }
    const std::string log = dir / "karvex.log", op = dir / "tmp/VelmorTrans_op.tmp",
                      cancel = dir / "tmp/VelmorTrans \"br\".tmp";
};

TEST_F(Karvex, PressCreatesTheCancelMarkerAndTheEndOfTheOperationClosesIt)
{
    const TCancelHelperOwner owner{static_cast<int>(::getpid()), 100, 50, 800, 600};
    ASSERT_TRUE(vmStartCancelHelper("Trwa transformacja plików CAD", "Przerwij", op, cancel, true, owner));
    const std::vector<std::string> lines = Up();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1),
              (std::vector<std::string>{"Trwa transformacja plików CAD", "Przerwij", op, cancel, "X",
                                        "--parent=" + std::to_string(::getpid()), "--over=100,50,800,600"}));
    const pid_t pid = std::stoi(lines[0]);
    // Centred over the owner's window (placed before the window system
    // adds its frame, so within a few pixels).
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "frame %d %d %d %d", &left, &top, &width, &height), 4) << lines.back();
    EXPECT_GT(width, 0);
    EXPECT_LE(std::abs(left + width / 2 - 500), 4) << lines.back();
    EXPECT_LE(std::abs(top + height / 2 - 350), 4) << lines.back();

    EXPECT_FALSE(Exists(cancel));
    ::kill(pid, SIGUSR1);
    EXPECT_TRUE(WaitFor([&] { return Exists(cancel); }));

    std::filesystem::remove(op);
    EXPECT_TRUE(EndsCleanly(pid));
}

// The program that started the helper ends (killed) while its operation
// marker is still there: the helper ends too; without a parent to watch it
// stays until the marker goes.
TEST_F(Karvex, EndsWhenItsParentHasEnded)
{
    char sleepProgram[] = "sleep", seconds[] = "60";
    char* argv[] = {sleepProgram, seconds, nullptr};
    pid_t parent = 0;
    ASSERT_EQ(::posix_spawnp(&parent, "sleep", nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(vmStartCancelHelper("Trwa", "Przerwij", op, cancel, false, {static_cast<int>(parent)}));
    std::vector<std::string> lines = Up();
    ASSERT_FALSE(lines.empty());
    const pid_t pid = std::stoi(lines[0]);
    EndChild(parent);
    EXPECT_TRUE(EndsCleanly(pid));
    EXPECT_TRUE(Exists(op));
    EXPECT_FALSE(Exists(cancel));

    std::filesystem::remove(log);
    ASSERT_TRUE(vmStartCancelHelper("Trwa", "Przerwij", op, cancel, false));
    lines = Up();
    ASSERT_FALSE(lines.empty());
    const pid_t unwatched = std::stoi(lines[0]);
    // Still up after the window system has turned (the log is written
    // after the first show), then ended by the marker's removal.
    EXPECT_EQ(::waitpid(unwatched, nullptr, WNOHANG), 0);
    std::filesystem::remove(op);
    EXPECT_TRUE(EndsCleanly(unwatched));
}

} // namespace
