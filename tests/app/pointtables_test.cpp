// Point tables and the bridge to the point library, against the stand-in
// "sarnevobase.so" (and libraries that must not be trusted) in a scratch
// program folder: lookups, loads, the filter, the viewer's command line.
#include "app/PointBase.h"
#include "app/PointTables.h"
#include "cadlink/link/CadLinkState.h"
#include "foundation/AppIniFile.h"
#include "foundation/GWindows.h"
#include "foundation/Lang.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "platform/Shell.h"
#include "tests/foundation/Scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Registry keys that the library lookup reads the viewer's folder from. A case's key field indexes
// this array, and -1 writes neither key.
const char* const kViewerKeys[] = {"SoftWare\\Pellwick\\CurrentVersion\\Sarnevo", "SoftWare\\Norvel\\Sarnevo"};

// Each test gets its own scratch tree: registry hives, configuration, data, temp, program and
// points folders, with the environment pointed at them. Lookups and registry writes therefore
// touch only that tree, and it is rebuilt for every test.
class PointTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* d : {"reg-user", "reg-machine", "config", "data", "common", "tmp", "prog", "points"})
            fs::create_directories(dir / d);
        // Both registry hives are redirected into the scratch tree, so deleting "SoftWare" in a
        // test removes only scratch keys.
        env.Set("DORVIK_REGISTRY_USER", dir / "reg-user");
        env.Set("DORVIK_REGISTRY_MACHINE", dir / "reg-machine");
        env.Set("XDG_CONFIG_HOME", dir / "config");
        env.Set("XDG_DATA_HOME", dir / "data");
        env.Set("XDG_DATA_DIRS", dir / "common");
        env.Set("DORVIK_TEMP_DIR", dir / "tmp");
        // The program path names a file inside prog, so the program folder that the library lookup
        // and RegisterProgramPath use is dir/prog.
        SetProgramPath(dir / "prog/Dorvik");
        // The language object is created once per process; later tests reuse it and only reset its
        // file.
        if (!GlobalLanguage)
            NvLangStartup();
        GlobalLanguage->SetLanguageFile("");
        // Every message box is answered with OK and its text is kept, so a test can count the
        // warnings a lookup shows.
        SetMessageResponder([this](const TMessageRequest& r) {
            messages.push_back(r.text.toStdString());
            return int(mrOk);
        });
        // Platform 0 gives the viewer no "/cad:" argument, as the ViewerParameters cases show.
        vmState.Platform = 0;
    }
    void TearDown() override
    {
        // Global state is put back so that the next test, which may use no fixture, starts as this
        // one did.
        SetMessageResponder({});
        GlobalLanguage->SetLanguageFile("");
        vmState.Platform = 0;
        SetProgramPath("");
    }
    // The stand-in library (and viewer) in the program folder.
    void InstallLibrary(bool viewer = false)
    {
        // The copy overwrites an existing file because CodeIsLoadedOnlyFromTheProgramFolder
        // installs the library again on every round. The viewer copy has no such option, so
        // InstallLibrary(true) can run only once per scratch tree.
        fs::copy_file(std::string(DORVIK_BIN_DIR) + "/sarnevobase.so", dir / "prog/sarnevobase.so",
                      fs::copy_options::overwrite_existing);
        if (viewer)
            fs::copy_file(std::string(DORVIK_BIN_DIR) + "/Sarnevo", dir / "prog/Sarnevo");
    }
    // Writes bytes in binary mode, so CR LF line ends reach the loader unchanged, and returns the
    // file's path under points/.
    std::string Points(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir / ("points/" + name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Library and Filter turn the out-parameters of the lookups into return values; an empty
    // string means nothing was found.
    static std::string Library()
    {
        std::string path;
        GetPointLibraryPath(path);
        return path;
    }
    static std::string Filter()
    {
        std::string filter;
        GetPointBaseFilter(filter);
        return filter;
    }

    TScratchDir dir;
    TEnvGuard env;
    std::vector<std::string> messages;
};

TEST_F(PointTables, CodeIsLoadedOnlyFromTheProgramFolder)
{
    // A folder outside the program folder holding the planted library. Naming it in either
    // registry key must not make it load.
    const std::string planted = std::string(DORVIK_POINTLIB_DIR) + "/planted";
    const std::string prog = dir / "prog";
    // A library is found only when it is installed in dir/prog, whatever folder the registry
    // names. The case with key 0 and "prog/" also shows that a trailing slash still matches.
    struct TCase {
        int key;  // viewer key that names a folder, -1 none
        std::string folder;
        bool installed;
        bool found;
    } cases[] = {
        {-1, "", false, false}, {-1, "", true, true},     {0, planted, false, false}, {1, planted, false, false},
        {0, planted, true, true}, {1, prog, true, true}, {0, prog + "/", true, true},
    };
    const std::string points = Points("p.txt", "1 10 20 30\n");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + c.folder + " " + std::to_string(c.installed));
        // The whole tree is removed every round, so the key checks below see only keys that this
        // round's lookup created.
        RegistryDeleteKey(HKEY_CURRENT_USER, "SoftWare");
        std::error_code ec;
        // The error_code overload keeps a round that starts with no installed library from
        // throwing.
        fs::remove(dir / "prog/sarnevobase.so", ec);
        if (c.installed)
            InstallLibrary();
        if (c.key >= 0)
            RegWriteString(HKEY_CURRENT_USER, kViewerKeys[c.key], "path", c.folder);

        // If the planted library were loaded, its path would be returned here instead of an empty
        // string.
        EXPECT_EQ(Library(), c.found ? dir / "prog/sarnevobase.so" : std::string());
        // Both keys are made by the lookup; the second is not opened once
        // the first names a folder.
        EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, kViewerKeys[0]));
        // For key -1 or 1 the first key names no folder, so the lookup goes on to open and create
        // the second key.
        EXPECT_EQ(RegistryKeyExists(HKEY_CURRENT_USER, kViewerKeys[1]), c.key != 0);
        // The planted library's filter and point never show.
        EXPECT_EQ(Filter().rfind("Obsługiwane typy|", 0) == 0, c.found) << Filter();
        // Without a library the table stays empty. With the planted library, its "PLANTED" point
        // would replace the file's point "1".
        TCoordTable table(points);
        ASSERT_EQ(table.Count(), c.found ? 1 : 0);
        if (c.found) {
            EXPECT_EQ(table.Points(0).nr, "1");
        }
    }
}

