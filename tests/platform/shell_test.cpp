/*
 * Tests the process helpers: ProcessRunning, SplitCommandLine, StartProgram and RunProgramAndWait,
 * ShellOpen and ShellExecuteFile. ScratchFolder gives each test a fresh temporary directory and
 * deletes it afterwards. MakeRecorder writes a shell script that records its working directory and
 * its arguments as files in that directory, and WaitForFileText polls until the script has
 * finished writing them. The tests that point DORVIK_OPENER at the recorder save the old value and
 * restore it afterwards. They end with ReapStartedPrograms to collect the children they started.
 */
#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <thread>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Owns one new directory under the system temp folder for a test, and removes it with its contents
// when the object goes out of scope.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer that
        // pattern.data() gives.
        std::string pattern = (std::filesystem::temp_directory_path() / "dorvik-shell-XXXXXX").string();
        // If mkdtemp fails, path is left empty instead of throwing, and no test checks for this.
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchFolder()
    {
        // The error_code overload of remove_all keeps a failed removal from throwing inside the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Reads the whole file in binary mode. A missing file gives an empty string, which WaitForFileText
// treats as not yet written.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A recorder standing in for the desktop opener: writes each argument on a line.
std::string MakeRecorder(const std::string& dir)
{
    // The script puts the output of pwd in cwd.txt and one line per argument in args.txt, both
    // inside dir.
    const std::string script = dir + "/recorder";
    // Each file appears whole (written aside, then renamed), so a reader
    // never sees part of the arguments.
    std::ofstream(script) << "#!/bin/sh\npwd > \"" << dir << "/cwd.tmp\"\n/bin/mv \"" << dir << "/cwd.tmp\" \""
                          << dir << "/cwd.txt\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << dir
                          << "/args.tmp\"\n/bin/mv \"" << dir << "/args.tmp\" \"" << dir << "/args.txt\"\n";
    // owner_all replaces all permission bits with read, write and execute for the owner, so the
    // script can be started as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// Polls up to 500 times at 10 ms, about five seconds, until the file is non-empty and ends in a
// newline. On timeout it returns whatever is there, so the caller's comparison fails and shows the
// real text.
std::string WaitForFileText(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        std::string t = ReadAll(path);
        if (!t.empty() && t.back() == '\n')
            return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadAll(path);
}

// A process counts as ended from the moment its exit begins: its pipes and
// sockets close before it is a zombie, and one who saw them close must not
// take it for running (and, say, try another road on it). Then a zombie
// and a reaped process. Rounds, since the gap before the zombie is short.
TEST(ProcessRunning, EndedFromTheStartOfItsExit)
{
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        // The child keeps the write end of the pipe. When it starts to exit, that end closes and
        // the parent's read end reports end of file, before the child is a zombie.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child closes the read end so that its write end is the only one still open. It
        // pauses forever, so only SIGKILL ends it.
        if (child == 0) {
            ::close(fds[0]);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        EXPECT_TRUE(ProcessRunning(child));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        pollfd closed{fds[0], POLLIN, 0};
        // Waits up to 20 s for the read end to become readable. With no data written, that only
        // happens when the last writer has closed.
        ASSERT_EQ(::poll(&closed, 1, 20000), 1);
        char c;
        EXPECT_EQ(::read(fds[0], &c, 1), 0);
        ::close(fds[0]);
        // At this point the child may not be a zombie yet, but it must already count as not
        // running.
        EXPECT_FALSE(ProcessRunning(child));
        siginfo_t info{};
        // WNOWAIT waits until the child is a zombie but does not reap it, so the next check sees
        // the zombie state.
        ASSERT_EQ(::waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
        EXPECT_FALSE(ProcessRunning(child));
        // Reaps the child, so the last check covers a pid that no longer exists.
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        EXPECT_FALSE(ProcessRunning(child));
    }
}

// Each case pairs a parameter string with the arguments it must split into. Whitespace separates
// arguments. Quotes group text and join it to the text next to them. Backslashes stay literal
// unless they come before a quote. Two backslashes before a quote become one. A doubled quote
// inside quotes gives one quote. Shell characters such as $ and | have no meaning.
TEST(SplitCommandLine, FollowsTheWindowsRules)
{
    struct Case {
        const char* params;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"C:/Program Files/x\" -q", {"C:/Program Files/x", "-q"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"\\\"quoted\\\"", {"\"quoted\""}},
        {"a\\\\b", {"a\\\\b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"$(rm -rf x);|&", {"$(rm", "-rf", "x);|&"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.params), c.args) << c.params;
}

// The file name is full of shell syntax. Through a shell, touch would get split pieces and $(touch
// pwned) would run, creating pwned.
TEST(StartProgram, PassesArgumentsWithoutAShell)
{
    ScratchFolder scratch;
    const std::string odd = scratch.path + "/a b;$(touch pwned)'\"";
    EXPECT_EQ(RunProgramAndWait("touch", {odd}), 0);
    EXPECT_TRUE(std::filesystem::exists(odd));
    // pwned is relative, so this checks the test's current directory.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path + "/pwned"));
}

TEST(StartProgram, RunsInTheGivenFolderAndReportsFailure)
{
    ScratchFolder scratch;
    // The exit code 3 from /bin/sh is returned, and pwd run in scratch.path shows the child
    // started in the given folder.
    EXPECT_EQ(RunProgramAndWait("/bin/sh", {"-c", "pwd > out.txt; exit 3"}, scratch.path), 3);
    // The comparison uses the canonical path, so the match still holds if the temp directory is
    // reached through a symlink.
    EXPECT_EQ(ReadAll(scratch.path + "/out.txt"),
              std::filesystem::canonical(scratch.path).string() + "\n");
    // -1 is returned for a missing absolute path, a name not found on PATH, and an empty name.
    EXPECT_EQ(StartProgram(scratch.path + "/no-such-program", {}), -1);
    EXPECT_EQ(RunProgramAndWait("no-such-program-4711", {}), -1);
    EXPECT_EQ(StartProgram("", {}), -1);

    // A started program is not waited for, and is reaped once it ends.
    const std::string marker = scratch.path + "/started";
    // StartProgram returns the child's pid without waiting for it.
    pid_t pid = StartProgram("touch", {marker});
    ASSERT_GT(pid, 0);
    // kill with signal 0 only tests whether the pid exists, and an unreaped zombie still exists.
    // So the loop ends only once ReapStartedPrograms has collected the child, or after about five
    // seconds.
    for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) {
        ReapStartedPrograms();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(ShellOpen, HandsTheTargetAsOneArgument)
{
    ScratchFolder scratch;
    // The current value is kept so it can be put back, or unset if it was absent.
    const char* saved = std::getenv("DORVIK_OPENER");
    std::string savedValue = saved ? saved : "";
    ::setenv("DORVIK_OPENER", MakeRecorder(scratch.path).c_str(), 1);

    struct Case {
        std::string target;
        std::string recorded;
    };
    // Each target reaches the opener as exactly one argument. "--help" arrives as "./--help", so
    // the opener cannot take it for an option.
    const Case cases[] = {
        {"/data/my file; rm -rf.txt", "/data/my file; rm -rf.txt\n"},
        {"--help", "./--help\n"},
        {"https://example.invalid/a?b=1&c=2", "https://example.invalid/a?b=1&c=2\n"},
    };
    for (const auto& c : cases) {
        // Removed first, so WaitForFileText cannot pick up the output of the previous case.
        std::filesystem::remove(scratch.path + "/args.txt");
        EXPECT_EQ(ShellOpen(c.target), SE_OK);
        EXPECT_EQ(WaitForFileText(scratch.path + "/args.txt"), c.recorded);
    }
    // Results of 32 and below are errors, matching the success test of greater than 32 used
    // elsewhere.
    EXPECT_LT(ShellOpen(""), 33);

    if (saved)
        ::setenv("DORVIK_OPENER", savedValue.c_str(), 1);
    else
        ::unsetenv("DORVIK_OPENER");
    ReapStartedPrograms();
}

TEST(ShellExecuteFile, StartsProgramsAndOpensDocuments)
{
    ScratchFolder scratch;
    const std::string recorder = MakeRecorder(scratch.path);
    const char* saved = std::getenv("DORVIK_OPENER");
    std::string savedValue = saved ? saved : "";
    ::setenv("DORVIK_OPENER", recorder.c_str(), 1);

    // An executable gets its parameters as separate arguments, in Dir.
    std::filesystem::create_directory(scratch.path + "/work");
    // Parameters are split by SplitCommandLine's rules, so the quoted pair stays one argument. The
    // last argument is the working folder.
    EXPECT_GT(ShellExecuteFile(recorder, "\"one two\" three", scratch.path + "/work", SW_SHOWNORMAL), 32);
    EXPECT_EQ(WaitForFileText(scratch.path + "/args.txt"), "one two\nthree\n");
    EXPECT_EQ(WaitForFileText(scratch.path + "/cwd.txt"),
              std::filesystem::canonical(scratch.path + "/work").string() + "\n");

    // A program name is looked up in PATH.
    const char* savedPath = std::getenv("PATH");
    std::string savedPathValue = savedPath ? savedPath : "";
    ::setenv("PATH", ("/nonexistent:" + scratch.path).c_str(), 1);
    std::filesystem::remove(scratch.path + "/args.txt");
    EXPECT_GT(ShellExecuteFile("recorder", "x", "", SW_SHOWNORMAL), 32);
    EXPECT_EQ(WaitForFileText(scratch.path + "/args.txt"), "x\n");
    // A name found in no PATH entry gives SE_ERR_FNF.
    EXPECT_EQ(ShellExecuteFile("notepad.exe", "x", "", SW_SHOWNORMAL), SE_ERR_FNF);
    ::setenv("PATH", savedPathValue.c_str(), 1);

    // A document goes to the desktop opener; a missing one fails.
    const std::string doc = scratch.path + "/notes.txt";
    std::ofstream(doc) << "x";
    std::filesystem::remove(scratch.path + "/args.txt");
    // An existing file that is not executable is passed to the program named by DORVIK_OPENER,
    // here the recorder, as its only argument.
    EXPECT_GT(ShellExecuteFile(doc, "", "", SW_SHOWNORMAL), 32);
    EXPECT_EQ(WaitForFileText(scratch.path + "/args.txt"), doc + "\n");
    // A missing document and an empty name fail before any opener is started.
    EXPECT_EQ(ShellExecuteFile(scratch.path + "/missing.txt", "", "", SW_SHOWNORMAL), SE_ERR_FNF);
    EXPECT_EQ(ShellExecuteFile("", "", "", SW_SHOWNORMAL), SE_ERR_FNF);

    if (saved)
        ::setenv("DORVIK_OPENER", savedValue.c_str(), 1);
    else
        ::unsetenv("DORVIK_OPENER");
    ReapStartedPrograms();
}

} // namespace
