#pragma once
// DDE conversations between the user's processes: a server registers a
// service with its topics and a handler for executed texts; a client
// links to a service and topic (names compared without regard to case)
// and has texts executed there.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// True when the text was accepted.
using TDdeExecuteHandler = std::function<bool(const std::string& topic, const std::string& text)>;
// Returns a cookie for RevokeDdeService; 0 when the session cannot start.
int RegisterDdeService(const std::string& service, const std::vector<std::string>& topics,
                       TDdeExecuteHandler handler);
void RevokeDdeService(int cookie);

class TDdeClientConv {
public:
    // Links to the newest server of the service that offers the topic.
    bool SetLink(const std::string& service, const std::string& topic);
    void CloseLink();
    bool Linked() const { return pid_ != 0; }
    // The process of the linked server, 0 when not linked.
    pid_t ServerProcess() const { return pid_; }
    // With wait, returns the server's answer (timeoutMs -1: no limit);
    // without, true once the text is on its way.
    bool ExecuteMacro(const std::string& text, bool wait, int timeoutMs = -1);

private:
    pid_t pid_ = 0;
    std::string service_, topic_;
};
