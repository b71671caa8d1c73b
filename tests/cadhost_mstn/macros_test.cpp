// The generated macros, as Dorvik writes them, run in the simulated
// MicroStation through the "MACRO" key-in, each to its answer file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "foundation/Encoding.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "tests/cadhost_mstn/MstnTestUtil.h"

namespace {

using namespace mstn;

// Reads a named fixture file from the test data directory as one string.
std::string Fixture(const std::string& name) { return ReadAll(std::string(DORVIK_TEST_DATA) + "/" + name); }

void Replace(std::string& s, const std::string& a, const std::string& b) {
    // Each search resumes after the inserted text, so a replacement that contains the key is not
    // replaced again: "@F@" replaced by "x@F@" in "@F@" gives "x@F@" once.
    for (size_t p = s.find(a); p != std::string::npos; p = s.find(a, p + b.size())) s.replace(p, a.size(), b);
}

std::vector<std::string> Lines(const std::string& path) { return SplitTextLines(ReadAll(path)); }

// Splits on spaces and tabs and drops empty fields; the appended space flushes the last field. For
// example, " 1\t 100" gives {"1", "100"}.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : line + " ") {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return f;
}

// Fixture that runs macros against the test design. Picks are handed out from picks_ in order, and
// each prompt that is asked is recorded in prompts_.
class MacroRun : public ::testing::Test {
protected:
    MacroRun() : host_(DefaultMstnProfile(), TMstnDesign::Load(std::string(DORVIK_TEST_DATA) + "/design.json")) {
        host_.SetJournal(&journal_);
        host_.SetPicks([this](const std::string& prompt) {
            prompts_.push_back(prompt);
            // With no pick left, the answer is a default TMstnInput; PointPickResetWritesBreakOnly
            // queues none and expects "break" from that answer.
            if (picks_.empty()) return TMstnInput{};
            TMstnInput in = picks_.front();
            picks_.erase(picks_.begin());
            return in;
        });
    }

    // As the macro runner does with Wait: the source goes to "nvustnc.bas",
    // its "End Sub" gets the end marker in front, and the key-in
    // "MACRO " + path starts it. True when the marker was written.
    bool Run(std::string source, const std::map<std::string, std::string>& fill) {
        // Every placeholder is replaced everywhere, one key at a time in map order.
        for (const auto& [k, v] : fill) Replace(source, k, v);
        std::vector<std::string> lines = SplitTextLines(source);
        std::string marker = s_.Path("marker");
        // The source's last line must be its End Sub. It is blanked, and a new End Sub follows the
        // marker lines, so the marker is written only when the macro runs through to its end.
        lines.back() = "";
        lines.insert(lines.end(), {"Open \"" + marker + "\" For Output As #9", "Print #9,123", "Close #9", "End Sub"});
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        std::string bas = s_.Path("nvustnc.bas");
        WriteAll(bas, Utf8ToAnsi(text));  // in the system's code page, as Dorvik writes it
        host_.KeyIn("MACRO " + bas);
        // "Print #9,123" writes the number with a space on either side and a CRLF, so any other
        // content means this run did not write the marker.
        bool ok = std::filesystem::exists(marker) && ReadAll(marker) == " 123 \r\n";
        // Removed so that a later Run in the same test cannot pass on this run's marker.
        std::filesystem::remove(marker);
        return ok;
    }

    // Used as the failure message. The newest "macro" journal entry gives "" when it is ok, and
    // otherwise its message and line; with no such entry the result is "no macro ran".
    std::string LastMacroError() const {
        for (auto it = journal_.Entries().rbegin(); it != journal_.Entries().rend(); ++it) {
            const TJson& j = *it;
            if (j.GetString("kind", "") == "macro") return j.GetBool("ok", false) ? "" : j.GetString("message", "") + " line " + std::to_string(j.GetInt64("line", 0));
        }
        return "no macro ran";
    }

    // Builds a data-point input at (x, y, 0).
    static TMstnInput Point(double x, double y) {
        TMstnInput in;
        in.kind = TMstnInput::TKind::DataPoint;
        in.point = {x, y, 0};
        return in;
    }

    TScratch s_;
    TMstnHost host_;
    TJournal journal_;
    std::vector<std::string> prompts_;
    std::vector<TMstnInput> picks_;
};

