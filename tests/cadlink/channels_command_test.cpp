// Commands and key-ins, DDE, the CMDACTIVE waits, ending the active
// command and system variables, as the CAD program receives them.
#include "tests/cadlink/CadStandIn.h"

#include "cadlink/CadCodes.h"

#include <filesystem>

namespace {

using Strings = std::vector<std::string>;
const std::string kPrefix = "(command)\r";

std::string Filler(size_t n, char c = 'x')
{
    return std::string(n, c);
}

} // namespace

// A MicroStation key-in line holds 255 characters; a longer one is cut at
// the last ";" that leaves room for ";@" and the key-in file's name.
TEST_F(CadChannelsTest, LongKeyInsAreSplitIntoAKeyInFileOrRefused)
{
    struct TCase {
        const char* name;
        std::string text;
        bool split;     // sent as head + ";@" + file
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
    Use(cpMicroStation8);
    for (bool wait : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wait ? " wait" : ""));
            const size_t before = cad.Journal().size();
            EXPECT_EQ(vmSendCommandEx(c.text, wait), c.result);
            const Strings all = cad.Journal();
            const Strings journal(all.begin() + static_cast<long>(before), all.end());
            const std::string channel = wait ? "SendKeyIn: " : "QueueCommand: ";
            if (c.result == 0) {
                EXPECT_TRUE(journal.empty());
            } else if (!c.split) {
                EXPECT_EQ(journal, Strings{channel + c.text});
            } else {
                ASSERT_EQ(journal.size(), 2u);
                const std::string sent = journal[0].substr(channel.size());
                EXPECT_LE(sent.size(), 255u);
                EXPECT_EQ(sent.substr(0, sent.find(";@")), c.text.substr(0, c.text.rfind(';', 200)));
                // MicroStation runs the same key-ins as the whole text.
                EXPECT_EQ(journal[1], "Expanded: " + c.text);
                const std::string file = sent.substr(sent.find(";@") + 2);
                // Deleted after a waited key-in; kept (registered) while
                // MicroStation may still read it.
                EXPECT_EQ(std::filesystem::exists(file), !wait);
            }
        }
    }
}

TEST_F(CadChannelsTest, MicroStationRoadsByVersionAndSwitch)
{
    struct TCase {
        int platform;
        bool ole;
        bool wait;
        std::string expected;
    };
    const TCase cases[] = {
        {cpMicroStation8, true, true, "SendKeyIn: fit view"},
        {cpMicroStation8, true, false, "QueueCommand: fit view"},
        {cpMicroStation7, true, false, "MbeSendCommand: fit view"},
        {cpMicroStation7, false, true, "DDE: fit view"},
        {cpMicroStation8, false, false, "DDE: fit view"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.expected);
        TStandInCad host;
        vmState = TCadLinkState();
        SetCadDdeFactory([&host] { return host.NewDdeConversation(); });
        vmState.Platform = c.platform;
        vmState.UseOle = c.ole;
        vmState.ShowNotRunningDialog = false;
        host.Register(c.platform == cpMicroStation7 ? "MicroStation.Application" : "MicroStationDGN.Application");
        EXPECT_EQ(vmSendCommandEx("fit view", c.wait), 1);
        EXPECT_EQ(host.Journal(), Strings{c.expected});
        EXPECT_FALSE(vmState.Linked);
        vmState = TCadLinkState();
    }
}

