/*
 * Exercises the projection-list lookup through a scratch fixture, where each test puts a list file
 * into one of the candidate folders and calls FindTransfDir to settle TransfDir. Only after that
 * do the readers GetProjectionNames, GetProjectionBounds and FindProjectionByPoint run. The
 * folders are tried in the order Roaming, Common, ProgramTransf, Program. A found folder stays in
 * TransfDir until a test clears it, so tests that swap list files clear TransfDir first. Messages
 * gathers the reports, so a test can count one per failing call.
 */
#include "engine/ProjList.h"
#include "foundation/Errors.h"
#include "proj_scratch.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using ProjList = ProjScratch;

// Each row says which folders hold a list file; for example, {false, true, false, true} expects
// index 1 (Common), the earliest folder in candidate order that has one.
TEST_F(ProjList, FirstFolderHoldingTheFileWins)
{
    // Which candidate folders hold a list file -> the folder chosen.
    struct Case {
        bool roaming, common, programTransf, program;
        int expected;  // index into the candidates
    } cases[] = {
        {true, true, true, true, 0},
        {false, true, true, true, 1},
        {false, false, true, true, 2},
        {false, false, false, true, 3},
        {true, false, false, true, 0},
        {false, true, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Every case starts from empty trees and a cleared TransfDir, because a folder found by
        // the previous case would otherwise be kept.
        fs::remove_all(Root / "config");
        fs::remove_all(Root / "share");
        fs::remove_all(Root / "prog");
        fs::create_directories(Root / "prog");
        TransfDir.clear();
        // dirs and present share the order FindTransfDir tries, so c.expected indexes dirs
        // directly.
        const std::string dirs[] = {Roaming(), Common(), ProgramTransf(), Program()};
        const bool present[] = {c.roaming, c.common, c.programTransf, c.program};
        for (int i = 0; i < 4; ++i)
            if (present[i])
                WriteList(dirs[i], "x 1 2 3 4 0 \"+proj=longlat +datum=WGS84\"\n");
        ASSERT_TRUE(FindTransfDir());
        EXPECT_EQ(TransfDir, dirs[c.expected]);
        // The list path is expected to be proj.txt inside the chosen folder.
        EXPECT_EQ(ProjListPath(), dirs[c.expected] + "/proj.txt");
    }
    // Every case finds a file, so no report may have been made.
    EXPECT_TRUE(Messages.empty());
}

TEST_F(ProjList, FoundFolderIsKept)
{
    WriteList(ProgramTransf(), "a 1 2 3 4 0 x\n");
    ASSERT_TRUE(FindTransfDir());
    // A file that appears later in an earlier folder does not move it.
    WriteList(Roaming(), "b 1 2 3 4 0 x\n");
    // The second call keeps the stored folder instead of searching again, even though Roaming now
    // comes first.
    ASSERT_TRUE(FindTransfDir());
    EXPECT_EQ(TransfDir, ProgramTransf());
}

TEST_F(ProjList, MissingFileIsReportedAtEveryCall)
{
    // A folder named like the file does not count.
    fs::create_directories(fs::path(ProgramTransf()) / "proj.txt");
    EXPECT_FALSE(FindTransfDir());
    EXPECT_TRUE(TransfDir.empty());
    // Each failing call reports again, so two calls give exactly two messages.
    EXPECT_FALSE(FindTransfDir());
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].first, mkError);
    EXPECT_NE(Messages[0].second.find("Nie znaleziono definicji"), std::string::npos);

    // The readers give nothing.
    Messages.clear();
    // Sentinels that the failed readers must not turn into a match; the name must be emptied
    // rather than left as "old".
    double a = 1, b = 1, c = 1, d = 1;
    std::string name = "old";
    EXPECT_TRUE(GetProjectionNames(false).empty());
    EXPECT_FALSE(GetProjectionBounds("x", a, b, c, d));
    FindProjectionByPoint(name, 1, 1);
    EXPECT_TRUE(name.empty());
    // Each of the three readers runs the failing search itself and adds one report.
    EXPECT_EQ(Messages.size(), 3u);

    // Installed later, the file is found without a restart.
    WriteList(Program(), "x 1 2 3 4 0 y\n");
    // TransfDir stayed empty, so this call searches again and finds the newly written file.
    EXPECT_TRUE(FindTransfDir());
    EXPECT_EQ(TransfDir, Program());
}

TEST_F(ProjList, FileVanishingAfterItWasFoundRaises)
{
    WriteList(Program(), "x 1 2 3 4 0 y\n");
    ASSERT_TRUE(FindTransfDir());
    fs::remove(fs::path(Program()) / "proj.txt");
    // Once the folder is known, a vanished file makes reading throw instead of reporting.
    EXPECT_THROW(GetProjectionNames(true), EDorvikError);
}