TEST_F(MacroRun, VersionMacroWritesVersionTextAndProduct) {
    std::string f = s_.Path("v.tmp");
    ASSERT_TRUE(Run(Fixture("version.bas"), {{"@F@", f}})) << LastMacroError();
    // The first line is the profile's version text, and the second is a number as Print writes it.
    EXPECT_EQ(Lines(f), (std::vector<std::string>{"08.11.09.578", " 2 "}));
    // Compiling the source leaves a file with ".ba" in place of ".bas" beside it.
    EXPECT_TRUE(std::filesystem::exists(s_.Path("nvustnc.ba")));  // the compiled macro
}

TEST_F(MacroRun, ActiveDesignNameIsWrittenQuoted) {
    std::string f = s_.Path("n.tmp");
    ASSERT_TRUE(Run(Fixture("activename.bas"), {{"@F@", f}})) << LastMacroError();
    EXPECT_EQ(Lines(f), std::vector<std::string>{"\"C:/projekty/plan.dgn\""});
}

TEST_F(MacroRun, LineExportWritesTheFirstTwoPointsOfLinesAndLineStrings) {
    std::string f = s_.Path("l.tmp");
    ASSERT_TRUE(Run(Fixture("lines.bas"), {{"@F@", f}})) << LastMacroError();
    auto lines = Lines(f);
    ASSERT_EQ(lines.size(), 4u);  // the line and the first two points of the line string
    const int firstPos = host_.Design().elements[0].filePos, secondPos = host_.Design().elements[1].filePos;
    // The fields are the point's number within its element, x, y, z, the element's number and the
    // element's file position.
    EXPECT_EQ(Fields(lines[0]), (std::vector<std::string>{"1", "100", "200", "0", "1", std::to_string(firstPos)}));
    EXPECT_EQ(Fields(lines[1]), (std::vector<std::string>{"2", "110", "220", "0", "1", std::to_string(firstPos)}));
    EXPECT_EQ(Fields(lines[3]), (std::vector<std::string>{"2", "30", "40", "0", "2", std::to_string(secondPos)}));
}

TEST_F(MacroRun, ExtentsMacroWritesYBeforeX) {
    std::string f = s_.Path("e.tmp");
    // The extents are written y before x, low corner then high, so a low corner of (0, 0) and a
    // high corner of (110, 220) give 0, 0, 220, 110.
    ASSERT_TRUE(Run(Fixture("extents.bas"), {{"@F@", f}})) << LastMacroError();
    // Points of elements with points only: lines, the line string and the shape.
    EXPECT_EQ(Lines(f), (std::vector<std::string>{" 0 ", " 0 ", " 220 ", " 110 "}));
}

TEST_F(MacroRun, StartDefaultCommandEndsTheActiveCommand) {
    // The key-in starts the command, which is held in upper case.
    host_.KeyIn("move element");
    ASSERT_EQ(host_.activeCommand, "MOVE ELEMENT");
    ASSERT_TRUE(Run(Fixture("startdefault.bas"), {})) << LastMacroError();
    EXPECT_EQ(host_.activeCommand, "");
}

TEST_F(MacroRun, VbaMacroOfTheProjectRunsBetweenLoadAndUnload) {
    std::string project = s_.Path("Velmor_1_2.mvba");
    WriteAll(project, "project");
    int runs = 0;
    // The body checks that the project is loaded at the moment the macro runs; afterwards the list
    // is empty again, so the fixture has unloaded it.
    host_.RegisterVbaMacro("RasterProc.GenerateRasterList3", [&] {
        ++runs;
        EXPECT_EQ(host_.loadedVbaProjects, std::vector<std::string>{project});
    });
    ASSERT_TRUE(Run(Fixture("vba.bas"), {{"@P@", project}})) << LastMacroError();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(host_.loadedVbaProjects.empty());
}

TEST_F(MacroRun, PointPickWritesYXZAndOk) {
    std::string d = s_.Path("p"), m = d + "_";
    picks_ = {Point(1234.5, 678.25)};
    ASSERT_TRUE(Run(Fixture("getpoint.bas"), {{"@D@", d}, {"@M@", m}, {"@PROMPT@", "Wskaż punkt"}})) << LastMacroError();
    // The point is written y, x, z, one value per line, and "ok" goes to the second file.
    EXPECT_EQ(Lines(d), (std::vector<std::string>{" 678.25 ", " 1234.5 ", " 0 "}));
    EXPECT_EQ(Lines(m), std::vector<std::string>{"ok"});
    EXPECT_EQ(prompts_, std::vector<std::string>{"Wskaż punkt"});
}

