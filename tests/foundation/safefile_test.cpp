/*
 * Tests file replacement: WriteFileAtomically and the streaming TSafeFileWriter write into a
 * temporary file, and the target keeps its old content until the writer commits. Rewrite mode also
 * checks at Commit whether someone else changed the target meanwhile, and then keeps its own
 * result under a separate name. Further cases cover links, read-only files, shared folders, fifos,
 * CopyFileAsNew, and cleanup of files left by killed rewrites. FilesIn counts folder entries, so
 * each test can prove no temporary file remains.
 */
#include "Scratch.h"
#include "foundation/SafeFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

size_t FilesIn(const std::string& dir)
{
    size_t n = 0;
    // Counts every entry, folders and links included, not only regular files.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

TEST(SafeFile, ReplacesTheFileWhole)
{
    TScratchDir scratch;
    const std::string file = scratch / "data.txt";
    WriteAll(file, "old");
    // The embedded NUL shows the content is written by length and not as a C string.
    ASSERT_TRUE(WriteFileAtomically(file, std::string("new\0bytes", 9)));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(file, bytes));
    EXPECT_EQ(bytes, std::string("new\0bytes", 9));
    // Only the target remains, so the temporary file was moved into place and not left beside it.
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
    // Destroying the writer without Commit drops its temporary file and keeps the old content.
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
    // The failed writes leave the folder in place and add no file, so the only entry counted is
    // the folder.
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "target"));
    EXPECT_EQ(FilesIn(scratch.Path()), 1u);

    std::string bytes = "stale";
    EXPECT_FALSE(ReadFileBytes(scratch / "missing", bytes));
    // A failed read clears the output string instead of leaving the stale text.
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
    // Commit fails on a writer that never opened.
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
    // The link itself stays, its target gets the new content, and nothing is left over in the real
    // folder.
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

TEST(SafeFile, ARewriteKeepsBothWhenTheFileChangedMeanwhile)
{
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::function<void(const std::string&)> change;  // nullptr: none
    } cases[] = {
        {"unchanged", nullptr},
        {"saved longer", [](const std::string& f) { WriteAll(f, "their longer text"); }},
        {"same size, later time",
         [](const std::string& f) {
             WriteAll(f, "THE");
             // The content stays three bytes long. UTIME_OMIT leaves the access time as is, and
             // the modification time becomes one second after the epoch.
             struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
             ::utimensat(AT_FDCWD, f.c_str(), times, 0);
         }},
        {"replaced by another file",
         [](const std::string& f) {
             // The same text is written to another file and renamed over the target, so only the
             // file's identity differs.
             WriteAll(f + ".x", "the");
             fs::rename(f + ".x", f);
         }},
        {"removed", [](const std::string& f) { fs::remove(f); }},
    };
    for (const auto& c : cases) {
        TScratchDir scratch;
        TEnvGuard env;
        env.Set("DORVIK_TEMP_DIR", scratch / "tmp");
        const std::string file = scratch / "points.txt";
        WriteAll(file, "the");
        TSafeFileWriter writer(file, TSafeFileWriter::Rewrite);
        ASSERT_TRUE(writer.Write("ours")) << c.what;
        std::string before;
        if (c.change) {
            c.change(file);
            // Records what the other program left, so it can be shown to survive the failed
            // Commit; after removal this stays empty.
            ReadFileBytes(file, before);
        }
        const bool committed = writer.Commit();
        // Commit succeeds only in the unchanged case, and Changed reports every other case.
        EXPECT_EQ(committed, c.change == nullptr) << c.what;
        EXPECT_EQ(writer.Changed(), c.change != nullptr) << c.what;
        if (!c.change) {
            EXPECT_EQ(ReadAll(file), "ours");
            continue;
        }
        // The writer's own text is kept beside the target under the name with .new appended.
        EXPECT_EQ(writer.KeptPath(), file + ".new") << c.what;
        EXPECT_EQ(ReadAll(writer.KeptPath()), "ours") << c.what;
        std::string after;
        ReadFileBytes(file, after);
        EXPECT_EQ(after, before) << c.what << ": the other program's version stays";
    }
    // A second kept result does not replace the first.
    TScratchDir scratch;
    const std::string file = scratch / "p.txt";
    WriteAll(file, "a");
    WriteAll(file + ".new", "kept before");
    // When the .new name is taken, the next name inserts .2 before .new.
    EXPECT_EQ(KeptResultName(file), file + ".2.new");
}

