/*
 * Runs DDE services and client conversations between the user's processes. A server's topics are
 * published to the session one per line, and its handler is kept in a process-local map keyed by
 * cookie. A client finds a publishing process in the session and remembers its pid. ExecuteMacro
 * then serves the text directly when that pid is this process, or sends it through the session
 * otherwise.
 */
#include "platform/Dde.h"
#include "platform/Automation.h"
#include "platform/SessionInternal.h"

#include <map>
#include <unistd.h>

namespace {

struct TService {
    std::string service;
    std::vector<std::string> topics;
    TDdeExecuteHandler handler;
    std::string file;
};

std::map<int, TService> gServices;
int gNextService = 1;

bool Offers(const std::vector<std::string>& topics, const std::string& topic)
{
    for (const std::string& t : topics)
        if (SameMemberName(t, topic))
            return true;
    return false;
}

} // namespace

bool session::ServeDde(const TDdeFrame& f)
{
    // Reverse cookie order lets the newest registration of a service answer.
    for (auto it = gServices.rbegin(); it != gServices.rend(); ++it)
        if (SameMemberName(it->second.service, f.service) && Offers(it->second.topics, f.topic)) {
            // The handler is copied before the call, so a handler that revokes its own service
            // does not destroy the function while it runs.
            TDdeExecuteHandler handler = it->second.handler;
            return handler(f.topic, f.text);
        }
    return false;
}

int RegisterDdeService(const std::string& service, const std::vector<std::string>& topics,
                       TDdeExecuteHandler handler)
{
    std::string content;
    for (const std::string& t : topics)
        if (t.find('\n') == std::string::npos)
            content += t + "\n";
    std::string file = session::Publish("dde", session::KeyOf(service), content);
    // A cookie of 0 means failure; valid cookies start at 1.
    if (file.empty() || !handler)
        return 0;
    gServices[gNextService] = {service, topics, std::move(handler), file};
    return gNextService++;
}

void RevokeDdeService(int cookie)
{
    auto it = gServices.find(cookie);
    if (it == gServices.end())
        return;
    session::Withdraw(it->second.file);
    gServices.erase(it);
}

bool TDdeClientConv::SetLink(const std::string& service, const std::string& topic)
{
    CloseLink();
    for (const session::TEntry& e : session::Entries("dde", session::KeyOf(service))) {
        std::vector<std::string> topics;
        size_t start = 0;
        // Splits the published content at each newline. The content always ends in one, so no
        // topic is lost.
        for (size_t nl; (nl = e.content.find('\n', start)) != std::string::npos; start = nl + 1)
            topics.push_back(e.content.substr(start, nl - start));
        if (Offers(topics, topic)) {
            pid_ = e.pid;
            service_ = service;
            topic_ = topic;
            return true;
        }
    }
    return false;
}

void TDdeClientConv::CloseLink()
{
    pid_ = 0;
    service_.clear();
    topic_.clear();
}

bool TDdeClientConv::ExecuteMacro(const std::string& text, bool wait, int timeoutMs)
{
    if (!pid_)
        return false;
    TDdeFrame f;
    f.service = service_;
    f.topic = topic_;
    f.text = text;
    if (pid_ == ::getpid())
        return session::ServeDde(f);
    bool accepted = false;
    // A failed delivery drops the link, so Linked() turns false and the caller must call SetLink
    // again.
    if (!session::RemoteDde(pid_, f, wait, timeoutMs, accepted)) {
        CloseLink();
        return false;
    }
    return accepted;
}
