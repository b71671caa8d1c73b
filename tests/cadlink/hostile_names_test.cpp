// The generated programs of the link with temporary folders and layer
// names that hold quotes, backslashes, parentheses, semicolons, line ends
// and Polish letters, run in cadhost: each ran exactly as meant (its
// journal, its answer, what it read) or was refused before anything was
// sent.
#include "tests/cadlink/CadhostChannels.h"
#include "tests/cadlink/CadLinkFixture.h"

#include "cadlink/link/CadCodes.h"
#include "cadlink/dumps/CadEntityRead.h"
#include "cadlink/service/CadDrawingOps.h"
#include "cadlink/service/CadInHostRequest.h"
#include "foundation/Encoding.h"
#include "foundation/MyUtls.h"

#include <filesystem>

namespace {

// Folder names: whether a MicroStation key-in can name a file there, and
// whether "TRUSTEDPATHS" can (";" separates its entries).
struct TFolder {
    const char* name;
    bool keyIn, trusted;
};
const TFolder kFolders[] = {
    {"t \"q\" (a) \\b 'c'", true, true},
    {"t;DELETE ELEMENT", false, false},
    {"t\r\nMACRO x", false, true},
    {"t\nx", false, true},
    {"t zażółć ĄĆĘŁŃÓŚŹŻ", true, true},
};

const char* const kLayer = "L \"(1)\" \\x; \\\" ąćęłńóśźż";

std::string JsonText(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

class HostileNames : public CadChannelsTest {
protected:
    void SetUp() override
    {
        CadChannelsTest::SetUp();
        EnsureQtApplication();
    }
    // The link's temporary folder from now on (cadhost writes where the
    // programs say).
    std::string UseTemp(const std::string& name)
    {
        const std::string folder = dir / name;
        std::filesystem::create_directories(folder);
        env.Set("DORVIK_TEMP_DIR", folder);
        return folder + "/";
    }
    static size_t FilesIn(const std::string& folder)
    {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
};

TEST_F(HostileNames, BasicMacrosRunWhereTheKeyInCanNameThemAndAreRefusedElsewhere)
{
    StartCad("mstn-v8");
    for (const TFolder& f : kFolders) {
        SCOPED_TRACE(f.name);
        Use(cpMicroStation8);
        Mark();
        const std::string temp = UseTemp(f.name);
        const std::string answer = temp + "answer \"1\".txt";
        vmMacroLines = {"Sub main", "Open " + vmBasicString(answer) + " For Output As #1",
                        "Print #1, " + vmBasicString(f.name), "Close #1", "End Sub"};
        if (f.keyIn) {
            EXPECT_GE(vmRunMacroAndWait(), 1);
            EXPECT_EQ(KeyIns(), Strings{"MACRO " + temp + "nvustnc.bas"});
            EXPECT_EQ(ReadAll(answer), Utf8ToAnsi(f.name) + "\r\n");
            ASSERT_EQ(AwaitJournal("macro", 1).size(), 1u);
            EXPECT_TRUE(Journal("macro")[0]["ok"].toBool());
        } else {
            // Refused before anything went to MicroStation.
            EXPECT_EQ(vmRunMacroAndWait(), 0);
            EXPECT_EQ(KeyIns(), Strings{});
            EXPECT_FALSE(std::filesystem::exists(answer));
        }
        std::filesystem::remove(answer);
        EXPECT_EQ(FilesIn(temp), 0u);
    }
}

TEST_F(HostileNames, TheElementDumpMacroReadsLevelsInEveryFolderTheKeyInCanName)
{
    const std::string elements = std::string(R"([{"type": "LINE", "handle": "1A", "layer": ")") + JsonText(kLayer) +
                                 R"(", "color": 3, "points": [[1, 2, 0], [3, 4, 0]]}])";
    StartCad("mstn-v8", {}, elements);
    for (const TFolder& f : kFolders) {
        if (!f.keyIn)
            continue;
        SCOPED_TRACE(f.name);
        Use(cpMicroStation8);
        Mark();
        const std::string temp = UseTemp(f.name);
        double px = 0, py = 0, pz = 0;
        const std::unique_ptr<CmEntities> read = ReadCadEntities(2, "", px, py, pz, "");
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->Count(), 1);
        EXPECT_EQ(read->EntList[0].Layer(), kLayer);
        const std::vector<QJsonObject> macros = AwaitJournal("macro", 1);
        ASSERT_EQ(macros.size(), 1u);
        EXPECT_TRUE(macros[0]["ok"].toBool());
        EXPECT_TRUE(macros[0]["file"].toString().toStdString().starts_with(temp));
    }
}

