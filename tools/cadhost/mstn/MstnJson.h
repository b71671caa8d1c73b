#pragma once
// A small JSON value with a reader and a writer, enough for the design
// files of the simulated MicroStation. Object members keep their order.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mstn {

class EJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TJson {
public:
    enum class TKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

    TJson() = default;
    TJson(bool v) : kind_(TKind::Bool), b_(v) {}
    TJson(int v) : kind_(TKind::Number), n_(v) {}
    TJson(std::int64_t v) : kind_(TKind::Number), n_(static_cast<double>(v)) {}
    TJson(double v) : kind_(TKind::Number), n_(v) {}
    TJson(const char* v) : kind_(TKind::String), s_(v) {}
    TJson(std::string v) : kind_(TKind::String), s_(std::move(v)) {}
    static TJson Array();
    static TJson Object();

    TKind Kind() const { return kind_; }
    bool IsNull() const { return kind_ == TKind::Null; }
    bool IsObject() const { return kind_ == TKind::Object; }
    bool IsArray() const { return kind_ == TKind::Array; }

    // Typed reads raise EJsonError on a value of another kind.
    bool AsBool() const;
    double AsNumber() const;
    std::int64_t AsInt() const;
    const std::string& AsString() const;

    // Arrays.
    size_t Size() const;
    const TJson& operator[](size_t i) const;
    void Push(TJson v);

    // Objects: Find gives nullptr for a missing member; Set replaces or adds.
    const TJson* Find(const std::string& key) const;
    void Set(const std::string& key, TJson v);
    const std::vector<std::pair<std::string, TJson>>& Members() const;

    // Members with a default when missing.
    double Number(const std::string& key, double def) const;
    std::int64_t Int(const std::string& key, std::int64_t def) const;
    std::string String(const std::string& key, const std::string& def) const;
    bool Bool(const std::string& key, bool def) const;

    // Raises EJsonError with the position on bad input.
    static TJson Parse(const std::string& text);
    // Compact text, or indented by two blanks per level.
    std::string Write(bool indent = false) const;

private:
    void WriteTo(std::string& out, bool indent, int level) const;
    TKind kind_ = TKind::Null;
    bool b_ = false;
    double n_ = 0;
    std::string s_;
    std::vector<TJson> items_;
    std::vector<std::pair<std::string, TJson>> members_;
};

// A string as a JSON string literal (quotes included).
std::string JsonQuote(const std::string& s);

} // namespace mstn
