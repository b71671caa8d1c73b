// The key-in queue: order, key-in files, opening designs, moving elements.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/cadhost_mstn/MstnTestUtil.h"

namespace {

using namespace mstn;

// Fixture for the key-in tests: a host on the default profile with the test design, and a journal
// the tests read back through Texts.
class KeyIns : public ::testing::Test {
protected:
    // SetJournal runs in the constructor body, after every member is built, including journal_,
    // which is declared after host_; the host is therefore handed a journal that is already
    // constructed and lives as long as the host does.
    KeyIns() : host_(DefaultMstnProfile(), TMstnDesign::Load(std::string(DORVIK_TEST_DATA) + "/design.json")) {
        host_.SetJournal(&journal_);
    }
    // Collects the "text" field of each journal entry of the given kind, in journal order; an
    // entry without that field gives "".
    std::vector<std::string> Texts(const char* kind) const {
        std::vector<std::string> out;
        for (const auto& j : journal_.Find(kind)) out.push_back(j.GetString("text", ""));
        return out;
    }
    TScratch s_;
    TMstnHost host_;
    TJournal journal_;
};

TEST_F(KeyIns, AKeyInFileRunsInPlaceOfItsReference) {
    // As a long key-in arrives: a head, then "@" and a file holding the rest.
    std::string rest = s_.Path("rest");
    WriteAll(rest, "choose all;fit view");
    // The "@" reference is journalled itself, and then its file's two key-ins, split at ';', run
    // in its place before the next queued "choose none".
    host_.QueueKeyIn("null;@" + rest);
    host_.QueueKeyIn("choose none");
    host_.RunQueue();
    EXPECT_EQ(Texts("keyin"), (std::vector<std::string>{"null", "@" + rest, "choose all", "fit view", "choose none"}));
    // "choose none" ran last, so the "choose all" from the file no longer leaves element 0
    // selected.
    EXPECT_FALSE(host_.Design().elements[0].selected);
    // A direct key-in that refers to an absent file is journalled as an error; the count of
    // exactly one also shows that the queued lines above logged none.
    host_.KeyIn("@" + s_.Path("missing"));
    EXPECT_EQ(Texts("keyin-error").size(), 1u);
}

TEST_F(KeyIns, MoveElementMovesTheLocatedElementByTwoPoints) {
    const TMstnElement& text = host_.Design().elements[3];
    // The two data points give the move: from p0, left at its initial zero, to d = (5, -2). The
    // text at (500, 600) in the test design therefore ends at (505, 598).
    std::string src = "Sub main\nDim p0 as MbePoint\nDim d as MbePoint\nd.x = 5\nd.y = -2\n"
                      "MbeLocateElement " + std::to_string(text.filePos) + "\nMbeSendCommand \"move element\"\n"
                      "MbeSendDataPoint p0\nMbeSendDataPoint d\nMbeSendCommand \"NULL\"\nEnd Sub\n";
    ASSERT_TRUE(host_.RunMacroText(src, "m.bas").ok);
    EXPECT_EQ(host_.Design().elements[3].origin, (TMstnPoint{505, 598, 0}));
    // The "NULL" command ends move element, so no command is left active.
    EXPECT_EQ(host_.activeCommand, "");
}

TEST_F(KeyIns, OpenDesignReplacesTheDesignOrKeepsItWhenItCannot) {
    TMstnDesign other;
    other.fileName = "C:/other.dgn";
    other.Save(s_.Path("other.json"));
    // Loading from a missing file keeps the current design and journals one error.
    host_.KeyIn("RD=" + s_.Path("missing.json"));
    EXPECT_EQ(host_.Design().fileName, "C:/projekty/plan.dgn");
    EXPECT_EQ(Texts("keyin-error").size(), 1u);
    host_.KeyIn("RD=" + s_.Path("other.json"));
    EXPECT_EQ(host_.Design().fileName, "C:/other.dgn");
    // The loaded design replaces the old one whole: the saved design has no elements, so none
    // remain.
    EXPECT_TRUE(host_.Design().elements.empty());
}

TEST_F(KeyIns, UnknownKeyInsAreJournalledAndShown) {
    host_.KeyIn("place line constrained");
    EXPECT_EQ(Texts("keyin-error"), std::vector<std::string>{"place line constrained"});
    EXPECT_EQ(host_.messageText, "Unknown command");
}

TEST_F(KeyIns, AMacroQueuesItsKeyInsUntilItEnds) {
    std::string out = s_.Path("o.txt");
    // MbeSendCommand only queues "choose all". The selection set read later in the same run is
    // still empty, and the queue runs once the macro has ended.
    std::string src = "Sub main\nMbeSendCommand \"choose all\"\nDim e as New MbeElementSet\nOpen \"" + out +
                      "\" For Output As #1\nPrint #1, e.fromSelectionSet(1)\nClose #1\nEnd Sub\n";
    ASSERT_TRUE(host_.RunMacroText(src, "q.bas").ok);
    EXPECT_EQ(ReadAll(out), " 1 \r\n");  // nothing selected yet while it ran
    EXPECT_TRUE(host_.Design().elements[0].selected);
}

TEST(IgnoredMacros, TheFirstMacrosAreTakenAndNeverRun) {
    TScratch s;
    TMstnProfile profile = DefaultMstnProfile();
    // With ignoredMacros at 1, the first MACRO key-in is journalled as keyin-ignored and not run;
    // the second one runs and writes the file.
    profile.ignoredMacros = 1;
    TMstnHost host(profile, TMstnDesign{});
    TJournal journal;
    host.SetJournal(&journal);
    const std::string macro = s.Path("m.bas"), out = s.Path("o.txt");
    // The temporary stream is flushed and closed at the end of this statement, before the key-in
    // reads the macro.
    std::ofstream(macro) << "Sub main\nOpen \"" << out << "\" For Output As #1\nPrint #1, 1\nClose #1\nEnd Sub\n";
    host.KeyIn("MACRO " + macro);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(journal.Find("keyin-ignored").size(), 1u);
    host.KeyIn("MACRO " + macro);
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(RefusedMacros, FromTheNthMacroKeyInOnTheSendIsRefusedAndNothingRuns) {
    TScratch s;
    TMstnProfile profile = DefaultMstnProfile();
    // With refusedMacrosFrom at 2, the first MACRO key-in runs, while the second and third throw
    // EAutoError, whether they are sent directly or queued.
    profile.refusedMacrosFrom = 2;
    TMstnHost host(profile, TMstnDesign{});
    TJournal journal;
    host.SetJournal(&journal);
    const std::string macro = s.Path("m.bas"), out = s.Path("o.txt");
    // Append adds one line per run, so an output of a single line shows that only the first run
    // happened.
    std::ofstream(macro) << "Sub main\nOpen \"" << out << "\" For Append As #1\nPrint #1, 1\nClose #1\nEnd Sub\n";
    host.KeyIn("MACRO " + macro);
    EXPECT_EQ(ReadAll(out), " 1 \r\n");
    // Refused whole: the key-in before it on the line does not run either.
    EXPECT_THROW(host.KeyIn("choose all;MACRO " + macro), EAutoError);
    // The key-in is refused while it is queued, so RunQueue below has nothing of it to run.
    EXPECT_THROW(host.QueueKeyIn("MACRO " + macro), EAutoError);
    host.RunQueue();
    EXPECT_EQ(ReadAll(out), " 1 \r\n");
    EXPECT_EQ(journal.Find("keyin-refused").size(), 2u);
    // Only the first MACRO key-in reaches the "keyin" journal; the refused lines, and the "choose
    // all" in front of one of them, leave no such entry.
    EXPECT_TRUE(journal.Find("keyin").size() == 1u);
}

// A scan of the design by fromFile: the raster reference is an element of
// it in 95, SE and J only; an arc's end points turn with its axes.
TEST(ElementScan, RasterReferencesBeforeVersionEightAndTurnedArcEnds) {
    TScratch s;
    const std::string design = s.Path("d.json");
    WriteAll(design, R"({"fileName": "/p/a.dgn", "elements": [)"
                     R"({"type": 90, "id": 1, "origin": [10, 20, 0], "raster": {"file": "/p/a.tif", "extent": [4, 2]}},)"
                     R"({"type": 16, "id": 2, "origin": [100, 0, 0], "primaryAxis": 10, "secondaryAxis": 10,)"
                     R"( "startAngle": 0, "sweepAngle": 1.5707963267948966, "matrix": [0, 1, 0, -1, 0, 0, 0, 0, 1]}]})");
    // Generation 7 scans the raster reference, type 90, before the arc; generation 8 skips it.
    for (int generation : {7, 8}) {
        TMstnProfile profile = DefaultMstnProfile();
        profile.generation = generation;
        TMstnHost host(profile, TMstnDesign::Load(design));
        const std::string out = s.Path("o" + std::to_string(generation) + ".txt");
        // fromFile returns the position of the element it read, or a negative value when none is
        // left, and adding fileSize steps to the next element. Only elements with end points print
        // a second line, so the raster prints just its type.
        const std::string src = "Sub main\nDim e as New MbeElement\nDim a as MbePoint\nDim b as MbePoint\n"
                                "Dim p as Long\nOpen \"" + out + "\" For Output As #1\np = e.fromFile(0)\n"
                                "Do While p >= 0\nPrint #1, e.type\n"
                                "If e.getEndPoints(a, b) = MBE_Success Then Print #1, CStr(CLng(a.x)) & \" \" & CStr(CLng(a.y)) & "
                                "\" \" & CStr(CLng(b.x)) & \" \" & CStr(CLng(b.y))\n"
                                "p = e.fromFile(p + e.fileSize)\nLoop\nClose #1\nEnd Sub\n";
        ASSERT_TRUE(host.RunMacroText(src, "scan.bas").ok);
        // The matrix turns the arc a quarter turn. Its start, 10 along x from the centre (100, 0),
        // lands at (100, 10), and its end after the quarter sweep lands at (90, 0).
        const std::string arc = " 16 \r\n100 10 90 0\r\n";
        EXPECT_EQ(ReadAll(out), generation == 7 ? " 90 \r\n" + arc : arc) << generation;
    }
}

} // namespace
