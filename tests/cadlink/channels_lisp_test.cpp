// AutoLISP: direct texts, ".lsp" files with the secure-load step, and the
// shared reader of AutoLISP answers.
#include "tests/cadlink/CadhostChannels.h"

#include "cadlink/link/CadCodes.h"
#include "foundation/Encoding.h"
#include "foundation/IniFile.h"
#include "foundation/MyUtls.h"

#include <QJsonDocument>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>

namespace {

using Strings = std::vector<std::string>;
const std::string kPrefix = "(command)\r";

// An expression of n characters that sets "CLAYER" to name, as the
// program's journal shows.
std::string Expression(size_t n, const std::string& name)
{
    std::string e = "(progn (setvar \"CLAYER\" \"" + name + "\") \"";
    e += std::string(n - e.size() - 2, 'a');
    return e + "\")";
}

// The path without ".lsp" that a load command names, its escapes undone.
std::string LoadedBase(const std::string& command)
{
    std::smatch m;
    if (!std::regex_search(command, m, std::regex(R"re(\(load "((?:[^"\\]|\\.)*)"\))re")))
        return std::string();
    std::string path;
    const std::string escaped = m[1].str();
    for (size_t i = 0; i < escaped.size(); ++i)
        path += escaped[i] == '\\' ? escaped[++i] : escaped[i];
    return path;
}

size_t LspFilesIn(const std::string& folder)
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        n += e.path().extension() == ".lsp";
    return n;
}

} // namespace

// Without OLE Automation a text under 100 characters goes straight to the
// command line; 100 and more through a ".lsp" file that the program loads.
class CadLispTest : public CadChannelsTest {
protected:
    // The names the expressions set in the whole run, in order.
    Strings Ran() const
    {
        Strings out;
        for (const std::string& line : SplitTextLines(ReadAll(journal))) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (o["kind"] == "setvar" && o["name"] == "CLAYER" && !o.contains("error"))
                out.push_back(o["value"].toString().toStdString());
        }
        return out;
    }
};

TEST_F(CadLispTest, LispWithoutOleDirectOrThroughAFile)
{
    using TForm = std::function<std::string(const std::string&)>;
    struct TCase {
        const char* profile;
        int version;
        TForm direct;  // the text sent for an expression
        TForm load;    // the text sent for (load "P")
    };
    // AutoCAD LT from 2024 has AutoLISP after "_LISP" and, as every
    // release from R20, no cancel prefix.
    const TCase cases[] = {
        {"acad2018", 0, [](const std::string& e) { return kPrefix + e; },
         [](const std::string& l) { return kPrefix + l + "\r"; }},
        {"acadlt2024", cvAutoCadLtNoVba, [](const std::string& e) { return "_LISP\r" + e + "\x1b"; },
         [](const std::string& l) { return "_LISP\r" + l + "\r\x1b"; }},
        // The form follows the variant code alone. The prefix "(command)" is
        // AutoLISP itself, so the command channel puts it through LSP too.
        {"nanocad", cvNanoCad, [](const std::string& e) { return "LSP\rE\r" + kPrefix + "LSP\rE\r" + e + "\r"; },
         [](const std::string& l) { return "LSP\rE\r" + kPrefix + "LSP\rE\r" + l + "\r"; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.profile);
        // Over the DDE service of a full AutoCAD, so that the variant stays.
        StartCad(c.profile, {"Product.DdeServices=AutoCAD.DDE", "Behaviour.SecureLoad=0"});
        Use(cpAutoCad, c.version, false);
        if (c.version == cvAutoCadLtNoVba)
            vmState.CancelPrefix.clear();
        sleeps.clear();

        const std::string shortOne = Expression(99, "short");
        EXPECT_EQ(vmRunLisp(shortOne), 1);
        EXPECT_EQ(AwaitKeyIns(1), Strings{"DDE: " + c.direct(shortOne)});
        EXPECT_TRUE(sleeps.empty());

        Mark();
        const std::string longOne = Expression(100, "long");
        EXPECT_EQ(vmRunLisp(longOne), 1);
        const Strings sent = AwaitKeyIns(1);
        ASSERT_EQ(sent.size(), 1u);
        const std::string base = LoadedBase(sent[0]);
        EXPECT_EQ(base.rfind(Temp(""), 0), 0u);
        EXPECT_EQ(sent[0], "DDE: " + c.load("(load \"" + vmLispPathText(base) + "\")"));
        EXPECT_FALSE(std::filesystem::exists(base + ".lsp"));
        EXPECT_EQ(sleeps, std::vector<int>{500});
        StopCad();
        EXPECT_EQ(Ran(), (Strings{"short", "long"}));
    }
}

TEST_F(CadLispTest, LispLoadFormsWithOle)
{
    struct TCase {
        const char* profile;
        int platform;
        int version;
        std::string channel;
        std::string before, after;  // around (load "P")
    };
    const TCase cases[] = {
        {"acad2018", cpAutoCad, 0, "SendCommand", kPrefix, "\r"},
        {"acadlt2024", cpAutoCad, cvAutoCadLtNoVba, "SendCommand", "_LISP\r", "\r\x1b"},
        {"nanocad", cpIntelliCad, cvNanoCad, "SendCommand", "LSP\rE\r" + kPrefix + "LSP\rE\r", "\r"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.profile);
        // Found under a ProgID the link looks for, its name plain so that
        // the variant code stays as the first connection set it.
        StartCad(c.profile, {"Product.ProgIDs=AutoCAD.Application,nanoCAD.Application", "Product.Name=CAD",
                             "Behaviour.SecureLoad=0"});
        Use(c.platform, c.version);
        vmState.IcadClassString = "nanoCAD.Application";
        if (c.version == cvAutoCadLtNoVba)
            vmState.CancelPrefix.clear();
        const std::string expression = Expression(60, c.profile);
        EXPECT_EQ(vmRunLisp(expression), 1);
        const Strings sent = KeyIns();
        ASSERT_EQ(sent.size(), 1u);
        const std::string base = LoadedBase(sent[0]);
        EXPECT_EQ(sent[0], c.channel + ": " + c.before + "(load \"" + vmLispPathText(base) + "\")" + c.after);
        EXPECT_EQ(LspFilesIn(Temp("")), 0u);
        StopCad();
        EXPECT_EQ(Ran(), Strings{c.profile});
    }
}

TEST_F(CadLispTest, IntelliCadEvaluatesLispInTheDocument)
{
    StartCad("intersoft-icad10");
    Use(cpIntelliCad);
    EXPECT_EQ(vmRunLisp(Expression(60, "evaluated")), 1);
    EXPECT_EQ(Calls({"Document.EvaluateLispExpression"}).size(), 1u);
    EXPECT_TRUE(KeyIns().empty());
    // With the document-command flag neither the evaluation nor the secure load.
    vmState.IcadDocumentCommand = true;
    EXPECT_EQ(vmRunLisp(Expression(60, "loaded")), 1);
    EXPECT_EQ(Calls({"Document.EvaluateLispExpression"}).size(), 1u);
    EXPECT_EQ(KeyIns().size(), 1u);
    for (const QJsonObject& o : Journal())
        EXPECT_TRUE(o["name"] != "SECURELOAD" && o["name"] != "TRUSTEDPATHS");
    EXPECT_EQ(vmTrustedPathsMode, 0);
    StopCad();
    EXPECT_EQ(Ran(), (Strings{"evaluated", "loaded"}));
}

TEST_F(CadLispTest, LispFileKeptInsideTheHost)
{
    StartCad("acad2018", {"Behaviour.SecureLoad=0"});
    Use(cpAutoCad);
    vmState.InHost = true;
    EXPECT_EQ(vmRunLisp("(princ)"), 1);
    const std::string file = LoadedBase(KeyIns().at(0)) + ".lsp";
    EXPECT_TRUE(std::filesystem::exists(file));
    TIniFile ini(GetSettingsIniPath());
    const Strings keys = ini.ReadSection("OldTmpFiles");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(ini.ReadString("OldTmpFiles", keys[0], ""), file);
}

// SECURELOAD × how "TRUSTEDPATHS" can be set: the mode learnt, the warning
// at most once, the old value put back, the file loaded by the program
// (when it may) and deleted.
TEST_F(CadLispTest, SecureLoadSteps)
{
    enum TTrust { Variant, StringOnly, Refused, ReadBackDiffers };
    const Strings trustKeys[] = {
        {},
        {"Faults.TRUSTEDPATHS:put=raise 1"},  // the first form refused, the plain string taken
        {"Behaviour.TrustedPathsWritable=0"},
        {"Faults.TRUSTEDPATHS:put=ignore"},   // taken, but left as it was
    };
    struct TCase {
        const char* name;
        std::optional<int> secureLoad;
        TTrust trust;
        int mode;
        int setsFirst;   // attempts to set it in the first call (taken or not)
        int setsSecond;  // in the second call
    };
    std::vector<TCase> cases = {
        {"as a variant", 1, Variant, 1, 2, 2},
        {"only as a string", 1, StringOnly, 2, 3, 2},
        {"refused", 1, Refused, -1, 2, 0},
        {"read back different", 1, ReadBackDiffers, -1, 2, 0},
        {"SECURELOAD 2 as a variant", 2, Variant, 1, 2, 2},
    };
    // Without secure load "TRUSTEDPATHS" is never touched, however it behaves.
    for (TTrust trust : {Variant, StringOnly, Refused, ReadBackDiffers}) {
        cases.push_back({"SECURELOAD 0", 0, trust, -1, 0, 0});
        cases.push_back({"SECURELOAD missing", std::nullopt, trust, -1, 0, 0});
    }
    const std::string old = "C:/Cad/Support";
    const std::string added = old + ";" + Temp("") + ";";
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.trust));
        Strings keys = trustKeys[c.trust];
        keys.push_back("Variables.TRUSTEDPATHS=" + old);
        // A program without the variable: a read of it fails, nothing is refused.
        keys.push_back("Behaviour.SecureLoad=" + std::to_string(c.secureLoad.value_or(0)));
        if (!c.secureLoad)
            keys.push_back("Faults.SECURELOAD:get=raise");
        StartCad("acad2018", keys);
        Use(cpAutoCad);
        vmTrustedPathsMode = 0;
        warnings.clear();
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(vmRunLisp(Expression(60, "call" + std::to_string(call))), 1);
            EXPECT_EQ(LspFilesIn(Temp("")), 0u);
        }
        EXPECT_EQ(vmTrustedPathsMode, c.mode);
        EXPECT_EQ(warnings.size(), (c.mode == -1 && c.setsFirst > 0) ? 1u : 0u);
        if (!warnings.empty()) {
            EXPECT_EQ(warnings[0], "Uruchom AutoCAD jako administrator i wpisz polecenie: SECURELOAD 0");
        }
        // Attempts in order: the folder added (refused ones too), then the old value.
        Strings attempts;
        for (const QJsonObject& o : Journal())
            if ((o["kind"] == "setvar" && o["name"] == "TRUSTEDPATHS") ||
                (o["kind"] == "fault" && o["member"] == "SysVar.TRUSTEDPATHS"))
                attempts.push_back(o["kind"].toString().toStdString());
        EXPECT_EQ(attempts.size(), static_cast<size_t>(c.setsFirst + c.setsSecond));
        Strings sets = SetVars();
        sets.erase(std::remove_if(sets.begin(), sets.end(),
                                  [](const std::string& v) { return v.rfind("TRUSTEDPATHS=", 0) != 0; }),
                   sets.end());
        if (!sets.empty()) {
            EXPECT_EQ(sets[0].substr(0, sets[0].find(" refused")), "TRUSTEDPATHS=" + added);
        }
        TAutoObjectPtr doc = GetActiveObject("AutoCAD.Application")->Get("ActiveDocument").AsObject();
        EXPECT_EQ(doc->Call("GetVariable", {TVariant("TRUSTEDPATHS")}).AsString(), old);
        StopCad();
        // The program loads the files only where it may.
        const bool loads = c.mode > 0 || c.secureLoad.value_or(0) == 0;
        EXPECT_EQ(Ran(), loads ? (Strings{"call0", "call1"}) : Strings{});
    }
}

