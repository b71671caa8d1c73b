#pragma once
// The AutoCAD-family walker's tests: cadhost served on a profile (a copy
// with [Faults] when given) and a JSON drawing, the walk, the saved drawing.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/walkers/TransformFunc.h"
#include "foundation/WaitForFile.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/WalkerCallback.h"
#include "tests/support/FaultProfile.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/session/Profile.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

inline constexpr double kTol = 1e-6;

inline TPt Pt(const TPoint3& p)
{
    return {p.x, p.y, p.z};
}

inline void ExpectPoint(const TPoint3& got, const TPt& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, kTol) << what;
    EXPECT_NEAR(got.y, want.y, kTol) << what;
    EXPECT_NEAR(got.z, want.z, kTol) << what;
}

// Every point of the entity where the similarity takes it, or unchanged.
inline void ExpectMapped(const TEntity& after, const TEntity& before, bool mapped, const std::string& what)
{
    ASSERT_EQ(after.points.size(), before.points.size()) << what;
    for (size_t i = 0; i < before.points.size(); ++i)
        ExpectPoint(after.points[i], mapped ? gSimilarity.Apply(Pt(before.points[i])) : Pt(before.points[i]),
                    what + " point " + std::to_string(i));
}

// p moved so that c goes where the similarity takes it, then scaled by f
// about there (not turned).
inline TPt AboutAnchor(const TPt& p, const TPt& c, double f)
{
    const TPt to = gSimilarity.Apply(c);
    return {to.x + f * (p.x - c.x), to.y + f * (p.y - c.y), p.z};
}

// A number in full precision for the drawing file.
inline std::string Num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

inline bool SameAngle(double a, double b)
{
    return std::fabs(std::remainder(a - b, 2 * std::numbers::pi)) < 1e-9;
}

struct TWalkOptions {
    bool xrefs = false, images = false, noRotText = false, noRotSymbol = false, noScaleSymbol = false;
};

class DwgWalker : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        ResetCallback();
        cancelFile = dir / "tmp/VelmorTrans_br.tmp";
    }
    void TearDown() override
    {
        vmCloseLink();
        cad.Kill();
        CadLinkTest::TearDown();
    }
    // The program on the profile (faults appended when given) with a
    // drawing of these entities and blocks; a fresh journal.
    void Serve(const std::string& entities, const std::string& faults = "", const std::string& blocks = "",
               const std::string& profile = "acad2018")
    {
        const std::string file = ProfileWithFaults(profile, faults, dir / "faults.ini");
        std::ofstream(drawing) << R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)"
                               << entities << R"(], "blocks": [)" << blocks << "]}";
        std::filesystem::remove(journal);
        ASSERT_TRUE(cad.Start({"--profile", file, "--drawing", drawing, "--save", saved, "--journal", journal}));
        const TCadProfile p = LoadProfile(FindProfileFile(profile, ""));
        SetPlatform(p.family == "IntelliCAD" ? cpIntelliCad : cpAutoCad);
        vmState.PointObjects = p.pointObjects;
        vmState.UseOle = true;
        vmOpenLink();
    }
    bool Walk(const TWalkOptions& o = {}, TPointCallback callback = SimilarityCallback)
    {
        return TransformActiveDwgByCom(cancelFile, o.xrefs, o.images, o.noRotText, o.noRotSymbol, o.noScaleSymbol,
                                       callback);
    }
    TDrawing Saved()
    {
        vmCloseLink();
        EXPECT_EQ(cad.Stop(), 0);
        return LoadDrawing(saved);
    }
    // Journal lines holding the text.
    int Journalled(const std::string& text) const
    {
        std::ifstream in(journal);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::string drawing = dir / "plan.json", saved = dir / "saved.json", journal = dir / "journal.jsonl", cancelFile;
    TServedCadhost cad;
};

inline const char* const kTreeBlock =
    R"({"name": "TREE", "handle": "20", "base": [0, 0, 0], "entities": [{"type": "LINE", "points": [[0, 0, 0], [10, 4, 0]]}]})";

// Within this of the engine's own result: the drawing run's bar.
inline constexpr double kEngineBound = 0.002;

inline void ExpectByEngine(const TPoint3& got, const TPoint3& before, const std::string& what)
{
    const TPt want = ByEngine(before);
    EXPECT_NEAR(got.x, want.x, kEngineBound) << what;
    EXPECT_NEAR(got.y, want.y, kEngineBound) << what;
}

// Every defining point of the entity where the engine puts it: a text by
// its alignment point where it has one (the insertion point then follows
// from the text), else by its insertion point; points at (0, 0) are unset.
inline void ExpectDefiningPointsByEngine(const TEntity& after, const TEntity& before, const std::string& what)
{
    ASSERT_EQ(after.points.size(), before.points.size()) << what;
    const bool aligned = before.type == "TEXT" && (before.points[1].x != 0 || before.points[1].y != 0);
    for (size_t i = 0; i < before.points.size(); ++i)
        if ((before.points[i].x != 0 || before.points[i].y != 0) && !(aligned && i == 0))
            ExpectByEngine(after.points[i], before.points[i], what + " point " + std::to_string(i));
}
