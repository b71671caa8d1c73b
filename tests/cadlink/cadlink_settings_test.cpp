// The CAD link's registry settings and the command-line switches that
// need no running CAD program.
#include "cadlink/link/CadSettings.h"
#include "tests/cadlink/CadLinkFixture.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Root of every key used here: each platform's key sits one level below it, and the general values
// (switches and platform positions) sit in it directly.
const std::string kBase = "SOFTWARE\\Norvel\\Velmor";

// One value to seed before a case; the root chooses the machine-wide or the per-user store.
struct TRegEntry {
    TRegRoot root;
    const char* key;  // below kBase; "" for the general key
    const char* name;
    TRegValue value;
};

// Builds a machine-wide entry, and U below the same for the per-user root; both store a string
// value, so numbers reach the reader as text.
TRegEntry M(const char* key, const char* name, const char* v)
{
    return {HKEY_LOCAL_MACHINE, key, name, TRegValue::FromString(v)};
}
TRegEntry U(const char* key, const char* name, const char* v)
{
    return {HKEY_CURRENT_USER, key, name, TRegValue::FromString(v)};
}

// Writes each entry below kBase, so "ACAD" becomes kBase + "\\ACAD" and an empty key writes into
// kBase itself; ASSERT_TRUE ends the calling test at the first failed write.
void Put(const std::vector<TRegEntry>& entries)
{
    for (const TRegEntry& e : entries) {
        const std::string key = *e.key ? kBase + "\\" + e.key : kBase;
        ASSERT_TRUE(RegistryWriteValue(e.root, key, e.name, e.value));
    }
}

using TOrder = std::array<int, 8>;
// Order an empty registry yields: eight positions, each holding one of the platform codes used in
// these tests.
constexpr TOrder kDefaultOrder{2, 1, 21, 12, 11, 41, 31, 60};

class CadSettings : public CadLinkTest {};

TEST_F(CadSettings, AnEmptyRegistryGivesTheDefaults)
{
    // Every platform code is tried, because the UseOle default depends on the platform: it is
    // false only for platform 1.
    for (int platform : {1, 2, 11, 12, 21, 31, 41, 60}) {
        SCOPED_TRACE(platform);
        SetPlatform(platform);
        vmState.UseOle = platform == 1;  // the opposite of the default
        // Fields are first pushed away from their defaults, so each expectation below proves the
        // read wrote the field instead of leaving it.
        vmState.UseAutoSettings = vmState.UseVba = vmState.IcadUseDxf = false;
        vmState.ComObjMode = 0;
        vmState.Lock = vmState.IcadOnlyTfw = true;
        vmReadSettings("");
        EXPECT_EQ(vmState.UseOle, platform != 1);
        EXPECT_TRUE(vmState.UseAutoSettings);
        EXPECT_TRUE(vmState.AutoDetectPlatform);
        EXPECT_TRUE(vmState.UseVba);
        EXPECT_TRUE(vmState.PreferVba);
        EXPECT_TRUE(vmState.IcadUseDxf);
        EXPECT_FALSE(vmState.Lock);
        EXPECT_FALSE(vmState.IcadOnlyTfw);
        EXPECT_FALSE(vmState.IcadTestRasterObjBug);
        EXPECT_EQ(vmState.ComObjMode, 1);
        EXPECT_EQ(vmState.IcadClassString, "ICAD.Application");
        EXPECT_EQ(vmState.PlatformOrder, kDefaultOrder);
    }
}

