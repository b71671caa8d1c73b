// The in-host library's parameter file and result file.
#include "cadlink/service/LibraryParamFile.h"
#include "foundation/Errors.h"
#include "foundation/SafeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each test gets its own folder under the system temp directory, named by the process id so that
// test processes running side by side do not share files; TearDown removes it with everything in
// it.
class LibraryParamFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("libparams-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes in binary mode so the "\r\n" line ends reach the file unchanged. Every call
    // overwrites the same file "p" and returns its path.
    std::string Write(const std::string& bytes)
    {
        const std::string path = (dir_ / "p").string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Builds the nine-line layout that is read back: the command, the window, a cancel path, and
    // five option lines, of which only the third is `option` and the rest are "0". `last` is
    // appended exactly as given, so the caller decides whether the progress text and its line end
    // are there. For example, Lines("77", "1", "Trwa\r\n") gives nine CRLF-ended lines with "1" as
    // the third option.
    static std::string Lines(const std::string& window, const std::string& option, const std::string& last)
    {
        std::string out = "Transform\r\n" + window + "\r\nC:/t/VelmorTrans_br.tmp\r\n";
        for (int i = 0; i < 5; ++i)
            out += (i == 2 ? option : std::string("0")) + "\r\n";
        return out + last;
    }

    fs::path dir_;
};

} // namespace

TEST_F(LibraryParamFile, NineAnsiLinesEndedByCrLf)
{
    TLibraryParams p;
    // The value has bits set above the low 32, so the expected text 4611706032974987271 shows the
    // whole 64-bit window value written in decimal.
    p.TargetWindow = 0x4000123400000007ull;
    // The Polish letters of the cancel path go into the file as single ANSI bytes, while reading
    // back gives the same UTF-8 path.
    p.CancelFile = "/tmp/żółw/VelmorTrans_br.tmp";
    p.ProcessXrefs = p.ProcessImages = p.NoRotateUnrotatedText = p.NoRotateUnrotatedSymbol = p.NoScaleSymbol = true;
    p.ProgressText = "Trwa transformacja rysunku";
    const std::string bytes = LibraryParamFileBytes(p);
    // With all five options on, each option line is "1", so this comparison holds whatever order
    // the options are written in.
    EXPECT_EQ(bytes, "Transform\r\n4611706032974987271\r\n/tmp/\xBF\xF3\xB3w/VelmorTrans_br.tmp\r\n"
                     "1\r\n1\r\n1\r\n1\r\n1\r\nTrwa transformacja rysunku\r\n");
    const TLibraryParams back = ReadLibraryParamFile(Write(bytes));
    EXPECT_EQ(back.TargetWindow, p.TargetWindow);
    EXPECT_EQ(back.CancelFile, p.CancelFile);
    EXPECT_TRUE(back.NoScaleSymbol && back.ProcessXrefs);
    EXPECT_EQ(back.ProgressText, p.ProgressText);
    // Without a run record the file stops at nine lines, and the key reads back empty.
    EXPECT_TRUE(back.Run.Key.empty());

    // The drawing's record of the walk in three lines more.
    p.Run.Source = "1965/5";
    p.Run.Destination = "2000/7 żółw";
    p.Run.Key = DrawingRunKey("1965/5\n2000/7");
    const std::string withRun = LibraryParamFileBytes(p);
    // The run record adds the source, the destination (converted to ANSI like the path) and the
    // key as three more CRLF-ended lines, leaving the first nine lines byte for byte as they were.
    EXPECT_EQ(withRun, bytes + "1965/5\r\n2000/7 \xBF\xF3\xB3w\r\n" + p.Run.Key + "\r\n");
    const TLibraryParams run = ReadLibraryParamFile(Write(withRun));
    EXPECT_EQ(run.Run.Source, p.Run.Source);
    EXPECT_EQ(run.Run.Destination, p.Run.Destination);
    EXPECT_EQ(run.Run.Key, p.Run.Key);
}

TEST_F(LibraryParamFile, OptionLinesAreIntegersNonZeroMeaningOn)
{
    struct TCase {
        const char* text;
        bool valid;
        bool on;
    } cases[] = {{"0", true, false}, {"1", true, true}, {"2", true, true}, {"-1", true, true}, {"x", false, false},
                 {"", false, false}, {"1.5", false, false}};
    for (const TCase& c : cases) {
        // The varied text lands in the third option line, which reads back as
        // NoRotateUnrotatedText. "2" and "-1" count as on, so any non-zero integer turns an option
        // on, while "x", an empty line and "1.5" raise EConvertError.
        const std::string path = Write(Lines("77", c.text, "Trwa\r\n"));
        if (!c.valid) {
            EXPECT_THROW(ReadLibraryParamFile(path), EConvertError) << c.text;
            continue;
        }
        EXPECT_EQ(ReadLibraryParamFile(path).NoRotateUnrotatedText, c.on) << c.text;
    }
}

