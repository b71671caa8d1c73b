/*
 * Checks TIniFile against INI files in a scratch folder. Reads follow Windows profile rules: names
 * match without case, keys and values are trimmed, one pair of matching outer quotes is removed
 * and comment lines are skipped. Writes change only the affected line and keep the file's line
 * endings, text encoding and mode, and each call sees what others wrote to the file in between. A
 * line break in any name or value, or a path that cannot be written, raises EDorvikError and
 * leaves the file as it was.
 */
#include "Scratch.h"
#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/IniFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    TScratchDir scratch;
    // Each test gets a fresh scratch folder; file is only a path until a test writes it.
    std::string file = scratch / "test.ini";
};

TEST_F(IniFileTest, ReadsWithWindowsProfileRules)
{
    WriteAll(file,
             "[Setup]\r\n"
             "  StayOnTop = 1  \r\n"
             "Quoted=\"  two words  \"\r\n"
             "Single='x'\r\n"
             "Unbalanced=\"x\r\n"
             "Inner=a\"b\"\r\n"
             "Empty=\r\n"
             "; comment=5\r\n"
             "[ other ]\n"
             "Key=second\n");
    TIniFile ini(file);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Keys and values lose their outer spaces, matching outer quotes of either kind are stripped
    // with inner spaces kept, an unbalanced or inner quote stays, a ';' line gives the default,
    // and "[ other ]" matches Other.
    const Case cases[] = {
        {"setup", "stayontop", "1"},
        {"SETUP", "STAYONTOP", "1"},
        {"Setup", "Quoted", "  two words  "},
        {"Setup", "Single", "x"},
        {"Setup", "Unbalanced", "\"x"},
        {"Setup", "Inner", "a\"b\""},
        {"Setup", "Empty", ""},
        {"Setup", "; comment", "default"},
        {"Setup", "Missing", "default"},
        {"Other", "key", "second"},
        {"Missing", "Key", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected)
            << c.section << "/" << c.key;
}

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    TIniFile ini(scratch / "none.ini");
    EXPECT_EQ(ini.ReadString("a", "b", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("a", "b", 7), 7);
    EXPECT_TRUE(ini.ReadBool("a", "b", true));
    EXPECT_FALSE(ini.SectionExists("a"));
    EXPECT_TRUE(ini.ReadSections().empty());
}

TEST_F(IniFileTest, WriteChangesOnlyItsOwnLine)
{
    const std::string before =
        "; kept as it is\r\n"
        "[A]\r\n"
        "x = 1 ; odd spacing\r\n"
        "Y=2\n"
        "\r\n"
        "[B]\r\n"
        "z=3";
    WriteAll(file, before);
    TIniFile ini(file);
    // Only the Y line changes: it takes the written key's spelling, loses its spacing and keeps
    // its LF ending, while other lines keep their CRLF.
    ini.WriteString("a", "y", "20");
    EXPECT_EQ(ReadAll(file),
              "; kept as it is\r\n"
              "[A]\r\n"
              "x = 1 ; odd spacing\r\n"
              "y=20\n"
              "\r\n"
              "[B]\r\n"
              "z=3");
    // A new key goes after the section's last non-blank line.
    ini.WriteString("A", "w", "4");
    // New lines end in CRLF; B's last line had no ending, so one is added before v=5 is appended.
    ini.WriteString("B", "v", "5");
    EXPECT_EQ(ReadAll(file),
              "; kept as it is\r\n"
              "[A]\r\n"
              "x = 1 ; odd spacing\r\n"
              "y=20\n"
              "w=4\r\n"
              "\r\n"
              "[B]\r\n"
              "z=3\r\n"
              "v=5\r\n");
    // A ';' inside a value stays part of it, since only whole comment lines are skipped.
    EXPECT_EQ(ini.ReadString("A", "X", ""), "1 ; odd spacing");
}

TEST_F(IniFileTest, NewFileAndNewSectionsUseCrLf)
{
    TIniFile ini(file);
    ini.WriteString("Other", "k", "v");
    ini.WriteInteger("Numbers", "n", -12);
    ini.WriteBool("Numbers", "b", true);
    // A new file starts with CRLF lines; integers are written in decimal and true as 1.
    EXPECT_EQ(ReadAll(file), "[Other]\r\nk=v\r\n[Numbers]\r\nn=-12\r\nb=1\r\n");
}

TEST_F(IniFileTest, TextAppendedBetweenCallsSurvives)
{
    TIniFile ini(file);
    ini.WriteString("S", "a", "1");
    std::string bytes = ReadAll(file);
    WriteAll(file, bytes + "[Added]\r\nb=2\r\n");
    // The read sees the appended section, so reads go back to the file rather than a copy from the
    // first write.
    EXPECT_EQ(ini.ReadString("added", "B", ""), "2");
    ini.WriteString("S", "a", "3");
    EXPECT_EQ(ini.ReadString("Added", "b", ""), "2");
    EXPECT_EQ(ini.ReadString("S", "a", ""), "3");
}

TEST_F(IniFileTest, ReadsIntegersAndBooleans)
{
    WriteAll(file,
             "[N]\r\n"
             "dec=42\r\nneg=-7\r\nhex=0x1F\r\ndollar=$10\r\njunk=12abc\r\n"
             "big=99999999999\r\nfloat=1.5\r\nempty=\r\nzero=0\r\ntwo=2\r\n");
    TIniFile ini(file);
    struct Case {
        const char* key;
        int expected;
    };
    // Decimal, 0x hex and $ hex parse; trailing text, a value beyond int, a fraction, an empty
    // value or a missing key give the default -1.
    const Case cases[] = {{"dec", 42},   {"neg", -7},   {"hex", 31},   {"dollar", 16},
                          {"junk", -1},  {"big", -1},   {"float", -1}, {"empty", -1},
                          {"missing", -1}, {"zero", 0}, {"two", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadInteger("N", c.key, -1), c.expected) << c.key;
    EXPECT_FALSE(ini.ReadBool("N", "zero", true));
    EXPECT_TRUE(ini.ReadBool("N", "two", false));
    // A value that is not a number gives the default, while any nonzero integer reads as true.
    EXPECT_TRUE(ini.ReadBool("N", "junk", true));
    EXPECT_FALSE(ini.ReadBool("N", "junk", false));
}

TEST_F(IniFileTest, ListsSectionsKeysAndValues)
{
    WriteAll(file, "[One]\r\na=1\r\nB = \"2\"\r\nnot a key\r\n[two]\r\n[ONE]\r\nc=3\r\n");
    TIniFile ini(file);
    // A section repeated in other case is listed once under its first spelling, and only the first
    // one supplies keys, so c is not listed; a line without '=' is not a key, and quotes are
    // stripped in ReadSectionValues.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"One", "two"}));
    EXPECT_EQ(ini.ReadSection("one"), (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(ini.ReadSectionValues("One"), (std::vector<std::string>{"a=1", "B=2"}));
    EXPECT_TRUE(ini.SectionExists("TWO"));
    EXPECT_TRUE(ini.ValueExists("one", "b"));
    EXPECT_FALSE(ini.ValueExists("two", "a"));
}

TEST_F(IniFileTest, DeletesKeysAndSections)
{
    WriteAll(file, "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[C]\r\nw=4\r\n");
    TIniFile ini(file);
    // Names match without case, EraseSection removes the header with its keys, and deleting from a
    // missing section changes nothing.
    ini.DeleteKey("a", "X");
    ini.EraseSection("b");
    ini.DeleteKey("missing", "x");
    EXPECT_EQ(ReadAll(file), "[A]\r\ny=2\r\n[C]\r\nw=4\r\n");
}

TEST_F(IniFileTest, KeepsTheEncodingOfTheFile)
{
    struct Case {
        TTextEncoding encoding;
    };
    for (TTextEncoding enc : {TTextEncoding::Ansi, TTextEncoding::Utf8Bom, TTextEncoding::Utf16LeBom,
                              TTextEncoding::Utf16BeBom}) {
        const std::string text = "[Messages]\r\nmsgA=Zażółć\r\n";
        // Each pass rewrites the file in one encoding, and the write must keep that encoding, as
        // detected from the bytes afterwards.
        WriteAll(file, EncodeText(text, enc));
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadString("messages", "msga", ""), "Zażółć");
        ini.WriteString("Messages", "msgB", "gęślą jaźń");
        std::string bytes = ReadAll(file);
        EXPECT_EQ(DetectTextEncoding(bytes), enc);
        EXPECT_EQ(DecodeText(bytes), "[Messages]\r\nmsgA=Zażółć\r\nmsgB=gęślą jaźń\r\n");
    }
}

TEST_F(IniFileTest, NamesCompareWithoutCaseAlsoForPolishLetters)
{
    // Matching without case also covers Polish letters in an Ansi file.
    WriteAll(file, EncodeText("[Żółw]\r\nŁąka=1\r\n", TTextEncoding::Ansi));
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("żÓŁW", "łĄKA", ""), "1");
}

TEST_F(IniFileTest, AnUnwritableFileRaisesAndStaysUntouched)
{
    // A write into a missing folder raises rather than creating the folders.
    TIniFile missingDir(scratch / "no/such/dir/x.ini");
    EXPECT_THROW(missingDir.WriteString("a", "b", "c"), EDorvikError);

    WriteAll(file, "[A]\r\nx=1\r\n");
    ::chmod(scratch.Path().c_str(), 0500);
    TIniFile ini(file);
    if (::access(scratch.Path().c_str(), W_OK) != 0) {  // not when run as root
        // The failed write leaves the old content whole.
        EXPECT_THROW(ini.WriteString("A", "x", "2"), EDorvikError);
        EXPECT_EQ(ReadAll(file), "[A]\r\nx=1\r\n");
    }
    ::chmod(scratch.Path().c_str(), 0700);
}

TEST_F(IniFileTest, LineBreaksCannotInjectLines)
{
    WriteAll(file, "[Files]\r\n1=/tmp/a\r\n");
    TIniFile ini(file);
    // A line break in a value, a section or a key raises before anything is written, so a value
    // cannot add a section.
    EXPECT_THROW(ini.WriteString("Files", "2", "/tmp/b\r\n[Other]\r\nx=1"), EDorvikError);
    EXPECT_THROW(ini.WriteString("Files\n", "2", "x"), EDorvikError);
    EXPECT_THROW(ini.WriteString("Files", "2\n3", "x"), EDorvikError);
    EXPECT_EQ(ReadAll(file), "[Files]\r\n1=/tmp/a\r\n");
}

TEST_F(IniFileTest, KeepsTheModeOfTheFile)
{
    WriteAll(file, "[A]\r\nx=1\r\n");
    ::chmod(file.c_str(), 0640);
    // The temporary TIniFile writes within the statement, and the 0640 mode must survive the
    // rewrite.
    TIniFile(file).WriteString("A", "x", "2");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