TEST_F(CadSettings, RegistryContentsGiveTheFields)
{
    struct TExpect {
        bool useOle = true, useVba = true, preferVba = true, lock = false, autoSettings = true,
             autoDetect = true;
        int comObjMode = 1;
        std::string icadClass = "ICAD.Application";
        TOrder order = kDefaultOrder;
    };
    struct Case {
        const char* what;
        int platform, version;
        std::vector<TRegEntry> entries;
        TExpect expect;
    };
    auto with = [](auto change) {
        TExpect e;
        change(e);
        return e;
    };
    // Each row seeds entries into one or both roots, picks a platform and version, and lists what
    // the read should give. The per-user pass follows the machine-wide one, so a per-user value
    // wins, while an empty or missing per-user value leaves the machine-wide result in place. Only
    // the text "1" counts as true. A platform reads only its own key, so USTN and ICAD entries are
    // ignored on platform 12.
    const Case cases[] = {
        {"machine-wide DDE", 12, 0, {M("ACAD", "useaxauto", "0")}, with([](TExpect& e) { e.useOle = false; })},
        {"per user overrides", 12, 0, {M("ACAD", "useaxauto", "0"), U("ACAD", "useaxauto", "1")}, TExpect()},
        {"machine-wide survives a missing per-user value", 12, 0,
         {M("ACAD", "vmUseVbaMacro", "0"), U("ACAD", "vmPreferVbaMacro", "0")},
         with([](TExpect& e) { e.useVba = e.preferVba = false; })},
        {"an empty value keeps the field", 12, 0, {M("ACAD", "useaxauto", "0"), U("ACAD", "useaxauto", "")},
         with([](TExpect& e) { e.useOle = false; })},
        {"any text but 1 is False", 12, 0, {U("ACAD", "vmUseVbaMacro", "yes"), U("ACAD", "vmlock", "1")},
         with([](TExpect& e) {
             // "yes" is not "1", so VBA turns off, while vmlock "1" turns the lock on.
             e.useVba = false;
             e.lock = true;
         })},
        {"a REG_DWORD reads as its decimal text", 1, 0,
         {{HKEY_CURRENT_USER, "USTN7", "vmGetComObjMode", TRegValue::FromDWord(0)},
          {HKEY_CURRENT_USER, "USTN7", "vmlock", TRegValue::FromDWord(1)},
          {HKEY_CURRENT_USER, "USTN7", "useaxauto", TRegValue::FromDWord(1)}},
         with([](TExpect& e) {
             // DWORD 0 reads as "0" and gives mode 0; useaxauto as DWORD 1 keeps OLE, which equals
             // the default.
             e.comObjMode = 0;
             e.lock = true;
         })},
        {"another platform's key is not read", 12, 0, {U("USTN", "useaxauto", "0"), U("ICAD", "vmlock", "1")},
         TExpect()},
        {"the class string of the IntelliCAD family", 21, 0, {U("ICAD", "vmIcadClassString", "ZWCAD.Application")},
         with([](TExpect& e) { e.icadClass = "ZWCAD.Application"; })},
        {"a non-numeric mode ends both passes", 12, 0,
         {M("ACAD", "vmlock", "1"), M("ACAD", "vmGetComObjMode", "x"), M("ACAD", "vmUseVbaMacro", "0"),
          U("ACAD", "useaxauto", "0"), U("", "vmAutoDetectPlatform", "0")},
         with([](TExpect& e) { e.autoDetect = false; })},
        {"a machine-wide position is refilled by the per-user pass", 12, 0, {M("", "vmPlatform3", "60")},
         TExpect()},
        {"a per-user order is taken", 12, 0,
         {M("", "vmPlatform3", "60"), U("", "vmPlatform3", "60"), U("", "vmPlatform1", "12")},
         with([](TExpect& e) { e.order = {12, 1, 60, 12, 11, 41, 31, 60}; })},
        {"general switches", 12, 0, {M("", "vmUseAutoSettings", "0"), U("", "vmAutoDetectPlatform", "0")},
         with([](TExpect& e) { e.autoSettings = e.autoDetect = false; })},
        {"a non-numeric position ends the reading", 12, 0,
         {M("", "vmPlatform1", "41"), M("", "vmPlatform2", "two"), U("", "vmAutoDetectPlatform", "0"),
          U("", "vmPlatform1", "60")},
         with([](TExpect& e) { e.order = {41, 0, 0, 0, 0, 0, 0, 0}; })},
        {"MicroStation XM keeps OLE", 2, 201, {U("USTNXM", "useaxauto", "0")}, TExpect()},
        {"MicroStation V8 may use DDE", 2, 0, {U("USTN", "useaxauto", "0")},
         with([](TExpect& e) { e.useOle = false; })},
        {"IntelliCAD keeps OLE", 21, 0, {U("ICAD", "useaxauto", "0")}, TExpect()},
        {"TurboCAD keeps OLE", 31, 0, {M("TCAD", "useaxauto", "0")}, TExpect()},
        {"DesignCAD keeps OLE", 41, 0, {U("DCAD", "useaxauto", "0")}, TExpect()},
        {"Corel keeps OLE", 60, 0, {U("CORD", "useaxauto", "0")}, TExpect()},
    };
    // The last rows cover platform order and OLE. A non-numeric mode voids every value of the
    // platform key in both roots, even vmlock "1", while the general key's per-user switch still
    // applies. A non-numeric position stops all reading, so the per-user pass never runs. A
    // per-user order may repeat a code: 12 and 60 each appear twice. Only platforms 12 and
    // MicroStation V8 (2, version 0) accept useaxauto "0"; XM and the rest keep OLE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both roots are cleared in each case so entries of an earlier case cannot reach the next.
        RegistryDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE");
        RegistryDeleteKey(HKEY_CURRENT_USER, "SOFTWARE");
        Put(c.entries);
        CadLinkStartup();
        SetPlatform(c.platform, c.version);
        vmState.PlatformOrder.fill(0);  // kept until read
        // A read that stops early leaves later positions at these zeros, giving {41, 0, 0, 0, 0,
        // 0, 0, 0} in the non-numeric position case.
        vmReadSettings("");
        EXPECT_EQ(vmState.UseOle, c.expect.useOle);
        EXPECT_EQ(vmState.UseVba, c.expect.useVba);
        EXPECT_EQ(vmState.PreferVba, c.expect.preferVba);
        EXPECT_EQ(vmState.Lock, c.expect.lock);
        EXPECT_EQ(vmState.UseAutoSettings, c.expect.autoSettings);
        EXPECT_EQ(vmState.AutoDetectPlatform, c.expect.autoDetect);
        EXPECT_EQ(vmState.ComObjMode, c.expect.comObjMode);
        EXPECT_EQ(vmState.IcadClassString, c.expect.icadClass);
        EXPECT_EQ(vmState.PlatformOrder, c.expect.order);
    }
}

