/*
 * Reads and writes the TJson value. Parse hands the text to TParser, a recursive-descent reader
 * that moves one offset through the text and raises EJsonError with that offset at the first
 * fault. Dump walks the value tree through DumpTo, quoting strings with QuoteTo and writing
 * numbers through JsonNumberText. Arrays and objects keep their items behind shared pointers that
 * stay null until the first Push or Set, and until then the readers hand back a shared empty
 * container. Typed reads check the kind with Expect, while the Get lookups treat a missing key and
 * a null value alike.
 */
#include "tools/cadhost/drawing/Json.h"

#include "foundation/Encoding.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Names a kind for error messages; "?" covers a value outside the enumerators.
const char* KindName(TJson::TKind k)
{
    switch (k) {
    case TJson::TKind::Null: return "null";
    case TJson::TKind::Bool: return "boolean";
    case TJson::TKind::Number: return "number";
    case TJson::TKind::String: return "string";
    case TJson::TKind::Array: return "array";
    case TJson::TKind::Object: return "object";
    }
    return "?";
}

// Raises EJsonError naming both kinds, for example "JSON: expected string, found number", whenever
// j is not of kind k; every typed read and every container change starts here.
void Expect(const TJson& j, TJson::TKind k)
{
    if (j.Kind() != k)
        throw EJsonError(std::string("JSON: expected ") + KindName(k) + ", found " + KindName(j.Kind()));
}

void QuoteTo(std::string& out, const std::string& s)
{
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Recursive-descent reader over a text it only refers to, so the text must outlive the parser. p_
// is the one offset that every step advances and that every fault reports.
class TParser {
public:
    explicit TParser(const std::string& t) : t_(t) {}
    // Reads one value and then allows only whitespace after it; "1 2" fails with "text after the
    // value" at offset 2.
    TJson Document()
    {
        TJson v = Value(0);
        Space();
        if (p_ != t_.size())
            Fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EJsonError("JSON: " + what + " at offset " + std::to_string(p_));
    }
    // Skips only the four JSON whitespace bytes: space, tab, newline and carriage return.
    void Space()
    {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r'))
            ++p_;
    }
    // Consumes w when the text at p_ starts with it; compare clips at the end of the text, so a
    // short remainder simply fails to match. A literal followed by more letters, as in trueX,
    // matches here and then fails at the next separator the caller expects.
    bool Word(const char* w)
    {
        size_t n = std::char_traits<char>::length(w);
        if (t_.compare(p_, n, w) == 0) {
            p_ += n;
            return true;
        }
        return false;
    }
    // Dispatches on the first byte after whitespace; anything that is not a container, a string or
    // a literal goes to Number, which reports it. depth counts the containers above this value, so
    // a value more than 200 levels down raises instead of recursing further.
    TJson Value(int depth)
    {
        if (depth > 200)
            Fail("nesting too deep");
        Space();
        if (p_ >= t_.size())
            Fail("unexpected end");
        char c = t_[p_];
        if (c == '{') return ObjectValue(depth);
        if (c == '[') return ArrayValue(depth);
        if (c == '"') return TJson(String());
        if (Word("true")) return TJson(true);
        if (Word("false")) return TJson(false);
        if (Word("null")) return TJson();
        return Number();
    }
    // Called with p_ on '{'. A repeated key goes through Set, so the later value replaces the
    // earlier one but keeps the earlier key's position. A trailing comma fails with "expected a
    // key".
    TJson ObjectValue(int depth)
    {
        ++p_;
        TJson o = TJson::Object();
        Space();
        if (p_ < t_.size() && t_[p_] == '}') {
            ++p_;
            return o;
        }
        for (;;) {
            Space();
            if (p_ >= t_.size() || t_[p_] != '"')
                Fail("expected a key");
            std::string key = String();
            Space();
            if (p_ >= t_.size() || t_[p_] != ':')
                Fail("expected ':'");
            ++p_;
            o.Set(key, Value(depth + 1));
            Space();
            if (p_ < t_.size() && t_[p_] == ',') { ++p_; continue; }
            if (p_ < t_.size() && t_[p_] == '}') { ++p_; return o; }
            Fail("expected ',' or '}'");
        }
    }
    // Called with p_ on '['. After the empty case, each round reads an item and then needs ',' or
    // ']', so "[1,]" fails with "bad value" when Value meets the ']'.
    TJson ArrayValue(int depth)
    {
        ++p_;
        TJson a = TJson::Array();
        Space();
        if (p_ < t_.size() && t_[p_] == ']') {
            ++p_;
            return a;
        }
        for (;;) {
            a.Push(Value(depth + 1));
            Space();
            if (p_ < t_.size() && t_[p_] == ',') { ++p_; continue; }
            if (p_ < t_.size() && t_[p_] == ']') { ++p_; return a; }
            Fail("expected ',' or ']'");
        }
    }
    // Reads exactly four hex digits of either case into one code unit, most significant digit
    // first: "00e9" gives 0xE9.
    unsigned Hex4()
    {
        if (p_ + 4 > t_.size())
            Fail("short \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = t_[p_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else Fail("bad \\u escape");
        }
        return v;
    }
    std::string String()
    {
        ++p_;
        std::string out;
        for (;;) {
            if (p_ >= t_.size())
                Fail("unterminated string");
            char c = t_[p_++];
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p_ >= t_.size())
                Fail("unterminated string");
            char e = t_[p_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && t_.compare(p_, 2, "\\u") == 0) {
                    p_ += 2;
                    unsigned lo = Hex4();
                    if (lo < 0xDC00 || lo > 0xDFFF)
                        Fail("bad surrogate pair");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                AppendUtf8(out, cp);
                break;
            }
            default: Fail("bad escape");
            }
        }
    }
    // Takes the longest run of digits, '.', 'e', 'E', '+' and '-' after an optional minus, then
    // needs from_chars to read that whole run as one double. "1-2" is taken whole and refused;
    // "12x" stops before the x and leaves it to the caller.
    TJson Number()
    {
        size_t start = p_;
        if (p_ < t_.size() && t_[p_] == '-') ++p_;
        while (p_ < t_.size() && (isdigit(static_cast<unsigned char>(t_[p_])) || t_[p_] == '.' ||
                                  t_[p_] == 'e' || t_[p_] == 'E' || t_[p_] == '+' || t_[p_] == '-'))
            ++p_;
        double v = 0;
        auto r = std::from_chars(t_.data() + start, t_.data() + p_, v);
        if (p_ == start || r.ec != std::errc() || r.ptr != t_.data() + p_)
            Fail("bad value");
        return TJson(v);
    }
    // Refers to the text Parse was given; the text is never copied.
    const std::string& t_;
    size_t p_ = 0;
};

} // namespace

