// Commands and key-ins, DDE, the CMDACTIVE waits, ending the active
// command and system variables, as the simulated CAD program receives them.
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/CadhostChannels.h"
#include "tests/support/ParamName.h"

#include "cadlink/link/CadCodes.h"
#include "foundation/WaitForFile.h"

#include <QApplication>

#include <filesystem>

namespace {

using Strings = std::vector<std::string>;
const std::string kPrefix = "(command)\r";

std::string Filler(size_t n, char c = 'x')
{
    return std::string(n, c);
}

// The key-ins of a text as MicroStation runs them, one per ";".
Strings KeyInsOf(const std::string& text)
{
    Strings out;
    size_t from = 0;
    for (size_t at; (at = text.find(';', from)) != std::string::npos; from = at + 1)
        out.push_back(text.substr(from, at - from));
    out.push_back(text.substr(from));
    return out;
}

} // namespace

// A MicroStation key-in line holds 255 characters; a longer one is cut at
// the last ";" that leaves room for ";@" and the key-in file's name.
TEST_F(CadChannelsTest, LongKeyInsAreSplitIntoAKeyInFileOrRefused)
{
    struct TCase {
        const char* name;
        std::string text;
        bool split;  // sent as head + ";@" + file
        int result;
    };
    const std::string head = "place line;" + Filler(88);  // ";" at position 11
    const TCase cases[] = {
        {"255 whole", Filler(255), false, 1},
        {"256 with a ;", head + ";" + Filler(256 - head.size() - 1), true, 1},
        {"1000 with a ;", head + ";" + Filler(900), true, 1},
        {"256 without ;", Filler(256), false, 0},
        {"; only past the range", Filler(250) + ";" + Filler(5), false, 0},
        {"; first (empty head)", ";" + Filler(255), false, 0},
        {"; last (empty rest)", Filler(255) + ";", false, 0},
    };
    for (bool wait : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wait ? " wait" : ""));
            StartCad("mstn-v8");
            Use(cpMicroStation8);
            EXPECT_EQ(vmSendCommandEx(c.text, wait), c.result);
            const Strings calls = Calls({"CadInputQueue"});
            if (c.result == 0) {
                EXPECT_TRUE(calls.empty());
                EXPECT_TRUE(KeyIns().empty());
                continue;
            }
            // A split waited key-in is followed by the marker macro, which
            // MicroStation runs after the key-in file.
            const Strings sent = !wait ? Strings{"CadInputQueue.SendCommand"}
                                 : c.split ? Strings{"CadInputQueue.SendKeyIn", "CadInputQueue.SendCommand"}
                                           : Strings{"CadInputQueue.SendKeyIn"};
            EXPECT_EQ(calls, sent);
            Strings ran = KeyIns();
            if (!c.split) {
                EXPECT_EQ(ran, Strings{c.text});
                continue;
            }
            if (wait) {
                ASSERT_FALSE(ran.empty());
                EXPECT_TRUE(ran.back().starts_with("MACRO ")) << ran.back();
                ran.pop_back();
            }
            // MicroStation runs the same key-ins as the whole text: the
            // head's, then those of the key-in file named after "@".
            auto at = std::find_if(ran.begin(), ran.end(), [](const std::string& k) { return k[0] == '@'; });
            ASSERT_NE(at, ran.end());
            const std::string file = at->substr(1);
            EXPECT_LE(c.text.rfind(';', 200) + 2 + file.size(), 255u);
            ran.erase(at);
            EXPECT_EQ(ran, KeyInsOf(c.text));
            // Deleted after a waited key-in; kept (registered) while
            // MicroStation may still read it.
            EXPECT_EQ(std::filesystem::exists(file), !wait);
        }
    }
}

