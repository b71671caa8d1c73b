/*
 * Checks that GetSpecialFolderPath maps folder codes onto the XDG environment variables, and falls
 * back on paths under HOME, or a fixed shared folder, when a variable is unset or relative.
 */
#include "Scratch.h"
#include "foundation/ShFolders.h"

#include <gtest/gtest.h>

namespace {

TEST(SpecialFolders, MapToXdgFolders)
{
    TEnvGuard env;
    env.Set("HOME", "/home/surveyor");
    // The trailing slash is expected to be dropped.
    env.Set("XDG_CONFIG_HOME", "/scratch/config/");
    env.Set("XDG_DATA_HOME", "/scratch/data");
    // The first entry is relative, so /scratch/shared, the first absolute one, is expected for the
    // common folder.
    env.Set("XDG_DATA_DIRS", "relative/ignored:/scratch/shared:/usr/share");
    struct Case {
        int csidl;
        const char* expected;
    };
    const Case cases[] = {
        {CSIDL_APPDATA, "/scratch/config"},
        {CSIDL_LOCAL_APPDATA, "/scratch/data"},
        {CSIDL_COMMON_APPDATA, "/scratch/shared"},
        {CSIDL_PERSONAL, "/home/surveyor"},
        {999, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSpecialFolderPath(c.csidl), c.expected) << c.csidl;
}

TEST(SpecialFolders, UnsetOrRelativeVariablesFallBackOnHome)
{
    TEnvGuard env;
    env.Set("HOME", "/home/surveyor");
    env.Unset("XDG_CONFIG_HOME");
    // Set but relative, so it is treated as unset.
    env.Set("XDG_DATA_HOME", "not/absolute");
    env.Unset("XDG_DATA_DIRS");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), "/home/surveyor/.config");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA), "/home/surveyor/.local/share");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_COMMON_APPDATA), "/usr/local/share");
}

} // namespace