TEST_F(ProjList, NamesOfUsableLines)
{
    InstallList(Program(), "proj_list_edges.txt");
    const std::vector<std::string> enabled = {"2000/7", ";comment", "First", "Second",
                                              "Zero",   "Two Words", "second", "First"};
    // Names come back in file order with duplicates and case variants kept; true leaves out the
    // switched-off "#Off" line, false keeps it.
    EXPECT_EQ(GetProjectionNames(true), enabled);
    const std::vector<std::string> all = {"2000/7", "#Off", ";comment", "First",  "Second",
                                          "Zero",   "Two Words", "second", "First"};
    EXPECT_EQ(GetProjectionNames(false), all);
}

TEST_F(ProjList, Bounds)
{
    InstallList(Program(), "proj_list_edges.txt");
    // "#Off" still has a box by its full name, while "Zero" and the text-only ";short" line give
    // none.
    struct Case {
        const char* name;
        bool found;
        double xmin, ymin, xmax, ymax;
    } cases[] = {
        {"2000/7", true, 5439000, 7390000, 6048000, 7610000},
        {"SixFields", true, 100, 100, 200, 200},
        {"#Off", true, 300, 300, 400, 400},
        {"Off", false, 0, 0, 0, 0},
        {"Zero", false, 0, 0, 0, 0},
        {"Two Words", true, 10.5, 20, 30, 40.25},
        {"First", true, 1000, 1000, 2000, 2000},   // the first of two lines
        {"first", false, 0, 0, 0, 0},              // names are case-sensitive
        {"Missing", false, 0, 0, 0, 0},
        {";short", false, 0, 0, 0, 0},             // text only: no box
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start at -1, so every not-found row expecting zeros shows that a miss writes
        // zeros.
        double xmin = -1, ymin = -1, xmax = -1, ymax = -1;
        const bool found = GetProjectionBounds(c.name, xmin, ymin, xmax, ymax);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(xmin, c.xmin);
        EXPECT_EQ(ymin, c.ymin);
        EXPECT_EQ(xmax, c.xmax);
        EXPECT_EQ(ymax, c.ymax);
    }
}

TEST_F(ProjList, RecognitionByPoint)
{
    InstallList(Program(), "proj_list_edges.txt");
    // Boxes exclude their edges, e.g. (1000, 1200) on First's lower edge matches nothing, and
    // overlapping boxes go to the earlier line.
    struct Case {
        double x, y;
        const char* expected;
    } cases[] = {
        {5800000, 7500000, "2000/7"},
        {150, 150, "SixFields"},     // six fields are enough here
        {350, 350, ""},              // switched off
        {1750, 1750, "First"},       // both boxes: the earlier line
        {2250, 2250, "Second"},
        {2000, 1750, "Second"},      // on First's edge, inside Second
        {1000, 1200, ""},            // on First's lower edge only
        {1200, 2000, ""},            // on First's right edge, left of Second
        {2500, 2000, ""},            // on Second's upper edge
        {0.5, 0.5, "First"},         // the later "First" line
        {15, 25, "Two Words"},
        {3, 4, "First"},             // on the edge of ";comment" (box 1..3 x 2..4)
        {2, 3, ";comment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        // A stale name checks that a miss clears the output instead of keeping the old text.
        std::string name = "stale";
        FindProjectionByPoint(name, c.x, c.y);
        EXPECT_EQ(name, c.expected);
    }
}

TEST_F(ProjList, LineEndsAndEncoding)
{
    InstallList(Program(), "proj_list_line_ends.txt");
    const std::vector<std::string> expected = {"2000/7", "CrLf", "CrOnly", "Last"};
    // CR LF and lone CR line ends must both split lines.
    EXPECT_EQ(GetProjectionNames(true), expected);
    double a, b, c, d;
    ASSERT_TRUE(GetProjectionBounds("Last", a, b, c, d));
    // The last field of the final line must be read whole.
    EXPECT_EQ(d, 12);

    // Clearing TransfDir and removing the file makes the next lookup read the second fixture.
    TransfDir.clear();
    fs::remove(fs::path(Program()) / "proj.txt");
    InstallList(Program(), "proj_list_ansi.txt");
    // The name is expected as the UTF-8 bytes written here.
    const std::vector<std::string> polish = {"Uk\xc5\x82" "ad"};
    EXPECT_EQ(GetProjectionNames(true), polish);
    std::string name;
    // Recognition by point must give the same converted name.
    FindProjectionByPoint(name, 2, 3);
    EXPECT_EQ(name, polish[0]);
}

} // namespace