TEST_F(LibraryParamFile, AFileThatCannotServeRaises)
{
    EXPECT_THROW(ReadLibraryParamFile((dir_ / "missing").string()), EConvertError);
    // The window line must be an integer; "x" there makes the whole file unreadable.
    EXPECT_THROW(ReadLibraryParamFile(Write(Lines("x", "0", "Trwa\r\n"))), EConvertError);
    // Eight lines: the progress text is missing.
    EXPECT_THROW(ReadLibraryParamFile(Write(Lines("77", "0", ""))), EConvertError);
    // The last line needs no line end.
    EXPECT_EQ(ReadLibraryParamFile(Write(Lines("77", "0", "Trwa"))).ProgressText, "Trwa");
}

TEST_F(LibraryParamFile, TheResultReplacesAnOldResultFile)
{
    const std::string param = (dir_ / "p").string();
    // An old result file holding "1" and more text exists first. Each write replaces it whole, so
    // the bytes read afterwards are only the new flag line.
    std::ofstream(LibraryResultFileName(param)) << "1\r\nold";
    ASSERT_TRUE(WriteLibraryResultFile(param, false));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(param + "_out", bytes));
    // With only the flag given, the result file is a single line, "0\r\n" or "1\r\n".
    EXPECT_EQ(bytes, "0\r\n");
    ASSERT_TRUE(WriteLibraryResultFile(param, true));
    ASSERT_TRUE(ReadFileBytes(param + "_out", bytes));
    EXPECT_EQ(bytes, "1\r\n");
}

TEST_F(LibraryParamFile, TheResultNamesTheEntitiesFoundWrong)
{
    const std::string param = (dir_ / "p").string();
    TLeftEntities left, wrong;
    wrong.Add("AcDbText");
    wrong.Add("AcDbBlockReference");
    // Found wrong fails the drawing, also with nothing left.
    ASSERT_TRUE(WriteLibraryResultFile(param, true, left, wrong));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(param + "_out", bytes));
    // Traced: the flag is 0 because something was found wrong; then comes a left count of 0 with
    // an empty kinds line; then the wrong count 2 and its kinds as name=count pairs joined by ";"
    // in name order, so AcDbBlockReference comes first although it was added second.
    EXPECT_EQ(bytes, "0\r\n0\r\n\r\n2\r\nAcDbBlockReference=1;AcDbText=1\r\n");
    TLibraryResult r = ReadLibraryResultFile(param);
    EXPECT_FALSE(r.Transformed);
    EXPECT_EQ(r.Left.Count, 0);
    // With nothing left, only the found-wrong sentence appears.
    EXPECT_EQ(WalkOutcomeText(r.Left, r.Wrong),
              "Obiekty znalezione poza miejscem z transformacji: 2 (AcDbBlockReference: 1, AcDbText: 1)");
    // Both kinds of failure, each on its line.
    left.Add("AcDbHatch");
    ASSERT_TRUE(WriteLibraryResultFile(param, true, left, wrong));
    r = ReadLibraryResultFile(param);
    // The two sentences are separated by "\r" alone.
    EXPECT_EQ(WalkOutcomeText(r.Left, r.Wrong), "Obiekty pozostawione bez zmian: 1 (AcDbHatch: 1)\r"
                                                "Obiekty znalezione poza miejscem z transformacji: 2 "
                                                "(AcDbBlockReference: 1, AcDbText: 1)");
    // A count line with no kinds line after it counts for nothing.
    std::ofstream(param + "_out", std::ios::trunc) << "1\r\n0\r\n\r\n3";
    EXPECT_TRUE(ReadLibraryResultFile(param).Transformed);
    // A count beyond the kinds named.
    std::ofstream(param + "_out", std::ios::trunc) << "1\r\n0\r\n\r\n3\r\nAcDbText=1\r\n";
    // A wrong count of 3 with only one kind named keeps the 2 unaccounted for under the kind "?".
    // Anything found wrong makes Transformed false even though the flag line says 1.
    r = ReadLibraryResultFile(param);
    EXPECT_FALSE(r.Transformed);
    EXPECT_EQ(r.Wrong.Count, 3);
    EXPECT_EQ(r.Wrong.Kinds["?"], 2);
}