// A load started and not awaited (the in-host request, whose caller waits
// for the library's result): a program that runs commands only at its idle
// point and answers CMDACTIVE busy throughout gets it without a CMDACTIVE
// read or pause; the file, and the folder in "TRUSTEDPATHS", stay until the
// load ends, so the program can still load it when it comes to it.
TEST_F(CadLispTest, LoadStartedKeepsItsFileAndTrustUntilItEnds)
{
    const std::string old = "C:/Cad/Support";
    const std::string added = old + ";" + Temp("") + ";";
    struct TCase {
        const char* name;
        bool ole;
        Strings keys;
        std::string trusted;  // "TRUSTEDPATHS" while the load lives; empty: not read
    };
    const TCase cases[] = {
        {"OLE, secure load", true, {"Behaviour.SecureLoad=1", "Variables.TRUSTEDPATHS=" + old}, added},
        {"DDE", false, {"Behaviour.SecureLoad=0"}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Strings keys = c.keys;
        keys.insert(keys.end(), {"Behaviour.SendCommand=idle", "Behaviour.CmdActiveAnswers=1"});
        StartCad("acad2018", keys);
        Use(cpAutoCad, 0, c.ole);
        sleeps.clear();
        TLispLoad load;
        EXPECT_EQ(vmStartLisp(Expression(120, "started"), load), 1);
        ASSERT_TRUE(RunMessageLoop([&] { return Ran() == Strings{"started"}; }, 20000));
        EXPECT_EQ(LspFilesIn(Temp("")), 1u);
        TAutoObjectPtr doc;
        if (!c.trusted.empty()) {
            doc = GetActiveObject("AutoCAD.Application")->Get("ActiveDocument").AsObject();
            EXPECT_EQ(doc->Call("GetVariable", {TVariant("TRUSTEDPATHS")}).AsString(), c.trusted);
        }
        load.End();
        EXPECT_EQ(LspFilesIn(Temp("")), 0u);
        if (doc) {
            EXPECT_EQ(doc->Call("GetVariable", {TVariant("TRUSTEDPATHS")}).AsString(), old);
        }
        EXPECT_TRUE(sleeps.empty());
        for (const QJsonObject& o : Journal("getvar"))
            EXPECT_NE(o["name"], "CMDACTIVE");
        StopCad();
    }
}

TEST_F(CadChannelsTest, LispPathText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/dorvik-0/2026121613000042", "/tmp/dorvik-0/2026121613000042"},
        {"C:\\Temp\\a", "C:\\\\Temp\\\\a"},
        {"/tmp/a\"b", "/tmp/a\\\"b"},
        {"\\\"", "\\\\\\\""},
        {"", ""},
        // A line end would end the command line the text goes on.
        {"/tmp/a\r\nb", "/tmp/a\\r\\nb"},
    };
    for (const auto& [path, text] : cases)
        EXPECT_EQ(vmLispPathText(path), text) << path;
}

