/*
 * Gives the session tests a shared setup and the helpers they use. A global gtest environment runs
 * once around all tests. It makes a scratch folder, points the runtime-folder variable at its "rt"
 * subfolder and ignores SIGPIPE, and at the end it shuts the session down and deletes the folder.
 * TPeerProcess spawns PLATFORM_PEER with its stdout on a pipe and counts it ready only when its
 * first output line starts with "ready"; Kill and the destructor reap it. WaitExit waits for a
 * child's status through the session's message loop, and Describe turns a variant into typed text
 * so that two variants can be compared as strings.
 */
#include "SessionFixture.h"

#include "platform/Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Filled by the environment's SetUp, so it is empty until the first test starts.
std::string gRoot;

class TSessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // With SIGPIPE ignored, writing to a socket or pipe whose reader is gone (for example a
        // killed peer) fails with an error instead of ending the test binary.
        std::signal(SIGPIPE, SIG_IGN);
        // mkdtemp rewrites the X's in place, so the template must be a writable array, not a
        // string literal.
        char templ[] = "/tmp/dorvik-session-XXXXXX";
        gRoot = ::mkdtemp(templ);
        ::setenv("DORVIK_RUNTIME_DIR", (gRoot + "/rt").c_str(), 1);
    }
    void TearDown() override
    {
        // The session is shut down before the folder that holds its runtime subfolder is removed;
        // removal errors land in ec and are ignored.
        SessionShutdown();
        std::error_code ec;
        std::filesystem::remove_all(gRoot, ec);
    }
};

// Registering at namespace scope runs before main; gtest takes ownership and calls SetUp before
// the first test and TearDown after the last.
const auto* gEnvironment = ::testing::AddGlobalTestEnvironment(new TSessionEnvironment);

} // namespace

const std::string& SessionScratchRoot()
{
    return gRoot;
}

TPeerProcess::TPeerProcess(const std::string& programPath)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end and the read end is closed in the child, so
    // once the parent closes its own write end, read returns 0 when the child closes stdout or
    // exits.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Every inherited program-path entry is dropped, and one is added back only for a non-empty
    // programPath, so the peer never sees this process's setting.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DORVIK_PROGRAM_PATH=", 0) != 0)
            env.emplace_back(*e);
    if (!programPath.empty())
        env.push_back("DORVIK_PROGRAM_PATH=" + programPath);
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(PLATFORM_PEER), nullptr};
    // On failure pid_ becomes -1, which skips the read loop below and makes Kill a no-op.
    if (posix_spawn(&pid_, PLATFORM_PEER, &actions, nullptr, argv, envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string line;
    // Reads until a newline arrives, the child closes its output, or 30 s pass; poll waits one
    // second at a time so the deadline is checked even when nothing comes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p {fds[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char buf[64];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Only the start of the collected text counts: "ready 42\n" passes, "error\nready\n" does not.
    ready_ = line.rfind("ready", 0) == 0;
}

TPeerProcess::~TPeerProcess()
{
    Kill();
}

// SIGKILL and then waitpid, so no zombie is left; setting pid_ to -1 makes later calls, including
// the destructor's, do nothing.
void TPeerProcess::Kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Returns the raw wait status for the WIF* macros, or -1 when RunMessageLoop reports that the
// WNOHANG check never saw pid exit within timeoutMs.
int WaitExit(pid_t pid, int timeoutMs)
{
    int status = -1;
    bool done = RunMessageLoop([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    return done ? status : -1;
}

// The type prefix keeps values with the same text apart, e.g. Int32 7 gives "i32:7" and Int64 7
// gives "i64:7"; arrays give "kind[lowerBound: item item ...]" with each item described
// recursively.
std::string Describe(const TVariant& v)
{
    switch (v.Type()) {
    case TVarType::Empty: return "empty";
    case TVarType::Null: return "null";
    case TVarType::Bool: return std::string("bool:") + (v.AsBool() ? "1" : "0");
    case TVarType::Int32: return "i32:" + v.AsString();
    case TVarType::Int64: return "i64:" + v.AsString();
    case TVarType::Double: return "dbl:" + v.AsString();
    case TVarType::String: return "str:" + v.AsString();
    // Tells a held object from a null reference only, not which object it is.
    case TVarType::Object: return v.AsObjectOrNull() ? "object" : "nothing";
    case TVarType::Array: {
        const TVarArray& a = v.AsArray();
        std::string s = std::string(a.ofDoubles ? "dbl" : "var") + "[" + std::to_string(a.lowerBound) + ":";
        for (const TVariant& item : a.items)
            s += " " + Describe(item);
        return s + "]";
    }
    }
    return "?";
}