// Sorted so the comparison does not depend on the order in which the store lists value names.
std::vector<std::string> SortedNames(TRegRoot root, const std::string& key)
{
    std::vector<std::string> names = RegistryValueNames(root, key);
    std::sort(names.begin(), names.end());
    return names;
}

// A write creates the current platform's key and the general key in the per-user root. Each
// platform writes its own value set: XM has no useaxauto, and TurboCAD and Corel write only
// vmlock.
TEST_F(CadSettings, EachKeyGetsItsValuesInTheUserRootOnly)
{
    using V = std::vector<std::string>;
    struct Case {
        int platform, version;
        const char* key;
        V names;
    };
    const Case cases[] = {
        {1, 0, "USTN7", {"useaxauto", "vmGetComObjMode", "vmlock"}},
        {2, 0, "USTN", {"useaxauto", "vmGetComObjMode", "vmPreferVbaMacro", "vmUseVbaMacro", "vmlock"}},
        {2, 201, "USTNXM", {"vmGetComObjMode", "vmPreferVbaMacro", "vmUseVbaMacro", "vmlock"}},
        {11, 0, "ACAD", {"useaxauto", "vmPreferVbaMacro", "vmUseVbaMacro", "vmlock"}},
        {12, 0, "ACAD", {"useaxauto", "vmPreferVbaMacro", "vmUseVbaMacro", "vmlock"}},
        {21, 0, "ICAD", {"icadOnlyTFW", "icadTestRasterObjBug", "icadUseDXF", "vmIcadClassString", "vmlock"}},
        {31, 0, "TCAD", {"vmlock"}},
        {41, 0, "DCAD", {"vmDcadEx17DisableMacros", "vmlock"}},
        {60, 0, "CORD", {"vmlock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        RegistryDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE");
        RegistryDeleteKey(HKEY_CURRENT_USER, "SOFTWARE");
        SetPlatform(c.platform, c.version);
        vmWriteSettings("");
        EXPECT_EQ(SortedNames(HKEY_CURRENT_USER, kBase + "\\" + c.key), c.names);
        // Exactly one platform key is written: the current one.
        EXPECT_EQ(RegistrySubKeyNames(HKEY_CURRENT_USER, kBase), V{c.key});
        // Ten general values: vmUseAutoSettings, vmAutoDetectPlatform and the eight positions
        // vmPlatform1 to vmPlatform8.
        EXPECT_EQ(RegistryValueNames(HKEY_CURRENT_USER, kBase).size(), 10u);
        // One user's choice never reaches the next user.
        EXPECT_TRUE(RegistrySubKeyNames(HKEY_LOCAL_MACHINE, "SOFTWARE").empty());
    }
}

// Booleans and numbers are written as decimal text, false as "0" and true as "1", into the
// platform key or the general key.
TEST_F(CadSettings, WrittenValuesAreDecimalTexts)
{
    SetPlatform(2);
    vmState.UseOle = false;
    vmState.ComObjMode = 0;
    vmState.UseVba = true;
    vmState.PreferVba = false;
    vmState.Lock = true;
    vmState.UseAutoSettings = false;
    vmState.PlatformOrder = {60, 41, 31, 21, 12, 11, 2, 1};
    vmWriteSettings("");
    const std::string key = kBase + "\\USTN";
    EXPECT_EQ(UserValue(key, "useaxauto"), "0");
    EXPECT_EQ(UserValue(key, "vmGetComObjMode"), "0");
    EXPECT_EQ(UserValue(key, "vmUseVbaMacro"), "1");
    EXPECT_EQ(UserValue(key, "vmPreferVbaMacro"), "0");
    EXPECT_EQ(UserValue(key, "vmlock"), "1");
    EXPECT_EQ(UserValue(kBase, "vmUseAutoSettings"), "0");
    EXPECT_EQ(UserValue(kBase, "vmAutoDetectPlatform"), "1");
    // Positions follow the array: the first holds 60 and the eighth holds 1, the reverse of the
    // list set above.
    EXPECT_EQ(UserValue(kBase, "vmPlatform1"), "60");
    EXPECT_EQ(UserValue(kBase, "vmPlatform8"), "1");
    // The raw value is read back to prove its type is a string and not a DWORD.
    TRegValue v;
    ASSERT_TRUE(RegistryReadValue(HKEY_CURRENT_USER, key, "vmlock", v));
    EXPECT_EQ(v.type, TRegValueType::String);
    EXPECT_EQ(v.text, "1");
}

// Runs check as a user the file modes bind: as itself, or, under the
// superuser, in a child switched to "nobody".
template <class F>
bool AsOrdinaryUser(F check)
{
    // Without superuser rights the file modes already bind this process, so check runs in place.
    if (::geteuid() != 0)
        return check();
    // A child process is used so that dropping the ids never affects the test process itself.
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The group is dropped before the user, because once the user changes the process can no
        // longer change its group; exit code 2 marks a failed switch, which the parent counts as
        // failure.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    // Only a normal exit with status 0 counts as success; a failed fork returns false above.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(CadSettings, AReadOnlyMachineRootIsLeftAsItIs)
{
    Put({M("ACAD", "useaxauto", "0")});
    const std::string machine = dir / "reg-machine";
    // Snapshot of the machine store, so the byte comparison after the write proves nothing was
    // written there.
    const std::string storeBefore = ReadAll(machine + "/registry.txt");
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod((dir / "root").c_str(), 0755);
    ::chmod((dir / "reg-user").c_str(), 0777);
    ::chmod((machine + "/registry.txt").c_str(), 0444);
    ::chmod(machine.c_str(), 0555);
    // The in-memory state differs from the machine-wide value: UseOle true against useaxauto "0".
    SetPlatform(12);
    vmState.UseOle = true;
    vmState.UseVba = false;
    // In the child the write succeeds in the per-user root, and the machine-wide useaxauto still
    // reads "0".
    EXPECT_TRUE(AsOrdinaryUser([] {
        vmWriteSettings("");
        return RegReadString(HKEY_CURRENT_USER, kBase + "\\ACAD", "useaxauto") == "1" &&
               RegReadString(HKEY_CURRENT_USER, kBase + "\\ACAD", "vmUseVbaMacro") == "0" &&
               RegReadString(HKEY_LOCAL_MACHINE, kBase + "\\ACAD", "useaxauto") == "0";
    }));
    EXPECT_EQ(ReadAll(machine + "/registry.txt"), storeBefore);
    ::chmod(machine.c_str(), 0755);
}

// TCadSwitchesInUse takes the in-memory switches when constructed, and Restore puts them back
// after a read has overwritten them.
TEST_F(CadSettings, TheSwitchesInUseAreKeptInMemory)
{
    struct Case {
        int platform, version;
    };
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{2, 201}, Case{12, 0}, Case{21, 0}, Case{41, 0}}) {
        SCOPED_TRACE(vmPlatformKey(c.platform, c.version));
        SetPlatform(c.platform, c.version);
        vmReadSettings("");
        // Switches in use that differ from the stored ones, as the first
        // connection leaves them (VBA off for a program without a project).
        vmState.UseVba = false;
        vmState.PreferVba = false;
        vmState.ComObjMode = 0;
        vmState.Lock = true;
        vmState.IcadUseDxf = false;
        vmState.IcadOnlyTfw = true;
        vmState.IcadClassString = "GStarCAD.Application";
        vmState.UseAutoSettings = false;
        vmState.PlatformOrder = {12, 21, 2, 1, 11, 41, 31, 60};
        // Only MicroStation V8 accepts DDE, so only there can UseOle be switched off; the other
        // platforms keep what the read gave.
        if (c.platform == 2 && c.version == 0)
            vmState.UseOle = false;
        const bool useOle = vmState.UseOle;
        const TCadSwitchesInUse inUse;

        vmReadSettings("");  // the stored switches
        // The read did overwrite the switches, which shows that the values checked below come from
        // Restore.
        EXPECT_TRUE(vmState.UseVba);
        inUse.Restore();
        EXPECT_EQ(vmState.UseOle, useOle);
        EXPECT_FALSE(vmState.UseVba);
        EXPECT_FALSE(vmState.PreferVba);
        EXPECT_EQ(vmState.ComObjMode, 0);
        EXPECT_TRUE(vmState.Lock);
        EXPECT_FALSE(vmState.IcadUseDxf);
        EXPECT_TRUE(vmState.IcadOnlyTfw);
        EXPECT_EQ(vmState.IcadClassString, "GStarCAD.Application");
        EXPECT_FALSE(vmState.UseAutoSettings);
        EXPECT_EQ(vmState.PlatformOrder, (TOrder{12, 21, 2, 1, 11, 41, 31, 60}));
    }
    // Nothing of it went to either store.
    EXPECT_TRUE(RegistrySubKeyNames(HKEY_CURRENT_USER, "SOFTWARE").empty());
    EXPECT_TRUE(RegistrySubKeyNames(HKEY_LOCAL_MACHINE, "SOFTWARE").empty());
}