TEST(SafeFile, InAFolderOthersCanWriteNeitherLinksNorOthersFilesAreReplaced)
{
    namespace fs = std::filesystem;
    TScratchDir scratch;
    const std::string shared = scratch / "shared";
    // Mode 01777 makes the folder writable by all, with the sticky bit set.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    WriteAll(scratch / "victim.txt", "victim");
    fs::create_symlink(scratch / "victim.txt", shared + "/planted.txt");
    WriteAll(shared + "/own.txt", "own");
    // A link planted in such a folder is refused and its target left alone. The writer's own file
    // and a new name are still written.
    EXPECT_FALSE(WriteFileAtomically(shared + "/planted.txt", "x")) << "a planted link is not followed";
    EXPECT_EQ(ReadAll(scratch / "victim.txt"), "victim");
    EXPECT_TRUE(fs::is_symlink(shared + "/planted.txt"));
    EXPECT_TRUE(WriteFileAtomically(shared + "/own.txt", "new"));
    EXPECT_EQ(ReadAll(shared + "/own.txt"), "new");
    EXPECT_TRUE(WriteFileAtomically(shared + "/fresh.txt", "fresh"));
    // Only root can hand a file to another user id, so this part runs only then.
    if (::geteuid() == 0) {
        WriteAll(shared + "/theirs.txt", "theirs");
        ASSERT_EQ(::chown((shared + "/theirs.txt").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(WriteFileAtomically(shared + "/theirs.txt", "x"));
        EXPECT_EQ(ReadAll(shared + "/theirs.txt"), "theirs");
    }
    // A fifo is no file to replace, in any folder.
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(WriteFileAtomically(scratch / "fifo", "x"));
}

TEST(SafeFile, ACopyAsNewIsThereWholeOrNotAtAll)
{
    namespace fs = std::filesystem;
    TScratchDir scratch;
    const std::string src = scratch / "plan.dxf", dst = scratch / "plan.dxf.bak";
    WriteAll(src, std::string(200000, 'p'));
    // Unusual permissions let the test check that the copy takes them over.
    fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(CopyFileAsNew(src, dst), TCopyResult::Copied);
    EXPECT_EQ(ReadAll(dst), ReadAll(src));
    EXPECT_EQ(fs::status(dst).permissions(), fs::status(src).permissions());
    WriteAll(dst, "first backup");
    // An existing destination is never overwritten: Exists is returned and the first backup stays.
    EXPECT_EQ(CopyFileAsNew(src, dst), TCopyResult::Exists);
    EXPECT_EQ(ReadAll(dst), "first backup");
    // A copy that fails while reading leaves nothing under the name.
    fs::create_directory(scratch / "folder");
    EXPECT_EQ(CopyFileAsNew(scratch / "folder", scratch / "folder.bak"), TCopyResult::Failed);
    EXPECT_EQ(CopyFileAsNew(scratch / "missing", scratch / "missing.bak"), TCopyResult::Failed);
    // Three entries remain: plan.dxf, plan.dxf.bak and folder; neither failed copy left a .bak.
    EXPECT_EQ(FilesIn(scratch.Path()), 3u);
}

TEST(SafeFile, NewFilesOfAKilledRewriteAreRemovedAtTheNextStart)
{
    namespace fs = std::filesystem;
    TScratchDir scratch;
    TEnvGuard env;
    env.Set("DORVIK_TEMP_DIR", scratch / "tmp");
    const std::string file = scratch / "points.txt";
    WriteAll(file, "the");
    // A process killed in the middle of its rewrite.
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit ends the child without running the writer's destructor, so its temporary file
        // stays as after a kill. fflush(nullptr) first flushes every open stdio stream.
        TSafeFileWriter writer(file, TSafeFileWriter::Rewrite);
        ::_exit(writer.Write(std::string(100000, 'x')) && std::fflush(nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 0 means the child's write and flush both succeeded.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> left;
    // Temporary files of a rewrite carry .dorvik-<pid>- in their name.
    for (const auto& e : fs::directory_iterator(scratch.Path()))
        if (e.path().filename().string().find(".dorvik-" + std::to_string(child) + "-") != std::string::npos)
            left.push_back(e.path());
    ASSERT_EQ(left.size(), 1u) << "the new file bears the process's name";
    // A live rewrite of this process and a file a record names without the mark stay.
    TSafeFileWriter live(scratch / "live.txt", TSafeFileWriter::Rewrite);
    WriteAll(scratch / "other.txt", "other");
    // This record under tmp/rewrites names a file without the mark, so cleanup deletes the record
    // but not the file it names.
    WriteAll(scratch / "tmp/rewrites/1999999999.1", scratch / "other.txt");
    RemoveStaleRewriteFiles();
    EXPECT_FALSE(fs::exists(left[0]));
    // The temporary file of this process's live rewrite survives the cleanup.
    EXPECT_TRUE(fs::exists(live.TempPath()));
    EXPECT_TRUE(fs::exists(scratch / "other.txt"));
    EXPECT_FALSE(fs::exists(scratch / "tmp/rewrites/1999999999.1"));
    // The target of the killed rewrite keeps its original content.
    EXPECT_EQ(ReadAll(file), "the");
}

} // namespace
