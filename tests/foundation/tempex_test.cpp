#include "foundation/AppIniFile.h"
#include "foundation/IniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/TempEx.h"

#include "Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs check as a user the file modes bind: as itself, or, under the
// superuser, in a child switched to "nobody". True when check passed.
template <class F>
bool AsOrdinaryUser(F check)
{
    if (::geteuid() != 0)
        return check();
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opens a tree to every user, so that a child running as "nobody" can work in it.
void OpenToAll(const std::string& root)
{
    namespace fs = std::filesystem;
    fs::permissions(root, fs::perms::all);
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_symlink())
            fs::permissions(e.path(), e.is_directory() ? fs::perms::all
                                                       : fs::perms(0666));
}

// Gives a tree to a user (as root only): a world-writable folder has its
// files replaced only by their owner.
void HandTree(const std::string& root, uid_t uid)
{
    if (::geteuid() != 0)
        return;
    if (::lchown(root.c_str(), uid, uid) != 0)
        return;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        (void)!::lchown(e.path().c_str(), uid, uid);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A program in a scratch folder with its settings file beside it and its
// own temporary folder; each "run" is a start-up and a shutdown.
class TempRegister : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir((scratch_ / "bin").c_str(), 0700);
        ::mkdir((scratch_ / "outside").c_str(), 0700);
        env_.Set("DORVIK_PROGRAM_PATH", scratch_ / "bin/Dorvik");
        env_.Set("DORVIK_TEMP_DIR", scratch_ / "tmp");
        env_.Set("XDG_DATA_HOME", scratch_ / "data");
        env_.Set("XDG_CONFIG_HOME", scratch_ / "config");
        WriteAll(scratch_ / "bin/Dorvik.ini", "");
        SetProgramPath(scratch_ / "bin/Dorvik");
        ASSERT_EQ(GetSettingsIniPath(), scratch_ / "bin/Dorvik.ini");
        tmp_ = GetTempDir();
        ASSERT_EQ(tmp_, scratch_ / "tmp/");
    }
    void TearDown() override
    {
        ResetSettingsIniPath();
        SetProgramPath(std::string());
    }

    std::string Entry(const std::string& section, const std::string& key)
    {
        return TIniFile(GetSettingsIniPath()).ReadString(section, key, "");
    }
    std::vector<std::string> Keys(const std::string& section)
    {
        return TIniFile(GetSettingsIniPath()).ReadSection(section);
    }
    std::string TempFile(const std::string& name)
    {
        const std::string path = tmp_ + name;
        WriteAll(path, "x");
        return path;
    }

    TScratchDir scratch_;
    TEnvGuard env_;
    std::string tmp_;
};

