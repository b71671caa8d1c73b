#pragma once
// The transform macro's tests: a simulated MicroStation (cadhost --serve)
// on a design of the case, read back from its saved file.
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "foundation/Funkcje.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/mstn/MstnDesign.h"
#include "tools/cadhost/session/Profile.h"

#include <fstream>
#include <stdexcept>
#include <string>

class DgnMacro : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        env.Set("QT_QPA_PLATFORM", "offscreen");
    }
    void TearDown() override
    {
        vmCloseLink();
        cad.Kill();
        CadLinkTest::TearDown();
    }
    // MicroStation V8 (or the profile text) with the elements, on the
    // platform of that profile.
    void Serve(const std::string& elements, const std::string& profileText = "",
               const std::string& globalOrigin = "", int platform = cpMicroStation8)
    {
        cad.Kill();
        std::string profile = "mstn-v8";
        if (!profileText.empty())
            std::ofstream(profile = dir / "profile.ini") << profileText;
        std::ofstream(design) << R"({"fileName": "/p/plan.dgn", "uorPerMaster": 1000, )" << globalOrigin
                              << R"("elements": [)" << elements << "]}";
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", design, "--save", saved, "--journal", journal},
                              dir / "cadhost.err"));
        SetPlatform(platform);
        vmState.UseOle = true;
    }
    // The text of a profile of cadhost's with lines added to its [MicroStation].
    static std::string ProfileWith(const std::string& name, const std::string& lines)
    {
        std::string text;
        ReadFileBytes(FindProfileFile(name, ""), text);
        if (!lines.empty())
            ReplaceAll(text, "[MicroStation]", "[MicroStation]\n" + lines);
        return text;
    }
    mstn::TMstnDesign Saved()
    {
        vmCloseLink();
        EXPECT_EQ(cad.Stop(), 0);
        return mstn::TMstnDesign::Load(saved);
    }
    static const mstn::TMstnElement& ById(mstn::TMstnDesign& d, std::int64_t id)
    {
        const mstn::TMstnElement* e = d.ById(id);
        if (!e)
            throw std::runtime_error("no element " + std::to_string(id));
        return *e;
    }
    std::string Journal() const
    {
        std::string text;
        ReadFileBytes(journal, text);
        return text;
    }
    std::string design = dir / "plan.json", saved = dir / "saved.json", journal = dir / "journal.jsonl";
    TServedCadhost cad;
};