TEST_F(MacroRun, PointPickResetWritesBreakOnly) {
    std::string d = s_.Path("p"), m = d + "_";
    // No pick is queued, so the default input answers: the status file holds "break" and no point
    // file is made.
    ASSERT_TRUE(Run(Fixture("getpoint.bas"), {{"@D@", d}, {"@M@", m}, {"@PROMPT@", "x"}})) << LastMacroError();
    EXPECT_EQ(Lines(m), std::vector<std::string>{"break"});
    EXPECT_FALSE(std::filesystem::exists(d));
}

TEST_F(MacroRun, ElementPickWritesTheHeaderOfAPickedComponent) {
    std::string d = s_.Path("e.tmp"), m = s_.Path("e_.tmp");
    picks_ = {Point(699, 800.2)};  // on the cell's line
    ASSERT_TRUE(Run(Fixture("getelement.bas"), {{"@D@", d}, {"@M@", m}, {"@PROMPT@", "Wskaż element"}})) << LastMacroError();
    const TMstnElement& cell = host_.Design().elements[4];
    // The header holds the picked cell's file position, the pick's x, y and z, and a final field
    // of 0.
    EXPECT_EQ(Lines(d), (std::vector<std::string>{" " + std::to_string(cell.filePos), " 699", " 800.2", " 0", " 0 "}));
    EXPECT_EQ(Lines(m), std::vector<std::string>{"123"});
    // The point went on to the default command, which selected the element.
    EXPECT_TRUE(host_.Design().elements[4].selected);
}

TEST_F(MacroRun, ElementPickPassesATypedCommandOn) {
    std::string d = s_.Path("e.tmp"), m = s_.Path("e_.tmp");
    TMstnInput cmd;
    cmd.kind = TMstnInput::TKind::Command;
    cmd.command = "move element";
    picks_ = {cmd};
    ASSERT_TRUE(Run(Fixture("getelement.bas"), {{"@D@", d}, {"@M@", m}, {"@PROMPT@", "x"}})) << LastMacroError();
    // A typed command ends the pick with no point file, and it becomes the active command.
    EXPECT_FALSE(std::filesystem::exists(d));
    EXPECT_EQ(host_.activeCommand, "MOVE ELEMENT");
}

TEST_F(MacroRun, RectanglePickWritesBothCornersAndLeavesAFence) {
    std::string d = s_.Path("r.tmp"), m = s_.Path("r_.tmp");
    picks_ = {Point(10, 20), Point(50, 5)};
    ASSERT_TRUE(Run(Fixture("getrect.bas"), {{"@D@", d}, {"@M@", m}, {"@PROMPT@", "Prostokąt"}})) << LastMacroError();
    // Both corners are written as picked, x then y. The fence's low corner takes the smaller value
    // of each coordinate, so (10, 20) and (50, 5) give (10, 5).
    EXPECT_EQ(Lines(d), (std::vector<std::string>{" 10 ", " 20 ", " 50 ", " 5 "}));
    EXPECT_EQ(Lines(m), std::vector<std::string>{"123"});
    EXPECT_TRUE(host_.fenceDefined);
    EXPECT_EQ(host_.fenceLow, (TMstnPoint{10, 5, 0}));
    EXPECT_EQ(host_.appVariables["msToolSettings.fence.placeMode"], "0");
}

TEST_F(MacroRun, ZoomMacroPansTheView) {
    ASSERT_TRUE(Run(Fixture("zoom.bas"), {{"@PROMPT@", "Punkt"}})) << LastMacroError();
    EXPECT_EQ(host_.viewCenters[1], (TMstnPoint{1500.25, 5200, 0}));
}

TEST_F(MacroRun, GlobalOriginKeyInShiftsTheDesignAndReadsBack) {
    // The global origin (100.5, 200) is added to the stored coordinates, so element 0's first
    // vertex (100, 200) reads back as (200.5, 400).
    host_.KeyIn("go=100.5,200");
    double x, y, z;
    host_.GlobalOriginMaster(x, y, z);
    EXPECT_DOUBLE_EQ(x, 100.5);
    EXPECT_DOUBLE_EQ(y, 200);
    EXPECT_EQ(host_.Design().elements[0].vertices[0], (TMstnPoint{200.5, 400, 0}));
}

