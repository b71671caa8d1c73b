/*
 * Tests settings-file placement, typed settings routines, ownership of the shared settings object,
 * and the debug log. Each test runs against a program path and a local application-data folder
 * inside a scratch folder. SetUp sets both variables before AppIniFileStartup reads them. TearDown
 * shuts the log down before closing the settings file. CrLfLines and IsStampedLine check the log's
 * line endings and timestamp prefixes.
 */
#include "Scratch.h"
#include "foundation/AppIniFile.h"
#include "foundation/NvDebug.h"

#include <gtest/gtest.h>


namespace {

// "YYYY-MM-DD HH:MM:SS " followed by text.
bool IsStampedLine(const std::string& line, const std::string& text)
{
    // Each 'd' stands for any digit; every other character must match exactly.
    const std::string form = "dddd-dd-dd dd:dd:dd ";
    // The length check comes first, so the later indexing and compare stay in range.
    if (line.size() != form.size() + text.size())
        return false;
    for (size_t i = 0; i < form.size(); ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (form[i] == 'd' ? !digit : line[i] != form[i])
            return false;
    }
    return line.compare(form.size(), std::string::npos, text) == 0;
}

std::vector<std::string> CrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    // Splits on CR LF; each search starts just past the previous pair.
    for (size_t e; (e = text.find("\r\n", pos)) != std::string::npos; pos = e + 2)
        lines.push_back(text.substr(pos, e - pos));
    if (pos < text.size())
        lines.push_back(text.substr(pos) + "<no CR LF>");
    return lines;
}

// A program in a scratch folder and a scratch local application-data folder.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders must exist before AppIniFileStartup, which runs last.
        std::filesystem::create_directories(scratch / "prog");
        std::filesystem::create_directories(scratch / "local");
        env.Set("DORVIK_PROGRAM_PATH", program);
        env.Set("XDG_DATA_HOME", scratch / "local");
        AppIniFileStartup();
    }
    void TearDown() override
    {
        NvDebugShutdown();
        CloseSettingsIni();
        AppIniFileShutdown();
    }

    // Declared before env and program: program is built from scratch's path, and env is destroyed
    // before the folder is removed.
    TScratchDir scratch;
    TEnvGuard env;
    std::string program = scratch / "prog/Dorvik";
};

TEST_F(SettingsTest, ProgramPathComesFromItsVariable)
{
    EXPECT_EQ(ProgramPath(), program);
    EXPECT_EQ(ProgramDir(), scratch / "prog/");
}

TEST_F(SettingsTest, AFileBesideTheProgramWins)
{
    std::filesystem::create_directories(scratch / "local/Norvel");
    WriteAll(scratch / "prog/Dorvik.ini", "");
    // The file beside the program is chosen even though the maker folder also exists.
    EXPECT_EQ(GetSettingsIniPath(), scratch / "prog/Dorvik.ini");
}

TEST_F(SettingsTest, AnExistingMakerFolderHoldsTheFile)
{
    std::filesystem::create_directories(scratch / "local/Norvel");
    EXPECT_EQ(GetSettingsIniPath(), scratch / "local/Norvel/Dorvik.ini");
    // An existing maker folder is used as it is; no inner folder is made under it.
    EXPECT_FALSE(std::filesystem::exists(scratch / "local/Norvel/Pellwick"));
}

TEST_F(SettingsTest, WithoutTheMakerFolderTheInnerFolderIsCreated)
{
    const std::string inner = scratch / "local/Norvel/Pellwick/Dorvik.ini";
    EXPECT_EQ(GetSettingsIniPath(), inner);
    // Asking for the path creates the inner folder as a side effect.
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "local/Norvel/Pellwick"));
    // Creating the folders does not change the answer within the run...
    EXPECT_EQ(GetSettingsIniPath(), inner);
    SettingsWriteBool("setup", "StayOnTop", true);
    EXPECT_TRUE(std::filesystem::exists(inner));
    // ...nor in the next run, which must find what the first one wrote.
    ResetSettingsIniPath();
    EXPECT_EQ(GetSettingsIniPath(), inner);
    EXPECT_TRUE(SettingsReadBool("setup", "StayOnTop", false));
}

TEST_F(SettingsTest, AProgramWithAnExtensionNamesTheFileWithoutIt)
{
    // The extension is dropped: Dorvik.bin gives Dorvik.ini.
    SetProgramPath(scratch / "prog/Dorvik.bin");
    std::filesystem::create_directories(scratch / "local/Norvel");
    EXPECT_EQ(GetSettingsIniPath(), scratch / "local/Norvel/Dorvik.ini");
}

TEST_F(SettingsTest, FallsBackBesideTheProgramWhenNoFolderCanBeMade)
{
    // A plain file where XDG_DATA_HOME would hold folders makes folder creation fail.
    WriteAll(scratch / "blocker", "a file where the folder would go");
    env.Set("XDG_DATA_HOME", scratch / "blocker");
    ResetSettingsIniPath();
    EXPECT_EQ(GetSettingsIniPath(), scratch / "prog/Dorvik.ini");
}