TEST_F(PointTables, RegistrationWritesTheProgramFolderUnderBothKeys)
{
    // An empty name registers under the default program name, and "Inny" registers under its own
    // name. Both keys get dir/prog as their path.
    for (const std::string name : {"", "Inny"}) {
        RegisterProgramPath(name);
        const std::string n = name.empty() ? "Dorvik" : name;
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "SoftWare\\Pellwick\\CurrentVersion\\" + n, "path"), dir / "prog");
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "SoftWare\\Norvel\\" + n, "path"), dir / "prog");
    }
}

TEST_F(PointTables, FilterIsRewrittenInTheProgramsLanguage)
{
    // Two lookups without a library, the filter and PointLibraryInstalled, show exactly one
    // message between them. No further message appears once the library is installed.
    EXPECT_EQ(Filter(), "");
    EXPECT_FALSE(PointLibraryInstalled());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Nie znalazłem programu Sarnevo.", 0), 0u);
    InstallLibrary();
    EXPECT_EQ(Filter(), "Obsługiwane typy|*.txt;*.csv;*.xyz|pliki tekstowe (*.txt)|*.txt|pliki CSV (*.csv)|*.csv|"
                        "pliki XYZ (*.xyz)|*.xyz|wszystkie pliki (*.*)|*.*");
    // The language file is found three folders above the test data, in resources. Only the header,
    // the text-file entry and the all-files entry are translated; the CSV and XYZ entries keep
    // their earlier text.
    GlobalLanguage->SetLanguageFile(fs::path(DORVIK_TEST_DATA).parent_path().parent_path().parent_path() /
                                    "resources/English.lng");
    EXPECT_EQ(Filter(), "Supported types|*.txt;*.csv;*.xyz|text files (*.txt)|*.txt|pliki CSV (*.csv)|*.csv|"
                        "pliki XYZ (*.xyz)|*.xyz|All files (*.*)|*.*");
    EXPECT_TRUE(PointLibraryInstalled());
    EXPECT_EQ(messages.size(), 1u);
}

