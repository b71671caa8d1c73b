// AutoLISP: direct texts, ".lsp" files with the secure-load step, and the
// shared reader of AutoLISP answers.
#include "tests/cadlink/CadStandIn.h"

#include "cadlink/CadCodes.h"
#include "foundation/Encoding.h"
#include "foundation/IniFile.h"

#include <filesystem>
#include <functional>
#include <regex>

namespace {

using Strings = std::vector<std::string>;
const std::string kPrefix = "(command)\r";

// An expression of n characters.
std::string Expression(size_t n)
{
    std::string e = "(princ \"";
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
// command line; 100 and more through a ".lsp" file.
TEST_F(CadChannelsTest, LispWithoutOleDirectOrThroughAFile)
{
    using TForm = std::function<std::string(const std::string&)>;
    struct TCase {
        int version;
        const char* name;
        TForm direct;  // the text sent for an expression
        TForm load;    // the text sent for (load "P")
    };
    const TCase cases[] = {
        {0, "AutoCAD", [](const std::string& e) { return kPrefix + e; },
         [](const std::string& l) { return kPrefix + l + "\r"; }},
        {cvAutoCadLtNoVba, "AutoCAD LT", [](const std::string& e) { return kPrefix + "_LISP\r" + e + "\x1b"; },
         [](const std::string& l) { return kPrefix + "_LISP\r" + l + "\r\x1b"; }},
        // The form follows the variant code alone. The prefix "(command)" is
        // AutoLISP itself, so the command channel puts it through LSP too.
        {cvNanoCad, "nanoCAD", [](const std::string& e) { return "LSP\rE\r" + kPrefix + "LSP\rE\r" + e + "\r"; },
         [](const std::string& l) { return "LSP\rE\r" + kPrefix + "LSP\rE\r" + l + "\r"; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStandInCad host;
        vmState = TCadLinkState();
        SetCadDdeFactory([&host] { return host.NewDdeConversation(); });
        vmState.Platform = cpAutoCad;
        vmState.VersionCode = c.version;
        vmState.UseOle = false;
        vmState.ShowNotRunningDialog = false;
        sleeps.clear();

        const std::string shortOne = Expression(99);
        EXPECT_EQ(vmRunLisp(shortOne), 1);
        EXPECT_EQ(host.Sent("DDE"), Strings{c.direct(shortOne)});
        EXPECT_TRUE(host.Loaded().empty());
        EXPECT_TRUE(sleeps.empty());

        const std::string longOne = Expression(100);
        EXPECT_EQ(vmRunLisp(longOne), 1);
        const Strings sent = host.Sent("DDE");
        ASSERT_EQ(sent.size(), 2u);
        const std::string base = LoadedBase(sent[1]);
        EXPECT_EQ(base.rfind(Temp(""), 0), 0u);
        EXPECT_EQ(sent[1], c.load("(load \"" + vmLispPathText(base) + "\")"));
        EXPECT_EQ(host.Loaded(), Strings{longOne});
        EXPECT_FALSE(std::filesystem::exists(base + ".lsp"));
        EXPECT_EQ(sleeps, std::vector<int>{500});
    }
    vmState = TCadLinkState();
}

TEST_F(CadChannelsTest, LispLoadFormsWithOle)
{
    struct TCase {
        int platform;
        int version;
        std::string channel;
        std::string before, after;  // around (load "P")
    };
    const TCase cases[] = {
        {cpAutoCad, 0, "SendCommand", kPrefix, "\r"},
        {cpAutoCad, cvAutoCadLtNoVba, "SendCommand", kPrefix + "_LISP\r", "\r\x1b"},
        {cpIntelliCad, cvNanoCad, "RunCommand", "LSP\rE\r" + kPrefix + "LSP\rE\r", "\r"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.version);
        TStandInCad host;
        vmState = TCadLinkState();
        vmTrustedPathsMode = 0;
        vmState.Platform = c.platform;
        vmState.VersionCode = c.version;
        vmState.ShowNotRunningDialog = false;
        host.Register(c.platform == cpIntelliCad ? "ICAD.Application" : "AutoCad.Application");
        host.raising = {"EvaluateLispExpression"};
        host.vars["SECURELOAD"] = TVariant(std::int32_t{0});
        EXPECT_EQ(vmRunLisp("(princ)"), 1);
        const Strings sent = host.Sent(c.channel);
        ASSERT_EQ(sent.size(), 1u);
        const std::string base = LoadedBase(sent[0]);
        EXPECT_EQ(sent[0], c.before + "(load \"" + vmLispPathText(base) + "\")" + c.after);
        EXPECT_EQ(host.Loaded(), Strings{"(princ)"});
        EXPECT_EQ(LspFilesIn(Temp("")), 0u);
    }
    vmState = TCadLinkState();
}

TEST_F(CadChannelsTest, IntelliCadEvaluatesLispInTheDocument)
{
    Use(cpIntelliCad);
    EXPECT_EQ(vmRunLisp("(setq a 1)"), 1);
    EXPECT_EQ(cad.Journal(), Strings{"EvaluateLispExpression: (setq a 1)"});
    // With the document-command flag neither the evaluation nor the secure load.
    vmState.IcadDocumentCommand = true;
    EXPECT_EQ(vmRunLisp("(setq a 2)"), 1);
    EXPECT_EQ(cad.Sent("EvaluateLispExpression").size(), 1u);
    EXPECT_EQ(cad.Sent("SendCommand").size(), 1u);
    EXPECT_TRUE(cad.Sent("SetVariable").empty());
    EXPECT_EQ(vmTrustedPathsMode, 0);
}

TEST_F(CadChannelsTest, LispFileKeptInsideTheHost)
{
    Use(cpAutoCad);
    vmState.InHost = true;
    cad.vars["SECURELOAD"] = TVariant(std::int32_t{0});
    EXPECT_EQ(vmRunLisp("(princ)"), 1);
    const std::string file = LoadedBase(cad.Sent("SendCommand").at(0)) + ".lsp";
    EXPECT_TRUE(std::filesystem::exists(file));
    TIniFile ini(GetSettingsIniPath());
    const Strings keys = ini.ReadSection("OldTmpFiles");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(ini.ReadString("OldTmpFiles", keys[0], ""), file);
}

// SECURELOAD × how "TRUSTEDPATHS" can be set: the mode learnt, the warning
// at most once, the old value put back, the file loaded and deleted.
TEST_F(CadChannelsTest, SecureLoadSteps)
{
    enum TTrust { Variant, StringOnly, Refused, ReadBackDiffers };
    struct TCase {
        const char* name;
        std::optional<int> secureLoad;
        TTrust trust;
        int mode;
        int setsFirst;   // SetVariable attempts of the first call (taken or not)
        int setsSecond;  // of the second call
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
        TStandInCad host;
        vmState = TCadLinkState();
        vmTrustedPathsMode = 0;
        warnings.clear();
        vmState.Platform = cpAutoCad;
        vmState.ShowNotRunningDialog = false;
        vmState.CadName = "AutoCAD";
        host.Register("AutoCad.Application");
        if (c.secureLoad)
            host.vars["SECURELOAD"] = TVariant(std::int32_t{*c.secureLoad});
        else
            host.vars.erase("SECURELOAD");
        if (c.trust == StringOnly)
            host.trustedAnswers = {false, true, true};
        if (c.trust == Refused)
            host.trustedAnswers = {false, false, false, false};
        host.trustedNormalise = c.trust == ReadBackDiffers;

        for (int call = 0; call < 2; ++call) {
            SCOPED_TRACE(call);
            const std::string expression = "(princ " + std::to_string(call) + ")";
            EXPECT_EQ(vmRunLisp(expression), 1);
            EXPECT_EQ(host.Loaded().back(), expression);
            EXPECT_EQ(LspFilesIn(Temp("")), 0u);
        }
        EXPECT_EQ(vmTrustedPathsMode, c.mode);
        EXPECT_EQ(warnings.size(), (c.mode == -1 && c.setsFirst > 0) ? 1u : 0u);
        if (!warnings.empty()) {
            EXPECT_EQ(warnings[0], "Run AutoCAD as Administrator, and enter command: SECURELOAD 0");
        }
        // Attempts in order: the folder added (refused ones journalled too), then the old value.
        Strings attempts;
        for (const std::string& line : host.Journal())
            if (line.rfind("SetVariable", 0) == 0)
                attempts.push_back(line);
        EXPECT_EQ(attempts.size(), static_cast<size_t>(c.setsFirst + c.setsSecond));
        if (!attempts.empty()) {
            EXPECT_EQ(attempts[0].substr(attempts[0].find("TRUSTEDPATHS=") + 13), added);
        }
        EXPECT_EQ(host.vars["TRUSTEDPATHS"].AsString(), old);
    }
    vmState = TCadLinkState();
}

TEST_F(CadChannelsTest, LispPathText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/dorvik-0/2026121613000042", "/tmp/dorvik-0/2026121613000042"},
        {"C:\\Temp\\a", "C:\\\\Temp\\\\a"},
        {"/tmp/a\"b", "/tmp/a\\\"b"},
        {"\\\"", "\\\\\\\""},
        {"", ""},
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
