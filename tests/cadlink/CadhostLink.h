#pragma once
// The CAD link against the simulated CAD program (tools/cadhost) as a
// process of its own, serving the user's session on one of its profiles
// (changed by a few keys when a case needs it). The CAD-side server is the
// real one: cadhost registers its factories, and its registration runs the
// connector inside it. The link's pauses are recorded and end at once, or
// when the condition of the case is met.
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSeams.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/Wait.h"
#include "platform/Automation.h"
#include "platform/Session.h"
#include "platform/VelmorServer.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/drawing/Json.h"
#include "tools/cadhost/session/Profile.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// A profile key set to a value (added when the profile lacks it).
struct TProfileKey {
    std::string section, key, value;
};
using TProfileEdit = std::vector<TProfileKey>;

// The profile's text with the keys set.
inline std::string EditProfileText(const std::string& text, const TProfileEdit& edit)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const TProfileKey& k : edit) {
        const std::string header = lower("[" + k.section + "]");
        size_t i = 0;
        while (i < lines.size() && lower(lines[i]) != header)
            ++i;
        if (i == lines.size()) {
            lines.push_back("[" + k.section + "]");
            lines.push_back(k.key + "=" + k.value);
            continue;
        }
        size_t j = i + 1;
        for (; j < lines.size() && (lines[j].empty() || lines[j][0] != '['); ++j)
            if (lower(lines[j].substr(0, lines[j].find('='))) == lower(k.key))
                break;
        if (j < lines.size() && !lines[j].empty() && lines[j][0] != '[')
            lines[j] = k.key + "=" + k.value;
        else
            lines.insert(lines.begin() + static_cast<long>(i + 1), k.key + "=" + k.value);
    }
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

class CadhostLinkTest : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        SetCadSleeper([this](int ms) {
            sleeps.push_back(ms);
            if (sleepUntil && ms == sleepUntilMs)
                RunMessageLoop(sleepUntil, 20000);
        });
        // The silent waits for an answer file take a twentieth of their time.
        SetWaitForFileSecond(50);
    }
    void TearDown() override
    {
        StopCad();
        SetWaitForFileSecond(1000);
        CadLinkTest::TearDown();
    }
    // Starts the program of a profile with the keys set; its main window.
    TWindowHandle StartCad(const std::string& profile, const TProfileEdit& edit = {})
    {
        StopCad();
        std::string text;
        EXPECT_TRUE(ReadFileBytes(FindProfileFile(profile, ""), text));
        // Named after the profile: cadhost keeps its program file under that name.
        const std::string file = dir / (profile + ".ini"), drawing = dir / "drawing.dxf";
        EXPECT_TRUE(WriteFileAtomically(file, EditProfileText(text, edit)));
        std::filesystem::copy_file(std::filesystem::path(DORVIK_TEST_DATA).parent_path().parent_path() /
                                       "cadhost/data/sample2000.dxf",
                                   drawing,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(journal());
        EXPECT_TRUE(cad.Start({"--profile", file, "--drawing", drawing, "--journal", journal()}, dir / "cadhost.err"))
            << profile;
        return cad.MainWindow();
    }
    void StopCad()
    {
        if (cad.Pid() > 0) {
            EXPECT_EQ(cad.Stop(), 0);
        }
    }
    // The link started afresh, as at the program's start.
    void RestartLink()
    {
        CadLinkShutdown();
        CadLinkStartup();
    }
    // A VBA project or loader beside the program.
    std::string PutCadFile(const std::string& name)
    {
        const std::string path = dir / ("root/prog/" + name);
        EXPECT_TRUE(WriteFileAtomically(path, "project"));
        return path;
    }
    // The program's journal entries of a kind (and name, when given).
    std::vector<TJson> JournalFind(const std::string& kind, const std::string& name = "") const
    {
        std::vector<TJson> found;
        std::ifstream in(journal());
        for (std::string line; std::getline(in, line);) {
            const TJson e = TJson::Parse(line);
            if (e.GetString("kind") == kind && (name.empty() || strcasecmp(e.GetString("name").c_str(), name.c_str()) == 0))
                found.push_back(e);
        }
        return found;
    }
    size_t JournalCount(const std::string& kind, const std::string& name = "") const
    {
        return JournalFind(kind, name).size();
    }
    // The entries of the CAD-side server's registrar; 0 when none runs.
    static int RegisteredPrograms()
    {
        try {
            return GetActiveObject(VmServerProgId)->Get("CadAppItemCount").AsInt();
        } catch (const EAutoError&) {
            return 0;
        }
    }
    std::string journal() const { return dir / "journal.jsonl"; }

    TServedCadhost cad;
    std::vector<int> sleeps;
    // A pause of the link of sleepUntilMs lasts (bounded) until sleepUntil
    // is true; other pauses end at once.
    std::function<bool()> sleepUntil;
    int sleepUntilMs = 0;
};