// Key-ins that wait in MicroStation's queue (over DDE, or queued by the
// object model): a waited long key-in keeps its key-in file until the queue
// has run through it; when that cannot be told, the result is 0.
TEST_F(CadChannelsTest, WaitedLongKeyInsRunTheirKeyInFile)
{
    const std::string text = "place line;" + Filler(88) + ";" + Filler(300);
    struct TCase {
        const char* name;
        Strings keys;
        bool ole;
        int result;
    } cases[] = {
        {"over DDE", {}, false, 1},
        {"queued key-ins", {"MicroStation.QueuedKeyIns=1"}, true, 1},
        {"marker macro dropped", {"MicroStation.QueuedKeyIns=1", "MicroStation.IgnoredMacros=1"}, true, 0},
    };
    // The wait window of the wait that runs out.
    env.Set("QT_QPA_PLATFORM", "offscreen");
    EnsureQtApplication();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartCad("mstn-v8", c.keys);
        Use(cpMicroStation8, 0, c.ole);
        vmState.CadVersion = 8.11f;
        // A wait meant to run out: short seconds until its window, aborted.
        SetWaitForFileSecond(c.result == 0 ? 20 : 1000);
        SetModalResponder([](QDialog&) {
            SetWaitForFileSecond(1000);
            return static_cast<int>(mrAbort);
        });
        EXPECT_EQ(vmSendCommandEx(text, true), c.result);
        SetModalResponder({});
        SetWaitForFileSecond(1000);
        if (c.result == 0)
            continue;
        Strings ran = KeyIns();
        ASSERT_FALSE(ran.empty());
        ran.pop_back();  // the marker macro
        auto at = std::find_if(ran.begin(), ran.end(), [](const std::string& k) { return k[0] == '@'; });
        ASSERT_NE(at, ran.end());
        const std::string file = at->substr(1);
        ran.erase(at);
        EXPECT_EQ(ran.size(), KeyInsOf(text).size());
        EXPECT_EQ(ran, KeyInsOf(text));
        for (const QJsonObject& e : Journal("keyin-error"))
            EXPECT_EQ(e.value("message").toString().toStdString().find("key-in file"), std::string::npos)
                << e.value("text").toString().toStdString();
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(CadChannelsTest, MicroStationRoadsByVersionAndSwitch)
{
    struct TCase {
        const char* profile;
        int platform;
        bool ole;
        bool wait;
        std::string call;  // empty: over DDE
    };
    const TCase cases[] = {
        {"mstn-v8", cpMicroStation8, true, true, "CadInputQueue.SendKeyIn"},
        {"mstn-v8", cpMicroStation8, true, false, "CadInputQueue.SendCommand"},
        {"mstn-v8", cpMicroStation8, false, false, ""},
        {"mstn-j", cpMicroStation7, true, false, "Application.MbeSendCommand"},
        {"mstn-j", cpMicroStation7, false, true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.call);
        StartCad(c.profile);
        Use(c.platform, 0, c.ole);
        EXPECT_EQ(vmSendCommandEx("fit view", c.wait), 1);
        EXPECT_EQ(AwaitKeyIns(1), Strings{"fit view"});
        EXPECT_EQ(Calls({"CadInputQueue", "Application"}), c.call.empty() ? Strings{} : Strings{c.call});
        EXPECT_EQ(Journal("dde").size(), c.call.empty() ? 1u : 0u);
        EXPECT_FALSE(vmState.Linked);
    }
}

// Texts as the AutoCAD and IntelliCAD families receive them, without Wait.
TEST_F(CadChannelsTest, AcadFamilyTextsPerVariant)
{
    struct TCase {
        const char* name;
        const char* profile;
        int platform;
        int version;
        bool documentCommand;
        std::string text;
        Strings expected;
    };
    const TCase cases[] = {
        {"AutoCAD", "acad2018", cpAutoCad, 0, false, "_ZOOM\r_E\r", {"SendCommand: _ZOOM\r_E\r"}},
        {"empty", "acad2018", cpAutoCad, 0, false, "", {}},
        {"IntelliCAD", "intersoft-icad10", cpIntelliCad, 0, false, "_ZOOM\r_E\r", {"RunCommand: _ZOOM\r_E\r"}},
        {"IntelliCAD document", "intersoft-icad10", cpIntelliCad, cvZwCad2010, true, "_ZOOM\r_E\r",
         {"SendCommand: _ZOOM\r_E\r"}},
        // nanoCAD has no RunCommand: the document takes the texts.
        {"nanoCAD LISP", "nanocad", cpIntelliCad, cvNanoCad, false, "(princ)", {"SendCommand: LSP\rE\r(princ)"}},
        {"nanoCAD prefix twice", "nanocad", cpIntelliCad, cvNanoCad, false, kPrefix + "(princ)",
         {"SendCommand: " + kPrefix + "LSP\rE\r" + kPrefix + "(princ)"}},
        {"nanoCAD command", "nanocad", cpIntelliCad, cvNanoCad, false, "_ZOOM\r_E\r", {"SendCommand: _ZOOM\r_E\r"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartCad(c.profile);
        Use(c.platform, c.version);
        if (std::string(c.profile) == "nanocad")
            vmState.IcadClassString = "nanoCAD.Application";
        vmState.IcadDocumentCommand = c.documentCommand;
        EXPECT_EQ(vmSendCommand(c.text), 1);
        EXPECT_EQ(KeyIns(), c.expected);
        EXPECT_TRUE(Journal("getvar").empty());
        EXPECT_TRUE(priorities.empty());
    }
}

TEST_F(CadChannelsTest, RunCommandThatRaisesFallsBackToTheDocument)
{
    StartCad("intersoft-icad10", {"Faults.Application.RunCommand=raise"});
    Use(cpIntelliCad);
    EXPECT_EQ(vmSendCommand("_REGEN\r"), 1);
    EXPECT_EQ(KeyIns(), Strings{"SendCommand: _REGEN\r"});
    StartCad("intersoft-icad10", {"Faults.Application.RunCommand=raise", "Faults.Document.SendCommand=raise"});
    Use(cpIntelliCad);
    EXPECT_EQ(vmSendCommand("_REGEN\r"), 0);
    EXPECT_TRUE(KeyIns().empty());
}

TEST_F(CadChannelsTest, PlatformsWithoutACommandChannel)
{
    for (int platform : {cpTurboCad, cpDesignCad, cpCorel}) {
        vmState.Platform = platform;
        EXPECT_EQ(vmSendCommand("x"), vmNoChannel);
        EXPECT_EQ(vmEndActiveCommand(false), vmNoChannel);
        EXPECT_EQ(vmSetSystemVariable("CMDECHO", TVariant(std::int32_t{0})), vmNoChannel);
    }
    vmState.Platform = cpAutoCadR14;
    vmState.UseOle = true;
    EXPECT_EQ(vmSendCommand("x"), vmNoChannel);
}

// The DDE buffer holds 1023 characters and the terminating zero; AutoCAD
// R14 has no other channel.
TEST_F(CadChannelsTest, DdeTextsUpTo1023Characters)
{
    StartCad("acad2018");
    for (int platform : {cpAutoCad, cpAutoCadR14}) {
        SCOPED_TRACE(platform);
        Use(platform, 0, false);
        Mark();
        const std::string longest = "(setq a \"" + Filler(1023 - 11) + "\")";
        EXPECT_EQ(vmSendCommand(longest), 1);
        EXPECT_EQ(vmSendCommand(longest + " "), 0);
        EXPECT_EQ(vmSendCommandEx("_REGEN\r", true), 1);
        EXPECT_EQ(AwaitKeyIns(2), (Strings{"DDE: " + longest, "DDE: _REGEN\r"}));
    }
    // Without a conversation nothing is accepted.
    vmState = TCadLinkState();
    EXPECT_EQ(vmDdeExecute("x", false), 0);
}

// With Wait: the prefix only while a command is active, then polling
// until CMDACTIVE clears, at idle priority; every pause through the seam.
namespace {

struct TCmdActiveCase {
    const char* name;
    const char* profile;
    std::string answers;  // the CMDACTIVE reads of the run, the last repeated
    int result;
    bool prefix;
    std::vector<int> sleeps;
};

std::vector<int> FailedAfterBusy()
{
    std::vector<int> sleeps(10, 700);
    sleeps[0] = 500;
    return sleeps;
}

const TCmdActiveCase kCmdActiveCases[] = {
    {"idle", "acad2018", "0", 1, false, {}},
    {"busy for 1 read", "acad2018", "1,0", 1, false, {500}},
    {"busy for 2 reads", "acad2018", "1,1,0", 1, true, {500}},
    {"busy for 5 reads", "acad2018", "1,1,1,1,1,0", 1, true, {500, 700, 700, 700}},
    {"transparent, then dialog", "acad2018", "2,8,8,0", 1, false, {500, 700}},
    {"only bit 2 (script)", "acad2018", "4", 1, false, {}},
    {"bits from 4 up", "acad2018", "244", 1, false, {}},
    {"above the low byte", "acad2018", "768", 1, false, {}},
    {"IntelliCAD pause", "intersoft-icad10", "1,1,1,0", 1, true, {500, 600, 700}},
    {"failing after a success", "acad2018", "0,fail", 0, false, std::vector<int>(9, 700)},
    {"failing after a busy read", "acad2018", "1,1,fail", 0, true, FailedAfterBusy()},
    {"failing from the start", "acad2018", "fail", 1, false, {}},
    {"a failed read between busy ones", "acad2018", "1,1,fail,1,0", 1, true, {500, 700, 700}},
};

class CadChannelsCmdActive : public CadChannelsTest, public ::testing::WithParamInterface<TCmdActiveCase> {};

} // namespace

TEST_P(CadChannelsCmdActive, CmdActiveWaits)
{
    const TCmdActiveCase& c = GetParam();
    StartCad(c.profile, {"Behaviour.CmdActiveAnswers=" + c.answers});
    const bool icad = std::string(c.profile) != "acad2018";
    Use(icad ? cpIntelliCad : cpAutoCad);
    sleeps.clear();
    priorities.clear();
    EXPECT_EQ(vmSendCommandEx("_REGEN\r", true), c.result);
    const std::string channel = icad ? "RunCommand: " : "SendCommand: ";
    Strings expected;
    if (c.prefix)
        expected.push_back(channel + kPrefix);
    expected.push_back(channel + "_REGEN\r");
    EXPECT_EQ(KeyIns(), expected);
    EXPECT_EQ(sleeps, c.sleeps);
    EXPECT_EQ(priorities, (std::vector<TProcessPriority>{TProcessPriority::Idle, TProcessPriority::Normal}));
}

INSTANTIATE_TEST_SUITE_P(Reads, CadChannelsCmdActive, ::testing::ValuesIn(kCmdActiveCases),
                         [](const auto& info) { return ParamTestName(info.param.name); });

TEST_F(CadChannelsTest, CmdActiveBlockThatRaisesRestoresThePriority)
{
    StartCad("acad2018", {"Behaviour.CmdActiveAnswers=1,1,0", "Faults.Document.SendCommand=raise"});
    Use(cpAutoCad);
    EXPECT_EQ(vmSendCommandEx("_REGEN\r", true), 0);
    EXPECT_TRUE(KeyIns().empty());
    EXPECT_EQ(priorities, (std::vector<TProcessPriority>{TProcessPriority::Idle, TProcessPriority::Normal}));
    EXPECT_FALSE(vmState.Linked);
}

TEST_F(CadChannelsTest, EndActiveCommand)
{
    struct TCase {
        const char* name;
        const char* profile;
        std::string answers;
        int platform;
        bool ole;
        bool wait;
        Strings keyIns;
        Strings calls;
    };
    const TCase cases[] = {
        {"AutoCAD idle", "acad2018", "0", cpAutoCad, true, false, {}, {}},
        {"AutoCAD busy", "acad2018", "1,0", cpAutoCad, true, false, {"SendCommand: " + kPrefix}, {}},
        {"AutoCAD unreadable", "acad2018", "fail", cpAutoCad, true, false, {"SendCommand: " + kPrefix}, {}},
        {"AutoCAD over DDE", "acad2018", "0", cpAutoCad, false, true, {"DDE: " + kPrefix}, {}},
        {"IntelliCAD busy", "intersoft-icad10", "2,0", cpIntelliCad, true, true, {"RunCommand: " + kPrefix}, {}},
        {"V8 wait", "mstn-v8", "", cpMicroStation8, true, true, {"null"}, {"CommandState.StartDefaultCommand"}},
        {"V8 no wait", "mstn-v8", "", cpMicroStation8, true, false, {"null"}, {"CadInputQueue.SendCommand"}},
        {"V8 over DDE", "mstn-v8", "", cpMicroStation8, false, false, {"null"}, {}},
        {"V7 no wait", "mstn-j", "", cpMicroStation7, true, false, {"null"}, {"Application.MbeSendCommand"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartCad(c.profile, c.answers.empty() ? Strings{} : Strings{"Behaviour.CmdActiveAnswers=" + c.answers});
        Use(c.platform, 0, c.ole);
        EXPECT_EQ(vmEndActiveCommand(c.wait), 1);
        EXPECT_EQ(AwaitKeyIns(c.keyIns.size()), c.keyIns);
        EXPECT_EQ(Calls({"CommandState", "CadInputQueue", "Application.MbeSendCommand"}), c.calls);
    }
}

// MicroStation with Wait and without OLE: a macro, run by the program's
// BASIC interpreter, starts the default command.
TEST_F(CadChannelsTest, EndActiveCommandByMacro)
{
    StartCad("mstn-j");
    Use(cpMicroStation7, 0, false);
    EXPECT_EQ(vmEndActiveCommand(true), 1);
    const Strings ran = AwaitKeyIns(2);
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran[0], "MACRO " + Temp("nvustnc.bas"));
    EXPECT_NE(std::find(ran.begin(), ran.end(), "null"), ran.end());
    EXPECT_FALSE(std::filesystem::exists(Temp("nvustnc.bas")));
}

// SetVariable with the value as it is, then as an integer, a double and a
// string; the command line when the program takes none of them.
TEST_F(CadChannelsTest, SystemVariableFallbacks)
{
    struct TCase {
        const char* name;
        TVariant value;
        std::string refuses;  // the value types SetVariable refuses
        bool ole;
        Strings sets;         // SetVariable attempts, then the command line's set
        std::string command;  // the command-line text (which sets it too), empty: none
    };
    const TCase cases[] = {
        {"variant taken", TVariant(std::int32_t{0}), "", true, {"CMDECHO=0"}, ""},
        {"as an integer", TVariant(1.0), "Double", true, {"CMDECHO=1 refused", "CMDECHO=1"}, ""},
        {"as a double", TVariant(std::int32_t{1}), "Integer", true, {"CMDECHO=1 refused", "CMDECHO=1 refused", "CMDECHO=1"},
         ""},
        {"as a string", TVariant(std::int32_t{0}), "Integer,Double", true,
         {"CMDECHO=0 refused", "CMDECHO=0 refused", "CMDECHO=0 refused", "CMDECHO=0"}, ""},
        {"text of an integer", TVariant(std::int32_t{0}), "Integer,Double,String", true,
         {"CMDECHO=0 refused", "CMDECHO=0 refused", "CMDECHO=0 refused", "CMDECHO=0 refused", "CMDECHO=0"},
         "CMDECHO 0\r"},
        {"text of a double", TVariant(0.5), "Integer,Double,String", true,
         {"CMDECHO=0.5 refused", "CMDECHO=0 refused", "CMDECHO=0.5 refused", "CMDECHO=0.5 refused"},
         "CMDECHO 0.5\r"},
        {"text over DDE", TVariant("1"), "", false, {"CMDECHO=1"}, "CMDECHO 1\r"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartCad("acad2018", {"Behaviour.SetVariableRefuses=" + c.refuses});
        Use(cpAutoCad, 0, c.ole);
        vmState.CancelPrefix.clear();
        EXPECT_EQ(vmSetSystemVariable("CMDECHO", c.value), 1);
        // A text over DDE runs once the program takes it.
        RunMessageLoop([&] { return SetVars().size() >= c.sets.size(); }, 20000);
        EXPECT_EQ(SetVars(), c.sets);
        EXPECT_EQ(AwaitKeyIns(c.command.empty() ? 0 : 1),
                  c.command.empty() ? Strings{} : Strings{(c.ole ? "SendCommand: " : "DDE: ") + c.command});
    }
}

TEST_F(CadChannelsTest, SystemVariableWithoutATextFormRaises)
{
    StartCad("acad2018");
    Use(cpAutoCad, 0, false);
    EXPECT_THROW(vmSetSystemVariable("CMDECHO", TVariant::DoubleArray({1, 2})), EAutoError);
    EXPECT_THROW(vmSetSystemVariable("CMDECHO", TVariant::Null()), EAutoError);
    EXPECT_FALSE(vmState.Linked);
    EXPECT_EQ(vmSetSystemVariable("CMDECHO", TVariant(std::int32_t{1})), 1);
    EXPECT_EQ(AwaitKeyIns(1), Strings{"DDE: CMDECHO 1\r"});
}
