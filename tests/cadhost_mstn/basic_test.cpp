// The BASIC interpreter on the statement and expression forms of the
// generated macros, through a host whose design is empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/cadhost_mstn/MstnTestUtil.h"

namespace {

using namespace mstn;

// The name also becomes the test-name suffix through the instantiation's naming lambda, so it must
// be a valid gtest identifier: letters and digits only.
struct TCase {
    const char* name;
    const char* body;      // lines of Sub main between the file's Open and Close
    const char* expected;  // what the macro writes to #1
};

// Each body runs inside: Sub main / Open F For Output As #1 / body / Close #1 / End Sub.
const TCase kCases[] = {
    {"PrintPositiveInteger", "Print #1, 5", " 5 \r\n"},
    {"PrintNegativeDouble", "Print #1, -2.5", "-2.5 \r\n"},
    {"PrintFractionWithoutLeadingZero", "Print #1, 0.25", " .25 \r\n"},
    {"PrintFifteenDigits", "Print #1, 1/3", " .333333333333333 \r\n"},
    {"PrintLargeNumberExponent", "Print #1, 2^60", " 1.15292150460685E+18 \r\n"},
    {"PrintSmallExponent", "Print #1, 0.0000001", " 1E-07 \r\n"},
    {"PrintSemicolonsGlue", "Print #1, 1;\" \";2", " 1   2 \r\n"},
    {"PrintCommaZones", "Print #1, 1,2", " 1             2 \r\n"},
    {"PrintTrailingSemicolonKeepsLine", "Print #1, \"a\";\nPrint #1, \"b\"", "ab\r\n"},
    {"StrHasLeadingBlank", "Print #1, Str$(12.5)", " 12.5\r\n"},
    {"StrNegative", "Print #1, Str$(-3)", "-3\r\n"},
    {"StrOfZero", "Print #1, Str$(0)", " 0\r\n"},
    {"WriteQuotesStrings", "Write #1, \"a b\", 3, -1.5", "\"a b\",3,-1.5\r\n"},
    {"PowerBeforeUnaryMinus", "Print #1, -2^2", "-4 \r\n"},
    {"PowerOfTwo31", "Print #1, 2^31", " 2147483648 \r\n"},
    {"Concatenation", "Dim s as String\ns = \"x\" & 5 & \"y\"\nPrint #1, s", "x5y\r\n"},
    {"IntegerRoundsHalfToEven", "Dim i as Integer\ni = 2.5\nPrint #1, i\ni = 3.5\nPrint #1, i", " 2 \r\n 4 \r\n"},
    {"MathFunctions", "Print #1, Abs(-2); Sqr(16); Atn(1)*4; Cos(0); Sin(0)", " 2  4  3.14159265358979  1  0 \r\n"},
    {"ForNextWithStep", "Dim i as Integer\nFor i = 10 To 1 Step -4\nPrint #1, i;\nNext i\nPrint #1, \"\"", " 10  6  2 \r\n"},
    {"ForNotEntered", "Dim i as Integer\nFor i = 2 To 1\nPrint #1, \"in\"\nNext\nPrint #1, i", " 2 \r\n"},
    {"DoWhileLoop", "Dim n as Integer\nn = 0\nDo While n < 3\nn = n + 1\nLoop\nPrint #1, n", " 3 \r\n"},
    {"IfElseIfElse",
     "Dim x as Integer\nx = 2\nIf x = 1 Then\nPrint #1, \"one\"\nElseIf x = 2 Then\nPrint #1, \"two\"\nElse\nPrint #1, \"other\"\nEnd If",
     "two\r\n"},
    {"SingleLineIf", "If 1 < 2 Then Print #1, \"yes\" Else Print #1, \"no\"", "yes\r\n"},
    {"LogicalOperators", "If (1=1) and not (2=3) or (1=0) Then Print #1, \"t\"", "t\r\n"},
    {"GotoLabel", "Goto lab1\nPrint #1, \"skipped\"\nlab1:\nPrint #1, \"after\"", "after\r\n"},
    {"OnErrorResumeNext", "on error resume next\nDim x as Double\nx = 1 / 0\nPrint #1, \"went on\"", "went on\r\n"},
    {"OnErrorGoto", "On Error Goto fail\nDim x as Double\nx = Sqr(-1)\nPrint #1, \"no\"\nfail:\nPrint #1, \"trapped\"", "trapped\r\n"},
    {"TwoDimensionalArray",
     "dim m(1 to 3,1 to 3) as Double\nm(2,3) = 7.5\nPrint #1, m(2,3); LBound(m); UBound(m, 2)", " 7.5  1  3 \r\n"},
    {"DimSeveralNames", "Dim x0,y0 as Double\ny0 = 1.5\nx0 = \"t\"\nPrint #1, x0; y0", "t 1.5 \r\n"},
    {"TypeSuffixes", "Dim view%\nview% = 2.6\nPrint #1, view; 0&; 1%; 0.0#", " 3  0  1  0 \r\n"},
    {"RecordCopiesOnAssign", "Dim a as MbePoint\nDim b as MbePoint\na.x = 1\nb = a\nb.x = 2\nPrint #1, a.x; b.x", " 1  2 \r\n"},
    {"SelectCase",
     "Dim t as Integer\nt = 3\nSelect Case t\nCase 1, 2\nPrint #1, \"low\"\nCase 3 To 5\nPrint #1, \"mid\"\nCase Else\nPrint #1, \"high\"\nEnd Select",
     "mid\r\n"},
    {"InStrAndEoln", "Print #1, InStr(\"DWG Hatch:x\", \"DWG Hatch:\"); InStr(\"abc\",\"z\"); Len(Basic.Eoln$)", " 1  0  2 \r\n"},
    {"MbeConstants", "Print #1, MBE_Success; MBE_Line; MBE_CellHeader; MBE_Arc", " 0  3  2  16 \r\n"},
    {"IntegerOverflowGoesOnAsDouble", "Dim n as Double\nn = 3037000500 * 3037000500\nPrint #1, n", " 9.22337203700025E+18 \r\n"},
    {"ImplicitVariable", "status = 4\nPrint #1, status + 1", " 5 \r\n"},
};

// The expectations follow BASIC output rules. Print puts a sign blank before a number and a blank
// after it, so 5 prints as " 5 ". A comma moves output to the next 14-column zone, so in "1,2" the
// " 2 " starts at column 14. Each Print without a trailing semicolon ends in CR LF.
class BasicForms : public ::testing::TestWithParam<TCase> {};

TEST_P(BasicForms, WritesWhatBasicWrites) {
    TScratch s;
    std::string out = s.Path("out.txt");
    std::string src = "Option Base 1\nSub main\nOpen \"" + out + "\" For Output As #1\n" + GetParam().body +
                      "\nClose #1\nEnd Sub\n";
    // An empty design, so no element can affect what the macro prints.
    TMstnHost host(DefaultMstnProfile(), TMstnDesign{});
    TBasicResult r = host.RunMacroText(src, "t.bas");
    // ASSERT stops the case before the output comparison when the macro fails, and the message and
    // line show where it failed.
    ASSERT_TRUE(r.ok) << r.message << " at line " << r.line;
    // ReadAll reads in binary mode, so the CR LF pairs are compared exactly as written.
    EXPECT_EQ(ReadAll(out), GetParam().expected);
}

// Names each instance after its row, for example
// Table/BasicForms.WritesWhatBasicWrites/PrintCommaZones.
INSTANTIATE_TEST_SUITE_P(Table, BasicForms, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BasicProcedures, FunctionsSubsAndByRefArguments) {
    TScratch s;
    std::string out = s.Path("out.txt");
    // Bump's untyped parameter is passed by reference, so both the Call Bump(k) form and the bare
    // Bump k form raise k from 1 to 3. Atn2(-1, 0) is Atn(0) + pi * Sgn(0) = 0, and Atn2(0, -2) is
    // Sgn(-2) * 1.5707963267949. Twice is called without its $ suffix and still returns "abab".
    std::string src = R"(Option Base 1
Dim vbcr as String
Function Twice$ (v as String) as String
Twice$ = v & v
End Function
Function Atn2 (x As Double, y As Double) As Double
If x = 0 Then
Atn2 = Sgn(y) * 1.5707963267949
ElseIf x > 0 Then
Atn2 = Atn(y / x)
Else
Atn2 = Atn(y / x) + 3.14159265358979 * Sgn(y)
End If
End Function
Sub Bump (n)
n = n + 1
End Sub
Sub main
Dim k as Integer
vbcr = Basic.Eoln$
Open ")" + out + R"(" For Output As #1
k = 1
Call Bump(k)
Bump k
print #1,"K"; vbcr; k
print #1, Twice("ab"); Atn2(-1, 0); Atn2(0, -2)
Close #1
End Sub
)";
    TMstnHost host(DefaultMstnProfile(), TMstnDesign{});
    TBasicResult r = host.RunMacroText(src, "t.bas");
    ASSERT_TRUE(r.ok) << r.message << " at line " << r.line;
    // "K"; vbcr; k writes K, then the CR LF held in Basic.Eoln$, then " 3 ", which ends the Print
    // line.
    EXPECT_EQ(ReadAll(out), "K\r\n 3 \r\nabab 0 -1.5707963267949 \r\n");
}