TEST_F(SettingsTest, TypedRoutinesUseOtherForAnEmptySection)
{
    SettingsWriteBool("", "flag", true);
    SettingsWriteInteger("", "count", 12);
    SettingsWriteString("", "name", "Zażółć");
    // An empty section is written as [Other], and section lookup ignores case, as the three
    // spellings show.
    EXPECT_TRUE(SettingsReadBool("Other", "flag", false));
    EXPECT_EQ(SettingsReadInteger("other", "count", 0), 12);
    EXPECT_EQ(SettingsReadString("OTHER", "name", ""), "Zażółć");
    // The non-ASCII letters are stored as the four single bytes shown, not as UTF-8, and every
    // line ends in CR LF.
    EXPECT_EQ(ReadAll(GetSettingsIniPath()), "[Other]\r\nflag=1\r\ncount=12\r\nname=Za\xBF\xF3\xB3\xE6\r\n");

    struct Case {
        const char* text;
        int expected;
    };
    // "0x10" reads as 16; text that is not a number, and empty text, give the default -1.
    const Case cases[] = {{"7", 7}, {"abc", -1}, {"", -1}, {"0x10", 16}};
    for (const auto& c : cases) {
        SettingsWriteString("", "n", c.text);
        EXPECT_EQ(SettingsReadInteger("", "n", -1), c.expected) << c.text;
    }
    EXPECT_FALSE(SettingsReadBool("setup", "missing", false));
    EXPECT_TRUE(SettingsReadBool("setup", "missing", true));
}

TEST_F(SettingsTest, OnlyTheFirstOpenerCloses)
{
    // SettingsIni is a global pointer that stays null until a file is opened.
    ASSERT_EQ(SettingsIni, nullptr);
    EXPECT_TRUE(OpenSettingsIni());
    TIniFile* held = SettingsIni;
    // A second open returns false and keeps the same object, so only the first opener's close ends
    // it.
    EXPECT_FALSE(OpenSettingsIni());
    SettingsWriteInteger("Updates", "x", 1);
    EXPECT_EQ(SettingsIni, held);
    EXPECT_EQ(SettingsIni->ReadInteger("Updates", "x", 0), 1);
    CloseSettingsIni();
    EXPECT_EQ(SettingsIni, nullptr);
    // After the close, a read leaves SettingsIni null.
    SettingsReadBool("a", "b", false);
    EXPECT_EQ(SettingsIni, nullptr);
}

TEST_F(SettingsTest, LogIsOffUnlessTheSettingSaysSo)
{
    // The empty value leaves the setting absent; "0" sets it off explicitly.
    for (const char* value : {"", "0"}) {
        if (*value)
            SettingsWriteString("DEBUG", "log", value);
        NvDebugStartup();
        EXPECT_FALSE(DebugLogOn());
        DebugLog("not written");
        EXPECT_FALSE(std::filesystem::exists(scratch / "local/Norvel/Pellwick/Dorvik.log"));
        NvDebugShutdown();
    }
}

TEST_F(SettingsTest, LogLinesBesideTheSettingsFile)
{
    SettingsWriteBool("DEBUG", "log", true);
    NvDebugStartup();
    ASSERT_TRUE(DebugLogOn());
    const std::string log = scratch / "local/Norvel/Pellwick/Dorvik.log";
    EXPECT_EQ(DebugLogPath(), log);
    DebugLog("Zażółć");

    std::string text = ReadAll(log);
    std::vector<std::string> lines = CrLfLines(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    // The title line carries no timestamp; the three lines after it all start with one.
    EXPECT_EQ(lines[0], "Dorvik  logfile");
    EXPECT_TRUE(IsStampedLine(lines[1], "*******************")) << lines[1];
    EXPECT_TRUE(IsStampedLine(lines[2], "Uruchomiono program " + program)) << lines[2];
    EXPECT_TRUE(IsStampedLine(lines[3], "Za\xBF\xF3\xB3\xE6")) << lines[3];

    // A later start appends without a second title line.
    NvDebugShutdown();
    NvDebugStartup();
    text = ReadAll(log);
    // The search starts past the first title, so a second "logfile" would be found.
    EXPECT_EQ(text.find("logfile", 10), std::string::npos);
    // A new start line follows the entry written before the restart.
    EXPECT_NE(text.find("Uruchomiono program", text.find("Za\xBF")), std::string::npos);
}

TEST_F(SettingsTest, ALostLogFileIsNotAnError)
{
    SettingsWriteBool("DEBUG", "log", true);
    NvDebugStartup();
    // The file is deleted while the log is on; the next write must neither throw nor create the
    // file again.
    std::filesystem::remove(DebugLogPath());
    EXPECT_NO_THROW(DebugLog("lost"));
    EXPECT_FALSE(std::filesystem::exists(DebugLogPath()));
}

} // namespace