// Non-finite values, which JSON cannot hold, become null. Zero and magnitudes from 1e-5 up to
// below 1e16 are written in fixed notation, so 0.0001 stays 0.0001 rather than 1e-04. All other
// values take the shortest round-trip form of to_chars, which may be scientific.
std::string JsonNumberText(double v)
{
    if (!std::isfinite(v))
        return "null";
    char buf[400];
    double a = std::fabs(v);
    bool fixed = a == 0 || (a >= 1e-5 && a < 1e16);
    auto r = fixed ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                   : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool TJson::AsBool() const { Expect(*this, TKind::Bool); return b_; }
double TJson::AsNumber() const { Expect(*this, TKind::Number); return n_; }
// Rounds half away from zero: 2.5 reads as 3 and -2.5 as -3.
int TJson::AsInt() const { return static_cast<int>(std::lround(AsNumber())); }
long long TJson::AsInt64() const
{
    double v = AsNumber();
    if (v != std::floor(v) || std::fabs(v) > 9.2e18)
        throw EJsonError("JSON: an integer expected");
    return static_cast<long long>(v);
}
const std::string& TJson::AsString() const { Expect(*this, TKind::String); return s_; }
// An array made by Array() holds no storage until its first Push, so a shared empty vector stands
// in until then.
const TJson::TArray& TJson::Items() const
{
    Expect(*this, TKind::Array);
    static const TArray empty;
    return a_ ? *a_ : empty;
}
const TJson::TObject& TJson::Members() const
{
    Expect(*this, TKind::Object);
    static const TObject empty;
    return o_ ? *o_ : empty;
}

// Allocates on the first push. The storage is a shared pointer, so copies taken after the first
// push share the items, and a later push through any one of them shows in all.
void TJson::Push(TJson v)
{
    Expect(*this, TKind::Array);
    if (!a_) a_ = std::make_shared<TArray>();
    a_->push_back(std::move(v));
}
size_t TJson::Size() const { return Items().size(); }
// Bounds-checked: an index at or past Size raises instead of reading outside the items.
const TJson& TJson::operator[](size_t i) const
{
    const auto& items = Items();
    if (i >= items.size())
        throw EJsonError("JSON: index out of range");
    return items[i];
}
// The linear search keeps insertion order; an existing key keeps its place and takes the new
// value.
void TJson::Set(const std::string& key, TJson v)
{
    Expect(*this, TKind::Object);
    if (!o_) o_ = std::make_shared<TObject>();
    for (auto& m : *o_)
        if (m.first == key) {
            m.second = std::move(v);
            return;
        }
    o_->emplace_back(key, std::move(v));
}
// Unlike the typed reads, a non-object gives nullptr rather than raising, so the Get lookups on a
// non-object return their defaults.
const TJson* TJson::Find(const std::string& key) const
{
    if (kind_ != TKind::Object || !o_)
        return nullptr;
    for (const auto& m : *o_)
        if (m.first == key)
            return &m.second;
    return nullptr;
}
// A null member counts as missing and gives def; a member of another kind raises through the typed
// read.
std::string TJson::GetString(const std::string& key, const std::string& def) const
{
    const TJson* v = Find(key);
    return v && !v->IsNull() ? v->AsString() : def;
}
double TJson::GetNumber(const std::string& key, double def) const
{
    const TJson* v = Find(key);
    return v && !v->IsNull() ? v->AsNumber() : def;
}
int TJson::GetInt(const std::string& key, int def) const
{
    const TJson* v = Find(key);
    return v && !v->IsNull() ? v->AsInt() : def;
}
long long TJson::GetInt64(const std::string& key, long long def) const
{
    const TJson* v = Find(key);
    return v && !v->IsNull() ? v->AsInt64() : def;
}
bool TJson::GetBool(const std::string& key, bool def) const
{
    const TJson* v = Find(key);
    return v && !v->IsNull() ? v->AsBool() : def;
}

// indent is the number of spaces per level and level is the current depth. With indent 0, newline
// does nothing and separators lose their spaces. With indent 1, {"a":[1,2]} is written as {, a
// line break, one space, "a": [1, 2], a line break, }.
void TJson::DumpTo(std::string& out, int indent, int level) const
{
    auto newline = [&](int l) {
        if (indent > 0) {
            out += '\n';
            out.append(static_cast<size_t>(indent * l), ' ');
        }
    };
    switch (kind_) {
    case TKind::Null: out += "null"; break;
    case TKind::Bool: out += b_ ? "true" : "false"; break;
    case TKind::Number: out += JsonNumberText(n_); break;
    case TKind::String: QuoteTo(out, s_); break;
    case TKind::Array: {
        out += '[';
        const auto& items = Items();
        // Arrays of numbers stay on one line.
        bool flat = true;
        // Strings, booleans and nulls count as flat too; a single nested array or object puts
        // every item on its own line.
        for (const auto& i : items)
            flat = flat && i.kind_ != TKind::Array && i.kind_ != TKind::Object;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += flat && indent > 0 ? ", " : ",";
            if (!flat) newline(level + 1);
            items[i].DumpTo(out, indent, level + 1);
        }
        // An empty array prints [] with no line break.
        if (!flat && !items.empty()) newline(level);
        out += ']';
        break;
    }
    case TKind::Object: {
        out += '{';
        const auto& members = Members();
        for (size_t i = 0; i < members.size(); ++i) {
            if (i) out += ',';
            newline(level + 1);
            QuoteTo(out, members[i].first);
            out += indent > 0 ? ": " : ":";
            members[i].second.DumpTo(out, indent, level + 1);
        }
        // An empty object likewise prints {} with no line break.
        if (!members.empty()) newline(level);
        out += '}';
        break;
    }
    }
}

std::string TJson::Dump(int indent) const
{
    std::string out;
    DumpTo(out, indent, 0);
    return out;
}

// The parser refers to text, which lives for the whole of this call.
TJson TJson::Parse(const std::string& text)
{
    return TParser(text).Document();
}
