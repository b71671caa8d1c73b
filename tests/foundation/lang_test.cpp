/*
 * Tests message lookup through the global language object and GetTranslatedMessage. It covers the
 * built-in texts used when no language file is set, and lookups from scratch copies of sample
 * files in two encodings. It also covers the optional writing of missing keys back to the file,
 * how Translate refills property paths, the separator setting, and placeholder filling in
 * FormatMessageText. GlobalLanguageTest starts the global object in SetUp and shuts it down in
 * TearDown. LanguageFileTest additionally points that object at a copied file, so no write reaches
 * the test data.
 */
#include "Scratch.h"
#include "foundation/Encoding.h"
#include "foundation/IniFile.h"
#include "foundation/NvLang.h"

#include <gtest/gtest.h>

namespace {

class GlobalLanguageTest : public ::testing::Test {
protected:
    void SetUp() override { NvLangStartup(); }
    void TearDown() override { NvLangShutdown(); }
    TScratchDir scratch;
};

TEST_F(GlobalLanguageTest, WithoutALanguageFileTheDefaultsSpeak)
{
    struct Case {
        const char* key;
        const char* defaultText;
        const char* expected;
    };
    // A known key gives its built-in text. An unknown key with no default gives the key itself,
    // and MSGCompleted is not matched to msgCompleted. The bare key msg gives empty text. A
    // non-empty default is returned as given, with its #13#10 marks turned into CR LF.
    const Case cases[] = {
        {"msgCompleted", "", "Completed"},
        {"ProjectionsMsg1", "", "ProjectionsMsg1"},
        {"MSGCompleted", "", "MSGCompleted"},
        {"msg", "", ""},
        {"msgTransforming", "Transformowanie", "Transformowanie"},
        {"msgX", "Wiersz#13#10dalej", "Wiersz\r\ndalej"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetTranslatedMessage(c.key, c.defaultText), c.expected) << c.key;
    // After startup the global separator is a semicolon, unlike the comma of a fresh TLanguage.
    EXPECT_EQ(GlobalLanguage->Separator(), ";");
}

TEST(GetTranslatedMessage, WorksBeforeStartUp)
{
    // With no global object at all, lookups still reach the built-in texts and still expand #13
    // marks.
    ASSERT_EQ(GlobalLanguage, nullptr);
    EXPECT_EQ(GetTranslatedMessage("msgCompleted", ""), "Completed");
    EXPECT_EQ(GetTranslatedMessage("msgA", "Tekst#13"), "Tekst\r");
}

class LanguageFileTest : public GlobalLanguageTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        GlobalLanguageTest::SetUp();
        file = scratch / GetParam();
        // The sample is copied into the scratch folder, so tests that write missing keys change
        // only the copy.
        std::filesystem::copy_file(std::string(DORVIK_TEST_DATA) + "/" + GetParam(), file);
        GlobalLanguage->SetLanguageFile(file);
    }
    std::string file;
};

