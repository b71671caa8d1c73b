// Grids beside the shared or the program's list stay in use after the
// user's own copy of the list (made without the grids) takes over.
#include "proj_scratch.h"

namespace {

using GridFolderSearch = ProjScratch;

void Touch(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

TEST_F(GridFolderSearch, UserListFindsProgramGridsAfterItsOwn)
{
    WriteList(Roaming(), "1992\n");
    WriteList(ProgramTransf(), "1992\n");
    Touch(ProgramTransf() + "/Grids/pl_dx.grd");
    Touch(Common() + "/Grids/both_dx.grd");
    Touch(Roaming() + "/Grids/both_dx.grd");
    ASSERT_TRUE(FindTransfDir());
    ASSERT_EQ(TransfDir, Roaming());
    SetGridSearchPath();

    const std::vector<std::string> expected{Roaming() + "/Grids", Common() + "/Grids", ProgramTransf() + "/Grids",
                                            Program() + "/Grids"};
    EXPECT_EQ(GridFolders(), expected);
    EXPECT_EQ(FindGridFile("pl_dx.grd"), ProgramTransf() + "/Grids/pl_dx.grd");
    EXPECT_EQ(FindGridFile("both_dx.grd"), Roaming() + "/Grids/both_dx.grd");
    EXPECT_EQ(FindGridFile("none_dx.grd"), "");
    // PROJ searches the same folders first.
    const std::vector<std::string> paths = ProjSearchPaths();
    ASSERT_GE(paths.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), paths.begin()));
}

}  // namespace
