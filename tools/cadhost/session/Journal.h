#pragma once
// The journal of a simulated CAD session: one JSON object per line for
// every key-in, command, LISP form, macro call, property access and
// system-variable access, written to a file as it happens (flushed per
// line, so another process can follow it) and kept in memory for tests.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Automation.h"
#include "tools/cadhost/drawing/Json.h"

class TJournal {
public:
    TJournal() = default;
    ~TJournal();
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    // Appends to path (created when missing); false when it cannot be opened.
    bool Open(const std::string& path);

    // kind: "keyin", "command", "lisp", "macro", "get", "put", "call",
    // "getvar", "setvar", "fault", "error", "pick", "file", "session".
    // Further fields are added from the object given.
    void Add(const std::string& kind, const std::string& name, TJson fields = TJson::Object());

    const std::vector<TJson>& Entries() const { return entries_; }
    // Entries of one kind, optionally with one name.
    std::vector<TJson> Find(const std::string& kind, const std::string& name = "") const;
    void Clear() { entries_.clear(); }

private:
    std::FILE* file_ = nullptr;
    std::vector<TJson> entries_;
    long seq_ = 0;
};

// Automation arguments as the journal writes them (objects as "<object>").
TJson AutomationArgsJson(const TAutoArgs& args);
