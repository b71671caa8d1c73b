#pragma once
// One scratch runtime folder for the user's session of a whole test
// executable, so that its objects and windows never meet those of other
// test executables running at the same time. Set before any test runs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/Session.h"

class TSessionScratchEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/dorvik-rt-XXXXXX";
        if (::mkdtemp(pattern)) {
            root_ = pattern;
            ::setenv("DORVIK_RUNTIME_DIR", (root_ + "/rt").c_str(), 1);
        }
    }
    void TearDown() override
    {
        SessionShutdown();
        std::error_code ec;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ec);
    }

private:
    std::string root_;
};
