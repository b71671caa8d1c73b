/*
 * Feeds text that reaches the CAD program from outside into its command line, tagging each run
 * with its source and journaling each arrival. Start registers the automation objects and Stop
 * revokes them; both toggle started_, so repeated calls do nothing. For the same reason, the
 * destructor's Stop does nothing after an explicit Stop.
 */
#include "tools/cadhost/HostSession.h"

#include <strings.h>

#include "foundation/Encoding.h"
#include "tools/cadhost/CommandLine.h"

void THostSession::Start()
{
    if (started_)
        return;
    s_.RegisterObjects();
    started_ = true;
    TJson o = TJson::Object();
    o.Set("profile", s_.Profile().profileName);
    TJson ids = TJson::Array();
    for (const auto& id : s_.Profile().progIds)
        ids.Push(id);
    o.Set("progIds", ids);
    s_.Journal().Add("session", "start", o);
}

void THostSession::Stop()
{
    if (!started_)
        return;
    s_.RevokeObjects();
    started_ = false;
    s_.Journal().Add("session", "stop", TJson::Object());
}

void THostSession::KeyIn(const std::string& text)
{
    s_.CommandLine().Run(text, "keyboard");
    s_.NoteCommandRun();
}

// The service is matched case-insensitively against each profile service. The journal entry is
// written before any check, so rejected executes are recorded too, and "accepted" reflects only
// the service match.
bool THostSession::DdeExecute(const std::string& service, const std::string& topic, const std::string& text)
{
    bool ours = false;
    for (const auto& s : s_.Profile().ddeServices)
        ours = ours || strcasecmp(s.c_str(), service.c_str()) == 0;
    TJson o = TJson::Object();
    o.Set("service", service);
    o.Set("topic", topic);
    o.Set("accepted", ours);
    s_.Journal().Add("dde", "execute", o);
    // A matching service with a topic other than SYSTEM (in any letter case) is also refused.
    if (!ours || strcasecmp(topic.c_str(), "SYSTEM") != 0)
        return false;
    s_.CommandLine().Run(text, "DDE");
    s_.NoteCommandRun();
    return true;
}

long THostSession::CopyData(unsigned long long dwData, const std::string& utf16Bytes)
{
    TJson o = TJson::Object();
    o.Set("dwData", static_cast<long long>(dwData));
    o.Set("bytes", static_cast<long long>(utf16Bytes.size()));
    s_.Journal().Add("copydata", "receive", o);
    // Only data code 0 carries a command; any other code is journaled and answered with 0 without
    // running anything.
    if (dwData != 0)
        return 0;
    s_.CommandLine().Run(Utf16ToUtf8(utf16Bytes), "WM_COPYDATA");
    s_.NoteCommandRun();
    return 1;
}

void THostSession::Idle() { s_.RunPending(); }

std::string Utf16ToUtf8(const std::string& bytes)
{
    // Prefixes the UTF-16LE byte-order mark before decoding, then cuts at the first zero; e.g. the
    // bytes of "LINE" followed by a zero code unit give "LINE".
    std::string text = DecodeText(std::string("\xFF\xFE", 2) + bytes);
    size_t zero = text.find('\0');
    return zero == std::string::npos ? text : text.substr(0, zero);
}