TEST(BasicFiles, InputReadsBlankAndCommaSeparatedFieldsUntilEof) {
    TScratch s;
    std::string in = s.Path("in.txt"), out = s.Path("out.txt");
    // The first line holds three blank-separated numbers. On the second line the quoted field
    // keeps its comma, so t becomes "a,b" and x is overwritten with 4. The sum printed is then 4 +
    // 2 - 3 = 3, and EOF(1) is true after both lines have been read.
    WriteAll(in, "1.5 2 -3\r\n\"a,b\", 4\r\n");
    std::string src = "Sub main\nDim x as Double\nDim y as Double\nDim z as Double\nDim t as String\n"
                      "Open \"" + in + "\" For Input As #1\nOpen \"" + out + "\" For Output As #2\n"
                      "Input #1, x,y,z\nInput #1, t, x\nPrint #2, t; x + y + z\n"
                      "If EOF(1) Then Print #2, \"end\"\nClose #1\nClose #2\nEnd Sub\n";
    TMstnHost host(DefaultMstnProfile(), TMstnDesign{});
    ASSERT_TRUE(host.RunMacroText(src, "t.bas").ok);
    EXPECT_EQ(ReadAll(out), "a,b 3 \r\nend\r\n");
}

TEST(BasicFiles, ReadingPastTheEndIsATrappableError) {
    TScratch s;
    std::string in = s.Path("in.txt"), out = s.Path("out.txt");
    // The file holds one value, so the second Input #1 runs past the end. On Error Goto bad
    // catches that, x still holds 1 from the first read, and the bare Close shuts both files.
    WriteAll(in, "1\r\n");
    std::string src = "Sub main\nDim x as Double\nOn Error Goto bad\nOpen \"" + in +
                      "\" For Input As #1\nInput #1, x\nInput #1, x\nbad:\nOpen \"" + out +
                      "\" For Output As #2\nPrint #2, x\nClose\nEnd Sub\n";
    TMstnHost host(DefaultMstnProfile(), TMstnDesign{});
    ASSERT_TRUE(host.RunMacroText(src, "t.bas").ok);
    EXPECT_EQ(ReadAll(out), " 1 \r\n");
}

