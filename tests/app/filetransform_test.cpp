/*
 * Checks the text and DXF file transformers against fixed expectations, mostly with a point
 * routine that adds 1000 to X and 2000 to Y so expected texts can be read off by eye. Line cases
 * go through TransformTxtLine alone. File tests write bytes into a per-test scratch directory, run
 * TransformTxtReport, TransformDXF or TransformFileByKind, and then compare the written bytes, the
 * report's counts, the test-mode values and which files remain. DXF expectations are written as
 * lists of group codes and values, which Dxf joins with CR LF and Lines splits back. Backup naming
 * and the check of which file names can be read as text close the set.
 */
#include "app/FileTransform.h"
#include "foundation/Encoding.h"
#include "foundation/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// X + 1000, Y + 2000: easy to read back in the expected texts.
bool Shift(double xp, double yp, double& xw, double& yw)
{
    // For example, the pair 560.45 650.78 becomes 1560.45 2650.78.
    xw = xp + 1000;
    yw = yp + 2000;
    return true;
}

// All four bounds zero, the default, accepts every pair, so ShiftContext() applies no range check.
TFileTransformContext ShiftContext(double xMin = 0, double xMax = 0, double yMin = 0, double yMax = 0)
{
    TFileTransformContext ctx;
    ctx.AcceptXMin = xMin;
    ctx.AcceptXMax = xMax;
    ctx.AcceptYMin = yMin;
    ctx.AcceptYMax = yMax;
    ctx.TransformPoint = Shift;
    return ctx;
}