// Dorvik's step between the passes, for a transformation that doubles
// the drawing about (0, 0) and shifts it by (10, 20).
std::string PassOneToPassTwo(const std::vector<std::string>& a) {
    // The transformation is x' = 2x + 10 and y' = 2y + 20; for example, (100, 200) maps to (210,
    // 420).
    auto f = [](double x, double y, double& nx, double& ny) {
        nx = 2 * x + 10;
        ny = 2 * y + 20;
    };
    std::string b;
    // lx and ly hold the last untransformed point and tx and ty its image. An angle line uses
    // them, so it must come after a point line.
    double lx = 0, ly = 0, tx = 0, ty = 0;
    for (size_t i = 1; i < a.size(); ++i) {
        auto fl = Fields(a[i]);
        std::string line;
        for (const auto& x : fl) line += (line.empty() ? "" : " ") + x;
        b += line + "\r\n";
        // A point line is followed by its transformed point, rounded to six decimals, with the z
        // field kept as written.
        if (fl.size() == 3) {
            lx = StrToFloatPoint(fl[0]);
            ly = StrToFloatPoint(fl[1]);
            f(lx, ly, tx, ty);
            b += FloatToStrRounded(tx, 6) + " " + FloatToStrRounded(ty, 6) + " " + fl[2] + "\r\n";
        } else {
            // Any other line, an angle or an empty line, gets a rotation and a scale taken from
            // the image of a point 10 above the last point. For (100, 200), the point (100, 210)
            // maps to (210, 440), which is 20 straight above (210, 420), so the rotation is zero
            // and the scale is 20 / 10 = 2. The angle read from the line is copied but not used.
            double nx, ny;
            f(lx, ly + 10, nx, ny);
            double rot = -std::atan2(nx - tx, ny - ty);
            double scale = std::hypot(nx - tx, ny - ty) / 10;
            b += FloatToStrRounded(rot, 8) + "\r\n" + FloatToStrRounded(scale, 8) + "\r\n";
        }
    }
    return b;
}

TEST_F(MacroRun, TransformMacroPassesMoveEveryElement) {
    std::string a = s_.Path("a"), b = s_.Path("b");
    ASSERT_TRUE(Run(Fixture("transform_pass1.bas"), {{"@FILE@", a}})) << LastMacroError();
    auto lines = Lines(a);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Fields(lines[0]), (std::vector<std::string>{"0", "0", "0"}));  // the global origin
    // Per element: the line and the chain by their first point and angle;
    // the line string and the shape vertex by vertex; text, cell, arc,
    // text node by origin (or centroid) and angle.
    size_t three = 0, one = 0;
    // Counts the point lines, with three fields, and the angle lines, with one field, that follow
    // the origin.
    for (size_t i = 1; i < lines.size(); ++i) (Fields(lines[i]).size() == 3 ? three : one)++;
    EXPECT_EQ(three, 16u);
    EXPECT_EQ(one, 6u);
    EXPECT_EQ(Fields(lines[1]), (std::vector<std::string>{"100", "200", "0"}));
    EXPECT_EQ(Fields(lines[2]), std::vector<std::string>{"0"});

    WriteAll(b, PassOneToPassTwo(lines));
    ASSERT_TRUE(Run(Fixture("transform_pass2.bas"), {{"@FILE@", b}})) << LastMacroError();
    // The line (100, 200) to (110, 220) moves its first point to (210, 420). The second point lies
    // (10, 20) from the first, and doubled about the new first point it lands at (230, 460).
    const auto& els = host_.Design().elements;
    // A two-point line: moved to the new first point, rotated (0) and scaled by 2 about it.
    EXPECT_EQ(els[0].vertices[0], (TMstnPoint{210, 420, 0}));
    EXPECT_EQ(els[0].vertices[1], (TMstnPoint{230, 460, 0}));
    // Vertex by vertex.
    EXPECT_EQ(els[1].vertices[2], (TMstnPoint{110, 60, 0}));
    // The text moves but keeps its size.
    EXPECT_EQ(els[3].origin, (TMstnPoint{1010, 1220, 0}));
    // The text's origin (500, 600) maps to (1010, 1220), while its character height stays 2.5.
    EXPECT_DOUBLE_EQ(els[3].charHeight, 2.5);
    // The cell moves with its components and is scaled about its new origin.
    EXPECT_EQ(els[4].origin, (TMstnPoint{1410, 1620, 0}));
    // The component lies 2 left of the cell origin (700, 800), and after scaling by 2 it lies 4
    // left of the new origin (1410, 1620).
    EXPECT_EQ(els[4].components[0].vertices[0], (TMstnPoint{1406, 1620, 0}));
    EXPECT_DOUBLE_EQ(els[4].components[1].primaryAxis, 4);
    // The arc by its centre.
    EXPECT_EQ(els[5].origin, (TMstnPoint{1810, 2020, 0}));
    EXPECT_DOUBLE_EQ(els[5].primaryAxis, 10);
    // A second run of pass 2 would find the marker of the first: none left behind.
    EXPECT_EQ(host_.statusText, "Zakończono");
}