TEST_F(CadChannelsTest, LispAnswerReader)
{
    struct TCase {
        std::string text;
        bool cancelled;
        Strings values;
    };
    const TCase cases[] = {
        {"\n\"1.500000\" \"2.000000\"\n", false, {"1.500000", "2.000000"}},
        {"\r\n12.000000 -3.500000 0.000000\r\n", false, {"12.000000", "-3.500000", "0.000000"}},
        {"\n\"abc\"\n\"second\"\n", false, {"abc"}},
        {"  \n\n\t\"a b\"  c \n3\n", false, {"a", "b", "c"}},
        {"\"x\"", false, {"x"}},
        {"\n\"nil\"\n", true, {}},
        {"\nnil\n", true, {}},
        {"\nnil 1\n", false, {"nil", "1"}},
        {"", false, {}},
        {"\n\n", false, {}},
    };
    for (const TCase& c : cases) {
        const TLispAnswer a = vmParseLispAnswer(c.text);
        EXPECT_EQ(a.Cancelled, c.cancelled) << c.text;
        EXPECT_EQ(a.Values, c.values) << c.text;
    }
    const std::string file = Temp("answer.txt");
    WriteAll(file, Utf8ToAnsi("\r\n\"Łódź\" 1.0\r\n"));
    EXPECT_EQ(vmReadLispAnswer(file).Values, (Strings{"Łódź", "1.0"}));
    const TLispAnswer missing = vmReadLispAnswer(Temp("missing.txt"));
    EXPECT_FALSE(missing.Cancelled);
    EXPECT_TRUE(missing.Values.empty());
}
