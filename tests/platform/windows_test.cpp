/*
 * Tests the window helpers against a fake window list. The fixture installs a lister that returns
 * its windows vector and a topmost setter that records each call, and it removes both in TearDown
 * so later tests get the defaults back. The last test checks GetShortPath and IsWow64 directly.
 */
#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class WindowListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetWindowLister([this] { return windows; });
        SetTopmostSetter([this](TWindowHandle w, bool on) { calls.emplace_back(w, on); });
    }
    void TearDown() override
    {
        SetWindowLister(nullptr);
        SetTopmostSetter(nullptr);
    }
    std::vector<TTopLevelWindow> windows;
    std::vector<std::pair<TWindowHandle, bool>> calls;
};

TEST_F(WindowListTest, FindsByCaptionInZOrder)
{
    // The windows are listed top first. The last caption is longer than 255 characters, and its
    // "tail" lies beyond that length.
    windows = {{11, "MicroStation V8 - plan.dgn"}, {12, "Dorvik"}, {13, "plan.dgn (Dorvik)"},
               {14, std::string(255, 'x') + "tail"}};
    struct Case {
        const char* text;
        int mode;
        TWindowHandle expected;
    };
    // Mode 1 matches from the start of a caption, as "" finding the first window shows. Mode 0
    // finds "plan.dgn" in window 11, whose caption only ends with it. Mode 2 and the text past 255
    // characters match nothing.
    const Case cases[] = {
        {"plan.dgn", 0, 11}, {"plan.dgn", 1, 13}, {"Dorvik", 1, 12}, {"Dorvik", 0, 12},
        {"AutoCAD", 0, 0},   {"Dorvik", 2, 0},    {"tail", 0, 0},    {"", 1, 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindWindowByCaption(c.text, c.mode), c.expected) << c.text << " mode " << c.mode;
}

TEST_F(WindowListTest, TopmostGoesToTheInstalledSetter)
{
    SetWindowTopmost(12, true);
    SetWindowTopmost(12, false);
    // A zero handle never reaches the setter, so only the two calls on window 12 are recorded.
    SetWindowTopmost(0, true);
    EXPECT_EQ(calls, (std::vector<std::pair<TWindowHandle, bool>>{{12, true}, {12, false}}));
    SetWindowLister(nullptr);
    // Once the lister is cleared, the search returns 0 here.
    EXPECT_EQ(FindWindowByCaption("Dorvik", 0), 0u);
}

TEST(SystemHelpers, ShortPathAndWow64)
{
    const std::string here = std::filesystem::temp_directory_path().string();
    // An existing path comes back unchanged. A missing or empty path comes back as an empty
    // string.
    EXPECT_EQ(GetShortPath(here), here);
    EXPECT_EQ(GetShortPath(here + "/surely-missing-file-4711"), "");
    EXPECT_EQ(GetShortPath(""), "");
    std::string info = "stale";
    // info is overwritten with a fixed message, as the replaced "stale" value shows.
    EXPECT_FALSE(IsWow64(info));
    EXPECT_EQ(info, "Process is NOT running on Wow64");
}

} // namespace