TEST_P(LanguageFileTest, MessagesComeFromTheFile)
{
    struct Case {
        const char* key;
        const char* defaultText;
        const char* expected;
    };
    // Keys in the file match regardless of case. For msgEmpty and msgMissing, a non-empty caller
    // default wins, while an empty default gives Empty or Missing. The spaces around padded are
    // kept.
    const Case cases[] = {
        {"msgTransforming", "Transformowanie", "Transforming..."},
        {"MSGTRANSFORMING", "x", "Transforming..."},
        {"msgPolish", "", "Zażółć gęślą jaźń"},
        {"msgTwoLines", "", "Line one\r\nLine two"},
        {"msgEmpty", "Pusty", "Pusty"},
        {"msgEmpty", "", "Empty"},
        {"msgQuoted", "", "  padded  "},
        {"msgMissing", "Brak", "Brak"},
        {"msgMissing", "", "Missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetTranslatedMessage(c.key, c.defaultText), c.expected) << c.key;
}

TEST_P(LanguageFileTest, MissingKeysAreWrittenOnlyWhenAsked)
{
    const std::string before = ReadAll(file);
    GetTranslatedMessage("msgNew", "Nowy tekst");
    // With CreateEmptyMessagesKeys off, looking up a missing key leaves the file byte for byte the
    // same.
    EXPECT_EQ(ReadAll(file), before);

    GlobalLanguage->CreateEmptyMessagesKeys = true;
    GetTranslatedMessage("msgNew", "Nowy żółty tekst");
    GlobalLanguage->TranslateUserMessage("msgBare");
    const std::string after = ReadAll(file);
    // Writing keys back keeps the file's text encoding, whichever of the two samples is in use.
    EXPECT_EQ(DetectTextEncoding(after), DetectTextEncoding(before));
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Messages", "msgNew", "?"), "Nowy żółty tekst");
    // TranslateUserMessage also writes a missing key, giving it an empty value.
    EXPECT_TRUE(ini.ValueExists("Messages", "msgBare"));
    EXPECT_EQ(ini.ReadString("Messages", "msgBare", "?"), "");
    // Present keys are left alone.
    GetTranslatedMessage("msgTransforming", "other");
    EXPECT_EQ(ini.ReadString("Messages", "msgTransforming", ""), "Transforming...");
}

TEST_P(LanguageFileTest, UserMessageLookupKeepsTheMarks)
{
    // Unlike GetTranslatedMessage, TranslateUserMessage returns #13#10 marks unexpanded, and a
    // missing or empty value yields the key.
    EXPECT_EQ(GlobalLanguage->TranslateUserMessage("msgTwoLines"), "Line one#13#10Line two");
    EXPECT_EQ(GlobalLanguage->TranslateUserMessage("msgMissing"), "msgMissing");
    EXPECT_EQ(GlobalLanguage->TranslateUserMessage("msgEmpty"), "msgEmpty");
}

TEST_P(LanguageFileTest, TranslateRefillsThePathsFromTheFile)
{
    GlobalLanguage->Properties() = {"stale"};
    // Without UseProperties, Translate replaces the stale list with the path read from the file;
    // with it set, the caller's list stays.
    GlobalLanguage->Translate();
    EXPECT_EQ(GlobalLanguage->Properties(), std::vector<std::string>{"FormMain.BtnStart.Caption"});
    GlobalLanguage->UseProperties = true;
    GlobalLanguage->Properties() = {"Own.Path"};
    GlobalLanguage->Translate();
    EXPECT_EQ(GlobalLanguage->Properties(), std::vector<std::string>{"Own.Path"});
}

// Every LanguageFileTest runs once for each sample file, so each check covers both encodings.
INSTANTIATE_TEST_SUITE_P(Encodings, LanguageFileTest,
                         ::testing::Values("english-1250.lng", "english-utf16.lng"));

TEST_F(GlobalLanguageTest, AMissingLanguageFileIsNeverCreated)
{
    const std::string file = scratch / "none.lng";
    // The path does not exist, so a lookup with key writing on still returns the default without
    // creating the file.
    GlobalLanguage->SetLanguageFile(file);
    GlobalLanguage->CreateEmptyMessagesKeys = true;
    EXPECT_EQ(GetTranslatedMessage("msgA", "Tekst"), "Tekst");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(TLanguage, ABlankSeparatorMeansComma)
{
    TLanguage lang;
    EXPECT_EQ(lang.Separator(), ",");
    lang.SetSeparator(";");
    EXPECT_EQ(lang.Separator(), ";");
    // A separator made only of spaces counts as blank and reads as a comma, while one with other
    // characters keeps its spaces.
    lang.SetSeparator("  ");
    EXPECT_EQ(lang.Separator(), ",");
    lang.SetSeparator(" | ");
    EXPECT_EQ(lang.Separator(), " | ");
}

TEST(FormatMessageText, FillsPlaceholdersInOrder)
{
    struct Case {
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    };
    // Placeholders take arguments in order, whatever their letter, and %% gives one percent sign.
    // Argument text is inserted literally and never scanned again. Missing arguments become empty
    // and extra ones are ignored. Specifiers such as %x, width forms like %5d and a trailing %
    // stay as written and consume nothing.
    const Case cases[] = {
        {"Plik %s ma %d wierszy", {"a.txt", "12"}, "Plik a.txt ma 12 wierszy"},
        {"100%% done", {}, "100% done"},
        {"%s%s", {"%d", "%s"}, "%d%s"},
        {"missing %s and %d", {"one"}, "missing one and "},
        {"extra", {"unused"}, "extra"},
        {"%x %5d %", {"a"}, "%x %5d %"},
        {"end %", {}, "end %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMessageText(c.format, c.args), c.expected) << c.format;
}

} // namespace
