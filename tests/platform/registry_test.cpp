/*
 * Tests the text-file registry store. Values of each type must read back unchanged, and key and
 * value names must match regardless of case or stray separators. Reads must leave the store
 * untouched, writes create parent keys, and deleting a key removes its subkeys. The two roots use
 * separate files, damaged lines are skipped, and a read-only or unreadable store is never changed.
 * Each test gets a fresh folder under /tmp, whose user and machine subfolders reach the store
 * through DORVIK_REGISTRY_USER and DORVIK_REGISTRY_MACHINE. Checks that depend on file modes run
 * as an unprivileged user when the tests are started as root.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Lists the names in a folder except "." and "..", in readdir order, which is unsorted. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

// Runs check as a user the file modes bind: as itself, or, under the
// superuser, in a child switched to "nobody". True when check passed.
template <class F>
bool AsOrdinaryUser(F check)
{
    // When not running as root, the permission bits already bind this process, so the check runs
    // directly.
    if (::geteuid() != 0)
        return check();
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The group is dropped before the user, because after setuid the process could no longer
        // change its group. The exit code reports the result: 0 passed, 1 failed, 2 privileges
        // could not be dropped, and the parent counts anything but 0 as a failure.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/dorvik-registry-XXXXXX";
        // mkdtemp fills in a unique suffix and creates the folder with mode 0700. The chmod that
        // follows opens it to 0755 so the unprivileged child in AsOrdinaryUser can enter it.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        scratch_ = tmpl;
        ::chmod(scratch_.c_str(), 0755);
        // The user and machine folders are not created here; ReadingNeverCreatesKeysOrFiles relies
        // on them being absent until the first write.
        userDir_ = scratch_ + "/user";
        machineDir_ = scratch_ + "/machine";
        ::setenv("DORVIK_REGISTRY_USER", userDir_.c_str(), 1);
        ::setenv("DORVIK_REGISTRY_MACHINE", machineDir_.c_str(), 1);
    }
    // The modes changed by the read-only tests are restored first, so the removal is not blocked
    // when the tests run as an ordinary user.
    void TearDown() override
    {
        ::chmod(machineDir_.c_str(), 0755);
        ::chmod((userDir_ + "/registry.txt").c_str(), 0600);
        std::string cmd = "rm -rf '" + scratch_ + "'";
        (void)std::system(cmd.c_str());
        ::unsetenv("DORVIK_REGISTRY_USER");
        ::unsetenv("DORVIK_REGISTRY_MACHINE");
    }

    std::string scratch_, userDir_, machineDir_;
};

TEST_F(RegistryStore, ValuesOfEveryTypeReadBackUnchanged)
{
    struct Case {
        const char* name;
        TRegValue value;
    };
    // The cases cover escapes, line breaks, control and non-ASCII bytes, both DWORD extremes,
    // binary data with zero and quote bytes, and the empty name. The line format must carry each
    // of these through a write and a read.
    const Case cases[] = {
        {"empty", TRegValue::FromString("")},
        {"plain", TRegValue::FromString("C:/Program Files/Dorvik")},
        {"quotes and escapes", TRegValue::FromString("a \"b\" \\c\\ \\x41 \"")},
        {"line breaks", TRegValue::FromString("one\r\ntwo\nthree\t|")},
        {"control bytes", TRegValue::FromString(std::string("a\x01\x7f" "b", 4))},
        {"polish", TRegValue::FromString("Zażółć gęślą jaźń")},
        {"dword zero", TRegValue::FromDWord(0)},
        {"dword largest", TRegValue::FromDWord(4294967295u)},
        {"binary", TRegValue::FromBinary(std::string("\x00\xff\x10\x0a\"", 5))},
        {"binary empty", TRegValue::FromBinary("")},
        {"", TRegValue::FromString("default value")},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "Software\\Norvel\\Test", c.name, c.value))
            << c.name;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRegValue got;
        ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "Software\\Norvel\\Test", c.name, got));
        // Every field is compared, not only the one for the value's type, so the unused fields
        // must also come back as the From* constructor left them.
        EXPECT_EQ(got.type, c.value.type);
        EXPECT_EQ(got.text, c.value.text);
        EXPECT_EQ(got.dword, c.value.dword);
        EXPECT_EQ(got.bytes, c.value.bytes);
    }
    // The store stays a text file of lines.
    const std::string file = ReadAll(RegistryStorePath(HKEY_CURRENT_USER));
    // Zero bytes and carriage returns inside values must be written escaped, so the file holds
    // neither raw.
    EXPECT_EQ(file.find('\0'), std::string::npos);
    EXPECT_EQ(file.find('\r'), std::string::npos);
}

TEST_F(RegistryStore, OverwritingKeepsOneValueOfTheNewType)
{
    // "K"/"k" and "v"/"V" differ only in case, so this write replaces the string with a DWORD
    // instead of adding a second value.
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "K", "v", TRegValue::FromString("text")));
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "k", "V", TRegValue::FromDWord(7)));
    TRegValue got;
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "K", "v", got));
    EXPECT_EQ(got.type, TRegValueType::DWord);
    EXPECT_EQ(got.dword, 7u);
    // Exactly one value remains, and it keeps its first spelling, "v".
    EXPECT_EQ(RegistryValueNames(HKEY_CURRENT_USER, "K"), std::vector<std::string>{"v"});
}

TEST_F(RegistryStore, KeyAndValueNamesIgnoreCaseAndStraySeparators)
{
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor", "useaxauto",
                                   TRegValue::FromString("1")));
    // Leading, trailing and doubled backslashes, and forward slashes, must all name the same key.
    const char* spellings[] = {"SOFTWARE\\Norvel\\Velmor", "software\\norvel\\velmor",
                               "\\Software\\Norvel\\Velmor\\", "Software\\\\Norvel\\Velmor",
                               "Software/Norvel/Velmor"};
    for (const char* key : spellings) {
        TRegValue got;
        EXPECT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, key, "UseAxAuto", got)) << key;
        EXPECT_EQ(got.text, "1") << key;
    }
    // A prefix of a name is not the name.
    TRegValue got;
    EXPECT_FALSE(RegistryReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmo", "useaxauto", got));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\Norv"));
}

TEST_F(RegistryStore, ReadingNeverCreatesKeysOrFiles)
{
    TRegValue got;
    EXPECT_FALSE(RegistryReadValue(HKEY_CURRENT_USER, "Software\\Missing", "path", got));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, "Software\\Missing"));
    EXPECT_TRUE(RegistryValueNames(HKEY_CURRENT_USER, "Software\\Missing").empty());
    // Only a write creates the user folder, so these failed reads must leave it absent.
    EXPECT_FALSE(Exists(userDir_));

    ASSERT_TRUE(RegistryCreateKey(HKEY_CURRENT_USER, "Software\\Present"));
    // The snapshot lets the test show that reading a missing subkey, or a missing value of an
    // existing key, leaves the store's bytes unchanged.
    const std::string before = ReadAll(RegistryStorePath(HKEY_CURRENT_USER));
    EXPECT_FALSE(RegistryReadValue(HKEY_CURRENT_USER, "Software\\Present\\Sub", "x", got));
    EXPECT_FALSE(RegistryReadValue(HKEY_CURRENT_USER, "Software\\Present", "x", got));
    EXPECT_EQ(ReadAll(RegistryStorePath(HKEY_CURRENT_USER)), before);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, "Software\\Present\\Sub"));
}

TEST_F(RegistryStore, WritingCreatesTheKeyWithItsParents)
{
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "SoftWare\\Pellwick\\CurrentVersion\\Sarnevo",
                                   "path", TRegValue::FromString("/opt/sarnevo")));
    ASSERT_TRUE(RegistryCreateKey(HKEY_CURRENT_USER, "SoftWare\\Norvel\\Dorvik"));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, "SoftWare\\Pellwick"));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, "SoftWare\\Pellwick\\CurrentVersion"));
    // Subkeys are listed in creation order. The lookup through "Software" finds the children of
    // the key first spelled "SoftWare", and the root lists that first spelling.
    EXPECT_EQ(RegistrySubKeyNames(HKEY_CURRENT_USER, "Software"),
              (std::vector<std::string>{"Pellwick", "Norvel"}));
    EXPECT_EQ(RegistrySubKeyNames(HKEY_CURRENT_USER, ""), std::vector<std::string>{"SoftWare"});
    // RegistryCreateKey alone makes an empty key: it exists but holds no values.
    EXPECT_TRUE(RegistryValueNames(HKEY_CURRENT_USER, "SoftWare\\Norvel\\Dorvik").empty());
}

TEST_F(RegistryStore, DeletingAKeyTakesItsSubkeysButNotItsSiblings)
{
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "A\\B", "v", TRegValue::FromDWord(1)));
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "A\\B\\C", "v", TRegValue::FromDWord(2)));
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "A\\BB", "v", TRegValue::FromDWord(3)));
    // "a\\b" matches "A\\B" regardless of case. Deleting it also removes its child C, but A\\BB
    // survives even though its name begins with B.
    EXPECT_TRUE(RegistryDeleteKey(HKEY_CURRENT_USER, "a\\b"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, "A\\B"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, "A\\B\\C"));
    TRegValue got;
    EXPECT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "A\\BB", "v", got));
    EXPECT_EQ(got.dword, 3u);
    // A second delete of a key that is already gone returns false.
    EXPECT_FALSE(RegistryDeleteKey(HKEY_CURRENT_USER, "A\\B"));

    // Deleting "V" removes the value "v", and the key stays even with no values left.
    EXPECT_TRUE(RegistryDeleteValue(HKEY_CURRENT_USER, "A\\BB", "V"));
    EXPECT_FALSE(RegistryDeleteValue(HKEY_CURRENT_USER, "A\\BB", "v"));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, "A\\BB"));
}

TEST_F(RegistryStore, RootsAreSeparate)
{
    ASSERT_TRUE(RegistryWriteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvel\\Velmor", "vmlock",
                                   TRegValue::FromString("machine")));
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor", "vmlock",
                                   TRegValue::FromString("user")));
    TRegValue m, u;
    ASSERT_TRUE(RegistryReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvel\\Velmor", "vmlock", m));
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Norvel\\Velmor", "vmlock", u));
    EXPECT_EQ(m.text, "machine");
    EXPECT_EQ(u.text, "user");
    EXPECT_NE(RegistryStorePath(HKEY_LOCAL_MACHINE), RegistryStorePath(HKEY_CURRENT_USER));
}

TEST_F(RegistryStore, DefaultFoldersFollowXdg)
{
    ::unsetenv("DORVIK_REGISTRY_USER");
    ::unsetenv("DORVIK_REGISTRY_MACHINE");
    // With both overrides unset, the store falls back to the XDG variables, so the old values are
    // saved here to be put back at the end.
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const char* oldData = std::getenv("XDG_DATA_DIRS");
    std::string savedConfig = oldConfig ? oldConfig : "", savedData = oldData ? oldData : "";
    ::setenv("XDG_CONFIG_HOME", (scratch_ + "/config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", ("relative:" + scratch_ + "/share1:" + scratch_ + "/share2").c_str(), 1);
    // The first XDG_DATA_DIRS entry is relative and is passed over. The machine store therefore
    // lands under share1, the first absolute entry, and share2 is never used.
    EXPECT_EQ(RegistryStorePath(HKEY_CURRENT_USER), scratch_ + "/config/Norvel/Registry/registry.txt");
    EXPECT_EQ(RegistryStorePath(HKEY_LOCAL_MACHINE), scratch_ + "/share1/Norvel/Registry/registry.txt");
    // These lines run even when an EXPECT above failed, so later tests always see the original
    // environment.
    oldConfig ? ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    oldData ? ::setenv("XDG_DATA_DIRS", savedData.c_str(), 1) : ::unsetenv("XDG_DATA_DIRS");
}

TEST_F(RegistryStore, ReadOnlyMachineRootRefusesWritesAndKeepsItsValues)
{
    ASSERT_TRUE(RegistryWriteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvel\\Velmor", "useaxauto",
                                   TRegValue::FromString("0")));
    // The file, the lock and the folder are all made read-only next, so an ordinary user has no
    // way to write.
    const std::string before = ReadAll(RegistryStorePath(HKEY_LOCAL_MACHINE));
    ::chmod(RegistryStorePath(HKEY_LOCAL_MACHINE).c_str(), 0444);
    ::chmod((machineDir_ + "/registry.lock").c_str(), 0444);
    ::chmod(machineDir_.c_str(), 0555);

    // Root would bypass the modes, so the check goes through AsOrdinaryUser. The write, the key
    // creation and the delete must all fail, while the old value stays readable.
    EXPECT_TRUE(AsOrdinaryUser([] {
        TRegValue got;
        return !RegistryWriteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvel\\Velmor", "useaxauto",
                                   TRegValue::FromString("1"))
            && !RegistryCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other")
            && !RegistryDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE")
            && RegistryReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvel\\Velmor", "useaxauto", got)
            && got.text == "0";
    }));
    // The bytes are compared, so the refused calls must not have left even a partial change in the
    // file.
    EXPECT_EQ(ReadAll(RegistryStorePath(HKEY_LOCAL_MACHINE)), before);
}

TEST_F(RegistryStore, AStoreThatCannotBeReadIsNeverOverwritten)
{
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "K", "keep", TRegValue::FromString("me")));
    const std::string path = RegistryStorePath(HKEY_CURRENT_USER);
    // The folder and the lock stay open to the writer; only the store is unreadable.
    ::chmod(userDir_.c_str(), 0777);
    ::chmod((userDir_ + "/registry.lock").c_str(), 0666);
    ::chmod(path.c_str(), 0);
    // The write must fail, rather than treat the unreadable store as empty and replace it with
    // only the new value.
    EXPECT_TRUE(AsOrdinaryUser([] {
        return !RegistryWriteValue(HKEY_CURRENT_USER, "K", "new", TRegValue::FromString("x"));
    }));
    ::chmod(path.c_str(), 0600);
    // The mode was restored just above, so the parent can read the store and confirm the old value
    // is intact.
    TRegValue got;
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "K", "keep", got));
    EXPECT_EQ(got.text, "me");
    EXPECT_FALSE(RegistryReadValue(HKEY_CURRENT_USER, "K", "new", got));
}

TEST_F(RegistryStore, DamagedLinesAreSkippedAndTheRestKept)
{
    ::mkdir(userDir_.c_str(), 0700);
    // The store is written by hand in the line format, with CRLF endings, no final line break, and
    // damaged lines placed between good ones.
    WriteAll(RegistryStorePath(HKEY_CURRENT_USER),
             "; comment\r\n"
             "key \"Good\"\r\n"
             "sz \"a\" \"alpha\"\r\n"
             "sz \"broken \"no end\r\n"
             "dword \"d\" 12x\r\n"
             "dword \"big\" 4294967296\r\n"
             "binary \"b\" \"abc\"\r\n"
             "weird \"w\" \"1\"\r\n"
             "dword \"n\" 42\r\n"
             "key \"Bad\r\n"
             "sz \"lost\" \"value under an unreadable key\"\r\n"
             "key \"Other\"\r\n"
             "sz \"z\" \"zeta\\x\"\r\n"
             "sz \"y\" \"why\"");
    TRegValue got;
    // The refused lines are: an unterminated quote, "12x", 4294967296 (one past the largest
    // DWORD), the binary "abc", the unknown type "weird", and "zeta\x". The unterminated key "Bad"
    // also loses the line after it, which must not end up under Good.
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "Good", "a", got));
    EXPECT_EQ(got.text, "alpha");
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "Good", "n", got));
    EXPECT_EQ(got.dword, 42u);
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "Other", "y", got));
    EXPECT_EQ(got.text, "why");
    // "broken " is the name up to the first closing quote; it is checked to show that no partial
    // value was kept.
    for (const char* name : {"broken ", "d", "big", "b", "w"})
        EXPECT_FALSE(RegistryReadValue(HKEY_CURRENT_USER, "Good", name, got)) << name;
    EXPECT_FALSE(RegistryReadValue(HKEY_CURRENT_USER, "Other", "z", got));
    EXPECT_FALSE(RegistryReadValue(HKEY_CURRENT_USER, "Good", "lost", got));

    // A write keeps what could be read.
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "Good", "c", TRegValue::FromString("gamma")));
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "Good", "a", got));
    EXPECT_EQ(got.text, "alpha");
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, "Other", "y", got));
    EXPECT_EQ(got.text, "why");
}

TEST_F(RegistryStore, WritesLeaveNoStrayFilesAndKeepTheFileMode)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "K", "v" + std::to_string(i),
                                       TRegValue::FromDWord(unsigned(i))));
    auto entries = FolderEntries(userDir_);
    std::sort(entries.begin(), entries.end());
    // The lock file stays between writes; any other leftover file in the folder fails the test.
    EXPECT_EQ(entries, (std::vector<std::string>{"registry.lock", "registry.txt"}));
    struct stat st;
    ASSERT_EQ(::stat(RegistryStorePath(HKEY_CURRENT_USER).c_str(), &st), 0);
    // A newly created store is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ::chmod(RegistryStorePath(HKEY_CURRENT_USER).c_str(), 0640);
    // A mode the user set must survive a rewrite: 0640 stays instead of going back to 0600.
    ASSERT_TRUE(RegistryWriteValue(HKEY_CURRENT_USER, "K", "w", TRegValue::FromDWord(9)));
    ASSERT_EQ(::stat(RegistryStorePath(HKEY_CURRENT_USER).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(RegistryStore, ConcurrentWritersLoseNoValue)
{
    // 3 writers times 20 values give 60 distinct names. All 60 must be present at the end, so no
    // process's rewrite may drop another's value.
    constexpr int kWriters = 3, kEach = 20;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, which skips the atexit handlers and test teardown it
        // inherited from the parent.
        if (pid == 0) {
            bool ok = true;
            // The write comes before "&& ok", so every write is still attempted after an earlier
            // one failed.
            for (int i = 0; i < kEach; ++i)
                ok = RegistryWriteValue(HKEY_CURRENT_USER, "Shared",
                                        std::to_string(w) + "-" + std::to_string(i),
                                        TRegValue::FromDWord(unsigned(i))) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(RegistryValueNames(HKEY_CURRENT_USER, "Shared").size(), size_t(kWriters * kEach));
}

} // namespace