TEST_F(MacroRun, WithNoRotateUnrotatedSymbolAnUnrotatedCellIsOnlyMoved) {
    std::string a = s_.Path("a"), b = s_.Path("b");
    ASSERT_TRUE(Run(Fixture("transform_pass1.bas"), {{"@FILE@", a}})) << LastMacroError();
    WriteAll(b, PassOneToPassTwo(Lines(a)));
    ASSERT_TRUE(Run(Fixture("transform_pass2_symbol.bas"), {{"@FILE@", b}})) << LastMacroError();
    const auto& cell = host_.Design().elements[4];
    EXPECT_EQ(cell.origin, (TMstnPoint{1410, 1620, 0}));
    // The component stays 2 left of the origin, as in the design, and the axis stays 2: the cell
    // is moved but not scaled.
    EXPECT_EQ(cell.components[0].vertices[0], (TMstnPoint{1408, 1620, 0}));  // not scaled
    EXPECT_DOUBLE_EQ(cell.components[1].primaryAxis, 2);
    EXPECT_EQ(host_.Design().elements[0].vertices[1], (TMstnPoint{230, 460, 0}));  // others as before
}

} // namespace

namespace {

// The test points DORVIK_TEMP_DIR at the scratch directory and reads the output from GetTempDir();
// it clears the variable again at the end.
TEST(MstnVba, RasterListMacroWritesSevenLinesPerRaster) {
    TScratch s;
    setenv("DORVIK_TEMP_DIR", s.Path("").c_str(), 1);
    mstn::TMstnHost host(mstn::DefaultMstnProfile(), mstn::TMstnDesign::Load(std::string(DORVIK_TEST_DATA) + "/design.json"));
    // Registers the host's own VBA macros, and the key-in below runs
    // RasterProc.GenerateRasterList3 from among them.
    mstn::RegisterMstnVbaMacros(host);
    std::string project = s.Path("Velmor_1_2.mvba");
    WriteAll(project, "project");
    // Three key-ins on one line, split at ';', load the project, run the macro and unload the
    // project.
    host.KeyIn("VBA LOAD \"" + project + "\";VBA RUN RasterProc.GenerateRasterList3;VBA UNLOAD " + project);
    // The design's one raster gives seven lines: its file, then six numbers.
    EXPECT_EQ(SplitTextLines(ReadAll(GetTempDir() + "Vostrel_out.tmp")),
              (std::vector<std::string>{"C:/rastry/mapa.tif", "1000", "2000", "300", "400", "0", "0"}));
    unsetenv("DORVIK_TEMP_DIR");
}

TEST(MstnVba, RunWithoutALoadedProjectIsJournalledAndDoesNothing) {
    TJournal journal;
    mstn::TMstnHost host(mstn::DefaultMstnProfile(), mstn::TMstnDesign{});
    host.SetJournal(&journal);
    int runs = 0;
    host.RegisterVbaMacro("X.Y", [&] { ++runs; });
    // No project is loaded, so the registered macro is not called and the last journal entry is a
    // vba-error.
    host.KeyIn("VBA RUN X.Y");
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(journal.Entries().back().GetString("kind", ""), "vba-error");
}

} // namespace
