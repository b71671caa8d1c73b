// The cancel helper Karvex started beside a transformation: its arguments,
// the cancel marker on a press, its end when the operation marker goes.
#include "cadlink/service/CadDrawingOps.h"
#include "foundation/MyUtls.h"
#include "tests/cadlink/CadLinkFixture.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>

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

class Karvex : public CadLinkTest {};

TEST_F(Karvex, PressCreatesTheCancelMarkerAndTheEndOfTheOperationClosesIt)
{
    std::filesystem::create_symlink(std::string(DORVIK_BIN_DIR) + "/Karvex", dir / "root/prog/Karvex");
    const std::string log = dir / "karvex.log", op = dir / "tmp/VelmorTrans_op.tmp",
                      cancel = dir / "tmp/VelmorTrans \"br\".tmp";
    env.Set("DORVIK_KARVEX_LOG", log);
    env.Set("QT_QPA_PLATFORM", "offscreen");
    std::ofstream(op) << "";

    vmStartCancelHelper("Trwa transformacja plików CAD", "Przerwij", op, cancel, true);
    ASSERT_TRUE(WaitFor([&] { return Exists(log); }));
    const std::vector<std::string> lines = Lines(log);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{"Trwa transformacja plików CAD", "Przerwij", op, cancel, "X"}));
    const pid_t pid = std::stoi(lines[0]);

    EXPECT_FALSE(Exists(cancel));
    ::kill(pid, SIGUSR1);
    EXPECT_TRUE(WaitFor([&] { return Exists(cancel); }));

    std::filesystem::remove(op);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