TEST_F(TempRegister, NumbersRestartInEveryRunAndFilesGoAtExit)
{
    TempExStartup();
    const std::string a = TempFile("a.tmp"), b = TempFile("b.tmp");
    RegisterTempFile(a, 0);
    RegisterTempFile(b, 0);
    EXPECT_EQ(Keys("NewTmpFiles"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Entry("NewTmpFiles", "1"), a);
    EXPECT_EQ(Entry("NewTmpFiles", "2"), b);
    TempExShutdown();
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
    EXPECT_TRUE(Keys("NewTmpFiles").empty());

    TempExStartup();
    const std::string c = TempFile("c.tmp");
    RegisterTempFile(c, 0);
    EXPECT_EQ(Keys("NewTmpFiles"), std::vector<std::string>{"1"});
    EXPECT_EQ(Entry("NewTmpFiles", "1"), c);
    TempExShutdown();
}

TEST_F(TempRegister, FilesKeptForTheCadSurviveTheExitAndGoAtTheNextStart)
{
    TempExStartup();
    const std::string kept = TempFile("kept.tmp"), gone = TempFile("gone.tmp");
    RegisterTempFile(kept, 1);
    RegisterTempFile(gone, 0);
    EXPECT_EQ(Entry("OldTmpFiles", "1"), kept);
    EXPECT_EQ(Entry("NewTmpFiles", "2"), gone);
    TempExShutdown();
    EXPECT_TRUE(Exists(kept));
    EXPECT_FALSE(Exists(gone));
    EXPECT_EQ(Entry("OldTmpFiles", "1"), kept);

    // A run that ended without its shutdown leaves both kinds to the next start.
    const std::string crashed = TempFile("crashed.tmp");
    RegisterTempFile(crashed, 0);
    TempExStartup();
    EXPECT_FALSE(Exists(kept));
    EXPECT_FALSE(Exists(crashed));
    EXPECT_TRUE(Keys("OldTmpFiles").empty());
    EXPECT_TRUE(Keys("NewTmpFiles").empty());
}

TEST_F(TempRegister, OnlyFilesInsideOurTemporaryFolderAreDeleted)
{
    const std::string outside = scratch_ / "outside/precious.txt";
    WriteAll(outside, "survey data");
    ::symlink((scratch_ / "outside").c_str(), (tmp_ + "link").c_str());
    ::mkdir((tmp_ + "folder").c_str(), 0700);
    struct Case {
        const char* what;
        std::string path;
        std::string mustStay;
    };
    const Case cases[] = {
        {"outside", outside, outside},
        {"dot-dot out of the folder", tmp_ + "../outside/precious.txt", outside},
        {"through a link to a folder outside", tmp_ + "link/precious.txt", outside},
        {"relative", "outside/precious.txt", outside},
        {"a folder inside", tmp_ + "folder", tmp_ + "folder"},
        {"the folder itself", tmp_, tmp_},
    };
    TempExStartup();
    for (const auto& c : cases)
        RegisterTempFile(c.path, 0);
    TempExShutdown();
    for (const auto& c : cases)
        EXPECT_TRUE(Exists(c.mustStay)) << c.what;
    EXPECT_EQ(ReadAll(outside), "survey data");
    // The register forgets entries it will never delete; a folder inside is
    // not deleted and stays registered.
    EXPECT_EQ(Keys("NewTmpFiles"), std::vector<std::string>{"5"});
}

TEST_F(TempRegister, PathsWithSpacesAndEqualSignsAreDeleted)
{
    ::mkdir((tmp_ + "sub dir").c_str(), 0700);
    const std::string paths[] = {TempFile("with space.tmp"), TempFile("a=b.tmp"),
                                 TempFile("sub dir/x=1 y=2.tmp"), TempFile("link-me.tmp")};
    // A link inside the folder is removed itself, never its target.
    const std::string target = scratch_ / "outside/target.txt";
    WriteAll(target, "keep");
    ::symlink(target.c_str(), (tmp_ + "to-outside").c_str());
    TempExStartup();
    for (const auto& p : paths)
        RegisterTempFile(p, 0);
    RegisterTempFile(tmp_ + "to-outside", 0);
    TempExShutdown();
    for (const auto& p : paths)
        EXPECT_FALSE(Exists(p)) << p;
    EXPECT_FALSE(Exists(tmp_ + "to-outside"));
    EXPECT_EQ(ReadAll(target), "keep");
    EXPECT_TRUE(Keys("NewTmpFiles").empty());
}

TEST_F(TempRegister, AnUndeletableFileKeepsItsEntryAndItsNumber)
{
    ::mkdir((tmp_ + "locked").c_str(), 0700);
    const std::string stuck = TempFile("locked/stuck.tmp");
    const std::string next = tmp_ + "next.tmp";
    TempExStartup();
    RegisterTempFile(stuck, 0);
    OpenToAll(scratch_.Path());
    HandTree(scratch_.Path(), 65534);
    ::chmod((tmp_ + "locked").c_str(), 0555);

    // The next run cannot delete the file: its entry stays and a new
    // registration takes the next free number.
    EXPECT_TRUE(AsOrdinaryUser([&] {
        TempExShutdown();
        TempExStartup();
        WriteAll(next, "x");
        RegisterTempFile(next, 0);
        return Exists(stuck) && Entry("NewTmpFiles", "1") == stuck
            && Entry("NewTmpFiles", "2") == next;
    }));
    HandTree(scratch_.Path(), ::getuid());

    ::chmod((tmp_ + "locked").c_str(), 0700);
    TempExShutdown();
    EXPECT_FALSE(Exists(stuck));
    EXPECT_FALSE(Exists(next));
    EXPECT_TRUE(Keys("NewTmpFiles").empty());
}

TEST_F(TempRegister, AnEntryWhoseFileIsAlreadyGoneIsDropped)
{
    TIniFile ini(GetSettingsIniPath());
    ini.WriteString("NewTmpFiles", "1", tmp_ + "never-written.tmp");
    ini.WriteString("NewTmpFiles", "2", "");
    ini.WriteString("OldTmpFiles", "7", tmp_ + "also-gone.tmp");
    TempExStartup();
    EXPECT_TRUE(Keys("NewTmpFiles").empty());
    EXPECT_TRUE(Keys("OldTmpFiles").empty());
}

// A CAD run killed half-way (a child that ends without its destructors):
// its files go at the next start once neither it nor its CAD program runs,
// except those a running process's run still names and any outside the
// temporary folder. A run that ends normally takes only its record away.
TEST_F(TempRegister, FilesOfAKilledCadRunGoOnceNoRunningProcessUsesThem)
{
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t cad = ::fork();
    if (cad == 0) {
        ::close(hold[1]);
        char c;
        ::_exit(::read(hold[0], &c, 1) < 0 ? 1 : 0);
    }
    ::close(hold[0]);
    const std::string outside = scratch_ / "outside/points.txt";
    WriteAll(outside, "x");
    // Each run makes a file of its own and names the fixed ones it uses.
    auto killedRun = [&](int cadPid, const std::string& own) {
        const pid_t run = ::fork();
        if (run == 0) {
            TRunTempFiles files(cadPid);
            const std::string made = UniqueTempFileName(".lsp");
            WriteAll(made, "(princ)");
            WriteAll(scratch_ / own, made);
            for (const std::string& fixed : {tmp_ + "Velmor_in.tmp", tmp_ + "shared.tmp", outside}) {
                WriteAll(fixed, "x");
                RecordRunTempFile(fixed);
            }
            RecordRunTempFile(tmp_ + "answer_out");
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(run, &status, 0);
        return ReadAll(scratch_ / own);
    };
    const std::string ended = killedRun(0, "ended.name");
    const std::string withCad = killedRun(cad, "with-cad.name");
    ASSERT_TRUE(Exists(ended));
    ASSERT_TRUE(Exists(withCad));
    WriteAll(tmp_ + "answer_out", "1");
    {
        TRunTempFiles live(0);
        RecordRunTempFile(tmp_ + "shared.tmp");
        RemoveStaleRunTempFiles();
        EXPECT_FALSE(Exists(ended));
        EXPECT_TRUE(Exists(withCad)) << "its CAD program still runs";
        EXPECT_TRUE(Exists(tmp_ + "Velmor_in.tmp")) << "the run with its CAD program still names it";
        EXPECT_TRUE(Exists(tmp_ + "shared.tmp"));
        EXPECT_TRUE(Exists(tmp_ + "answer_out"));
        EXPECT_TRUE(Exists(outside));
    }
    ::close(hold[1]);
    ::waitpid(cad, nullptr, 0);
    TempExStartup();
    for (const std::string& gone : {withCad, tmp_ + "Velmor_in.tmp", tmp_ + "shared.tmp", tmp_ + "answer_out"})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_TRUE(Exists(outside));
    EXPECT_TRUE(std::filesystem::is_empty(tmp_ + "runs")) << "every record is gone";

    std::string made;
    {
        TRunTempFiles normal(0);
        made = UniqueTempFileName();
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp_ + "runs"));
    RemoveStaleRunTempFiles();
    EXPECT_TRUE(Exists(made)) << "a file of a run that ended normally is its caller's";
}

} // namespace
