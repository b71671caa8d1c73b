/*
 * Implements the JSON value: typed accessors that raise EJsonError when the value holds another
 * kind, a recursive-descent reader and a writer. Parse hands the text to a TReader, which moves
 * one offset through it. It picks the object, array, string, literal or number reader from the
 * first character of each value, and each reader leaves the offset just past what it consumed.
 * Write recurses through WriteTo, spelling numbers with NumberText and strings with JsonQuote.
 * Objects are vectors of pairs, so Find and Set search linearly and members keep their insertion
 * order, which the writer reproduces.
 */
#include "tools/cadhost/mstn/MstnJson.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace mstn {

// The factories exist because the default constructor gives Null and no constructor takes a kind;
// Push, Set and the container readers refuse any value not made here.
TJson TJson::Array() {
    TJson j;
    j.kind_ = TKind::Array;
    return j;
}

TJson TJson::Object() {
    TJson j;
    j.kind_ = TKind::Object;
    return j;
}

bool TJson::AsBool() const {
    if (kind_ != TKind::Bool) throw EJsonError("JSON: a true or false value expected");
    return b_;
}

double TJson::AsNumber() const {
    if (kind_ != TKind::Number) throw EJsonError("JSON: a number expected");
    return n_;
}

// Goes through AsNumber, so a non-number raises too. A fraction such as 2.5 fails the floor test,
// and the magnitude bound keeps the cast inside the int64 range, so 1e19 is refused.
std::int64_t TJson::AsInt() const {
    double v = AsNumber();
    if (v != std::floor(v) || std::fabs(v) > 9.2e18) throw EJsonError("JSON: an integer expected");
    return static_cast<std::int64_t>(v);
}

const std::string& TJson::AsString() const {
    if (kind_ != TKind::String) throw EJsonError("JSON: a string expected");
    return s_;
}

size_t TJson::Size() const {
    if (kind_ != TKind::Array) throw EJsonError("JSON: an array expected");
    return items_.size();
}

// Size checks the kind first, so indexing a non-array raises the kind error before the range
// error.
const TJson& TJson::operator[](size_t i) const {
    if (i >= Size()) throw EJsonError("JSON: index out of range");
    return items_[i];
}

void TJson::Push(TJson v) {
    if (kind_ != TKind::Array) throw EJsonError("JSON: an array expected");
    items_.push_back(std::move(v));
}

// Scans in member order and returns the first match; Set keeps keys unique, so there is at most
// one.
const TJson* TJson::Find(const std::string& key) const {
    if (kind_ != TKind::Object) throw EJsonError("JSON: an object expected");
    for (const auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

// An existing key keeps its position and gets the new value; a new key is appended. The reader
// calls Set, so a key repeated in parsed text keeps its first position and its last value.
void TJson::Set(const std::string& key, TJson v) {
    if (kind_ != TKind::Object) throw EJsonError("JSON: an object expected");
    for (auto& m : members_)
        if (m.first == key) {
            m.second = std::move(v);
            return;
        }
    members_.emplace_back(key, std::move(v));
}

const std::vector<std::pair<std::string, TJson>>& TJson::Members() const {
    if (kind_ != TKind::Object) throw EJsonError("JSON: an object expected");
    return members_;
}

// The default applies only to a missing member. A present member of the wrong kind still raises,
// e.g. Number("x", 0) on {"x":"1"}, and Find raises when this value is not an object.
double TJson::Number(const std::string& key, double def) const {
    const TJson* v = Find(key);
    return v ? v->AsNumber() : def;
}

std::int64_t TJson::Int(const std::string& key, std::int64_t def) const {
    const TJson* v = Find(key);
    return v ? v->AsInt() : def;
}

std::string TJson::String(const std::string& key, const std::string& def) const {
    const TJson* v = Find(key);
    return v ? v->AsString() : def;
}

bool TJson::Bool(const std::string& key, bool def) const {
    const TJson* v = Find(key);
    return v ? v->AsBool() : def;
}

namespace {

// Holds a reference to the text, so the text must outlive the reader; Parse uses it for a single
// Document call.
class TReader {
public:
    explicit TReader(const std::string& t) : t_(t) {}

    // Only blanks may follow the top-level value, so "1 2" fails with "text after the value at
    // offset 2".
    TJson Document() {
        TJson v = Value(0);
        Blanks();
        if (p_ != t_.size()) Fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) {
        throw EJsonError("JSON: " + what + " at offset " + std::to_string(p_));
    }
    // Only space, tab, line feed and carriage return count as blanks.
    void Blanks() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
    }
    // Consumes the literal only when it matches in full; otherwise the offset stays where it was.
    bool Word(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (t_.compare(p_, n, w) != 0) return false;
        p_ += n;
        return true;
    }
    // depth counts the enclosing arrays and objects, so nesting deeper than 200 fails instead of
    // recursing further. Anything not starting with a brace, bracket, quote or literal is tried as
    // a number, which reports "a value expected" when it is not one.
    TJson Value(int depth) {
        if (depth > 200) Fail("nesting too deep");
        Blanks();
        if (p_ >= t_.size()) Fail("unexpected end");
        char c = t_[p_];
        if (c == '{') return ObjectValue(depth);
        if (c == '[') return ArrayValue(depth);
        if (c == '"') return TJson(StringValue());
        if (Word("true")) return TJson(true);
        if (Word("false")) return TJson(false);
        if (Word("null")) return TJson();
        return NumberValue();
    }
    // Entered on the opening brace. A brace closing at once gives an empty object; otherwise each
    // round needs a quoted name, a colon and a value, then a comma to go on or a brace to end. A
    // trailing comma as in {"a":1,} fails because the next round wants a member name.
    TJson ObjectValue(int depth) {
        ++p_;
        TJson o = TJson::Object();
        Blanks();
        if (p_ < t_.size() && t_[p_] == '}') {
            ++p_;
            return o;
        }
        for (;;) {
            Blanks();
            if (p_ >= t_.size() || t_[p_] != '"') Fail("a member name expected");
            std::string key = StringValue();
            Blanks();
            if (p_ >= t_.size() || t_[p_] != ':') Fail("':' expected");
            ++p_;
            o.Set(key, Value(depth + 1));
            Blanks();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < t_.size() && t_[p_] == '}') {
                ++p_;
                return o;
            }
            Fail("',' or '}' expected");
        }
    }
    // Shaped like ObjectValue. A trailing comma as in [1,] fails inside Value, because ']' is then
    // read as a number and rejected.
    TJson ArrayValue(int depth) {
        ++p_;
        TJson a = TJson::Array();
        Blanks();
        if (p_ < t_.size() && t_[p_] == ']') {
            ++p_;
            return a;
        }
        for (;;) {
            a.Push(Value(depth + 1));
            Blanks();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < t_.size() && t_[p_] == ']') {
                ++p_;
                return a;
            }
            Fail("',' or ']' expected");
        }
    }
    // Picks one to four bytes by the code point's range; e.g. U+00E9 gives 0xC0|3 = 0xC3 followed
    // by 0x80|0x29 = 0xA9.
    static void PutUtf8(std::string& out, unsigned cp) {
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
    // Reads exactly four hex digits of either case, most significant first; "00e9" gives 0xE9.
    unsigned Hex4() {
        if (p_ + 4 > t_.size()) Fail("bad \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = t_[p_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else Fail("bad \\u escape");
        }
        return v;
    }
    // Entered on the opening quote, returns after the closing one. Raw bytes below 0x20 must be
    // escaped; every other byte, including UTF-8 sequences, is copied unchanged.
    std::string StringValue() {
        ++p_;
        std::string out;
        for (;;) {
            if (p_ >= t_.size()) Fail("unterminated string");
            char c = t_[p_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) Fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p_ >= t_.size()) Fail("unterminated string");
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
                    if (lo < 0xDC00 || lo > 0xDFFF) Fail("bad surrogate pair");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                PutUtf8(out, cp);
                break;
            }
            default: Fail("bad escape");
            }
        }
    }
    // Scans the longest run of number characters, then from_chars must consume the whole run. So
    // "1-2" is scanned in full, from_chars stops after the 1, and the reader fails. On failure the
    // offset goes back to the start of the value, so the message points at it.
    TJson NumberValue() {
        size_t start = p_;
        if (p_ < t_.size() && t_[p_] == '-') ++p_;
        while (p_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[p_])) || t_[p_] == '.' ||
                                  t_[p_] == 'e' || t_[p_] == 'E' || t_[p_] == '+' || t_[p_] == '-'))
            ++p_;
        double v = 0;
        auto r = std::from_chars(t_.data() + start, t_.data() + p_, v);
        if (start == p_ || r.ec != std::errc() || r.ptr != t_.data() + p_) {
            p_ = start;
            Fail("a value expected");
        }
        return TJson(v);
    }

    const std::string& t_;
    size_t p_ = 0;
};

