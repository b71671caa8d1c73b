/*
 * Runs each test in a scratch tree of folders that the environment variables and program path
 * point at, with the link's sleeper, priority setter and message responder replaced by recorders.
 * StartCad writes the profile with overlaid keys and a JSON drawing and starts cadhost, reusing
 * the running process when profile, entities and keys all match. The journal is a JSON-lines file
 * read afresh on each query, and mark_ counts its lines, so every reader sees only entries written
 * after the last Mark or start.
 */
#include "tests/cadlink/CadhostChannels.h"

#include "cadlink/link/CadCodes.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <QJsonDocument>
#include <QVariant>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

const std::string kProfiles = std::string(DORVIK_TEST_DATA) + "/../../../tools/cadhost/profiles/";

// The profile's lines with the keys put over them: a key given replaces
// the one of its section, new keys and sections are added.
std::string Overlay(const std::string& profile, const std::vector<std::string>& keys)
{
    // Each "Section.Key=value" is split at its first "." and first "=": "Cad.Delay=5" sets
    // over["Cad"]["Delay"] to "5".
    std::map<std::string, std::map<std::string, std::string>> over;
    for (const std::string& k : keys) {
        const size_t dot = k.find('.'), eq = k.find('=');
        over[k.substr(0, dot)][k.substr(dot + 1, eq - dot - 1)] = k.substr(eq + 1);
    }
    std::string out, section;
    // Appends the overrides left for the current section and erases them, so a header met again
    // does not emit them twice; lines before any header belong to section "".
    auto flush = [&] {
        for (const auto& [key, value] : over[section])
            out += key + "=" + value + "\n";
        over.erase(section);
    };
    for (std::string line : SplitTextLines(profile)) {
        if (!line.empty() && line[0] == '[') {
            flush();
            section = line.substr(1, line.find(']') - 1);
        } else if (over.count(section) && line.find('=') != std::string::npos &&
                   over[section].count(line.substr(0, line.find('=')))) {
            continue;
        }
        out += line + "\n";
    }
    flush();
    // Sections absent from the profile are appended at the end, in name order since over is a
    // std::map.
    for (const auto& [name, values] : over) {
        out += "[" + name + "]\n";
        for (const auto& [key, value] : values)
            out += key + "=" + value + "\n";
    }
    return out;
}

} // namespace

void CadChannelsTest::SetUp()
{
    for (const char* d : {"reg-user", "reg-machine", "common", "config", "data", "tmp", "prog", "cad"})
        std::filesystem::create_directories(dir / d);
    env.Set("DORVIK_REGISTRY_USER", dir / "reg-user");
    env.Set("DORVIK_REGISTRY_MACHINE", dir / "reg-machine");
    env.Set("XDG_DATA_DIRS", dir / "common");
    env.Set("XDG_CONFIG_HOME", dir / "config");
    env.Set("XDG_DATA_HOME", dir / "data");
    env.Set("DORVIK_TEMP_DIR", dir / "tmp");
    SetProgramPath(dir / "prog/Dorvik");
    ResetSettingsIniPath();
    CadLinkStartup();
    vmTrustedPathsMode = 0;
    SetCadSleeper([this](int ms) { sleeps.push_back(ms); });
    SetPrioritySetter([this](TProcessPriority p) { priorities.push_back(p); });
    // Every message box is recorded and answered with OK.
    SetMessageResponder([this](const TMessageRequest& r) {
        warnings.push_back(r.text.toStdString());
        return static_cast<int>(mrOk);
    });
}

void CadChannelsTest::TearDown()
{
    StopCad();
    CadLinkShutdown();
    SetMessageResponder({});
    SetModalResponder({});
    SetPrioritySetter({});
    SetCadSleeper({});
    SetProgramPath("");
    ResetSettingsIniPath();
}

