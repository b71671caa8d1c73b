#pragma once
// A small JSON value with a reader and a writer. Numbers are doubles and
// are written so that they read back to the same double. Text is UTF-8.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TJson {
public:
    enum class TKind { Null, Bool, Number, String, Array, Object };
    using TArray = std::vector<TJson>;
    using TObject = std::vector<std::pair<std::string, TJson>>;  // keeps key order

    TJson() = default;
    TJson(bool v) : kind_(TKind::Bool), b_(v) {}
    TJson(double v) : kind_(TKind::Number), n_(v) {}
    TJson(int v) : kind_(TKind::Number), n_(v) {}
    TJson(long v) : kind_(TKind::Number), n_(static_cast<double>(v)) {}
    TJson(long long v) : kind_(TKind::Number), n_(static_cast<double>(v)) {}
    TJson(const char* v) : kind_(TKind::String), s_(v) {}
    TJson(std::string v) : kind_(TKind::String), s_(std::move(v)) {}
    static TJson Array() { TJson j; j.kind_ = TKind::Array; return j; }
    static TJson Object() { TJson j; j.kind_ = TKind::Object; return j; }

    TKind Kind() const { return kind_; }
    bool IsNull() const { return kind_ == TKind::Null; }
    bool IsNumber() const { return kind_ == TKind::Number; }
    bool IsString() const { return kind_ == TKind::String; }
    bool IsArray() const { return kind_ == TKind::Array; }
    bool IsObject() const { return kind_ == TKind::Object; }

    // Typed reads; a value of another kind raises EJsonError.
    bool AsBool() const;
    double AsNumber() const;
    int AsInt() const;
    // A whole number; a fraction raises EJsonError.
    long long AsInt64() const;
    const std::string& AsString() const;
    const TArray& Items() const;
    const TObject& Members() const;

    // Arrays.
    void Push(TJson v);
    size_t Size() const;
    const TJson& operator[](size_t i) const;
    // Objects: Set replaces an existing key; Find gives nullptr when missing.
    void Set(const std::string& key, TJson v);
    const TJson* Find(const std::string& key) const;
    // Member lookups with a default for a missing key.
    std::string GetString(const std::string& key, const std::string& def = "") const;
    double GetNumber(const std::string& key, double def = 0) const;
    int GetInt(const std::string& key, int def = 0) const;
    long long GetInt64(const std::string& key, long long def = 0) const;
    bool GetBool(const std::string& key, bool def = false) const;

    // Compact one-line form; with indent > 0, pretty-printed.
    std::string Dump(int indent = 0) const;
    // Raises EJsonError with the position of the fault.
    static TJson Parse(const std::string& text);

private:
    void DumpTo(std::string& out, int indent, int level) const;
    TKind kind_ = TKind::Null;
    bool b_ = false;
    double n_ = 0;
    std::string s_;
    std::shared_ptr<TArray> a_;
    std::shared_ptr<TObject> o_;
};

// A double as the shortest text that reads back exactly, with a point.
std::string JsonNumberText(double v);
