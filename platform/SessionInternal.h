#pragma once
// What the automation, window and DDE modules share of the session.
#include "platform/AutoWire.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace session {

// A published entry: a file "<kind>.<key>.<pid>.<serial>" in the runtime
// folder holding a stamp line and its content.
struct TEntry {
    pid_t pid = 0;
    std::uint64_t stamp = 0;
    std::string file;
    std::string content;
};

bool Start();
// The runtime folder of the started session (empty before).
const std::string& Folder();
std::string SocketPathOf(pid_t pid);
bool ProcessAlive(pid_t pid);
// The key of a name compared without regard to ASCII case.
std::string KeyOf(const std::string& name);
std::uint64_t NowStamp();
// Returns the entry's file name, empty when the session cannot start.
std::string Publish(const std::string& kind, const std::string& key, const std::string& content);
void Rewrite(const std::string& file, std::uint64_t stamp, const std::string& content);
void Withdraw(const std::string& file);
// Entries of live processes (this one included), newest stamp first; an
// empty key lists the whole kind.
std::vector<TEntry> Entries(const std::string& kind, const std::string& key);
bool ReadEntry(const std::string& file, TEntry& entry);
// Removes the entries and socket of a process that is gone.
void ForgetProcess(pid_t pid);
// ForgetProcess for every socket in the folder whose process has ended.
void ForgetEndedProcesses();

TVariant RemoteCall(pid_t pid, TCallOp op, std::uint64_t objId, const std::string& name, TAutoArgs& args,
                    const TVariant* value);
// False when the process is gone, the window unknown there or the time
// ran out (timeoutMs -1: none).
bool RemoteSend(pid_t pid, TMsgFrame f, int timeoutMs, std::int64_t& result);
bool RemotePost(pid_t pid, const TMsgFrame& f);
bool RemoteDde(pid_t pid, TDdeFrame f, bool wait, int timeoutMs, bool& accepted);
// A message posted to one of this process's windows.
void QueuePosted(const TMsgFrame& f);

// Served by the modules.
TAutoObjectPtr LocalActiveObject(const std::string& progId);
TAutoObjectPtr LocalCreate(const std::string& progId);
// sender: the process that sent the message (checked by the socket), 0 for posted ones.
bool ServeWindowMessage(const TMsgFrame& f, std::int64_t& result, pid_t sender);
bool ServeDde(const TDdeFrame& f);

} // namespace session
