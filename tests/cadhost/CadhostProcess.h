#pragma once
// Starting the cadhost executable of the build and waiting for its end.
#include <fcntl.h>
#include <spawn.h>

#include <string>
#include <vector>

#include "foundation/SafeFile.h"
#include "tests/support/KilledRun.h"

extern char** environ;

// Runs cadhost with stdin from a file and waits for its end (-1 when it
// stalled, or could not be started).
inline int RunCadhost(std::vector<std::string> args, const std::string& stdinFile, std::string& err, const std::string& errFile)
{
    args.insert(args.begin(), std::string(DORVIK_BIN_DIR) + "/cadhost");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    const int code = FinishWithin(pid);
    ReadFileBytes(errFile, err);
    return code;
}