void CadChannelsTest::StartCad(const std::string& profile, const Strings& keys, const std::string& entities)
{
    std::string wanted = profile + "|" + entities;
    for (const std::string& k : keys)
        wanted += "|" + k;
    // wanted joins profile, entities and keys with "|", so reuse needs the same keys in the same
    // order; on reuse the link state is reset and the journal marked instead.
    if (cad.Pid() > 0 && wanted == running_) {
        vmState = TCadLinkState();
        Mark();
        return;
    }
    StopCad();
    running_ = wanted;
    // A profile name beginning with "mstn" makes KeyIns drop the origin prefix.
    mstn_ = profile.rfind("mstn", 0) == 0;
    const std::string cadDir = dir / "cad";
    const std::string ini = cadDir + "/" + profile + ".ini", drawing = cadDir + "/drawing.json";
    journal = cadDir + "/" + profile + ".jsonl";
    // Removing the old journal and zeroing mark_ lets the new process's entries be read from its
    // first line.
    std::filesystem::remove(journal);
    mark_ = 0;
    WriteAll(ini, Overlay(ReadAll(kProfiles + profile + ".ini"), keys));
    WriteAll(drawing, R"({"format": "cadhost-drawing", "version": 1, "entities": )" + entities + "}");
    ASSERT_TRUE(cad.Start({"--profile", ini, "--drawing", drawing, "--journal", journal}, cadDir + "/stderr.txt"))
        << ReadAll(cadDir + "/stderr.txt");
}

void CadChannelsTest::StopCad()
{
    // SIGTERM, then a wait of up to 30 s on a pidfd; if pidfd_open fails, cad.Wait alone does the
    // waiting, and the exit code must be 0.
    if (cad.Pid() > 0) {
        // Awaits the end on a process descriptor, so that the wait ends
        // as soon as the program did.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, cad.Pid(), 0));
        ::kill(cad.Pid(), SIGTERM);
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 30000);
            ::close(fd);
        }
        EXPECT_EQ(cad.Wait(), 0);
    }
    // Cleared so the next StartCad always starts a new process.
    running_.clear();
    vmState = TCadLinkState();
}

void CadChannelsTest::Use(int platform, int versionCode, bool ole)
{
    TCadLinkState& s = vmState;
    s = TCadLinkState();
    s.Platform = platform;
    s.VersionCode = versionCode;
    s.CadName = vmPlatformName(platform);
    s.NotRespondingText = "Program " + s.CadName + " nie odpowiedział.";
    s.UseOle = ole;
    s.ShowNotRunningDialog = false;
    s.VbaProject = "/velmor/Velmor.dvb";
}

std::vector<QJsonObject> CadChannelsTest::Journal(const std::string& kind) const
{
    std::vector<QJsonObject> out;
    const Strings lines = SplitTextLines(ReadAll(journal));
    // Reads the whole file each call and skips the first mark_ lines.
    for (size_t i = mark_; i < lines.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(lines[i])).object();
        if (kind.empty() || o["kind"].toString().toStdString() == kind)
            out.push_back(o);
    }
    return out;
}

void CadChannelsTest::Mark()
{
    mark_ = SplitTextLines(ReadAll(journal)).size();
}

CadChannelsTest::Strings CadChannelsTest::KeyIns() const
{
    Strings out;
    for (const QJsonObject& o : Journal("keyin"))
        out.push_back((mstn_ ? "" : o["name"].toString().toStdString() + ": ") + o["text"].toString().toStdString());
    return out;
}

CadChannelsTest::Strings CadChannelsTest::Calls(const Strings& objects) const
{
    Strings out;
    for (const QJsonObject& o : Journal("call")) {
        std::string name = o["name"].toString().toStdString();
        // Uses "Object.Member" when the entry has an object, else its name; an entry matching
        // several prefixes appears once per match.
        if (o.contains("object"))
            name = o["object"].toString().toStdString() + "." + o["member"].toString().toStdString();
        for (const std::string& object : objects)
            if (name.rfind(object, 0) == 0)
                out.push_back(name);
    }
    return out;
}

CadChannelsTest::Strings CadChannelsTest::AwaitKeyIns(size_t n) const
{
    // Returns what has arrived once the bound of 20000 passes, even when fewer than n lines came.
    RunMessageLoop([&] { return KeyIns().size() >= n; }, 20000);
    return KeyIns();
}

std::vector<QJsonObject> CadChannelsTest::AwaitJournal(const std::string& kind, size_t n) const
{
    RunMessageLoop([&] { return Journal(kind).size() >= n; }, 20000);
    return Journal(kind);
}

CadChannelsTest::Strings CadChannelsTest::SetVars() const
{
    Strings out;
    for (const QJsonObject& o : Journal("setvar")) {
        const std::string value = o["value"].toVariant().toString().toStdString();
        // An entry carrying an "error" key is marked " refused".
        out.push_back(o["name"].toString().toStdString() + "=" + value + (o.contains("error") ? " refused" : ""));
    }
    return out;
}