// Texts as the AutoCAD and IntelliCAD families receive them, without Wait.
TEST_F(CadChannelsTest, AcadFamilyTextsPerVariant)
{
    struct TCase {
        const char* name;
        int platform;
        int version;
        bool documentCommand;
        std::string text;
        Strings expected;
    };
    const TCase cases[] = {
        {"AutoCAD", cpAutoCad, 0, false, "_ZOOM\r_E\r", {"SendCommand: _ZOOM\r_E\r"}},
        {"IntelliCAD", cpIntelliCad, 0, false, "_ZOOM\r", {"RunCommand: _ZOOM\r"}},
        {"IntelliCAD document", cpIntelliCad, cvZwCad2010, true, "_ZOOM\r", {"SendCommand: _ZOOM\r"}},
        {"nanoCAD LISP", cpIntelliCad, cvNanoCad, false, "(princ)", {"RunCommand: LSP\rE\r(princ)"}},
        {"nanoCAD prefix twice", cpIntelliCad, cvNanoCad, false, kPrefix + "(princ)",
         {"RunCommand: " + kPrefix + "LSP\rE\r" + kPrefix + "(princ)"}},
        {"nanoCAD command", cpIntelliCad, cvNanoCad, false, "_ZOOM\r", {"RunCommand: _ZOOM\r"}},
        {"empty", cpAutoCad, 0, false, "", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStandInCad host;
        vmState = TCadLinkState();
        vmState.Platform = c.platform;
        vmState.VersionCode = c.version;
        vmState.IcadDocumentCommand = c.documentCommand;
        vmState.ShowNotRunningDialog = false;
        host.Register(c.platform == cpIntelliCad ? "ICAD.Application" : "AutoCad.Application");
        EXPECT_EQ(vmSendCommand(c.text), 1);
        EXPECT_EQ(host.Journal(), c.expected);
        EXPECT_EQ(host.cmdActiveReads, 0);
        EXPECT_TRUE(priorities.empty());
    }
    vmState = TCadLinkState();
}

TEST_F(CadChannelsTest, RunCommandThatRaisesFallsBackToTheDocument)
{
    Use(cpIntelliCad);
    cad.raising = {"RunCommand"};
    EXPECT_EQ(vmSendCommand("_REGEN\r"), 1);
    EXPECT_EQ(cad.Sent("SendCommand"), Strings{"_REGEN\r"});
    cad.raising = {"RunCommand", "SendCommand"};
    EXPECT_EQ(vmSendCommand("_REGEN\r"), 0);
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
    EXPECT_TRUE(cad.Journal().empty());
}

// The DDE buffer holds 1023 characters and the terminating zero.
TEST_F(CadChannelsTest, DdeTextsUpTo1023Characters)
{
    Use(cpAutoCad, 0, false);
    EXPECT_EQ(vmSendCommand(Filler(1023)), 1);
    EXPECT_EQ(vmSendCommand(Filler(1024)), 0);
    EXPECT_EQ(cad.Sent("DDE"), Strings{Filler(1023)});
    // Without a conversation nothing is accepted.
    EXPECT_EQ(vmDdeExecute("x", false), 0);
}

TEST_F(CadChannelsTest, AutoCadR14GoesOverDde)
{
    Use(cpAutoCadR14, 0, false);
    EXPECT_EQ(vmSendCommandEx("_REGEN\r", true), 1);
    EXPECT_EQ(cad.Sent("DDE"), Strings{"_REGEN\r"});
}

// With Wait: the prefix only while a command is active, then polling
// until CMDACTIVE clears, at idle priority; every pause through the seam.
TEST_F(CadChannelsTest, CmdActiveWaits)
{
    using Reads = std::deque<std::optional<int>>;
    const std::optional<int> fails;
    struct TCase {
        const char* name;
        int platform;
        Reads reads;
        std::optional<int> rest;
        int result;
        bool prefix;
        std::vector<int> sleeps;
    };
    const TCase cases[] = {
        {"idle", cpAutoCad, {}, 0, 1, false, {}},
        {"busy for 1 read", cpAutoCad, {1}, 0, 1, false, {500}},
        {"busy for 2 reads", cpAutoCad, {1, 1}, 0, 1, true, {500}},
        {"busy for 5 reads", cpAutoCad, {1, 1, 1, 1, 1}, 0, 1, true, {500, 700, 700, 700}},
        {"transparent, then dialog", cpAutoCad, {2, 8, 8}, 0, 1, false, {500, 700}},
        {"only bit 2 (script)", cpAutoCad, {}, 4, 1, false, {}},
        {"bits from 4 up", cpAutoCad, {}, 0xF4, 1, false, {}},
        {"above the low byte", cpAutoCad, {}, 0x300, 1, false, {}},
        {"IntelliCAD pause", cpIntelliCad, {1, 1, 1}, 0, 1, true, {500, 600, 700}},
        {"failing after a success", cpAutoCad, {0}, fails, 0, false, std::vector<int>(9, 700)},
        {"failing after a busy read", cpAutoCad, {1, 1}, fails, 0, true, [] {
             std::vector<int> v(10, 700);
             v[0] = 500;
             return v;
         }()},
        {"failing from the start", cpAutoCad, {}, fails, 1, false, {}},
        {"a failed read between busy ones", cpAutoCad, {1, 1, fails, 1}, 0, 1, true, {500, 700, 700}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStandInCad host;
        vmState = TCadLinkState();
        vmState.Platform = c.platform;
        vmState.ShowNotRunningDialog = false;
        host.Register(c.platform == cpIntelliCad ? "ICAD.Application" : "AutoCad.Application");
        host.cmdActive = c.reads;
        host.cmdActiveRest = c.rest;
        sleeps.clear();
        priorities.clear();
        EXPECT_EQ(vmSendCommandEx("_LINE\r", true), c.result);
        const std::string channel = c.platform == cpIntelliCad ? "RunCommand: " : "SendCommand: ";
        Strings expected;
        if (c.prefix)
            expected.push_back(channel + kPrefix);
        expected.push_back(channel + "_LINE\r");
        EXPECT_EQ(host.Journal(), expected);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(priorities, (std::vector<TProcessPriority>{TProcessPriority::Idle, TProcessPriority::Normal}));
    }
    vmState = TCadLinkState();
}

TEST_F(CadChannelsTest, CmdActiveBlockThatRaisesRestoresThePriority)
{
    Use(cpAutoCad);
    cad.cmdActive = {1, 1};
    cad.raising = {"SendCommand"};
    EXPECT_EQ(vmSendCommandEx("_LINE\r", true), 0);
    EXPECT_TRUE(cad.Sent("SendCommand").empty());
    EXPECT_EQ(priorities, (std::vector<TProcessPriority>{TProcessPriority::Idle, TProcessPriority::Normal}));
    EXPECT_FALSE(vmState.Linked);
}

TEST_F(CadChannelsTest, EndActiveCommand)
{
    struct TCase {
        const char* name;
        int platform;
        bool ole;
        bool wait;
        std::optional<int> cmdActive;
        Strings expected;
    };
    const TCase cases[] = {
        {"AutoCAD idle", cpAutoCad, true, false, 0, {}},
        {"AutoCAD busy", cpAutoCad, true, false, 1, {"SendCommand: " + kPrefix}},
        {"AutoCAD unreadable", cpAutoCad, true, false, std::nullopt, {"SendCommand: " + kPrefix}},
        {"AutoCAD over DDE", cpAutoCad, false, true, 0, {"DDE: " + kPrefix}},
        {"IntelliCAD busy", cpIntelliCad, true, true, 2, {"RunCommand: " + kPrefix}},
        {"V8 wait", cpMicroStation8, true, true, 0, {"StartDefaultCommand: "}},
        {"V8 no wait", cpMicroStation8, true, false, 0, {"QueueCommand: null"}},
        {"V7 no wait", cpMicroStation7, true, false, 0, {"MbeSendCommand: null"}},
        {"V8 over DDE", cpMicroStation8, false, false, 0, {"DDE: null"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStandInCad host;
        vmState = TCadLinkState();
        SetCadDdeFactory([&host] { return host.NewDdeConversation(); });
        vmState.Platform = c.platform;
        vmState.UseOle = c.ole;
        vmState.ShowNotRunningDialog = false;
        host.Register(c.platform == cpIntelliCad      ? "ICAD.Application"
                      : c.platform == cpMicroStation7 ? "MicroStation.Application"
                      : c.platform == cpMicroStation8 ? "MicroStationDGN.Application"
                                                      : "AutoCad.Application");
        host.cmdActiveRest = c.cmdActive;
        EXPECT_EQ(vmEndActiveCommand(c.wait), 1);
        EXPECT_EQ(host.Journal(), c.expected);
    }
    vmState = TCadLinkState();
}

// MicroStation with Wait and without OLE: a macro that starts the default command.
TEST_F(CadChannelsTest, EndActiveCommandByMacro)
{
    Use(cpMicroStation7, 0, false);
    EXPECT_EQ(vmEndActiveCommand(true), 1);
    const Strings journal = cad.Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0], "DDE: MACRO " + Temp("nvustnc.bas"));
    EXPECT_EQ(journal[1], "StartDefaultCommand: ");
}

// SetVariable with the value as it is, then as an integer, a double and a
// string; the command line when the program takes none of them.
TEST_F(CadChannelsTest, SystemVariableFallbacks)
{
    using Types = std::set<TVarType>;
    struct TCase {
        const char* name;
        TVariant value;
        Types refused;
        bool ole;
        std::string set;      // journalled SetVariable, empty: none taken
        TVarType storedType;
        std::string command;  // the command-line text, empty: none
    };
    const TCase cases[] = {
        {"variant taken", TVariant(std::int32_t{0}), {}, true, "CMDECHO=0", TVarType::Int32, ""},
        {"as an integer", TVariant(1.0), {TVarType::Double}, true, "CMDECHO=1", TVarType::Int32, ""},
        {"as a double", TVariant(std::int32_t{1}), {TVarType::Int32}, true, "CMDECHO=1", TVarType::Double, ""},
        {"as a string", TVariant(std::int32_t{1}), {TVarType::Int32, TVarType::Double}, true, "CMDECHO=1",
         TVarType::String, ""},
        {"text of an integer", TVariant(std::int32_t{0}),
         {TVarType::Int32, TVarType::Double, TVarType::String}, true, "", TVarType::Int32, "CMDECHO 0\r"},
        {"text of a double", TVariant(0.5), {TVarType::Int32, TVarType::Double, TVarType::String}, true, "",
         TVarType::Int32, "CMDECHO 0.5\r"},
        {"text over DDE", TVariant("1"), {}, false, "", TVarType::Int32, "CMDECHO 1\r"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStandInCad host;
        vmState = TCadLinkState();
        SetCadDdeFactory([&host] { return host.NewDdeConversation(); });
        vmState.Platform = cpAutoCad;
        vmState.UseOle = c.ole;
        vmState.ShowNotRunningDialog = false;
        vmState.CancelPrefix.clear();
        host.Register("AutoCad.Application");
        host.refusedTypes = c.refused;
        EXPECT_EQ(vmSetSystemVariable("CMDECHO", c.value), 1);
        EXPECT_EQ(host.Sent("SetVariable"), c.set.empty() ? Strings{} : Strings{c.set});
        EXPECT_EQ(host.vars["CMDECHO"].Type(), c.storedType);
        const Strings commands = c.ole ? host.Sent("SendCommand") : host.Sent("DDE");
        EXPECT_EQ(commands, c.command.empty() ? Strings{} : Strings{c.command});
    }
    vmState = TCadLinkState();
}

TEST_F(CadChannelsTest, SystemVariableWithoutATextFormRaises)
{
    Use(cpAutoCad, 0, false);
    EXPECT_THROW(vmSetSystemVariable("CMDECHO", TVariant::DoubleArray({1, 2})), EAutoError);
    EXPECT_THROW(vmSetSystemVariable("CMDECHO", TVariant::Null()), EAutoError);
    EXPECT_FALSE(vmState.Linked);
    EXPECT_TRUE(cad.Sent("DDE").empty());
    EXPECT_EQ(vmSetSystemVariable("CMDECHO", TVariant(std::int32_t{1})), 1);
    EXPECT_EQ(cad.Sent("DDE"), Strings{"CMDECHO 1\r"});
}