// The unterminated library fills the whole buffer with 'x'. A result of 999 characters means the
// last byte of the buffer is overwritten by the terminator, which gives a buffer of 1000 bytes.
TEST_F(PointTables, UnterminatedFormatsAreCutAtTheBuffersLastByte)
{
    fs::copy_file(std::string(DORVIK_POINTLIB_DIR) + "/unterminated/sarnevobase.so", dir / "prog/sarnevobase.so");
    EXPECT_EQ(Filter(), std::string(999, 'x'));
}

TEST_F(PointTables, NearestPointTakesTheFirstOfEqualDistances)
{
    InstallLibrary();
    // The last line is a header and is not counted, so four points are loaded. T1 has no height
    // field. From (0, 0), T1, T2 and T3 are all 10 away, so the first one in file order wins.
    TCoordTable table(Points("p.txt", "T1 0 10\r\nT2 10 0 5\r\nT3 -10 0 7\r\nF 100 100 1\r\nNr X Y H\r\n"));
    ASSERT_EQ(table.Count(), 4);
    EXPECT_GE(table.Points(0).h, NoHeight);
    struct TCase {
        double x, y;
        bool heights;
        const char* nr;
    } cases[] = {{0, 0, false, "T1"}, {0, 0, true, "T2"}, {-1, 0.5, true, "T3"}, {100, 99, false, "F"}};
    for (const TCase& c : cases) {
        const TGeoPnt* p = table.GetNearestPoint(c.x, c.y, 0, c.heights);
        ASSERT_NE(p, nullptr) << c.nr;
        EXPECT_EQ(p->nr, c.nr);
    }
    // A height of "x" counts as no height, so no point qualifies when heights are required.
    TCoordTable noHeights(Points("q.txt", "A 1 1\nB 2 2 x\n"));
    ASSERT_EQ(noHeights.Count(), 2);
    EXPECT_EQ(noHeights.GetNearestPoint(0, 0, 0, true), nullptr);
    EXPECT_EQ(noHeights.GetNearestPoint(0, 0, 0, false)->nr, "A");
    // An empty path loads nothing, and the nearest-point search on the empty table returns null.
    TCoordTable empty("");
    EXPECT_EQ(empty.GetNearestPoint(0, 0, 0, false), nullptr);
}

TEST_F(PointTables, NumbersMatchExactlyAndCodesAreCut)
{
    InstallLibrary();
    // ";" separates in CSV files, so a number may end with a blank.
    TCoordTable table(Points("p.csv", "A12;1;1\n12 ;2;2;;\xB9\xEA\x9C\xE6\xBF\x9F\xF3\xB3\xF1\xA5\xCA\n"
                                      "B;3;3;4;ABCDEFGHIJK\n"));
    ASSERT_EQ(table.Count(), 3);
    // Point numbers are compared exactly: "12" does not find "12 ", and "a12" does not find "A12".
    // Codes are cut to ten characters, so "ABCDEFGHIJK" becomes "ABCDEFGHIJ".
    EXPECT_EQ(table.GetPointByNr("12"), nullptr);
    EXPECT_EQ(table.GetPointByNr("a12"), nullptr);
    ASSERT_NE(table.GetPointByNr("12 "), nullptr);
    EXPECT_EQ(table.GetPointByNr("12 ")->x, 2);
    EXPECT_EQ(table.GetPointByNr("12 ")->code, "ąęśćżźółńĄ");
    EXPECT_EQ(table.GetPointByNr("B")->code, "ABCDEFGHIJ");
    EXPECT_EQ(table.GetPointByNr("A12")->y, 1);
}

