// Generated MicroStation BASIC macros: the end marker after "End Sub",
// "wait.bas" for macros without it, aborted waits, files that stay.
#include "tests/cadlink/CadStandIn.h"

#include "cadlink/CadCodes.h"
#include "foundation/MyUtls.h"

#include <QApplication>

#include <filesystem>

namespace {

using Strings = std::vector<std::string>;

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

} // namespace

class CadMacroTest : public CadChannelsTest {
protected:
    // A macro that writes 42 into the answer file, ending with last.
    void Macro(const std::string& last)
    {
        vmMacroLines = {"Sub main", "Open \"" + Answer() + "\" For Output As #1", "Print #1,42", "Close #1", last};
    }
    std::string Answer() const { return Temp("answer.txt"); }
    std::string Source() const { return Temp("nvustnc.bas"); }
};

TEST_F(CadMacroTest, WaitedMacroWritesItsEndMarkerAfterEndSub)
{
    for (bool ole : {true, false}) {
        for (const char* last : {"End Sub", "end sub", "  END SUB  ", "\tEnd Sub\t"}) {
            SCOPED_TRACE(std::string(last) + (ole ? " OLE" : " DDE"));
            TStandInCad host;
            vmState = TCadLinkState();
            SetCadDdeFactory([&host] { return host.NewDdeConversation(); });
            vmState.Platform = cpMicroStation8;
            vmState.UseOle = ole;
            vmState.ShowNotRunningDialog = false;
            host.Register("MicroStationDGN.Application");
            std::filesystem::remove(Answer());
            Macro(last);
            EXPECT_GE(vmRunMacroAndWait(), 1);
            EXPECT_EQ(ReadAll(Answer()), "42\r\n");
            EXPECT_EQ(host.Journal(), Strings{(ole ? "SendKeyIn: MACRO " : "DDE: MACRO ") + Source()});
            ASSERT_EQ(host.Macros().size(), 1u);
            const Strings lines = SplitTextLines(host.Macros()[0]);
            ASSERT_EQ(lines.size(), 9u);
            EXPECT_EQ(Strings(lines.begin(), lines.begin() + 4), Strings(vmMacroLines.begin(), vmMacroLines.begin() + 4));
            EXPECT_EQ(lines[4], "");
            const std::string open = "Open \"" + Temp("");
            ASSERT_EQ(lines[5].rfind(open, 0), 0u);
            EXPECT_EQ(Strings(lines.begin() + 6, lines.end()), (Strings{"Print #9,123", "Close #9", "End Sub"}));
            const std::string marker = lines[5].substr(6, lines[5].find('"', 6) - 6);
            EXPECT_FALSE(Exists(marker));
            EXPECT_FALSE(Exists(Source()));
            EXPECT_FALSE(Exists(Temp("wait.bas")));
        }
    }
    vmState = TCadLinkState();
}

// A macro that ends otherwise gets no marker; "wait.bas" after it tells
// when MicroStation has run it. Over OLE the key-ins are queued and run
// later: the files must stay until then.
TEST_F(CadMacroTest, MacroWithoutEndSubIsFollowedByWaitBas)
{
    for (bool ole : {true, false}) {
        SCOPED_TRACE(ole ? "OLE, queued" : "DDE");
        TStandInCad host;
        vmState = TCadLinkState();
        SetCadDdeFactory([&host] { return host.NewDdeConversation(); });
        vmState.Platform = cpMicroStation8;
        vmState.UseOle = ole;
        vmState.ShowNotRunningDialog = false;
        host.Register("MicroStationDGN.Application");
        host.queued = ole;
        std::filesystem::remove(Answer());
        Macro("End  Sub");
        EXPECT_EQ(vmRunMacroAndWait(), 1);
        const std::string channel = ole ? "QueueCommand: MACRO " : "DDE: MACRO ";
        EXPECT_EQ(host.Journal(), (Strings{channel + Source(), channel + Temp("wait.bas")}));
        ASSERT_EQ(host.Macros().size(), 2u);
        EXPECT_EQ(SplitTextLines(host.Macros()[0]), vmMacroLines);
        EXPECT_EQ(ReadAll(Answer()), "42\r\n");
        EXPECT_EQ(SplitTextLines(host.Macros()[1]),
                  (Strings{"Sub main", "Open \"" + Temp("wait.bas.tmp") + "\" For Output As #1", "Print #1,123",
                           "Close #1", "End Sub"}));
        EXPECT_FALSE(Exists(Source()));
        EXPECT_FALSE(Exists(Temp("wait.bas")));
        EXPECT_TRUE(Exists(Temp("wait.bas.tmp")));
    }
    vmState = TCadLinkState();
}

TEST_F(CadMacroTest, UnwaitedMacroRunsAsWrittenAndItsFilesStay)
{
    Use(cpMicroStation8);
    WriteAll(Temp("nvustnc.bab"), " \r\n");
    Macro("End Sub");
    EXPECT_EQ(vmRunMacro(), 1);
    EXPECT_EQ(cad.Journal(), Strings{"QueueCommand: MACRO " + Source()});
    EXPECT_EQ(SplitTextLines(cad.Macros().at(0)), vmMacroLines);
    EXPECT_TRUE(Exists(Source()));
    EXPECT_FALSE(Exists(Temp("nvustnc.bab")));
    // The next run deletes the old source first.
    Macro("End Sub");
    EXPECT_GE(vmRunMacroAndWait(), 1);
    EXPECT_FALSE(Exists(Source()));
}

TEST_F(CadMacroTest, AbortedWaitWritesTheAbortFile)
{
    env.Set("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "cadlink_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    SetModalResponder([](QDialog&) { return static_cast<int>(mrAbort); });
    Use(cpMicroStation8);
    cad.ignoreMacros = true;
    Macro("End Sub");
    EXPECT_EQ(vmRunMacroList(vmMacroLines, true, "Komunikacja z MicroStation...", 0, 1, ""), 0);
    EXPECT_EQ(ReadAll(Temp("nvustnc.bab")), " \r\n");
    EXPECT_FALSE(Exists(Source()));
    // Only the abort file is left of the run.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Temp("")))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(CadMacroTest, MacroThatCannotStart)
{
    Use(cpMicroStation8);
    Macro("End Sub");
    // A macro file that cannot be deleted (a directory of that name, since
    // tests may run as root): a macro of an earlier call may still run.
    std::filesystem::create_directories(Temp("nvustnc.bas/inside"));
    EXPECT_EQ(vmRunMacroAndWait(), 0);
    EXPECT_EQ(sleeps, std::vector<int>{1000});
    std::filesystem::remove_all(Temp("nvustnc.bas"));
    // From version 10 on the object model is used instead.
    vmState.CadVersion = 10;
    EXPECT_EQ(vmRunMacroAndWait(), 0);
    EXPECT_TRUE(cad.Journal().empty());
    vmState.CadVersion = 9.5f;
    EXPECT_GE(vmRunMacroAndWait(), 1);
    // A key-in that was not accepted starts nothing.
    vmState.UseOle = false;
    cad.ddeServices.clear();
    EXPECT_EQ(vmRunMacroAndWait(), 0);
    EXPECT_EQ(cad.Macros().size(), 1u);
}

TEST_F(CadMacroTest, WaitForMicroStationOnlyThere)
{
    Use(cpAutoCad);
    EXPECT_EQ(vmWaitForMicroStation(), vmNoChannel);
    EXPECT_TRUE(cad.Journal().empty());
}
