#include "Scratch.h"
#include "foundation/SafeFile.h"

#include <gtest/gtest.h>

namespace {

size_t FilesIn(const std::string& dir)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

TEST(SafeFile, ReplacesTheFileWhole)
{
    TScratchDir scratch;
    const std::string file = scratch / "data.txt";
    WriteAll(file, "old");
    ASSERT_TRUE(WriteFileAtomically(file, std::string("new\0bytes", 9)));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(file, bytes));
    EXPECT_EQ(bytes, std::string("new\0bytes", 9));
    EXPECT_EQ(FilesIn(scratch.Path()), 1u);
}

TEST(SafeFile, AnUnfinishedWriterLeavesTheOldFileAndNoTrace)
{
    TScratchDir scratch;
    const std::string file = scratch / "data.txt";
    WriteAll(file, "old");
    {
        TSafeFileWriter writer(file);
        ASSERT_TRUE(writer.IsOpen());
        EXPECT_TRUE(writer.Write("half of the new"));
        EXPECT_TRUE(std::filesystem::exists(writer.TempPath()));
        EXPECT_EQ(ReadAll(file), "old");
    }
    EXPECT_EQ(ReadAll(file), "old");
    EXPECT_EQ(FilesIn(scratch.Path()), 1u);
}

TEST(SafeFile, FailsWithoutLeavingFiles)
{
    TScratchDir scratch;
    EXPECT_FALSE(WriteFileAtomically(scratch / "no/dir/file", "x"));
    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directory(scratch / "target");
    EXPECT_FALSE(WriteFileAtomically(scratch / "target", "x"));
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "target"));
    EXPECT_EQ(FilesIn(scratch.Path()), 1u);

    std::string bytes = "stale";
    EXPECT_FALSE(ReadFileBytes(scratch / "missing", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ReadFileBytes(scratch / "target", bytes));
}

TEST(SafeFile, AReadOnlyFileIsNotReplaced)
{
    TScratchDir scratch;
    const std::string file = scratch / "only copy.txt";
    WriteAll(file, "old");
    namespace fs = std::filesystem;
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(WriteFileAtomically(file, "new"));
    TSafeFileWriter writer(file);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(ReadAll(file), "old");
    EXPECT_EQ(FilesIn(scratch.Path()), 1u);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

TEST(SafeFile, ALinkedFileIsReplacedBehindTheLink)
{
    TScratchDir scratch;
    std::filesystem::create_directory(scratch / "real");
    WriteAll(scratch / "real/settings.ini", "old");
    std::filesystem::create_symlink(scratch / "real/settings.ini", scratch / "link.ini");
    ASSERT_TRUE(WriteFileAtomically(scratch / "link.ini", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "link.ini"));
    EXPECT_EQ(ReadAll(scratch / "real/settings.ini"), "new");
    EXPECT_EQ(FilesIn(scratch / "real"), 1u);
}

TEST(SafeFile, StreamingWriterCommits)
{
    TScratchDir scratch;
    const std::string file = scratch / "new.txt";
    TSafeFileWriter writer(file);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_TRUE(writer.Write("line 1\r\n"));
    EXPECT_TRUE(writer.Write("line 2\r\n"));
    EXPECT_TRUE(writer.Commit());
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(ReadAll(file), "line 1\r\nline 2\r\n");
    EXPECT_EQ(FilesIn(scratch.Path()), 1u);
}

} // namespace