// A drawing in a folder of Polish letters, by name: opened through the
// command line and its name read back through AutoLISP (AutoCAD without
// the object model), or through the design key-in (MicroStation).
TEST_F(HostileNames, DrawingsWithPolishNamesOpenFromTheCommandLine)
{
    struct TCase {
        const char* profile;
        int platform;
        const char* command;
    } cases[] = {
        {"acad2018", cpAutoCad, "_FILEOPEN \""},
        {"mstn-v8", cpMicroStation8, "RD="},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.profile);
        StartCad(c.profile, {"Behaviour.SecureLoad=0"});
        Use(c.platform, 0, false);
        Mark();
        const std::string temp = UseTemp("t zażółć ĄĆĘŁŃÓŚŹŻ");
        const std::string plan = temp + "plan źdźbło.dxf";
        std::filesystem::copy_file(DORVIK_TEST_DATA "/../../cadhost/data/sample2000.dxf", plan);
        EXPECT_EQ(vmOpenDrawing(plan), 1);
        const Strings keyIns = AwaitKeyIns(1);
        ASSERT_FALSE(keyIns.empty());
        EXPECT_NE(keyIns[0].find(c.command), std::string::npos) << keyIns[0];
        EXPECT_NE(keyIns[0].find(plan), std::string::npos) << keyIns[0];
        StopCad();
        std::filesystem::remove(plan);
        EXPECT_EQ(FilesIn(temp), 0u);
    }
}

TEST_F(HostileNames, AutoLispAndTheEntityDumpRunInEveryFolder)
{
    const std::string entities = std::string(R"([{"type": "LINE", "handle": "1A", "layer": ")") + JsonText(kLayer) +
                                 R"(", "color": 3, "points": [[1, 2, 0], [3, 4, 0]]}])";
    StartCad("acad2018", {}, entities);
    for (const TFolder& f : kFolders) {
        SCOPED_TRACE(f.name);
        Use(cpAutoCad);
        Mark();
        const std::string temp = UseTemp(f.name);
        // Long enough to go through a file that the load command names.
        const std::string answer = temp + "answer (1).txt";
        const std::string lisp = "(setq f (open " + vmLispString(answer) + " \"w\")) (princ " + vmLispString(f.name) +
                                 " f) (close f) (setq f nil) (princ)";
        ASSERT_GE(lisp.size(), 100u);
        double px = 0, py = 0, pz = 0;
        if (!f.trusted) {
            // The program would refuse to load from there: nothing is sent.
            EXPECT_EQ(vmRunLisp(lisp), 0);
            EXPECT_EQ(ReadCadEntities(2, "", px, py, pz, ""), nullptr);
            EXPECT_EQ(KeyIns(), Strings{});
            EXPECT_EQ(SetVars(), Strings{});
            EXPECT_EQ(FilesIn(temp), 0u);
            continue;
        }
        EXPECT_EQ(vmRunLisp(lisp), 1);
        EXPECT_EQ(KeyIns().size(), 1u);
        EXPECT_EQ(ReadAll(answer), Utf8ToAnsi(f.name));
        std::filesystem::remove(answer);

        // The dump program names its dump and end marker there; the layer
        // comes back as it is.
        const std::unique_ptr<CmEntities> read = ReadCadEntities(2, "", px, py, pz, "");
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->Count(), 1);
        EXPECT_EQ(read->EntList[0].Layer(), kLayer);
        EXPECT_EQ(read->EntList[0].Handle, "1A");
        EXPECT_EQ(FilesIn(temp), 0u);
    }
}
