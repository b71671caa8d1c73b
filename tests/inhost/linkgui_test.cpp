// The CAD link's user where no window is installed, as inside the CAD
// process: nothing is shown or found, files are awaited unseen within the
// bound, and a partly filled table keeps the default for the rest.
#include "cadlink/link/CadLinkGui.h"
#include "tests/foundation/Scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace {

int gWaits = 0;

int CountedWait(const std::string&, int, const std::string&, int, int, const std::string&)
{
    ++gWaits;
    return 7;
}

class LinkGuiDefault : public ::testing::Test {
protected:
    void TearDown() override { SetCadLinkGui({}); }
    TScratchDir dir;
};

TEST_F(LinkGuiDefault, ShowsAndFindsNothing)
{
    const TCadLinkGui& g = CadLinkGui();
    EXPECT_FALSE(g.DetectPlatform());
    EXPECT_FALSE(g.ChoosePlatform());
    EXPECT_FALSE(g.ConfirmRetryCreation("again?"));
    g.ShowNotRunningDialog();
    g.PauseDetection();
    g.ResumeDetection();
    g.CheckVba();
    g.WarnSecureLoad();
}

TEST_F(LinkGuiDefault, WaitsForAFileWithinTheBound)
{
    const std::string empty = dir / "empty.tmp";
    std::ofstream(empty).close();
    const std::string full = dir / "full.tmp";
    std::ofstream(full) << "1";
    const TCadLinkGui& g = CadLinkGui();
    // State 1: present; any other: present and not empty.
    EXPECT_EQ(g.WaitForFile(empty, 1, "", 1, 5, ""), 1);
    EXPECT_EQ(g.WaitForFile(full, 2, "", 1, 5, ""), 2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(g.WaitForFile(empty, 2, "", 1, 1, ""), 0);
    EXPECT_EQ(g.WaitForFile(dir / "none.tmp", 1, "", 0, 1, ""), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST_F(LinkGuiDefault, PartlyFilledTableKeepsTheRest)
{
    TCadLinkGui mine;
    mine.WaitForFile = CountedWait;
    SetCadLinkGui(mine);
    EXPECT_EQ(CadLinkGui().WaitForFile("x", 1, "", 1, 1, ""), 7);
    EXPECT_EQ(gWaits, 1);
    EXPECT_FALSE(CadLinkGui().DetectPlatform());
    CadLinkGui().PauseServing(1);
    SetCadLinkGui({});
    EXPECT_NE(CadLinkGui().WaitForFile, CountedWait);
}

} // namespace