// compileError tells whether the failure is found before anything runs or only at run time. line
// is the 1-based source line the failure is reported on.
struct TBad {
    const char* name;
    const char* source;
    bool compileError;
    int line;
};

const TBad kBad[] = {
    {"UnknownStatement", "Sub main\nBeep 3\nEnd Sub\n", true, 2},
    {"ReDimOutsideSubset", "Sub main\nDim a() as Double\nReDim a(3)\nEnd Sub\n", true, 3},
    {"UnknownFunction", "Sub main\nx = Rnd(1)\nEnd Sub\n", true, 2},
    {"UnknownType", "Sub main\nDim c as Collection\nEnd Sub\n", true, 2},
    {"PrintToScreen", "Sub main\nPrint \"x\"\nEnd Sub\n", true, 2},
    {"MissingEndIf", "Sub main\nIf 1 Then\nEnd Sub\n", true, 2},
    {"NoSubMain", "Sub other\nEnd Sub\n", true, 1},
    {"UndefinedLabel", "Sub main\nGoto nowhere\nEnd Sub\n", true, 2},
    {"UnknownMemberStopsDespiteTrap", "Sub main\non error resume next\nDim e as New MbeElement\nx = MbeSession.noSuchThing\nEnd Sub\n", false, 4},
    {"UntrappedRuntimeError", "Sub main\nDim x as Double\nx = 1 / 0\nEnd Sub\n", false, 3},
};

class BasicErrors : public ::testing::TestWithParam<TBad> {};

TEST_P(BasicErrors, StopTheMacroAndAreJournalled) {
    TJournal journal;
    TMstnHost host(DefaultMstnProfile(), TMstnDesign{});
    // Failures must also be journalled, so the host writes into a journal the test can inspect
    // afterwards.
    host.SetJournal(&journal);
    TBasicResult r = host.RunMacroText(GetParam().source, "bad.bas");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.compileError, GetParam().compileError) << r.message;
    EXPECT_EQ(r.line, GetParam().line) << r.message;
    // ASSERT guards the back() call below, which needs at least one entry.
    ASSERT_FALSE(journal.Entries().empty());
    const TJson& last = journal.Entries().back();
    // The defaults passed to the getters differ from the expected values, so a missing key fails
    // the check instead of passing it.
    EXPECT_EQ(last.GetString("kind", ""), "macro");
    EXPECT_FALSE(last.GetBool("ok", true));
    EXPECT_EQ(last.GetInt64("line", 0), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Table, BasicErrors, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BasicErrors, ACompileErrorRunsNothing) {
    TScratch s;
    std::string out = s.Path("out.txt");
    std::string src = "Sub main\nOpen \"" + out + "\" For Output As #1\nPrint #1, 1\nClose #1\nFoo\nEnd Sub\n";
    TMstnHost host(DefaultMstnProfile(), TMstnDesign{});
    EXPECT_FALSE(host.RunMacroText(src, "t.bas").ok);
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
