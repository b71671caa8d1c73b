#include "tools/cadhost/HostSession.h"

#include <strings.h>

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
    if (dwData != 0)
        return 0;
    s_.CommandLine().Run(Utf16ToUtf8(utf16Bytes), "WM_COPYDATA");
    s_.NoteCommandRun();
    return 1;
}

void THostSession::Idle() { s_.RunPending(); }

std::string Utf16ToUtf8(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned cp = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (cp == 0)
            break;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
            unsigned lo = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
