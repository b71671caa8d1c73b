// Generated MicroStation BASIC macros, run by the simulated MicroStation's
// interpreter: the end marker after "End Sub", "wait.bas" for macros
// without it, aborted waits, files that stay.
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/CadhostChannels.h"

#include "cadlink/link/CadCodes.h"
#include "foundation/Encoding.h"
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
        std::filesystem::remove(Answer());
        vmMacroLines = {"Sub main", "Open \"" + Answer() + "\" For Output As #1", "Print #1,42", "Close #1", last};
    }
    std::string Answer() const { return Temp("answer.txt"); }
    std::string Source() const { return Temp("nvustnc.bas"); }
    // The macro files the program ran, and whether each ran without error;
    // awaits the journal's entries of n runs.
    Strings MacrosRun(size_t n) const
    {
        Strings out;
        for (const QJsonObject& o : AwaitJournal("macro", n))
            out.push_back(o["file"].toString().toStdString() + (o["ok"].toBool() ? "" : " failed"));
        return out;
    }
};

TEST_F(CadMacroTest, WaitedMacroWritesItsEndMarkerAfterEndSub)
{
    for (bool ole : {true, false}) {
        for (const char* last : {"End Sub", "end sub", "  END SUB  ", "\tEnd Sub\t"}) {
            SCOPED_TRACE(std::string(last) + (ole ? " OLE" : " DDE"));
            StartCad("mstn-v8");
            Use(cpMicroStation8, 0, ole);
            Macro(last);
            EXPECT_GE(vmRunMacroAndWait(), 1);
            EXPECT_EQ(ReadAll(Answer()), " 42 \r\n");  // BASIC prints a number between blanks
            EXPECT_EQ(KeyIns(), Strings{"MACRO " + Source()});
            EXPECT_EQ(Calls({"CadInputQueue"}), ole ? Strings{"CadInputQueue.SendKeyIn"} : Strings{});
            // The marker was written after the macro's own lines, and is gone.
            EXPECT_EQ(MacrosRun(1), Strings{Source()});
            size_t files = 0;
            for (const auto& e : std::filesystem::directory_iterator(Temp("")))
                files += e.path().filename() != "answer.txt";
            EXPECT_EQ(files, 0u);
        }
    }
}

// A macro that ends otherwise gets no marker; "wait.bas" after it tells
// when MicroStation has run it. Key-ins are queued and run later: the
// files must stay until then.
TEST_F(CadMacroTest, MacroWithoutEndSubIsFollowedByWaitBas)
{
    for (bool ole : {true, false}) {
        SCOPED_TRACE(ole ? "OLE, queued" : "DDE");
        StartCad("mstn-v8", {"MicroStation.QueuedKeyIns=1"});
        Use(cpMicroStation8, 0, ole);
        Macro("End  Sub");
        EXPECT_EQ(vmRunMacroAndWait(), 1);
        EXPECT_EQ(KeyIns(), (Strings{"MACRO " + Source(), "MACRO " + Temp("wait.bas")}));
        EXPECT_EQ(MacrosRun(2), (Strings{Source(), Temp("wait.bas")}));
        EXPECT_EQ(ReadAll(Answer()), " 42 \r\n");  // BASIC prints a number between blanks
        EXPECT_FALSE(Exists(Source()));
        EXPECT_FALSE(Exists(Temp("wait.bas")));
        EXPECT_TRUE(Exists(Temp("wait.bas.tmp")));
    }
}

TEST_F(CadMacroTest, UnwaitedMacroRunsAsWrittenAndItsFilesStay)
{
    StartCad("mstn-v8");
    Use(cpMicroStation8);
    WriteAll(Temp("nvustnc.bab"), " \r\n");
    Macro("End Sub");
    EXPECT_EQ(vmRunMacro(), 1);
    EXPECT_EQ(Calls({"CadInputQueue"}), Strings{"CadInputQueue.SendCommand"});
    EXPECT_EQ(MacrosRun(1), Strings{Source()});
    EXPECT_EQ(ReadAll(Answer()), " 42 \r\n");  // BASIC prints a number between blanks
    EXPECT_TRUE(Exists(Source()));
    EXPECT_FALSE(Exists(Temp("nvustnc.bab")));
    // The next run deletes the old source first.
    Macro("End Sub");
    EXPECT_GE(vmRunMacroAndWait(), 1);
    EXPECT_FALSE(Exists(Source()));
}

// A program that never writes the end marker (its BASIC is off): the
// user aborts the wait.
TEST_F(CadMacroTest, AbortedWaitWritesTheAbortFile)
{
    env.Set("QT_QPA_PLATFORM", "offscreen");
    EnsureQtApplication();
    SetModalResponder([](QDialog&) { return static_cast<int>(mrAbort); });
    StartCad("mstn-v8", {"MicroStation.Basic=0"});
    Use(cpMicroStation8);
    Macro("End Sub");
    EXPECT_EQ(vmRunMacroList(vmMacroLines, true, "Komunikacja z MicroStation...", 0, 1, ""), 0);
    EXPECT_EQ(Journal("keyin-error").size(), 1u);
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
    StartCad("mstn-v8", {"Product.DdeServices="});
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
    EXPECT_TRUE(KeyIns().empty());
    vmState.CadVersion = 9.5f;
    EXPECT_GE(vmRunMacroAndWait(), 1);
    // A key-in that was not accepted (no DDE service) starts nothing.
    vmState.UseOle = false;
    EXPECT_EQ(vmRunMacroAndWait(), 0);
    EXPECT_EQ(MacrosRun(1), Strings{Source()});
}

// Every text a macro names comes back as it was: no quote, backslash,
// semicolon or line end in it ends the string or the line.
TEST_F(CadMacroTest, BasicStringLiteralsHoldAnyText)
{
    StartCad("mstn-v8");
    Use(cpMicroStation8);
    const std::string texts[] = {"", "a\"b", "\"\"", "\"", "x\r\ny", "\r", "\n\n\"", "(C:\\t\\) ; ' rem", "Łódź żółć"};
    for (const std::string& text : texts) {
        std::filesystem::remove(Answer());
        vmMacroLines = {"Sub main", "Open " + vmBasicString(Answer()) + " For Output As #1",
                        "Print #1, Len(" + vmBasicString(text) + ")", "Print #1, " + vmBasicString(text), "Close #1",
                        "End Sub"};
        EXPECT_GE(vmRunMacroAndWait(), 1) << text;
        const std::string ansi = Utf8ToAnsi(text);
        EXPECT_EQ(ReadAll(Answer()), " " + std::to_string(ansi.size()) + " \r\n" + ansi + "\r\n") << text;
    }
    EXPECT_EQ(vmBasicString("a\"b\r\nc"), "\"a\"\"b\" & Chr$(13) & Chr$(10) & \"c\"");
}

TEST_F(CadMacroTest, WaitForMicroStationOnlyThere)
{
    vmState.Platform = cpAutoCad;
    EXPECT_EQ(vmWaitForMicroStation(), vmNoChannel);
}
