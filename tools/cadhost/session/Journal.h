#pragma once
// The journal of a simulated CAD session: one JSON object per line for
// every key-in, command, LISP form, macro call, property access and
// system-variable access. A run's journal goes to its file as it happens,
// each line flushed before the call it records returns (so another
// process that sees the call's answer, or the program stopped, finds the
// line); nothing of it stays in memory. A journal with no file (a test's
// in-process session) keeps its entries in memory, unless told to drop them.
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

    // Appends to path (created when missing) from now on, keeping no
    // entries in memory; false when it cannot be opened.
    bool Open(const std::string& path);
    // Neither a file nor memory: the entries are only counted.
    void DropEntries() { keep_ = false; }

    // kind: "keyin", "command", "lisp", "macro", "get", "put", "call",
    // "getvar", "setvar", "fault", "error", "pick", "file", "session".
    // Further fields are added from the object given.
    void Add(const std::string& kind, const std::string& name, TJson fields = TJson::Object());

    // The entries kept (none once a file is open).
    const std::vector<TJson>& Entries() const { return entries_; }
    // Entries of one kind, optionally with one name.
    std::vector<TJson> Find(const std::string& kind, const std::string& name = "") const;
    void Clear() { entries_.clear(); }

private:
    std::FILE* file_ = nullptr;
    std::vector<TJson> entries_;
    bool keep_ = true;
    long seq_ = 0;
};

// Automation arguments as the journal writes them (objects as "<object>").
TJson AutomationArgsJson(const TAutoArgs& args);