TEST_F(PointTables, ReattachReplacesThePointsAndLateCallbacksReachNoTable)
{
    InstallLibrary();
    TCoordTable table(Points("a.txt", "1 1 1\n2 2 2\n"));
    table.FilePath = Points("b.txt", "3 3 3\n");
    // Reload drops a.txt's two points before loading b.txt's single point.
    table.Reload();
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.GetPointByNr("1"), nullptr);
    // This is the library's callback entry called outside any load; it must add nothing to the
    // table loaded last.
    CoordTableAddPoint("late", "", 0, 0, 0);
    EXPECT_EQ(table.Count(), 1);

    TGeoTable geo;
    // A memory table takes points only while Active is set.
    geo.Active = true;
    ASSERT_TRUE(geo.ImportFile(table.FilePath));
    GeoTableAddPoint("late", "", 0, 0, 0);
    EXPECT_EQ(geo.Count(), 1);
}

TEST_F(PointTables, PathsLongerThan260BytesAreNotLoaded)
{
    InstallLibrary();
    const std::string folder = dir / "points/long";
    fs::create_directories(folder);
    // Path lengths of 260 and 261 straddle PointBaseMaxPath. The file name length is chosen so the
    // full path has exactly that length, and the assert before it keeps the name at two characters
    // or more.
    for (size_t length : {size_t(260), size_t(261)}) {
        ASSERT_LT(folder.size() + 2, length);
        const std::string name(length - folder.size() - 1, 'n');
        const std::string path = folder + "/" + name;
        ASSERT_EQ(path.size(), length);
        std::ofstream(path) << "1 10 20\n";
        TCoordTable table(path);
        EXPECT_EQ(table.Count(), length <= PointBaseMaxPath ? 1 : 0) << length;
        TGeoTable geo;
        geo.Active = true;
        EXPECT_EQ(geo.ImportFile(path), length <= PointBaseMaxPath) << length;
    }
}

TEST_F(PointTables, MemoryTableImportsCutNamesAndFailsWithoutPoints)
{
    TGeoTable geo;
    // An inactive table reports a count of -1 and refuses points.
    EXPECT_EQ(geo.Count(), -1);
    EXPECT_FALSE(geo.AddPoint("1", "", 0, 0, 0));
    geo.Active = true;
    const std::string path = Points("p.txt", std::string(19, 'a') + "\xB9" + "bcd 1 2 3 K\n5 6 7\n");
    // Importing without a library fails with one message. A missing file and a file holding only a
    // header also fail.
    EXPECT_FALSE(geo.ImportFile(path));
    EXPECT_EQ(messages.size(), 1u);
    InstallLibrary();
    EXPECT_FALSE(geo.ImportFile(dir / "points/missing.txt"));
    EXPECT_FALSE(geo.ImportFile(Points("h.txt", "Nr X Y\n")));
    // A second import of the same file appends to the table, so 2 + 2 gives four points.
    EXPECT_TRUE(geo.ImportFile(path));
    EXPECT_TRUE(geo.ImportFile(path));
    ASSERT_EQ(geo.Count(), 4);

    std::string nr, code;
    double x = 0, y = 0, h = 0;
    // Indices start at 1. The point number is cut after 19 'a' and one more character, and the
    // missing height reads NoHeight.
    ASSERT_TRUE(geo.GetNrCXYHbyIndex(1, nr, code, x, y, h));
    EXPECT_EQ(nr, std::string(19, 'a') + "ą");
    EXPECT_EQ(code, "K");
    EXPECT_EQ(h, 3);
    ASSERT_TRUE(geo.GetNrCXYHbyIndex(4, nr, code, x, y, h));
    EXPECT_EQ(nr, "5");
    EXPECT_EQ(h, NoHeight);
    // Indices 0 and 5 are out of range: they fail and reset the outputs to an empty number and
    // NoHeight.
    for (int idx : {0, 5}) {
        EXPECT_FALSE(geo.GetNrCXYHbyIndex(idx, nr, code, x, y, h));
        EXPECT_EQ(nr, "");
        EXPECT_EQ(x, NoHeight);
    }
    // A lookup by number leaves Index at the 1-based position of the match: 1 for the first point,
    // 2 for "5".
    EXPECT_TRUE(geo.GetCXYHbyNr(std::string(19, 'a') + "ą", code, x, y, h));
    EXPECT_EQ(geo.Index, 1);
    EXPECT_EQ(x, 1);
    EXPECT_TRUE(geo.NrExists("5"));
    EXPECT_EQ(geo.Index, 2);
    // A number that is longer than every stored one does not match, and the outputs are reset.
    EXPECT_FALSE(geo.GetCXYHbyNr(std::string(19, 'a') + "ąb", code, x, y, h));
    EXPECT_EQ(y, NoHeight);
}

