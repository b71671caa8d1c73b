#pragma once
// The BASIC interpreter of the simulated MicroStation: the subset that
// generated macros use (procedures, typed variables and arrays, the block
// statements, labels, error traps, sequential files and a few functions).
// The MicroStation extension objects come in through TBasicExtension.
// A statement or name outside the subset is a compile error: the macro
// does not start. An unknown member of an extension object stops it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mstn {

class TBObject;
struct TBArray;
struct TBRecord;

struct TBValue {
    enum class TKind : std::uint8_t { Empty, Int, Double, String, Object, Record, Array };
    TKind kind = TKind::Empty;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
    std::shared_ptr<TBObject> o;
    std::shared_ptr<TBRecord> r;
    std::shared_ptr<TBArray> a;

    TBValue() = default;
    static TBValue Int(std::int64_t v);
    static TBValue Dbl(double v);
    static TBValue Str(std::string v);
    static TBValue Obj(std::shared_ptr<TBObject> v);
    static TBValue Bool(bool v) { return Int(v ? -1 : 0); }
    bool IsNumber() const { return kind == TKind::Int || kind == TKind::Double || kind == TKind::Empty; }
    double Num() const;      // raises a type mismatch for text that is no number
    std::int64_t Lng() const; // rounded half to even
    std::string Text() const; // as CStr makes it
    // A copy whose records are copied too (value semantics of user types).
    TBValue Clone() const;
};

// A user-type value (MbePoint): named fields.
struct TBRecord {
    std::string type;
    std::vector<std::pair<std::string, TBValue>> fields;
    TBValue* Field(const std::string& lowerName);
};

struct TBArray {
    std::string elemType;  // lower case, as declared
    std::vector<std::pair<int, int>> bounds;
    std::vector<TBValue> items;
    TBValue* At(const std::vector<std::int64_t>& index);  // raises "Subscript out of range"
};

// A place a value can be read from and written to: a by-reference argument.
struct TBRef {
    std::function<TBValue()> get;
    std::function<void(const TBValue&)> set;  // empty for a value passed by value
    bool property = false;  // an object's property: passed to procedures by value
};

// A runtime error: trappable by On Error.
class EBasicError : public std::runtime_error {
public:
    EBasicError(int number, const std::string& text) : std::runtime_error(text), number_(number) {}
    int Number() const { return number_; }

private:
    int number_;
};

// Ends the macro whatever its error traps say.
class EBasicFatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TBObject {
public:
    virtual ~TBObject() = default;
    // A property read or a method call; names in lower case. Unknown names
    // raise EBasicFatal.
    virtual TBValue Invoke(const std::string& name, std::vector<TBRef>& args) = 0;
    virtual void Put(const std::string& name, const TBValue& value) = 0;
};

class TBasicExtension {
public:
    virtual ~TBasicExtension() = default;
    virtual bool Constant(const std::string& name, TBValue& value) = 0;
    // Global objects (MbeState...), nullptr when unknown.
    virtual std::shared_ptr<TBObject> Global(const std::string& name) = 0;
    // A new object of a class (Dim ... as [New] Class); nullptr when unknown.
    virtual std::shared_ptr<TBObject> NewObject(const std::string& type) = 0;
    // The fields of a user type (MbePoint); false when unknown.
    virtual bool RecordType(const std::string& type, std::vector<std::string>& fields) = 0;
    virtual bool HasProcedure(const std::string& name) = 0;
    virtual TBValue CallProcedure(const std::string& name, std::vector<TBRef>& args) = 0;
};

// Number texts as BASIC makes them: Str$ ("-" or a blank in front) and
// Print (the same, followed by a blank); up to 15 significant digits,
// no zero before the decimal point.
std::string BasicNumberText(const TBValue& v);
std::string BasicStr(const TBValue& v);

struct TBasicResult {
    bool ok = true;
    bool compileError = false;
    int line = 0;  // 1-based line of the error
    std::string message;
};

class TBasicMacro {
public:
    TBasicMacro();
    ~TBasicMacro();
    TBasicMacro(const TBasicMacro&) = delete;
    TBasicMacro& operator=(const TBasicMacro&) = delete;

    // Compiles; false with Result() filled on an error.
    bool Load(const std::string& source);
    // Runs Sub main; files left open are closed.
    TBasicResult Run(TBasicExtension& ext);
    const TBasicResult& Result() const;
    int OptionBase() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

} // namespace mstn
