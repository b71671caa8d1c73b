/*
 * Gives each test its own folder tree under the system temporary folder. The tree is named from
 * the process id, the suite name and the test name. SetUp saves the program path before pointing
 * it into that tree, and TearDown puts back everything SetUp changed. TearDown shuts the transform
 * engine down first and deletes the tree last. WriteList and InstallList put a proj.txt into any
 * of the folders that Roaming, Common and ProgramTransf return.
 */
#pragma once
// A scratch installation for the list-file and pipeline tests: the roaming
// and all-users data folders and the program folder point into a fresh
// temporary folder, and the engine's messages are collected.
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "tests/support/EnvScope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class ProjScratch : public ::testing::Test {
protected:
    // Holds the process id and the test's own names, so runs in different processes or different
    // tests never share a tree.
    std::filesystem::path Root;
    std::vector<std::pair<TEngineMessageKind, std::string>> Messages;

    // Lies under the folder that XDG_CONFIG_HOME names once SetUp has run; Common lies under the
    // one XDG_DATA_DIRS names.
    std::string Roaming() const { return (Root / "config/Norvel/Common/Transf").string(); }
    std::string Common() const { return (Root / "share/Norvel/Common/Transf").string(); }
    std::string ProgramTransf() const { return (Root / "prog/Transf").string(); }
    std::string Program() const { return (Root / "prog").string(); }

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Root = std::filesystem::temp_directory_path() /
               ("dorvik_proj_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
                info->name());
        // Clears anything left by an earlier run that had the same process id and test name.
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root / "prog");
        Env.Set("XDG_CONFIG_HOME", (Root / "config").string());
        Env.Set("XDG_DATA_DIRS", (Root / "share").string());
        // Saved before the override so TearDown can hand the real path back.
        OldProgramPath = ProgramPath();
        // The program is the file Dorvik inside prog, which makes Root/prog the program's folder.
        SetProgramPath(Program() + "/Dorvik");
        // Cleared so a value left by an earlier test does not carry over.
        TransfDir.clear();
        SetEngineMessageHandler([this](TEngineMessageKind kind, const std::string& text) {
            Messages.emplace_back(kind, text);
        });
    }

    void TearDown() override
    {
        // Runs while the handler and the scratch paths are still in place, so anything it reports
        // still lands in Messages.
        TransformShutdown();
        // AutoDegrees is global; each test starts with it false.
        AutoDegrees = false;
        // The handler's lambda holds this, so it is dropped before the fixture object goes away.
        SetEngineMessageHandler({});
        SetProgramPath(OldProgramPath);
        Env.Restore();
        std::filesystem::remove_all(Root);
    }

    // Writes text as dir/proj.txt.
    static void WriteList(const std::string& dir, const std::string& text)
    {
        std::filesystem::create_directories(dir);
        // Binary mode writes the text's bytes unchanged, and an existing proj.txt is truncated.
        std::ofstream(std::filesystem::path(dir) / "proj.txt", std::ios::binary) << text;
    }

    // Copies a fixture from the test data folder as dir/proj.txt.
    static void InstallList(const std::string& dir, const std::string& fixture)
    {
        std::filesystem::create_directories(dir);
        // overwrite_existing lets a test replace a list it wrote earlier in the same test.
        std::filesystem::copy_file(std::filesystem::path(DORVIK_TEST_DATA) / fixture,
                                   std::filesystem::path(dir) / "proj.txt",
                                   std::filesystem::copy_options::overwrite_existing);
    }

private:
    // Records each variable it sets so that Restore in TearDown can put it back.
    TEnvScope Env;
    std::string OldProgramPath;
};