// The path is quoted, with an inner quote and a trailing backslash escaped. SplitCommandLine then
// returns it as one argument, and the "/cad:99" inside a file name never becomes a second
// argument.
TEST(ViewerParameters, PathStaysOneArgument)
{
    struct TCase {
        std::string path;
        int platform;
        std::string params;
    } cases[] = {
        {"/d/p.txt", 0, "\"/d/p.txt\""},
        {"/d/p.txt", 12, "\"/d/p.txt\" /cad:12"},
        {"/d/a\" /cad:99.txt", 2, "\"/d/a\\\" /cad:99.txt\" /cad:2"},
        {"/d/a\\", 0, "\"/d/a\\\\\""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ViewerParameters(c.path, c.platform), c.params);
        std::vector<std::string> args = SplitCommandLine(c.params);
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args[0], c.path);
        EXPECT_EQ(args.size(), c.platform ? 2u : 1u);
    }
}

// Polls until cond holds or the bound passes.
bool WaitFor(const std::function<bool()>& cond)
{
    // Waits up to 60 seconds, polling every 20 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(PointTables, ViewerStartsOnTheDatabaseWithThePlatform)
{
    InstallLibrary(true);
    env.Set("QT_QPA_PLATFORM", "offscreen");
    // The file name has a space and a non-ASCII letter, to check that the path reaches the viewer
    // as one argument.
    TCoordTable table(Points("baza punktów.txt", "1 10 20\n2 30 40 5\n"));
    for (int platform : {0, 12}) {
        const std::string log = dir / ("viewer" + std::to_string(platform) + ".log");
        env.Set("DORVIK_SARNEVO_LOG", log);
        vmState.Platform = platform;
        table.ViewTableInSarnevo();
        ASSERT_TRUE(WaitFor([&] {
            std::error_code ec;
            return fs::exists(log, ec);
        }));
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        ASSERT_GE(lines.size(), 2u);
        const pid_t pid = std::stoi(lines[0]);
        ::kill(pid, SIGTERM);
        std::vector<std::string> expected{table.FilePath};
        if (platform)
            expected.push_back("/cad:12");
        expected.push_back("2");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
        // The shell layer may have reaped it already.
        const bool ended = WaitFor([pid] {
            const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
            // ECHILD means some other code already reaped the child, which counts as ended here.
            return r == pid || (r < 0 && errno == ECHILD);
        });
        // SIGKILL is the last resort when the viewer ignores SIGTERM for the whole wait.
        if (!ended)
            ::kill(pid, SIGKILL);
        EXPECT_TRUE(ended);
    }
}

} // namespace
