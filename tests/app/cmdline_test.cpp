// The built program run from the command line as a script runs it: the
// file is written, the exit status tells the result, every message goes
// to standard error and nothing the user had is lost.
#include "app/CommandLineBatch.h"
#include "tests/support/ParamName.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// SetUp skips every test when nothing is found here, so an unbuilt tree reports skips rather than
// failures.
const std::string kProgram = std::string(DORVIK_BIN_DIR) + "/Dorvik";
// Two points with CRLF line ends; the tests compare the output byte for byte, so the CRLF ends
// must come out unchanged.
const std::string kSource = "1 486734.120 637112.450\r\n2 487012.780 637560.330\r\n";

// Binary mode keeps the CR bytes for exact comparison; a file that cannot be opened reads as an
// empty string rather than throwing.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode, so the bytes given (CRLF, LF or none) are written as they are.
void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Wraps a word in single quotes for the POSIX shell run by std::system; each embedded quote
// becomes '\'' (close, escaped quote, reopen), so o'k becomes 'o'\''k' and spaces or odd bytes
// reach the program as one argument.
std::string Quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// status stays -1 when the shell did not exit normally; err holds everything the program wrote to
// standard error.
struct TRun {
    int status = -1;
    std::string err;
};

class CommandLine : public ::testing::Test {
protected:
    // The folder name joins the process id and the test's name, so parallel processes and the
    // parameterized cases never share files; removing it first clears what an earlier run with the
    // same name left.
    void SetUp() override
    {
        if (!fs::exists(kProgram))
            GTEST_SKIP() << "the program is not built: " << kProgram;
        dir_ = fs::temp_directory_path() /
               ("dorvik_cl_" + std::to_string(::getpid()) + "_" +
                ParamTestName(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // dir_ is still empty when SetUp skipped before setting it, and then nothing is removed.
    void TearDown() override
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    // Names may hold subfolders, as "d\xB3/in.txt" does; the result is always under the scratch
    // folder.
    std::string P(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the program with scratch folders; a run that does not end in
    // 60 s counts as hung (status 124).
    TRun Run(const std::vector<std::string>& args, bool withDisplayPlatform = true) const
    {
        // The shell first changes into the scratch folder, so relative names given to the program
        // resolve there.
        const std::string root = dir_.string();
        // Both display variables are removed, so the program cannot reach a real display.
        std::string cmd = "cd " + Quoted(root) + " && env -u DISPLAY -u WAYLAND_DISPLAY";
        // With the flag false, the Qt platform variable is removed as well, leaving the program no
        // platform hint at all.
        if (!withDisplayPlatform)
            cmd += " -u QT_QPA_PLATFORM";
        else
            cmd += " QT_QPA_PLATFORM=offscreen";
        // Every configuration, data, runtime, temporary and registry location points into the
        // scratch folder, so the program neither reads nor changes the user's own settings;
        // timeout ends a hung run with status 124.
        cmd += " XDG_CONFIG_HOME=" + Quoted(root + "/cfg") + " XDG_DATA_HOME=" + Quoted(root + "/data") +
               " XDG_DATA_DIRS=" + Quoted(root + "/common") + " XDG_RUNTIME_DIR=" + Quoted(root + "/run") +
               " TMPDIR=" + Quoted(root) + " DORVIK_TEMP_DIR=" + Quoted(root + "/tmp") +
               " DORVIK_REGISTRY_USER=" + Quoted(root + "/reg-user") +
               " DORVIK_REGISTRY_MACHINE=" + Quoted(root + "/reg-machine") + " timeout 60 " +
               Quoted(kProgram);
        for (const std::string& a : args)
            cmd += " " + Quoted(a);
        // Standard input is empty, so a prompt cannot wait for an answer; standard output is
        // discarded and only standard error is kept.
        cmd += " </dev/null >/dev/null 2>" + Quoted(root + "/stderr.txt");
        fs::create_directories(root + "/run");
        // The XDG base directory rules expect the runtime folder to be private to its owner, so it
        // gets mode 0700.
        fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
        TRun r;
        const int raw = std::system(cmd.c_str());
        // std::system returns a wait status; the exit code is the program's own, or timeout's 124,
        // and -1 when the shell ended by a signal.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = ReadAll(root + "/stderr.txt");
        return r;
    }

    fs::path dir_;
};

struct TFailureCase {
    const char* name;
    const char* srcProj;
    const char* dstProj;
    const char* srcFile;   // relative to the scratch folder
    const char* dstFile;
    const char* message;   // expected on standard error
};

// In the third case the destination's folder does not exist, so the file cannot be written; in the
// first two the folder is the scratch folder itself.
const TFailureCase kFailures[] = {
    {"missing source", "1992", "2000/7", "no-such.txt", "out.txt", "Nie znaleziono pliku"},
    {"unknown system", "Nieznany", "2000/7", "in.txt", "out.txt", "Nieprawidłowe określenie układów"},
    {"unwritable destination", "1992", "2000/7", "in.txt", "no-folder/out.txt",
     "Nie można zapisać pliku"},
};

TEST_F(CommandLine, TransformsTheFileAndSucceeds)
{
    WriteAll(P("in.txt"), kSource);
    const TRun r = Run({"/srcproj:1992", "/dstproj:2000/7", "/srcfile:" + P("in.txt"),
                        "/dstfile:" + P("out.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(P("out.txt")), "1 5788440.843 7500563.118\r\n2 5788707.143 7501018.695\r\n");
    EXPECT_EQ(ReadAll(P("in.txt")), kSource);
    EXPECT_EQ(r.err.find("Błąd"), std::string::npos) << r.err;
}

TEST_F(CommandLine, RelativeQuotedNamesAreTheWorkingFolder)
{
    WriteAll(P("in it.txt"), kSource);
    const TRun r = Run({"/srcproj:'1992'", "/dstproj:2000/7", "/srcfile:'in it.txt'", "/dstfile:'o''k.txt'"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(P("o'k.txt")).rfind("1 5788440.843 7500563.118\r\n", 0), 0u);
}

TEST_F(CommandLine, FailuresSayWhyReturnNonZeroAndLoseNothing)
{
    // The folder is rebuilt for each case, so a file left by an earlier case cannot fail the
    // leftover check of a later one.
    for (const TFailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        WriteAll(P("in.txt"), kSource);
        // A destination that exists keeps its content when the run fails.
        const bool dstExists = fs::exists(fs::path(P(c.dstFile)).parent_path());
        if (dstExists)
            WriteAll(P(c.dstFile), "keep me\r\n");
        const TRun r = Run({std::string("/srcproj:") + c.srcProj, std::string("/dstproj:") + c.dstProj,
                            "/srcfile:" + P(c.srcFile), "/dstfile:" + P(c.dstFile)});
        EXPECT_NE(r.status, 0);
        // 124 comes from timeout, so a hung run is told apart from a failure the program reported.
        EXPECT_NE(r.status, 124) << "the run hung";
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(P("in.txt")), kSource);
        if (dstExists) {
            EXPECT_EQ(ReadAll(P(c.dstFile)), "keep me\r\n");
        }
        // No partial or temporary file is left beside the destination.
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.is_regular_file()) {
                EXPECT_TRUE(e.path().filename() == "in.txt" || e.path().filename() == "stderr.txt" ||
                            e.path().filename() == fs::path(c.dstFile).filename())
                    << e.path();
            }
        }
    }
}

TEST_F(CommandLine, MissingSourceCreatesNoDestination)
{
    const TRun r = Run({"/srcproj:1992", "/dstproj:2000/7", "/srcfile:" + P("no-such.txt"),
                        "/dstfile:" + P("out.txt")});
    // Exactly 1, and the message must name the full path of the missing file.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(P("no-such.txt")), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("out.txt")));
}

struct TNameCase {
    const char* name;
    std::string source, destination;  // relative to the scratch folder
};

// A name reaches the file system as the bytes given, also one that is not
// UTF-8 (a Windows-1250 or ISO-8859-2 "ł" is the byte 0xB3): the source is
// found, the result written under that name and nowhere else.
const TNameCase kNames[] = {
    {"a byte that is not UTF-8", "in\xB3.txt", "out\xB3.txt"},
    {"UTF-8 letters", "pomiar \xC5\x82.txt", "wynik \xC5\xBC.txt"},
    {"a lone byte beside the replacement character's bytes", "a\xEF\xBF\xBD.txt", "b\xB3\xEF\xBF\xBD.txt"},
    {"Windows-1250 letters in a DXF name", "mapa \xB9\x9C.dxf", "wynik \xB9.dxf"},
    {"rewritten in place", "r\xB3.txt", "r\xB3.txt"},
    {"in a folder named so", "d\xB3/in.txt", "d\xB3/out\xFF.txt"},
};

// Combines the scratch-folder fixture with one name case per test instance.
class CommandLineNames : public CommandLine, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(CommandLineNames, KeepTheirBytes)
{
    const TNameCase& c = GetParam();
    // One POINT entity: group 10 carries X and group 20 carries Y, which is the reverse of the
    // text file's order.
    const std::string dxf = "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n 10\n637112.45\n 20\n486734.12\n"
                            "  0\nENDSEC\n  0\nEOF\n";
    // Needed only for the folder case; for the others the parent is the scratch folder, which
    // already exists.
    fs::create_directories(fs::path(P(c.source)).parent_path());
    const bool isDxf = c.source.find(".dxf") != std::string::npos;
    WriteAll(P(c.source), isDxf ? dxf : kSource);
    const TRun r = Run({"/srcproj:1992", "/dstproj:2000/7", "/srcfile:" + P(c.source),
                        "/dstfile:" + P(c.destination)});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = ReadAll(P(c.destination));
    if (isDxf) {
        EXPECT_NE(out.find("\n7500563.117631\n"), std::string::npos) << out;
    } else {
        EXPECT_EQ(out.rfind("1 5788440.843 7500563.118\r\n", 0), 0u) << out;
    }
    // When the name is the same, the source has been rewritten, so its content is not checked.
    if (c.source != c.destination) {
        EXPECT_EQ(ReadAll(P(c.source)), isDxf ? dxf : kSource);
    }
    // Nothing else is written: no name with other bytes, no temporary file.
    const fs::path folder = fs::path(P(c.source)).parent_path();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != "stderr.txt")
            names.push_back(fs::relative(e.path(), dir_).string());
    std::vector<std::string> wanted = {c.source, c.destination};
    // Rewritten in place, the one name should appear once.
    if (c.source == c.destination)
        wanted.pop_back();
    std::sort(names.begin(), names.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(names, wanted);
}

INSTANTIATE_TEST_SUITE_P(Names, CommandLineNames, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<TNameCase>& info) { return ParamTestName(info.param.name); });

// The extension is upper case here and the input has LF ends only; the output must keep LF ends
// and the DXF group layout.
TEST_F(CommandLine, DxfGoesThroughTheDxfTransformerAndKeepsItsLineEnds)
{
    const std::string dxf = "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n 10\n637112.45\n 20\n486734.12\n"
                            "  0\nENDSEC\n  0\nEOF\n";
    WriteAll(P("in.DXF"), dxf);
    const TRun r = Run({"/srcproj:1992", "/dstproj:2000/7", "/srcfile:" + P("in.DXF"),
                        "/dstfile:" + P("out.dxf")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(P("out.dxf")), "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n 10\n7500563.117631\n 20\n"
                                     "5788440.843184\n  0\nENDSEC\n  0\nEOF\n");
}

// A projection file under the redirected configuration folder defines two systems: geographic WGS
// 84, and an orthographic view centred at 52 N, 19 E.
TEST_F(CommandLine, UntransformablePointFailsTheRunAndReplacesNothing)
{
    // The far side of the globe has no image in an orthographic view.
    fs::create_directories(P("cfg/Norvel/Common/Transf"));
    WriteAll(P("cfg/Norvel/Common/Transf/proj.txt"),
             "\"WGS 84\" -90 -180 90 180 4326 \"+proj=longlat +ellps=WGS84 +datum=WGS84 +no_defs\"\r\n"
             "Ortho -7000000 -7000000 7000000 7000000 0 \"+proj=ortho +lat_0=52 +lon_0=19 +ellps=WGS84 "
             "+units=m +no_defs\"\r\n");
    const std::string source = "a 52.1 19.2\nb -52.5 -161.5\n";
    WriteAll(P("geo.txt"), source);
    WriteAll(P("out.txt"), "keep me\n");
    const TRun r = Run({"/srcproj:WGS 84", "/dstproj:Ortho", "/srcfile:" + P("geo.txt"), "/dstfile:" + P("out.txt")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(P("geo.txt") + ", w wierszu 2"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(P("out.txt")), "keep me\n");
    EXPECT_EQ(ReadAll(P("geo.txt")), source);
    // A failed run to a new file leaves no empty file to be taken for a result.
    const TRun toNew = Run({"/srcproj:WGS 84", "/dstproj:Ortho", "/srcfile:" + P("geo.txt"), "/dstfile:" + P("new.txt")});
    EXPECT_EQ(toNew.status, 1) << toNew.err;
    EXPECT_FALSE(fs::exists(P("new.txt")));
}

TEST_F(CommandLine, CsvLinesWithDescriptionsAreTransformed)
{
    // A quoted description that holds a comma, an unquoted one, and fields with spaces after the
    // commas; all of them must come back untouched with only the two coordinates replaced.
    const std::string source = "41,486734.120,637112.450,102.07,\"punkt 41, granica\"\r\n"
                               "43,487012.780,637560.330,106.80,punkt 43\r\n"
                               "44, 486734.120, 637112.450, 106.80\r\n";
    WriteAll(P("in.csv"), source);
    const TRun r = Run({"/srcproj:1992", "/dstproj:2000/7", "/srcfile:" + P("in.csv"), "/dstfile:" + P("out.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(P("out.csv")), "41,5788440.843,7500563.118,102.07,\"punkt 41, granica\"\r\n"
                                     "43,5788707.143,7501018.695,106.80,punkt 43\r\n"
                                     "44, 5788440.843, 7500563.118, 106.80\r\n");
}

// A file with no coordinates in the source system's range is no result:
// the run says so and fails, to a new file and in place alike.
struct TNothingCase {
    const char* name;
    const char* file;
    const char* content;
};

const TNothingCase kNothingInRange[] = {
    {"points_of_another_system", "in.txt", "1 5788440.843 7500563.118\r\n2 5788707.143 7501018.695\r\n"},
    {"empty_file", "in.txt", ""},
    {"no_number_at_all", "in.txt", "Raport pomiaru\r\n"},
    {"DXF_without_a_point", "in.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n"},
    {"DXF_of_another_system", "in.dxf",
     "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n 10\n7500563.118\n 20\n5788440.843\n  0\nENDSEC\n  0\nEOF\n"},
};

class CommandLineNothingInRange : public CommandLine, public ::testing::WithParamInterface<TNothingCase> {};

// Run twice: to a new name, which must not be created, and in place, which must leave the content
// byte for byte.
TEST_P(CommandLineNothingInRange, FailsTheRunAndWritesNothing)
{
    const TNothingCase& c = GetParam();
    WriteAll(P(c.file), c.content);
    const TRun toNew = Run({"/srcproj:1992", "/dstproj:2000/7", "/srcfile:" + P(c.file), "/dstfile:" + P("out.txt")});
    EXPECT_EQ(toNew.status, 1) << toNew.err;
    EXPECT_NE(toNew.err.find("Nie znaleziono współrzędnych w zakresie układu źródłowego w pliku " + P(c.file)),
              std::string::npos)
        << toNew.err;
    EXPECT_FALSE(fs::exists(P("out.txt")));
    const TRun inPlace = Run({"/srcproj:1992", "/dstproj:2000/7", "/srcfile:" + P(c.file), "/dstfile:" + P(c.file)});
    EXPECT_EQ(inPlace.status, 1) << inPlace.err;
    EXPECT_EQ(ReadAll(P(c.file)), c.content);
}

INSTANTIATE_TEST_SUITE_P(Files, CommandLineNothingInRange, ::testing::ValuesIn(kNothingInRange),
                         [](const auto& info) { return std::string(info.param.name); });

// The platform hint is removed too; an unknown system makes the run fail early, and it must still
// end with status 1 and its message instead of waiting for a window.
TEST_F(CommandLine, WithoutAnyDisplayTheRunStillEnds)
{
    WriteAll(P("in.txt"), kSource);
    const TRun r = Run({"/srcproj:Nieznany", "/dstproj:2000/7", "/srcfile:" + P("in.txt"),
                        "/dstfile:" + P("out.txt")},
                       false);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Nieprawidłowe określenie układów"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(P("in.txt")), kSource);
}

// Whether the switches end the program without its window: a transformation
// runs once both names are given and the source exists, and a missing
// source named at the end is reported; anything else opens the window.
TEST_F(CommandLine, SwitchesThatRunWithoutTheWindow)
{
    // The name holds a space, for the quoted-name case below.
    WriteAll(P("in it.txt"), kSource);
    const std::string in = "/srcfile:" + P("in it.txt"), out = "/dstfile:" + P("out.txt");
    const std::string missing = "/srcfile:" + P("no-such.txt");
    // batch is what SwitchesRunBatch must return; in these cases a later empty /srcfile: still
    // runs after an existing source but not after a missing one, and an upper-case switch name is
    // not recognised.
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool batch;
    } cases[] = {
        {"no switches", {}, false},
        {"systems only", {"/srcproj:1992", "/dstproj:2000/7"}, false},
        {"source only", {in}, false},
        {"destination only", {out}, false},
        {"both names", {"/srcproj:1992", in, out}, true},
        {"destination first", {out, in}, true},
        {"missing source", {missing, out}, true},
        {"source emptied after a run", {in, out, "/srcfile:"}, true},
        {"missing source emptied", {missing, out, "/srcfile:"}, false},
        {"quoted name", {"/srcfile:'" + P("in it.txt") + "'", out}, true},
        {"switch names are case-sensitive", {"/SRCFILE:" + P("in it.txt"), out}, false},
        {"other switches", {"/cad:none", "-x", out}, false},
    };
    // The switches are checked by calling the function directly, so no process is started and
    // nothing is written.
    for (const auto& c : cases)
        EXPECT_EQ(SwitchesRunBatch(c.args), c.batch) << c.name;
}

} // namespace
