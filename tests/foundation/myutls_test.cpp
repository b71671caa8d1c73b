/*
 * Tests general helpers: number parsing, field splitting, path and extension cutting, and the
 * private temp folder with its fallbacks. It also tests unique temp file names and the file
 * writing and copying helpers. Field splitting is checked under each flag and with a field limit.
 * Tests that touch the temp folder set or clear its environment variables through TEnvGuard and
 * work inside their own TScratchDir. This keeps each test away from the user's real folders.
 */
#include "Scratch.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "platform/Session.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

struct ParseCase {
    const char* text;
    double expected;
};

TEST(StrToFloatTolerant, CleansTheTextFirst)
{
    // Only the first point or comma acts as the decimal mark and later ones are dropped, so
    // 5.123.456,7 gives 5.1234567 and 1,234,5 gives 1.2345. Spaces and trailing letters are
    // removed, as in 12 345,67 m. A lone E gives 0 and e5 reads as 5, while 1.5E3 keeps its
    // exponent.
    const ParseCase cases[] = {
        {"", 0.0},
        {"abc", 0.0},
        {"E", 0.0},
        {"e5", 5.0},
        {"1.5E3", 1500.0},
        {"5.123.456,7", 5.1234567},
        {"1,234,5", 1.2345},
        {"12 345,67 m", 12345.67},
        {"+42", 42.0},
        {"-3,25", -3.25},
        {"  7.5 ", 7.5},
        {"1e-2", 0.01},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(StrToFloatTolerant(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StrToFloatPoint, ReadsCommaOrPointAndNeverLocaleWords)
{
    // Comma and point both act as the decimal mark. Text that does not start with a number, nan
    // and inf included, gives 0, and text after a number is ignored.
    const ParseCase cases[] = {
        {"1,5", 1.5},
        {"1.5", 1.5},
        {"-0.25", -0.25},
        {"+2", 2.0},
        {"3.5e2", 350.0},
        {"", 0.0},
        {"abc", 0.0},
        {"nan", 0.0},
        {"inf", 0.0},
        {"12abc", 12.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(StrToFloatPoint(c.text), c.expected) << '"' << c.text << '"';
}

struct FieldCase {
    std::string line;
    // Flags are sf bits combined with |.
    std::uint8_t flags;
    // The expected field count, checked against both SplitFields and FieldCount.
    int count;
    std::vector<std::string> fields;  // the first ones
};

TEST(SplitFields, SeparatorsQuotesAndEmptyFields)
{
    // Quotes group words unless sfSplitInQuotes is set. Runs of separators collapse unless
    // sfKeepEmpty is set, and even then a trailing empty field is dropped. Tab splits but the 0x1F
    // byte does not, and sfSpaceIsChar stops splitting on spaces. With sfHighCharsSplit, ~ and }
    // split, and the two non-ASCII bytes between x and y yield only two fields even with
    // sfKeepEmpty. A pair of quotes alone yields no field.
    const FieldCase cases[] = {
        {"a \"b c\" d", 0, 3, {"a", "b c", "d"}},
        {"a \"b c\" d", sfSplitInQuotes, 4, {"a", "b", "c", "d"}},
        {"a||b", 0, 2, {"a", "b"}},
        {"a||b", sfKeepEmpty, 3, {"a", "", "b"}},
        {"|a", sfKeepEmpty, 2, {"", "a"}},
        {"a|", sfKeepEmpty, 1, {"a"}},
        {"a\tb", 0, 2, {"a", "b"}},
        {std::string("a\x1F" "b"), 0, 1, {"a\x1F" "b"}},
        {"a b", sfSpaceIsChar, 1, {"a b"}},
        {"  a   b  ", 0, 2, {"a", "b"}},
        {"x~y", 0, 1, {"x~y"}},
        {"x~y}z", sfHighCharsSplit, 3, {"x", "y", "z"}},
        {"x\xC5\xBCy", sfHighCharsSplit | sfKeepEmpty, 2, {"x", "y"}},
        {"x\xC5\xBCy", 0, 1, {"x\xC5\xBCy"}},
        {"", 0, 0, {}},
        {"\"\"", sfKeepEmpty, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> fields;
        int count = -1;
        // The vector comes back with max+1 entries, here 1001, so only the leading expected fields
        // are compared.
        SplitFields(c.line, c.flags, 1000, fields, count);
        EXPECT_EQ(count, c.count) << c.line << " flags " << int(c.flags);
        ASSERT_EQ(fields.size(), 1001u);
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(fields[i], c.fields[i]) << c.line << " field " << i;
        EXPECT_EQ(FieldCount(c.line, c.flags), c.count) << c.line;
    }
}

TEST(SplitFields, StopsOnceMaxFieldsIsExceeded)
{
    std::string line;
    // Builds 1500 one-letter fields joined by |. Counting stops at the first field past the limit,
    // so FieldCount gives 1001. Field 1001 is 'a'+1000%26, i.e. 'm', and is still readable, while
    // field 1002 comes back empty.
    for (int i = 0; i < 1500; ++i)
        line += (i ? "|" : "") + std::string(1, static_cast<char>('a' + i % 26));
    EXPECT_EQ(FieldCount(line, 0), 1001);
    EXPECT_EQ(GetField(line, 0, 1001), std::string(1, static_cast<char>('a' + 1000 % 26)));
    EXPECT_EQ(GetField(line, 0, 1002), "");

    std::vector<std::string> fields;
    int count = 0;
    // With max 2, splitting stops after the third field: count 3 and a vector of 3, with d never
    // read.
    SplitFields("a b c d", 0, 2, fields, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[2], "c");
}

TEST(GetField, CountsFromOne)
{
    const std::string line = "a \"b c\" d";
    // The quoted pair counts as one field unless sfSplitInQuotes is set, and index 0, negatives
    // and indices past the third field give empty text.
    EXPECT_EQ(GetField(line, 0, 2), "b c");
    EXPECT_EQ(GetField(line, sfSplitInQuotes, 2), "b");
    EXPECT_EQ(GetField(line, 0, 1), "a");
    EXPECT_EQ(GetField(line, 0, 3), "d");
    EXPECT_EQ(GetField(line, 0, 0), "");
    EXPECT_EQ(GetField(line, 0, -1), "");
    EXPECT_EQ(GetField(line, 0, 4), "");
}

TEST(PathHelpers, CutTheExtension)
{
    struct Case {
        const char* path;
        const char* name;
        const char* withoutExt;
    };
    // Only a dot in the last path part counts. A dot in a folder name is ignored, a.tar.gz loses
    // only .gz, and a path ending in a slash has an empty name.
    const Case cases[] = {
        {"/x/data.txt", "data", "/x/data"},
        {"data.txt", "data", "data"},
        {"/x/data", "data", "/x/data"},
        {"/x.y/data", "data", "/x.y/data"},
        {"/x/pts.txt_new.txt", "pts.txt_new", "/x/pts.txt_new"},
        {"/x/a.tar.gz", "a.tar", "/x/a.tar"},
        {"/x/", "", "/x/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameWithoutExt(c.path), c.name) << c.path;
        EXPECT_EQ(PathWithoutExt(c.path), c.withoutExt) << c.path;
    }
}

TEST(TempDir, HonoursItsVariableAndIsPrivate)
{
    TScratchDir scratch;
    TEnvGuard env;
    env.Set("DORVIK_TEMP_DIR", scratch / "tmp/sub");
    // GetTempDir creates the missing nested folder with mode 0700 and returns it with a trailing
    // slash.
    EXPECT_EQ(GetTempDir(), scratch / "tmp/sub/");
    struct stat st {};
    ASSERT_EQ(::stat((scratch / "tmp/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TempDir, NeverUsesAFolderItDoesNotOwnPrivatelyAndMeetsTheSessionInTheNextOne)
{
    TScratchDir scratch;
    TEnvGuard env;
    env.Unset("DORVIK_TEMP_DIR");
    env.Unset("DORVIK_RUNTIME_DIR");
    env.Unset("XDG_RUNTIME_DIR");
    env.Set("TMPDIR", scratch.Path());
    // With the three variables unset, the folder is TMPDIR/dorvik-<uid>.
    const std::string usual = scratch / ("dorvik-" + std::to_string(::getuid()));

    EXPECT_EQ(GetTempDir(), usual + "/");
    struct stat st {};
    ASSERT_EQ(::lstat(usual.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in its place, a folder open to others, a file: the
    // next name of the series, the same in every call (and process) and
    // the one the session's runtime folder takes.
    const struct {
        // Names the planted case in failure messages.
        const char* what;
        // Puts the unwanted object where the usual folder would be.
        std::function<void()> plant;
    } cases[] = {
        {"a link",
         [&] {
             std::filesystem::create_directory(scratch / "elsewhere");
             std::filesystem::create_directory_symlink(scratch / "elsewhere", usual);
         }},
        {"an open folder",
         [&] {
             ::mkdir(usual.c_str(), 0777);
             ::chmod(usual.c_str(), 0777);
         }},
        {"a file", [&] { std::fclose(std::fopen(usual.c_str(), "w")); }},
    };
    // Each round removes both names first, so the planted object alone blocks the usual name and
    // the -1 folder is made fresh.
    for (const auto& c : cases) {
        std::filesystem::remove_all(usual);
        std::filesystem::remove_all(usual + "-1");
        c.plant();
        const std::string dir = GetTempDir();
        // The blocked name is skipped and the -1 name is used, created as a real folder with mode
        // 0700.
        EXPECT_EQ(dir, usual + "-1/") << c.what;
        ASSERT_EQ(::lstat((usual + "-1").c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
        // A second call settles on the same folder instead of moving on to -2.
        EXPECT_EQ(GetTempDir(), dir) << c.what;
        EXPECT_EQ(RuntimeFolder() + "/", dir) << c.what;
    }
}

TEST(UniqueTempFileName, IsTempDirDigitsAndNoExtension)
{
    TScratchDir scratch;
    TEnvGuard env;
    env.Set("DORVIK_TEMP_DIR", scratch.Path());
    std::string name = UniqueTempFileName();
    // The name must begin with the temp folder followed by a slash.
    ASSERT_EQ(name.rfind(scratch.Path() + "/", 0), 0u);
    std::string rest = name.substr(scratch.Path().size() + 1);
    // 14 date-time digits and a number of 1 to 4 digits below 9999.
    ASSERT_GE(rest.size(), 15u);
    ASSERT_LE(rest.size(), 18u);
    EXPECT_EQ(rest.find_first_not_of("0123456789"), std::string::npos) << rest;
    EXPECT_LT(std::stoi(rest.substr(14)), 9999);
    // The name is held by its file, made empty for the caller.
    EXPECT_TRUE(std::filesystem::is_regular_file(name));
    EXPECT_EQ(std::filesystem::file_size(name), 0u);

    const std::string lisp = UniqueTempFileName(".lsp");
    EXPECT_EQ(lisp.substr(lisp.size() - 4), ".lsp");
    EXPECT_TRUE(std::filesystem::is_regular_file(lisp));
    // With an extension, the file is made only under the extended name and not also under the bare
    // one.
    EXPECT_FALSE(std::filesystem::exists(lisp.substr(0, lisp.size() - 4)));
}

// Within one second only ten thousand numbers exist: names drawn in a row
// and from two threads at once must still all differ.
TEST(UniqueTempFileName, NeverGivesANameTwice)
{
    TScratchDir scratch;
    TEnvGuard env;
    env.Set("DORVIK_TEMP_DIR", scratch.Path());
    // 3000 names in a row plus 2 × 1500 from threads makes 6000 names, so any repeated number
    // would show up as a duplicate in the set.
    constexpr int kInARow = 3000, kPerThread = 1500;
    std::vector<std::string> names;
    for (int i = 0; i < kInARow; ++i)
        names.push_back(UniqueTempFileName());
    std::vector<std::string> a, b;
    auto draw = [](std::vector<std::string>& out) {
        for (int i = 0; i < kPerThread; ++i)
            out.push_back(UniqueTempFileName());
    };
    std::thread t1(draw, std::ref(a)), t2(draw, std::ref(b));
    t1.join();
    t2.join();
    names.insert(names.end(), a.begin(), a.end());
    names.insert(names.end(), b.begin(), b.end());
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    // Each name still holds its own file, so no draw reused or lost one.
    for (const std::string& n : distinct)
        ASSERT_TRUE(std::filesystem::is_regular_file(n)) << n;
}

TEST(FileHelpers, WriteAnsiTextWithCrLf)
{
    TScratchDir scratch;
    const std::string file = scratch / "out.txt";
    // A bare LF becomes CR LF, an existing CR LF is kept and a final CR LF is appended. The
    // non-ASCII tail is re-encoded into the bytes given.
    SaveTextToFile(file, "a\nb\r\nZa\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
    EXPECT_EQ(ReadAll(file), "a\r\nb\r\nZa\xBF\xF3\xB3\xE6\r\n");

    // WriteStringToFile writes the bytes as given, without converting line ends, and empty text
    // empties the file.
    EXPECT_TRUE(WriteStringToFile("x\ny", file));
    EXPECT_EQ(ReadAll(file), "x\ny");
    EXPECT_TRUE(WriteStringToFile("", file));
    EXPECT_EQ(ReadAll(file), "");

    const std::string missing = scratch / "no/such/dir/out.txt";
    // Into a missing folder, WriteStringToFile reports false while SaveTextToFile throws
    // EDorvikError.
    EXPECT_FALSE(WriteStringToFile("x", missing));
    EXPECT_THROW(SaveTextToFile(missing, "x"), EDorvikError);
}

TEST(FileHelpers, CopyFileChecked)
{
    TScratchDir scratch;
    // A NUL and a CR LF check that the copy is byte for byte. The longer old destination shows it
    // is cut to the source's length.
    WriteAll(scratch / "src", std::string("bin\0ary\r\n", 9));
    WriteAll(scratch / "dst", "old content that is longer");
    EXPECT_TRUE(CopyFileChecked(scratch / "src", scratch / "dst"));
    EXPECT_EQ(ReadAll(scratch / "dst"), std::string("bin\0ary\r\n", 9));
    EXPECT_FALSE(CopyFileChecked(scratch / "missing", scratch / "dst2"));
    // A failed copy from a missing source creates no destination file.
    EXPECT_FALSE(std::filesystem::exists(scratch / "dst2"));
    EXPECT_FALSE(CopyFileChecked(scratch / "src", scratch / "no/dir/dst"));
    // Several buffers' worth, with a partial last one.
    std::string big;
    for (int i = 0; big.size() < 200000; ++i)
        big += std::to_string(i) + ' ';
    WriteAll(scratch / "big", big);
    EXPECT_TRUE(CopyFileChecked(scratch / "big", scratch / "big.bak"));
    EXPECT_EQ(ReadAll(scratch / "big.bak"), big);
}

TEST(FileHelpers, OpenFolderRefusesMissingFolders)
{
    TScratchDir scratch;
    // Both a missing path and a plain file are refused with false.
    EXPECT_FALSE(OpenFolderInExplorer(scratch / "missing"));
    WriteAll(scratch / "file", "x");
    EXPECT_FALSE(OpenFolderInExplorer(scratch / "file"));
}

TEST(FileHelpers, DaysToSeconds)
{
    // 1.5 days × 86400 s = 129600 s.
    EXPECT_DOUBLE_EQ(DaysToSeconds(1.5), 129600.0);
    EXPECT_DOUBLE_EQ(DaysToSeconds(0), 0.0);
}

} // namespace