// The number of entities changed comes after the four lines of those left
// and found wrong; it is told also by a walk that did not go through.
TEST_F(LibraryParamFile, TheResultTellsHowManyEntitiesWereChanged)
{
    const std::string param = (dir_ / "p").string();
    struct TCase {
        bool transformed;
        int leftCount, changed;
        std::string bytes;
        int readChanged;
    } cases[] = {
        {true, 0, 12000, "1\r\n0\r\n\r\n0\r\n\r\n12000\r\n", 12000},
        {false, 0, 0, "0\r\n0\r\n\r\n0\r\n\r\n0\r\n", 0},
        {true, 1, 7, "0\r\n1\r\nAcDbHatch=1\r\n0\r\n\r\n7\r\n", 7},
        // Not told: the lines end as before.
        {true, 0, -1, "1\r\n", -1},
    };
    // Each case writes nothing found wrong. The changed count goes on a sixth line, after the
    // flag, the left count, the left kinds, the wrong count and the wrong kinds. A changed count
    // of -1 writes nothing after the flag: the last case gives "1\r\n" and reads back -1.
    for (const TCase& c : cases) {
        TLeftEntities left;
        for (int i = 0; i < c.leftCount; ++i)
            left.Add("AcDbHatch");
        ASSERT_TRUE(WriteLibraryResultFile(param, c.transformed, left, {}, c.changed));
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(param + "_out", bytes));
        EXPECT_EQ(bytes, c.bytes);
        const TLibraryResult r = ReadLibraryResultFile(param);
        EXPECT_EQ(r.Changed, c.readChanged) << c.bytes;
        // Transformed reads back true only when the walk ended and nothing was left. The third
        // case, with one hatch left, writes "0" on its flag line.
        EXPECT_EQ(r.Transformed, c.transformed && c.leftCount == 0) << c.bytes;
    }
    // A damaged count line tells nothing.
    for (const char* line : {"x", "-3", "99999999999"}) {
        // "x", a negative count and a number beyond 32-bit range each read back as -1, the same as
        // no line at all.
        std::ofstream(param + "_out", std::ios::trunc) << "0\r\n0\r\n\r\n0\r\n\r\n" << line << "\r\n";
        EXPECT_EQ(ReadLibraryResultFile(param).Changed, -1) << line;
    }
}

TEST_F(LibraryParamFile, TheResultNamesTheEntitiesLeft)
{
    const std::string param = (dir_ / "p").string();
    TLeftEntities left;
    left.Add("AcDbHatch");
    left.Add("AcDbHatch");
    left.Add("AcDbRegion");
    // Entities left make the drawing failed even when the walk ended.
    ASSERT_TRUE(WriteLibraryResultFile(param, true, left));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(param + "_out", bytes));
    // Traced: the flag is 0 because three entities were left; the count is 3; the kinds line lists
    // the two hatches as one pair; nothing was found wrong, so the file stops after these three
    // lines.
    EXPECT_EQ(bytes, "0\r\n3\r\nAcDbHatch=2;AcDbRegion=1\r\n");
    const TLibraryResult r = ReadLibraryResultFile(param);
    EXPECT_TRUE(r.Present);
    EXPECT_FALSE(r.Transformed);
    EXPECT_EQ(LeftEntitiesText(r.Left), "Obiekty pozostawione bez zmian: 3 (AcDbHatch: 2, AcDbRegion: 1)");
    // A count beyond the kinds named, a damaged kinds line, no file at all.
    std::ofstream(param + "_out", std::ios::trunc) << "1\r\n5\r\nAcDbHatch=2;x=;=y;AcDbSolid=99999999999\r\n";
    // Of the damaged kinds line only "AcDbHatch=2" counts; "x=", "=y" and the out-of-range count
    // are dropped, so 3 of the 5 fall under "?". With entities left, the "1" on the flag line does
    // not make the drawing transformed.
    const TLibraryResult damaged = ReadLibraryResultFile(param);
    EXPECT_FALSE(damaged.Transformed);
    EXPECT_EQ(damaged.Left.Count, 5);
    EXPECT_EQ(damaged.Left.Kinds.at("?"), 3);
    // A missing result file reads with Present false instead of raising, unlike a missing
    // parameter file.
    EXPECT_FALSE(ReadLibraryResultFile((dir_ / "none").string()).Present);
}