// A DXF of the given lines, each ending in CR LF.
std::string Dxf(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

// The lines of a text of CR LF lines.
std::vector<std::string> Lines(const std::string& text)
{
    // Every line must end in CR LF, as Dxf writes them; the loop steps over each CR LF it finds.
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t e = text.find("\r\n", pos);
        out.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name joins the process id and the test's name, so test processes and tests do not
        // share a directory; remove_all clears anything left from an earlier run.
        dir_ = fs::temp_directory_path() / ("dorvik_ft_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

// in is one line without its end and out is its expected rewrite. The four bounds are the accepted
// X and Y ranges, and all zero means no ranges.
struct LineCase {
    const char* name;
    const char* in;
    const char* out;
    double xMin, xMax, yMin, yMax;
};

// Ranges: X in (500, 600), Y in (600, 700) unless all zero.
const LineCase kLineCases[] = {
    {"dotted pair keeps 2 decimals", "560.45 650.78", "1560.45 2650.78", 500, 600, 600, 700},
    {"decimal commas kept", "560,45 650,78", "1560,45 2650,78", 500, 600, 600, 700},
    {"comma separated line", "560.45,650.78", "1560.45,2650.78", 500, 600, 600, 700},
    {"semicolon separated with commas", "560,45;650,78", "1560,45;2650,78", 500, 600, 600, 700},
    {"integers, one outside both ranges", "1 560 650", "1 1560 2650", 500, 600, 600, 700},
    {"single X value stays", "pt 560.45", "pt 560.45", 500, 600, 600, 700},
    {"zero never completes a pair", "0.0 650.78", "0.0 650.78", 0, 0, 0, 0},
    {"Y before X, each in its own place", "650.78 560.45", "2650.78 1560.45", 500, 600, 600, 700},
    {"text around numbers kept", "P12 X=560.450 Y=650.7 # uwaga", "P12 X=1560.450 Y=2650.7 # uwaga", 500, 600,
     600, 700},
    {"no number at all", "Nagłówek raportu", "Nagłówek raportu", 0, 0, 0, 0},
    {"integer line without ranges", "10 20", "1010 2020", 0, 0, 0, 0},
    {"number-like needs a point outside integer mode", "10 20.5 30.5", "10 1020.5 2030.5", 0, 0, 0, 0},
    {"X waits past a number outside Y range", "560.1 5.5 650.2", "1560.1 5.5 2650.2", 500, 600, 600, 700},
    {"pairs in both orders on one line", "650.78 560.45 x 561.5 651.5;", "2650.78 1560.45 x 1561.5 2651.5;", 500,
     600, 600, 700},
    // A comma before a blank, a tab, a letter or the end separates.
    {"comma and blank separate values", "1, 459309.21, 500000.00, 101.5", "1, 460309.21, 502000.00, 101.5", 0, 0,
     0, 0},
    {"labels after commas", "X: 459309.21, Y: 500000.00", "X: 460309.21, Y: 502000.00", 0, 0, 0, 0},
    {"comma before a tab", "459309.21,\t500000.00,\tk", "460309.21,\t502000.00,\tk", 0, 0, 0, 0},
    {"comma before a letter", "459309,21,Y500000,00", "460309,21,Y502000,00", 0, 0, 0, 0},
    {"comma at the end of the line", "459309.21 500000.00,", "460309.21 502000.00,", 0, 0, 0, 0},
    {"integers with separating commas", "5800000, 7500000", "5801000, 7502000", 0, 0, 0, 0},
    // No system's coordinate is that large: text, whatever the ranges.
    {"a number beyond every coordinate is text", "123456789012.5 560.45 650.78", "123456789012.5 1560.45 2650.78", 0,
     0, 0, 0},
    {"a pair beyond every coordinate stays", "100000000.1 650.78", "100000000.1 650.78", 0, 0, 0, 0},
    {"the bound itself is a coordinate", "100000000.0 -100000000.0", "100001000.0 -99998000.0", 0, 0, 0, 0},
};

class TxtLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(TxtLine, Rewritten)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(TransformTxtLine(c.in, ShiftContext(c.xMin, c.xMax, c.yMin, c.yMax)), c.out);
}

INSTANTIATE_TEST_SUITE_P(Lines, TxtLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and '_', so every other
                             // byte becomes '_': "zero never completes a pair" becomes
                             // zero_never_completes_a_pair.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Lines as surveying instruments and GIS exports write them: what their
// text fields hold (blanks, commas, semicolons, quotes) never changes how
// the coordinates are found, and every other byte stays. Ranges: X in
// (480000, 490000), Y in (630000, 640000).
struct LayoutCase {
    const char* name;
    const char* in;
    const char* out;
};

// Each case holds one pair inside the ranges. The other numbers, such as 41, 102.07 or 12.5 in a
// description, lie outside both ranges and must come back as written.
const LayoutCase kLayoutCases[] = {
    {"CSV, quoted description with a blank and a comma", R"(41,485885.684,635984.682,102.07,"punkt 41, granica")",
     R"(41,486885.684,637984.682,102.07,"punkt 41, granica")"},
    {"CSV, unquoted description with a blank", "43,483131.448,632434.548,106.80,punkt 43",
     "43,484131.448,634434.548,106.80,punkt 43"},
    {"CSV, quoted description without a blank", R"(42,489514.343,630933.717,101.35,"punkt_42")",
     R"(42,490514.343,632933.717,101.35,"punkt_42")"},
    {"CSV, blanks after the commas", "44, 483131.448, 632434.548, 106.80", "44, 484131.448, 634434.548, 106.80"},
    {"CSV, number and pair only", "45,483131.448,632434.548", "45,484131.448,634434.548"},
    {"CSV, description with numbers, a doubled quote and a semicolon",
     R"(46,485885.684,635984.682,"rura 12"" stal; 3 4, odl. 12.5")",
     R"(46,486885.684,637984.682,"rura 12"" stal; 3 4, odl. 12.5")"},
    {"CSV, unquoted description with a semicolon", "47,485885.684,635984.682,punkt 47; granica",
     "47,486885.684,637984.682,punkt 47; granica"},
    {"CSV, code before the numbers", R"("PKT 7, słup",485885.684,635984.682)",
     R"("PKT 7, słup",486885.684,637984.682)"},
    {"CSV, code after the numbers", "485885.684,635984.682,K12 słup", "486885.684,637984.682,K12 słup"},
    {"CSV, quoted numbers", R"("41","485885.684","635984.682")", R"("41","486885.684","637984.682")"},
    {"semicolons, points, quoted description", R"(41;485885.684;635984.682;"punkt 41, granica")",
     R"(41;486885.684;637984.682;"punkt 41, granica")"},
    {"semicolons, decimal commas, description", "41;485885,684;635984,682;punkt 41, granica",
     "41;486885,684;637984,682;punkt 41, granica"},
    {"tabs, points, description", "41\t485885.684\t635984.682\tpunkt 41, granica",
     "41\t486885.684\t637984.682\tpunkt 41, granica"},
    {"tabs, decimal commas, description", "41\t485885,684\t635984,682\tul. Długa 5",
     "41\t486885,684\t637984,682\tul. Długa 5"},
    {"blanks, decimal commas, code after", "485885,68 635984,68 K12", "486885,68 637984,68 K12"},
    {"blanks, decimal commas, code with a point", "P.41 485885,68 635984,68 ul. Długa",
     "P.41 486885,68 637984,68 ul. Długa"},
    {"blanks, code before, description after", "P41 485885.684 635984.682 punkt 41, granica",
     "P41 486885.684 637984.682 punkt 41, granica"},
    {"integers, description with a point", "41 485886 635985 ul. Długa, 5", "41 486886 637985 ul. Długa, 5"},
    {"integers, quoted description with decimals", R"(41 485886 635985 "odl. 12.5")",
     R"(41 486886 637985 "odl. 12.5")"},
};

TEST(TxtLayouts, PairsFoundWhateverTheTextFieldsHold)
{
    const TFileTransformContext ctx = ShiftContext(480000, 490000, 630000, 640000);
    std::string in, out;
    for (const LayoutCase& c : kLayoutCases) {
        EXPECT_EQ(TransformTxtLine(c.in, ctx), c.out) << c.name;
        in += std::string(c.in) + "\r\n";
        out += std::string(c.out) + "\r\n";
    }
    // The file run reads them as the line routine does.
    const fs::path dir = fs::temp_directory_path() / ("dorvik_layouts_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream((dir / "in.txt").string(), std::ios::binary) << in;
    double tx = 0, ty = 0;
    const TFileReport report =
        TransformTxtReport((dir / "in.txt").string(), (dir / "out.txt").string(), false, tx, ty, ctx);
    std::ifstream result((dir / "out.txt").string(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(result), {}), out);
    // Each layout line holds one pair, so the report counts one point per case.
    EXPECT_EQ(report.TransformedPoints, static_cast<long long>(std::size(kLayoutCases)));
    fs::remove_all(dir);
}

TEST(TxtLineDegrees, GeographicResultGetsEightDecimals)
{
    TFileTransformContext ctx;
    ctx.TransformPoint = [](double, double, double& xw, double& yw) {
        xw = 52.123456789;
        yw = 21.5;
        return true;
    };
    bool degrees = true;
    // Degrees points at a flag. When it is true, results are written with eight decimals whatever
    // the input had: 52.123456789 becomes 52.12345679 and 21.5 becomes 21.50000000.
    ctx.Degrees = &degrees;
    EXPECT_EQ(TransformTxtLine("5800000.12 7500000.55", ctx), "52.12345679 21.50000000");
}

TEST(TxtLineManyPairs, EveryCompletePairIsTransformed)
{
    std::string in, out;
    // 25 pairs on one line, each followed by a blank that the output keeps, the trailing one
    // included.
    for (int i = 0; i < 25; ++i) {
        in += "1.5 2.5 ";
        out += "1001.5 2002.5 ";
    }
    EXPECT_EQ(TransformTxtLine(in, ShiftContext()), out);
}

TEST(TxtLineNegativeZero, ResultReadingZeroHasNoSign)
{
    TFileTransformContext ctx;
    ctx.TransformPoint = [](double, double, double& xw, double& yw) {
        xw = -0.0001;
        yw = -0.0004;
        return true;
    };
    // Decimals follow each input field, two for 1.00 and three for 2.000. -0.0001 and -0.0004
    // round to zero at those places and are written without a minus.
    EXPECT_EQ(TransformTxtLine("1.00 2.000", ctx), "0.00 0.000");
}

using TxtFile = ScratchDir;

TEST_F(TxtFile, OtherBytesAndEveryLineEndPass)
{
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        // A byte-order mark, Windows-1250 letters, trailing blanks, LF and
        // CR LF, a last line without an end.
        {"mixed", "\xEF\xBB\xBFPunkt \xB9\xE6 560.45 650.78  \nkoniec\r\n\xA3\xF3" "d\xBC",
         "\xEF\xBB\xBFPunkt \xB9\xE6 1560.45 2650.78  \nkoniec\r\n\xA3\xF3" "d\xBC"},
        {"LF script", "#!/bin/sh\necho 560.45 650.78\n", "#!/bin/sh\necho 1560.45 2650.78\n"},
        {"CR LF", "560.45 650.78\r\n\r\n", "1560.45 2650.78\r\n\r\n"},
        {"no end at all", "560.45 650.78", "1560.45 2650.78"},
    };
    // Every case reuses in.txt and out.txt. Each case moves one pair, so each run writes a new
    // out.txt that replaces the last.
    for (const auto& c : cases) {
        Write("in.txt", c.in);
        double tx = 0, ty = 0;
        TransformTxtReport(Path("in.txt"), Path("out.txt"), false, tx, ty, ShiftContext(500, 600, 600, 700));
        EXPECT_EQ(Read("out.txt"), c.out) << c.name;
    }
}

// A file in which no pair was transformed is no result: nothing is
// written, an older destination stays, and the one rewrite by kind
// (the list's and the command line's) fails naming the file.
TEST_F(TxtFile, NothingTransformedWritesNothingAndFailsTheRewrite)
{
    const struct {
        const char* name;
        const char* file;
        std::string in;
    } cases[] = {
        {"empty file", "in.txt", ""},
        {"only a line end", "in.txt", "\r\n"},
        {"no number at all", "in.txt", "Raport\npunkt graniczny\n"},
        {"pairs outside the ranges", "in.txt", "1 5788440.843 7500563.118\n2 100.5 200.5\n"},
        {"single values in range", "in.txt", "560.45\n650.78 x\n"},
        {"DXF without entities", "in.dxf", Dxf({"0", "SECTION", "2", "HEADER", "10", "560.0", "20", "650.0",
                                               "0", "ENDSEC", "0", "EOF"})},
        {"DXF with points only in blocks and at zero",
         "in.dxf", Dxf({"0", "SECTION", "2", "BLOCKS", "0", "POINT", "10", "650.0", "20", "560.0", "0", "ENDSEC",
                        "0", "SECTION", "2", "ENTITIES", "0", "POINT", "10", "0.0", "20", "0.0", "0", "ENDSEC",
                        "0", "EOF"})},
        {"empty DXF", "in.dxf", ""},
        {"DXF of another system", "in.dxf",
         Dxf({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", "7500563.1", "20", "5788440.8", "11", "650.0",
              "21", "5788707.1", "0", "ENDSEC", "0", "EOF"})},
    };
    const TFileTransformContext ctx = ShiftContext(500, 600, 600, 700);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case lets the entry count at the end catch any file a routine left
        // behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Write(c.file, c.in);
        double tx = 0, ty = 0;
        // The file's name decides which routine reads it, the DXF one or the text one.
        const bool dxf = IsDxfPath(Path(c.file));
        const TFileReport report = dxf ? TransformDXF(Path(c.file), Path("new.txt"), false, tx, ty, ctx)
                                       : TransformTxtReport(Path(c.file), Path("new.txt"), false, tx, ty, ctx);
        EXPECT_EQ(report.TransformedPoints, 0);
        EXPECT_FALSE(fs::exists(Path("new.txt")));
        Write("old.txt", "old");
        // The rewrite by kind must raise instead of writing, so old.txt keeps its bytes.
        try {
            TransformFileByKind(Path(c.file), Path("old.txt"), ctx);
            ADD_FAILURE() << "no error";
        } catch (const EDorvikError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Nie znaleziono współrzędnych w zakresie układu źródłowego w pliku " + Path(c.file));
        }
        EXPECT_EQ(Read("old.txt"), "old");
        EXPECT_EQ(Read(c.file), c.in);
        // Two entries, the source and old.txt, show that neither routine left a temporary or
        // partial file.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    }
    // One coordinate in range makes a result; a DXF's others move with it.
    Write("in.txt", "Raport\n560.45 650.78\n");
    EXPECT_EQ(TransformFileByKind(Path("in.txt"), Path("new.txt"), ctx).TransformedPoints, 1);
    EXPECT_EQ(Read("new.txt"), "Raport\n1560.45 2650.78\n");
    // The LINE's second point is in range, with 21 = 560 as X and 11 = 650 as Y. The first point
    // lies outside the ranges but is moved with it, for example 7500563.1 + 2000 written as
    // 7502563.100000.
    Write("in.dxf", Dxf({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", "7500563.1", "20", "5788440.8", "11",
                         "650.0", "21", "560.0", "0", "ENDSEC", "0", "EOF"}));
    EXPECT_EQ(TransformFileByKind(Path("in.dxf"), Path("new.dxf"), ctx).TransformedPoints, 1);
    EXPECT_EQ(Lines(Read("new.dxf")),
              std::vector<std::string>({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", "7502563.100000", "20",
                                        "5789440.800000", "11", "2650.000000", "21", "1560.000000", "0", "ENDSEC",
                                        "0", "EOF"}));
}

TEST_F(TxtFile, NumbersBeyondEveryCoordinateStayTextWithoutRanges)
{
    // Lines of the plain "X Y" shape take the scan in place.
    Write("in.txt", "123456789012.5 650.78\r\n560.45 650.78\r\n-650.78 -100000000.5\r\n");
    double tx = 0, ty = 0;
    TransformTxtReport(Path("in.txt"), Path("out.txt"), false, tx, ty, ShiftContext());
    EXPECT_EQ(Read("out.txt"), "123456789012.5 650.78\r\n1560.45 2650.78\r\n-650.78 -100000000.5\r\n");
}

TEST_F(TxtFile, Utf16FileIsTransformedAndStaysUtf16)
{
    // Writes the two mark bytes, then each ASCII character followed by a zero byte, which is
    // UTF-16 little-endian for ASCII text only.
    auto utf16le = [](const std::string& ascii) {
        std::string s = "\xFF\xFE";
        for (char c : ascii) {
            s += c;
            s += '\0';
        }
        return s;
    };
    Write("in.txt", utf16le("1.5 2.5\r\n"));
    double tx = 0, ty = 0;
    TransformTxtReport(Path("in.txt"), Path("out.txt"), false, tx, ty, ShiftContext());
    EXPECT_EQ(Read("out.txt"), utf16le("1001.5 2002.5\r\n"));
}

TEST_F(TxtFile, TestModeReturnsFirstPairUntransformedAndWritesNothing)
{
    Write("in.txt", "naglowek\n7.5\n560.45 650.78\n1.0 2.0\n");
    // 1e20 shows whether the routine wrote tx and ty. Test mode must skip the header line and the
    // single value 7.5 and return the first pair without transforming it.
    double tx = 1e20, ty = 1e20;
    TransformTxtReport(Path("in.txt"), Path("out.txt"), true, tx, ty, ShiftContext());
    EXPECT_DOUBLE_EQ(tx, 560.45);
    EXPECT_DOUBLE_EQ(ty, 650.78);
    EXPECT_FALSE(fs::exists(Path("out.txt")));
}

TEST_F(TxtFile, TestModeWithoutPairKeepsValues)
{
    Write("in.txt", "a\nb\n");
    double tx = 1e20, ty = 1e20;
    TransformTxtReport(Path("in.txt"), Path("out.txt"), true, tx, ty, ShiftContext());
    // With no pair in the file, the given values stay.
    EXPECT_EQ(tx, 1e20);
    EXPECT_EQ(ty, 1e20);
}

TEST_F(TxtFile, MissingSourceRaisesAndCreatesNothing)
{
    double tx = 0, ty = 0;
    EXPECT_THROW(TransformTxtReport(Path("none.txt"), Path("out.txt"), false, tx, ty, ShiftContext()),
                 EDorvikError);
    // The failed read must not create the destination.
    EXPECT_FALSE(fs::exists(Path("out.txt")));
}

TEST_F(TxtFile, UnwritableDestinationRaisesAndKeepsSource)
{
    Write("in.txt", "1.5 2.5\n");
    double tx = 0, ty = 0;
    EXPECT_THROW(TransformTxtReport(Path("in.txt"), Path("no/such/dir/out.txt"), false, tx, ty, ShiftContext()),
                 EDorvikError);
    // The failed write must leave the source's bytes as they were.
    EXPECT_EQ(Read("in.txt"), "1.5 2.5\n");
}

TEST_F(TxtFile, UntransformablePointFailsNamingFileAndLine)
{
    // The point routine refuses the second pair or raises on it.
    const std::function<bool(double, double, double&, double&)> routines[] = {
        [](double xp, double yp, double& xw, double& yw) { return Shift(xp, yp, xw, yw) && xp < 3; },
        [](double xp, double yp, double& xw, double& yw) {
            if (xp > 3)
                throw EPointNotTransformed("boom", 0);
            return Shift(xp, yp, xw, yw);
        },
    };
    // Both routines fail only on the second line, 3.5 4.5. The first refuses any X of 3 or more;
    // the second raises its own error for any X above 3.
    for (const auto& routine : routines) {
        Write("in.txt", "1.5 2.5\n3.5 4.5\n");
        Write("out.txt", "old");
        TFileTransformContext ctx = ShiftContext();
        ctx.TransformPoint = routine;
        double tx = 0, ty = 0;
        try {
            TransformTxtReport(Path("in.txt"), Path("out.txt"), false, tx, ty, ctx);
            ADD_FAILURE() << "no error";
        } catch (const EPointNotTransformed& e) {
            if (std::string(e.what()) != "boom") {
                EXPECT_EQ(e.Line, 2);
                EXPECT_NE(std::string(e.what()).find(Path("in.txt")), std::string::npos) << e.what();
            }
        }
        // Nothing was written as 0 0: the old destination stays, no temp file.
        EXPECT_EQ(Read("out.txt"), "old");
        // Two entries, in.txt and out.txt, show that the failure left no temporary file.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    }
    TFileTransformContext ctx = ShiftContext();
    ctx.TransformPoint = routines[0];
    // The line routine raises on a refused point too.
    EXPECT_THROW(TransformTxtLine("3.5 4.5", ctx), EPointNotTransformed);
}

TEST_F(TxtFile, ProgressGrowsToTheWholeFile)
{
    std::string text, dxf = "0\nSECTION\n2\nENTITIES\n";
    // 40000 lines and 40000 points give each file enough size for more than one progress report.
    for (int i = 0; i < 40000; ++i) {
        text += "P" + std::to_string(i) + " 560.45 650.78\n";
        dxf += "0\nPOINT\n10\n1.5\n20\n2.5\n";
    }
    dxf += "0\nENDSEC\n0\nEOF\n";
    Write("in.txt", text);
    Write("in.dxf", dxf);
    for (const char* name : {"in.txt", "in.dxf"}) {
        std::vector<double> seen;
        TFileTransformContext ctx = ShiftContext();
        ctx.OnProgress = [&seen](double done) { seen.push_back(done); };
        TransformFileByKind(Path(name), Path("out"), ctx);
        ASSERT_GE(seen.size(), 2u) << name;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << name;
        // Reports start above zero, never fall, and end between 0.8 and 1, so the last one need
        // not be exactly 1.
        EXPECT_GT(seen.front(), 0) << name;
        EXPECT_LE(seen.back(), 1) << name;
        EXPECT_GT(seen.back(), 0.8) << name;
    }
}

TEST_F(TxtFile, BackupNeverReplacesAnOlderBackup)
{
    Write("a.txt", "first");
    // The first backup is named name.bak; later ones put 2, 3 and so on before .bak, and each
    // earlier backup keeps its bytes.
    EXPECT_EQ(BackupFile(Path("a.txt")), Path("a.txt.bak"));
    Write("a.txt", "second");
    EXPECT_EQ(BackupFile(Path("a.txt")), Path("a.txt.2.bak"));
    Write("a.txt", "third");
    EXPECT_EQ(BackupFile(Path("a.txt")), Path("a.txt.3.bak"));
    EXPECT_EQ(Read("a.txt.bak"), "first");
    EXPECT_EQ(Read("a.txt.2.bak"), "second");
    EXPECT_EQ(Read("a.txt.3.bak"), "third");
    // A missing source gives an error, not an empty backup.
    EXPECT_THROW(BackupFile(Path("none.txt")), EDorvikError);
}

TEST(CanTransformAsTxt, DrawingFilesRefused)
{
    struct {
        const char* name;
        bool ok;
    } cases[] = {{"a.txt", true}, {"a.dxf", true}, {"a.DGN", false}, {"b.dwg", false}, {"c.shx", false},
                 {"noext", false}, {"dir.v2/file.xyz", true}, {"a.dx", true}};
    // Unknown extensions such as .xyz and .dx are accepted, while DGN in capitals, DWG, SHX and a
    // name without an extension are refused. The point in dir.v2 does not count, because file.xyz
    // decides.
    for (const auto& c : cases)
        EXPECT_EQ(CanTransformAsTxt(c.name), c.ok) << c.name;
}

// ---- DXF ----

using DxfFile = ScratchDir;

TEST_F(DxfFile, EntitiesTransformedByKind)
{
    // The HEADER's 10 and 20 and the BLOCKS section's values must come back exactly as written;
    // only ENTITIES changes.
    Write("in.dxf",
          Dxf({"0", "SECTION", "2", "HEADER", "10", "5.0", "20", "6.0", "0", "ENDSEC",  //
               "0", "SECTION", "2", "ENTITIES",                                         //
               "0", "LINE", "8", "0", "10", "100.0", "20", "200.0", "30", "7.5", "11", "110.0", "21", "210.0",
               "0", "ELLIPSE", "10", "100.0", "20", "200.0", "11", "5.0", "21", "0.0",
               "0", "ATTRIB", "10", "1.0", "20", "2.0", "11", "3.0", "21", "4.0",
               "0", "POINT", "10", "0.0", "20", "0.0",
               "0", "ENDSEC", "0", "SECTION", "2", "BLOCKS", "10", "1.0", "20", "2.0", "0", "ENDSEC", "0", "EOF"}));
    double tx = 0, ty = 0;
    TransformDXF(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ShiftContext());
    // LINE's 10 = 100 and 20 = 200 reach Shift as xp = 200 and yp = 100, come back as 1200 and
    // 2100, and are written to 20 and 10. The POINT at 0,0 comes back as 0 and 0, unshifted and
    // without six decimals.
    std::vector<std::string> expected = {
        "0", "SECTION", "2", "HEADER", "10", "5.0", "20", "6.0", "0", "ENDSEC",  //
        "0", "SECTION", "2", "ENTITIES",                                         //
        // DXF x is the easting (Y + 2000), y the northing (X + 1000); Z unchanged.
        "0", "LINE", "8", "0", "10", "2100.000000", "20", "1200.000000", "30", "7.5", "11", "2110.000000", "21",
        "1210.000000",
        // The major axis is a vector from the centre: a shift leaves it as it is.
        "0", "ELLIPSE", "10", "2100.000000", "20", "1200.000000", "11", "5.000000", "21", "0.000000",
        // The attribute's alignment point is a point too.
        "0", "ATTRIB", "10", "2001.000000", "20", "1002.000000", "11", "2003.000000", "21", "1004.000000",
        "0", "POINT", "10", "0", "20", "0",
        "0", "ENDSEC", "0", "SECTION", "2", "BLOCKS", "10", "1.0", "20", "2.0", "0", "ENDSEC", "0", "EOF"};
    EXPECT_EQ(Lines(Read("out.dxf")), expected);
}

TEST_F(DxfFile, RadiusScaledAndAnglesTurnedByLocalTransformation)
{
    // Scale 2 and rotation by 30 degrees about the origin.
    TFileTransformContext ctx;
    const double t = 30 * std::numbers::pi / 180;
    // The routine rotates and doubles its inputs, so lengths double: radius 2.5 becomes 5 and 1
    // becomes 2.
    ctx.TransformPoint = [t](double x, double y, double& xw, double& yw) {
        xw = 2 * (x * std::cos(t) - y * std::sin(t));
        yw = 2 * (x * std::sin(t) + y * std::cos(t));
        return true;
    };
    Write("in.dxf", Dxf({"0", "SECTION", "2", "ENTITIES", "0", "CIRCLE", "10", "100", "20", "200", "40", "2.5",
                         "0", "TEXT", "10", "100", "20", "200", "50", "45", "0", "ARC", "10", "100", "20", "200",
                         "40", "1", "50", "0", "51", "90", "0", "ENDSEC", "0", "EOF"}));
    double tx = 0, ty = 0;
    TransformDXF(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ctx);
    std::vector<std::string> out = Lines(Read("out.dxf"));
    // 36 lines: 4 opening lines, 8 for CIRCLE, 8 for TEXT, 12 for ARC and 4 closing ones. Angles
    // are written with eight decimals and lengths with six.
    ASSERT_EQ(out.size(), 36u);
    EXPECT_EQ(out[11], "5.000000");      // circle radius
    EXPECT_EQ(out[19], "15.00000000");   // text rotation 45 - 30
    EXPECT_EQ(out[27], "2.000000");      // arc radius
    EXPECT_EQ(out[29], "-30.00000000");  // an arc's angle 0 turns like any other
    EXPECT_EQ(out[31], "60.00000000");   // arc end angle 90 - 30
}

// Scale 1.0001: a text whose far end would then miss by more than 2 mm
// is scaled, others keep their height (and an MTEXT its width).
TEST_F(DxfFile, TextsScaledOnlyWhereTheirFarEndNeedsIt)
{
    TFileTransformContext ctx;
    ctx.TransformPoint = [](double x, double y, double& xw, double& yw) {
        xw = 1.0001 * x;
        yw = 1.0001 * y;
        return true;
    };
    struct TCase {
        const char* what;
        std::vector<std::string> entity;
        const char *height, *width;  // group 40 and 41 as written
    } cases[] = {
        {"a short text", {"TEXT", "10", "100", "20", "200", "40", "2.5", "1", "Ulica"}, "2.5", nullptr},
        {"a 2 km text", {"TEXT", "10", "100", "20", "200", "40", "100", "1", "Granica obrebu 0012"}, "100.010000", nullptr},
        {"a narrow long text", {"TEXT", "10", "100", "20", "200", "40", "100", "41", "0.001", "1", "Granica"}, "100",
         "0.001"},
        {"a long right-aligned attribute", {"ATTRIB", "10", "100", "20", "200", "40", "100", "1", "Granica", "72", "2"},
         "100.010000", nullptr},
        {"a long aligned text by both points", {"TEXT", "10", "100", "20", "200", "40", "100", "1", "Granica", "72", "3",
                                                "11", "800", "21", "200"}, "100", nullptr},
        {"a 3 km wide MTEXT", {"MTEXT", "10", "100", "20", "200", "40", "2.5", "41", "3000", "1", "Granica"},
         "2.500250", "3000.300000"},
        {"a narrow MTEXT", {"MTEXT", "10", "100", "20", "200", "40", "2.5", "41", "10", "1", "Granica"}, "2.5", "10"},
    };
    // Each case is one entity between an ENTITIES opening and the closing lines, written to the
    // same in.dxf.
    for (const TCase& c : cases) {
        std::vector<std::string> lines{"0", "SECTION", "2", "ENTITIES", "0"};
        lines.insert(lines.end(), c.entity.begin(), c.entity.end());
        lines.insert(lines.end(), {"0", "ENDSEC", "0", "EOF"});
        Write("in.dxf", Dxf(lines));
        double tx = 0, ty = 0;
        TransformDXF(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ctx);
        const std::vector<std::string> out = Lines(Read("out.dxf"));
        // Codes and values alternate from index 6, after "0 SECTION 2 ENTITIES 0" and the kind. An
        // absent code gives "", which no expected text matches.
        auto value = [&](const char* code) -> std::string {
            for (size_t i = 6; i + 1 < out.size(); i += 2)
                if (out[i] == code)
                    return out[i + 1];
            return "";
        };
        // A height left alone comes back as written (2.5 or 100). A scaled one gets six decimals:
        // 100 × 1.0001 = 100.010000 and 2.5 × 1.0001 = 2.500250.
        EXPECT_EQ(value("40"), c.height) << c.what;
        // The 3000-wide MTEXT would miss by 3000 × 0.0001 = 0.3 at its far end, so its width
        // becomes 3000.300000. The 10-wide one misses by 0.001, under 2 mm, and keeps 10.
        if (c.width) {
            EXPECT_EQ(value("41"), c.width) << c.what;
        }
    }
}

TEST_F(DxfFile, PairingEmbeddedCopyBomAndTextAfterEof)
{
    const std::string body =
        Dxf({"0", "SECTION", "2", "ENTITIES",
             // 11 without its 21 is no point: both values stay.
             "0", "LINE", "10", "1.0", "20", "2.0", "11", "3.0", "31", "4.0",
             // The direction (11) turns only; in the embedded copy 10 is
             // the direction and 11 the point.
             "0", "MTEXT", "10", "5.0", "20", "6.0", "11", "1.0", "21", "0.0", "101", "Embedded Object", "10",
             "1.0", "20", "0.0", "11", "5.0", "21", "6.0",
             // Paper space passes.
             "0", "LINE", "67", "1", "10", "1.0", "20", "2.0", "11", "3.0", "21", "4.0",
             "0", "ENDSEC", "0", "EOF"});
    // The byte-order mark before the DXF and the text after EOF must both come back unchanged
    // around the rewritten body.
    Write("in.dxf", "\xEF\xBB\xBF" + body + "garbage after the end\n999\n");
    double tx = 0, ty = 0;
    // No entity counts as unchanged here, the paper-space LINE included.
    EXPECT_EQ(TransformDXF(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ShiftContext()).UnchangedEntities, 0);
    const std::string expected =
        Dxf({"0", "SECTION", "2", "ENTITIES",
             "0", "LINE", "10", "2001.000000", "20", "1002.000000", "11", "3.0", "31", "4.0",
             "0", "MTEXT", "10", "2005.000000", "20", "1006.000000", "11", "1.000000", "21", "0.000000", "101",
             "Embedded Object", "10", "1.000000", "20", "0.000000", "11", "2005.000000", "21", "1006.000000",
             "0", "LINE", "67", "1", "10", "1.0", "20", "2.0", "11", "3.0", "21", "4.0",
             "0", "ENDSEC", "0", "EOF"});
    EXPECT_EQ(Read("out.dxf"), "\xEF\xBB\xBF" + expected + "garbage after the end\n999\n");
}

TEST_F(DxfFile, UntransformablePointLeavesNoFileAndNamesTheLine)
{
    Write("in.dxf", Dxf({"0", "SECTION", "2", "ENTITIES", "0", "POINT", "10", "1.0", "20", "2.0", "0", "POINT",
                         "10", "7.0", "20", "8.0", "0", "ENDSEC", "0", "EOF"}));
    TFileTransformContext ctx = ShiftContext();
    ctx.TransformPoint = [](double xp, double yp, double& xw, double& yw) { return Shift(xp, yp, xw, yw) && xp < 5; };
    double tx = 0, ty = 0;
    try {
        TransformDXF(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ctx);
        ADD_FAILURE() << "no error";
    } catch (const EPointNotTransformed& e) {
        EXPECT_EQ(e.Line, 13);
        EXPECT_NE(std::string(e.what()).find(Path("in.dxf")), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(Path("out.dxf")));
    // Only in.dxf remains, so the failed run left no partial or temporary output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(DxfFile, ExtentsWithoutEntitiesAndUtf16Header)
{
    // Nothing transformed: no result, the header is not rewritten.
    const std::string none = Dxf({"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "1.5", "20", "2.5", "30",
                                  "0.0", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "ENDSEC", "0", "EOF"});
    // The header holds $EXTMIN, but with no entity to move nothing is transformed.
    Write("in.dxf", none);
    double tx = 0, ty = 0;
    EXPECT_EQ(TransformDXF(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ShiftContext()).TransformedPoints, 0);
    EXPECT_FALSE(fs::exists(Path("out.dxf")));
    // With points, the corners of their box; z stays. The same in UTF-16,
    // whose output is held in memory.
    const std::string circle =
        Dxf({"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "1.5", "20", "2.5", "30", "0.5", "9", "$EXTMAX",
             "10", "9", "20", "9", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "CIRCLE", "10", "10", "20",
             "20", "40", "2", "0", "ENDSEC", "0", "EOF"});
    // The circle at 10,20 with radius 2 spans 8..12 in DXF x and 18..22 in DXF y. Shifted, that is
    // 2008..2012 and 1018..1022; the $EXTMIN z of 0.5 stays.
    const std::string moved =
        Dxf({"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "2008.000000", "20", "1018.000000", "30", "0.5",
             "9", "$EXTMAX", "10", "2012.000000", "20", "1022.000000", "0", "ENDSEC", "0", "SECTION", "2",
             "ENTITIES", "0", "CIRCLE", "10", "2010.000000", "20", "1020.000000", "40", "2.000000", "0", "ENDSEC",
             "0", "EOF"});
    Write("in.dxf", circle);
    TransformDXF(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ShiftContext());
    EXPECT_EQ(Read("out.dxf"), moved);
    // The same drawing in UTF-16 with its mark must come out in UTF-16 with the same content.
    Write("in.dxf", EncodeText(circle, TTextEncoding::Utf16LeBom));
    TransformDXF(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ShiftContext());
    EXPECT_EQ(Read("out.dxf"), EncodeText(moved, TTextEncoding::Utf16LeBom));
}

TEST_F(DxfFile, TestModeReturnsFirstAbsolutePoint)
{
    Write("in.dxf", Dxf({"0", "SECTION", "2", "ENTITIES", "0", "POINT", "10", "7500000.5", "20", "5800000.25",
                         "0", "ENDSEC", "0", "EOF"}));
    double tx = 0, ty = 0;
    TransformDXF(Path("in.dxf"), Path("out.dxf"), true, tx, ty, ShiftContext());
    // The first pair comes back as X = DXF y (5800000.25) and Y = DXF x (7500000.5), not shifted.
    EXPECT_DOUBLE_EQ(tx, 5800000.25);
    EXPECT_DOUBLE_EQ(ty, 7500000.5);
    EXPECT_FALSE(fs::exists(Path("out.dxf")));
}

// A second HEADER section, closed or left open before ENTITIES, is read
// the same way by the test run and the rewrite: the point the test finds
// is the first one the rewrite moves.
TEST_F(DxfFile, SecondHeaderReadAlikeByTestAndRewrite)
{
    const std::vector<std::string> entities = {"0", "SECTION", "2", "ENTITIES", "0", "POINT", "10", "10.5",
                                               "20", "20.25", "0", "ENDSEC", "0", "EOF"};
    const std::vector<std::string> firstHeaders[] = {
        {"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "0.0", "20", "0.0", "0", "ENDSEC"},
        {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009", "0", "ENDSEC"},
    };
    const std::vector<std::string> secondHeaders[] = {
        {"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "0.0", "20", "0.0", "0", "ENDSEC"},
        {"0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "0.0", "20", "0.0"},  // never closed
    };
    // All four combinations of first and second header are tried. first[7], "0.0" or "AC1009", and
    // the size of second tell the failing one apart in messages.
    for (const auto& first : firstHeaders)
        for (const auto& second : secondHeaders) {
            std::vector<std::string> lines = first;
            lines.insert(lines.end(), second.begin(), second.end());
            lines.insert(lines.end(), entities.begin(), entities.end());
            Write("in.dxf", Dxf(lines));
            // NAN in tx and ty makes the test-mode checks fail if no point is found.
            double tx = NAN, ty = NAN;
            TransformDXF(Path("in.dxf"), Path("out.dxf"), true, tx, ty, ShiftContext());
            EXPECT_DOUBLE_EQ(tx, 20.25) << first[7] << " / " << second.size();
            EXPECT_DOUBLE_EQ(ty, 10.5);
            double x = 0, y = 0;
            TransformDXF(Path("in.dxf"), Path("out.dxf"), false, x, y, ShiftContext());
            // 10.5 + 2000 in the output shows the rewrite moved the same point the test run found.
            EXPECT_NE(Read("out.dxf").find("2010.500000"), std::string::npos) << Read("out.dxf");
        }
}

TEST_F(DxfFile, BinaryAndDamagedFilesRefused)
{
    // The binary signature is built with an explicit length of 22 so that its trailing zero byte
    // is kept. "1O" has a letter O where a group code needs digits.
    const std::pair<const char*, std::string> cases[] = {
        {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22)},
        {"bad group code", Dxf({"0", "SECTION", "2", "ENTITIES", "1O", "5", "0", "EOF"})},
    };
    for (const auto& [name, bytes] : cases) {
        Write("in.dxf", bytes);
        double tx = 0, ty = 0;
        EXPECT_THROW(TransformDXF(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ShiftContext()), EDorvikError)
            << name;
        EXPECT_FALSE(fs::exists(Path("out.dxf"))) << name;
    }
}

TEST_F(DxfFile, DxfReadAsTextKeepsSingleNumberLines)
{
    const std::string dxf = Dxf({"0", "SECTION", "2", "ENTITIES", "0", "POINT", "10", "100.5", "20", "200.5",
                                 "0", "ENDSEC", "0", "EOF"});
    Write("in.dxf", dxf);
    double tx = 0, ty = 0;
    // Read as text, each DXF line holds a single number, so no pair forms: nothing is counted,
    // nothing is written, and the source stays as it was.
    EXPECT_EQ(TransformTxtReport(Path("in.dxf"), Path("out.dxf"), false, tx, ty, ShiftContext()).TransformedPoints,
              0);
    EXPECT_FALSE(fs::exists(Path("out.dxf")));
    EXPECT_EQ(Read("in.dxf"), dxf);
}

}  // namespace
