/*
 * Writes and keeps the session journal, and turns automation arguments into the JSON the journal
 * stores. Add numbers every entry, then appends it as one flushed line when a file is open, or
 * keeps it in memory when entries are kept.
 */
#include "tools/cadhost/session/Journal.h"

#include <strings.h>

TJournal::~TJournal()
{
    if (file_)
        std::fclose(file_);
}

bool TJournal::Open(const std::string& path)
{
    // A second Open closes the previous file first; when the new one cannot be opened no file
    // stays open and the kept entries are left as they were.
    if (file_)
        std::fclose(file_);
    file_ = std::fopen(path.c_str(), "a");
    if (!file_)
        return false;
    keep_ = false;
    entries_.clear();
    entries_.shrink_to_fit();
    return true;
}

void TJournal::Add(const std::string& kind, const std::string& name, TJson fields)
{
    // seq still advances for entries nobody records, so sequence numbers count every Add whether
    // or not it was written.
    if (!file_ && !keep_) {
        ++seq_;
        return;
    }
    TJson o = TJson::Object();
    o.Set("seq", static_cast<long long>(++seq_));
    o.Set("kind", kind);
    o.Set("name", name);
    // Only an object's members are merged, after seq, kind and name; fields of any other JSON type
    // are dropped.
    if (fields.IsObject())
        for (const auto& [k, v] : fields.Members())
            o.Set(k, v);
    if (file_) {
        std::string line = o.Dump() + "\n";
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
    if (keep_)
        entries_.push_back(std::move(o));
}

std::vector<TJson> TJournal::Find(const std::string& kind, const std::string& name) const
{
    std::vector<TJson> out;
    for (const auto& e : entries_)
        if (e.GetString("kind") == kind && (name.empty() || strcasecmp(e.GetString("name").c_str(), name.c_str()) == 0))
            out.push_back(e);
    return out;
}

TJson AutomationArgsJson(const TAutoArgs& args)
{
    TJson a = TJson::Array();
    for (const auto& v : args) {
        // Empty and Null both become JSON null; inside arrays numbers become doubles, strings stay
        // strings and anything else becomes "?".
        switch (v.Type()) {
        case TVarType::Empty: a.Push(TJson()); break;
        case TVarType::Null: a.Push(TJson()); break;
        case TVarType::Bool: a.Push(v.AsBool()); break;
        case TVarType::Int32:
        case TVarType::Int64: a.Push(static_cast<long long>(v.AsInt64())); break;
        case TVarType::Double: a.Push(v.AsDouble()); break;
        case TVarType::String: a.Push(v.AsString()); break;
        case TVarType::Object: a.Push("<object>"); break;
        case TVarType::Array: {
            TJson items = TJson::Array();
            for (const auto& i : v.AsArray().items)
                items.Push(i.IsNumber() ? TJson(i.AsDouble()) : TJson(i.Type() == TVarType::String ? i.AsString() : "?"));
            a.Push(items);
            break;
        }
        }
    }
    return a;
}