// Switches examined with nothing running.
TEST_F(CadSettings, CommandLinesThatAttachNothing)
{
    using V = std::vector<std::string>;
    struct Case {
        V args;
        int platformAfter;
    };
    // A /cad: code that is not a number leaves platform 0. The first /cad: switch decides, and a
    // later valid one is ignored.
    const Case cases[] = {
        {{"/cad:0"}, 0},
        {{"/cad:x"}, 0},
        {{"/CAD:"}, 31},            // five characters: not examined
        {{"/cadddde"}, 31},         // alone it does nothing
        {{"/cadnousevba", "/cadnoprefervba"}, 31},
        {{"/vmsvr:1"}, 31},         // no server running
        {{"/vmsvr:x"}, 31},
        {{"/vmsvr:"}, 31},
        {{"task.tr", "/cad:x", "/cad:12"}, 0},  // the first match ends the examination
        {{}, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        CadLinkStartup();
        SetPlatform(31);
        vmParseCommandLineArgs(c.args);
        EXPECT_EQ(vmState.Platform, c.platformAfter);
        // None of these arguments changes OLE or VBA. The VBA switches take effect only beside a
        // /cad: code, as the next test shows.
        EXPECT_TRUE(vmState.UseOle);
        EXPECT_TRUE(vmState.UseVba);
        EXPECT_TRUE(vmState.PreferVba);
        EXPECT_FALSE(vmState.AppSupplied);
        EXPECT_FALSE(vmState.Linked);
    }
}

// Switch names match regardless of case. With nothing running the code 41 is kept, no connection
// or link forms, and the not-running notice is shown once. Only the use-VBA switch was given, so
// PreferVba stays true.
TEST_F(CadSettings, ACodeWithNothingRunningIsKept)
{
    vmParseCommandLineArgs({"/Cad:41", "/CADNOUSEVBA"});
    EXPECT_EQ(vmState.Platform, 41);
    EXPECT_FALSE(vmState.Connected);
    EXPECT_FALSE(vmState.Linked);
    EXPECT_FALSE(vmState.UseVba);
    EXPECT_TRUE(vmState.PreferVba);
    EXPECT_EQ(notRunningShown, 1);
}

} // namespace
