#pragma once
// Every session test of this executable shares one scratch runtime
// folder (set before any test runs) and starts peers from
// peer/platform_peer.cpp, which are killed when the test ends.
#include <string>
#include <sys/types.h>

// The scratch root holding the runtime folder "rt".
const std::string& SessionScratchRoot();

class TPeerProcess {
public:
    // Starts the peer and waits (bounded) for its "ready" line; programPath
    // becomes its DORVIK_PROGRAM_PATH when not empty.
    explicit TPeerProcess(const std::string& programPath = std::string());
    ~TPeerProcess();
    TPeerProcess(const TPeerProcess&) = delete;
    TPeerProcess& operator=(const TPeerProcess&) = delete;
    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }
    // SIGKILL and reap.
    void Kill();

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Waits (bounded) until the process has exited; its status, -1 on time-out.
int WaitExit(pid_t pid, int timeoutMs);

#include "platform/Automation.h"

// A variant as "type:value" text, arrays with their bound and elements.
std::string Describe(const TVariant& v);