// Non-finite numbers have no JSON spelling and are written as null. Whole numbers below 1e15 in
// magnitude print as integers, so 3.0 becomes "3"; any other number takes to_chars' shortest
// round-trip form, so 0.1 becomes "0.1".
std::string NumberText(double v) {
    if (!std::isfinite(v)) return "null";
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<std::int64_t>(v));
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

} // namespace

TJson TJson::Parse(const std::string& text) { return TReader(text).Document(); }

std::string JsonQuote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string TJson::Write(bool indent) const {
    std::string out;
    WriteTo(out, indent, 0);
    return out;
}

// newline does nothing in compact mode, so one walk writes both forms; level is the nesting depth,
// at two blanks per level.
void TJson::WriteTo(std::string& out, bool indent, int level) const {
    auto newline = [&](int l) {
        if (!indent) return;
        out += '\n';
        out.append(static_cast<size_t>(l) * 2, ' ');
    };
    switch (kind_) {
    case TKind::Null: out += "null"; break;
    case TKind::Bool: out += b_ ? "true" : "false"; break;
    case TKind::Number: out += NumberText(n_); break;
    case TKind::String: out += JsonQuote(s_); break;
    case TKind::Array: {
        // Arrays of numbers stay on one line.
        bool flat = true;
        // An array whose items are all numbers (an empty one included) stays on one line, with ",
        // " between items when indenting; any other array puts each item on its own line.
        for (const auto& i : items_) flat = flat && i.kind_ == TKind::Number;
        out += '[';
        for (size_t i = 0; i < items_.size(); ++i) {
            if (i) out += flat && indent ? ", " : ",";
            if (!flat) newline(level + 1);
            items_[i].WriteTo(out, indent, level + 1);
        }
        // An empty array or object writes its brackets with no line break between them.
        if (!flat && !items_.empty()) newline(level);
        out += ']';
        break;
    }
    case TKind::Object:
        out += '{';
        for (size_t i = 0; i < members_.size(); ++i) {
            // The comma comes before the line break, so indented output puts each "name": value on
            // its own line ending in a comma, and the closing brace goes on a line of its own at
            // the parent's indent.
            if (i) out += ',';
            newline(level + 1);
            out += JsonQuote(members_[i].first);
            out += indent ? ": " : ":";
            members_[i].second.WriteTo(out, indent, level + 1);
        }
        if (!members_.empty()) newline(level);
        out += '}';
        break;
    }
}

} // namespace mstn
