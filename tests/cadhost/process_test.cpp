// The cadhost executable as a process: load, a script, save, exit status.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include "CadhostFixture.h"
#include "tools/cadhost/Json.h"

extern char** environ;

namespace {

// Runs cadhost with stdin from a file; waits at most 60 s for it to end.
int RunCadhost(std::vector<std::string> args, const std::string& stdinFile, std::string& err, const std::string& errFile)
{
    args.insert(args.begin(), std::string(DORVIK_BIN_DIR) + "/cadhost");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > 60) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -2;
        }
        timespec step{0, 5 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    ReadFileBytes(errFile, err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

} // namespace

TEST_F(CadhostTest, ProcessRunsAScriptAndSavesTheDrawing)
{
    std::string script = root_ + "/script.txt", out = root_ + "/out.dxf", journal = root_ + "/journal.jsonl";
    Write(script, "(setq ss (ssadd (handent \"101\")))\n_.move !ss \"\" _none 500010,5600010,0 _none 500011,5600012,0\n"
                  "(command \"_.move\" ss \"\" \"_none\" '(0.0 0.0 0.0) \"_none\" '(1.0 1.0 0.0))\n"
                  "(nosuchfn)\n_qsave\n");
    std::string err;
    int rc = RunCadhost({"--profile", "acad2018", "--drawing", Data("sample2000.dxf"), "--save", out, "--journal", journal,
                         "--script", script},
                        "", err, root_ + "/err.txt");
    ASSERT_EQ(rc, 0) << err;
    TDrawing d = LoadDrawing(out);
    const TEntity* p = d.FindEntity("101");
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->points[0].x, 500012);  // moved by (1, 2), then by (1, 1)
    EXPECT_DOUBLE_EQ(p->points[0].y, 5600013);
    // One JSON object per line, the LISP error among them.
    bool lispError = false;
    for (const auto& line : SplitTextLines(Read(journal))) {
        TJson j = TJson::Parse(line);
        lispError = lispError || j.GetString("kind") == "lisp-error";
    }
    EXPECT_TRUE(lispError);
}

TEST_F(CadhostTest, ProcessReadsCommandsFromStandardInput)
{
    std::string in = root_ + "/in.txt", out = root_ + "/out.json";
    Write(in, "(setq e (entlast))\n(command \"_.scale\" e \"\" '(0.0 0.0 0.0) 2.0)\nQUIT\n(command \"_.scale\" e \"\" '(0.0 0.0 0.0) 2.0)\n");
    std::string err;
    int rc = RunCadhost({"--profile", "zwcad2017", "--drawing", Data("sample12.dxf"), "--save", out}, in, err, root_ + "/err.txt");
    ASSERT_EQ(rc, 0) << err;
    TDrawing d = LoadDrawing(out);
    EXPECT_DOUBLE_EQ(d.entities.back().height, 1.0);  // scaled once: QUIT ended the input
}

TEST_F(CadhostTest, ProcessEndsWithStatusTwoOnDamagedInput)
{
    std::string badDxf = root_ + "/bad.dxf", badIni = root_ + "/bad.ini", badPicks = root_ + "/bad.picks";
    Write(badDxf, "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nx\n");
    Write(badIni, "[Product]\nFamily=AutoCAD\n");
    Write(badPicks, "point 1\n");
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--profile", "acad2018", "--drawing", badDxf}, "bad.dxf"},
        {{"--profile", badIni}, "Name is missing"},
        {{"--profile", "nosuchproduct"}, "not found"},
        {{"--profile", "acad2018", "--picks", badPicks}, "picks line 1"},
        {{"--drawing", badDxf}, "--profile is required"},
        {{"--profile", "acad2018", "--frobnicate"}, "bad argument"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(RunCadhost(c.args, "", err, root_ + "/err.txt"), 2) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}
