#pragma once
// The CAD link against a cadhost process on the drawing (or MicroStation
// design) of the case: the user's clicks come from its picks file, the
// journal is read as the program writes it, the saved drawing after it
// ended. A row of a table may keep the process of the row before.
#include "cadlink/link/CadConnect.h"
#include "platform/Dde.h"
#include "tests/cadlink/CadhostLink.h"
#include "tools/cadhost/session/Profile.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

// A drawing of cadhost's JSON with these entities (and top-level members).
inline std::string DrawingJson(const std::string& entities, const std::string& more = "")
{
    return R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)" + entities + "]" +
           (more.empty() ? "" : ", " + more) + "}";
}

class ServedLinkTest : public CadhostLinkTest {
protected:
    void SetUp() override
    {
        CadhostLinkTest::SetUp();
        // Answers are awaited for their full bound: they end it as they come.
        SetWaitForFileSecond(1000);
        // A wait window that comes up is aborted, as by its button.
        modalAnswer = [this](QDialog&) {
            ++waitWindows;
            return static_cast<int>(mrAbort);
        };
    }

    void TearDown() override
    {
        // What the program did, for the failure's message.
        if (HasFailure()) {
            std::string text;
            ReadFileBytes(journal(), text);
            std::cerr << "journal of the last program:\n" << text.substr(text.size() > 8000 ? text.size() - 8000 : 0);
        }
        CadhostLinkTest::TearDown();
    }

    // Starts the program of a profile with the keys set, on a drawing (a
    // ".json" drawing or design, or the name of a file already written),
    // with the picks file's lines and key-ins typed before it serves.
    bool Serve(const std::string& profile, const TProfileEdit& edit, const std::string& drawingText,
               const std::string& picks = "", const std::string& script = "")
    {
        CloseLink();
        StopCad();
        // Another program: the link starts afresh, as at the program's start.
        RestartLink();
        std::string text;
        EXPECT_TRUE(ReadFileBytes(FindProfileFile(profile, ""), text));
        profileFile = dir / (profile + ".ini");
        EXPECT_TRUE(WriteFileAtomically(profileFile, EditProfileText(text, edit)));
        EXPECT_TRUE(WriteFileAtomically(drawing, drawingText));
        const std::string picksFile = dir / "picks.txt", scriptFile = dir / "script.txt";
        EXPECT_TRUE(WriteFileAtomically(picksFile, picks));
        std::filesystem::remove(journal());
        std::vector<std::string> args = {"--profile", profileFile, "--drawing", drawing, "--save", saved,
                                         "--journal", journal(),   "--picks",   picksFile};
        if (!script.empty()) {
            EXPECT_TRUE(WriteFileAtomically(scriptFile, script));
            args.insert(args.end(), {"--script", scriptFile});
        }
        const bool started = cad.Start(args, dir / "cadhost.err");
        EXPECT_TRUE(started) << profile;
        return started;
    }
    // The link as the first connection leaves it for this program.
    void Road(int platform, int variant, bool ole)
    {
        CloseLink();
        SetPlatform(platform, variant);
        vmState.UseOle = ole;
        if (platform == cpIntelliCad) {
            const TCadProfile p = LoadProfile(profileFile);
            vmState.PointObjects = p.pointObjects;
            vmState.IcadClassString = p.progIds.at(0);
        }
    }
    static void CloseLink()
    {
        vmCloseLink();
        vmState.LastAppInterface.reset();
    }
    // Stops the program (it saves to `saved`).
    void Finish()
    {
        CloseLink();
        StopCad();
    }

    // The texts of a journal field of the entries of a kind.
    std::vector<std::string> Texts(const std::string& kind, const std::string& field = "text") const
    {
        std::vector<std::string> out;
        for (const TJson& e : JournalFind(kind))
            out.push_back(e.GetString(field));
        return out;
    }
    static size_t Count(const std::vector<std::string>& texts, const std::string& part)
    {
        return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(part) != std::string::npos;
        }));
    }
    // Waits (bounded) until the journal has an entry of the kind whose
    // field holds the text.
    bool AwaitJournal(const std::string& kind, const std::string& part, const std::string& field = "text",
                      int timeoutMs = 20000) const
    {
        return RunMessageLoop([&] { return Count(Texts(kind, field), part) > 0; }, timeoutMs);
    }
    // A command line or key-in typed into the program over DDE (topic
    // "SYSTEM"; MicroStation "keyin"), taken when the program has run it.
    bool KeyIn(const std::string& service, const std::string& text, const std::string& topic = "SYSTEM")
    {
        TDdeClientConv dde;
        return dde.SetLink(service, topic) && dde.ExecuteMacro(text, true, 20000);
    }

    std::string drawing = dir / "plan.json", saved = dir / "saved.json", profileFile;
    int waitWindows = 0;
};
