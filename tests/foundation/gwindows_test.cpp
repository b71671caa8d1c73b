/*
 * Checks the registry string helpers against a registry kept in files: SetUp uses environment
 * variables to point the user and machine roots at folders inside a scratch directory. Values of
 * each type are written with RegistryWriteValue and read back as text with RegReadString. Reads of
 * missing values give an empty string and must not create keys or root folders, and a write that
 * cannot be done stays silent.
 */
#include "foundation/GWindows.h"

#include "Scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class RegistryStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own empty roots, so keys written by one test are not seen by another.
        env_.Set("DORVIK_REGISTRY_USER", scratch_ / "user");
        env_.Set("DORVIK_REGISTRY_MACHINE", scratch_ / "machine");
    }
    TScratchDir scratch_;
    TEnvGuard env_;
};

TEST_F(RegistryStrings, EveryValueTypeReadsAsText)
{
    struct Case {
        const char* name;
        TRegValue value;
        std::string text;
    };
    // DWORDs read as decimal text. A binary value reads as UTF-16 with its final unit dropped
    // whether or not it is zero, so "a", "b" gives "a", and an odd byte count, a single unit or no
    // bytes give an empty string.
    const Case cases[] = {
        {"largest dword", TRegValue::FromDWord(4294967295u), "4294967295"},
        {"zero dword", TRegValue::FromDWord(0), "0"},
        {"string", TRegValue::FromString("C:/Norvel/Dorvik/"), "C:/Norvel/Dorvik/"},
        {"polish string", TRegValue::FromString("Łódź"), "Łódź"},
        {"empty string", TRegValue::FromString(""), ""},
        {"terminated utf-16", TRegValue::FromBinary(std::string("h\0i\0\0\0", 6)), "hi"},
        {"unterminated utf-16 loses its last unit", TRegValue::FromBinary(std::string("a\0b\0", 4)), "a"},
        {"utf-16 beyond ascii", TRegValue::FromBinary(std::string("\x42\x01\x7c\x01\0\0", 6)), "łż"},
        {"surrogate pair", TRegValue::FromBinary(std::string("\x3d\xd8\x00\xde\0\0", 6)), "\xF0\x9F\x98\x80"},
        {"odd byte count", TRegValue::FromBinary(std::string("a\0b", 3)), ""},
        {"one unit", TRegValue::FromBinary(std::string("a\0", 2)), ""},
        {"no bytes", TRegValue::FromBinary(""), ""},
    };
    // All values are written before any is read, so each one must survive the later writes to the
    // same key.
    for (const auto& c : cases)
        ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "Software\\Norvel\\Velmor", c.name, c.value));
    for (const auto& c : cases)
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Norvel\\Velmor", c.name), c.text) << c.name;
}

TEST_F(RegistryStrings, AMissingValueIsEmptyAndCreatesNothing)
{
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvel\\Velmor", "vmPlatform1"), "");
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvel\\Velmor"));
    struct stat st;
    // The read must not have created the machine root folder.
    EXPECT_NE(::stat((scratch_ / "machine").c_str(), &st), 0);

    RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor", "other", "1");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor", "vmPlatform1"), "");
    // A missing subkey under an existing key also reads empty and is not created.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\12", "other"), "");
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor\\12"));
}

TEST_F(RegistryStrings, WrittenStringsReadBackAndReplaceOtherTypes)
{
    RegistryWriteValue(HKEY_CURRENT_USER, "SoftWare\\Norvel\\Dorvik", "path", TRegValue::FromDWord(5));
    // The string write replaces a DWORD of the same name, and the value read back has type String.
    RegWriteString(HKEY_CURRENT_USER, "SoftWare\\Norvel\\Dorvik", "path", "/opt/dorvik/");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "SoftWare\\Norvel\\Dorvik", "path"), "/opt/dorvik/");
    TRegValue v;
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "SoftWare\\Norvel\\Dorvik", "path", v));
    EXPECT_EQ(v.type, TRegValueType::String);
    // Its size counts the terminating zero, as the registry does.
    EXPECT_EQ(v.DataSize(), (std::string("/opt/dorvik/").size() + 1) * 2);
}

TEST_F(RegistryStrings, AWriteThatCannotBeDoneIsSilent)
{
    // The machine root's folder is a file here, so nothing can be written.
    WriteAll(scratch_ / "machine", "not a folder");
    // The write must neither throw nor change the file that blocks the root.
    EXPECT_NO_THROW(RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvel\\Velmor", "vmlock", "1"));
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvel\\Velmor", "vmlock"), "");
    EXPECT_EQ(ReadAll(scratch_ / "machine"), "not a folder");
}

} // namespace
