#pragma once
// Late-bound automation objects: variants, objects called by member name
// (names compared without regard to case), errors with a code and a text,
// and the running-object table. An object may live in this process or in
// another process of the same user; callers cannot tell which.
// Text is UTF-8 throughout.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

class TAutoObject;
using TAutoObjectPtr = std::shared_ptr<TAutoObject>;

enum class TVarType : std::uint8_t { Empty, Null, Bool, Int32, Int64, Double, String, Object, Array };

class TVariant;

// A one-dimensional array with its lower bound. An array of doubles keeps
// its elements as Double variants; any other array holds variants.
struct TVarArray {
    int lowerBound = 0;
    bool ofDoubles = false;
    std::vector<TVariant> items;
};

class TVariant {
public:
    TVariant() = default;
    TVariant(bool v);
    TVariant(std::int32_t v);
    TVariant(std::int64_t v);
    TVariant(double v);
    TVariant(const char* v);
    TVariant(std::string v);
    TVariant(TAutoObjectPtr v);
    static TVariant Null();
    static TVariant Array(TVarArray a);
    static TVariant DoubleArray(const std::vector<double>& values, int lowerBound = 0);

    TVarType Type() const { return type_; }
    bool IsEmpty() const { return type_ == TVarType::Empty; }
    bool IsNumber() const;

    // Conversions as late binding makes them; an impossible one raises
    // EAutoError(aeTypeMismatch).
    bool AsBool() const;
    std::int32_t AsInt() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    std::string AsString() const;
    TAutoObjectPtr AsObject() const;
    // The reference of an Object variant, which may be null; null for any other type.
    TAutoObjectPtr AsObjectOrNull() const { return type_ == TVarType::Object ? o_ : nullptr; }
    const TVarArray& AsArray() const;
    TVarArray& AsArray();
    // The elements of an array as doubles (each converted).
    std::vector<double> AsDoubles() const;

private:
    TVarType type_ = TVarType::Empty;
    bool b_ = false;
    std::int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
    TAutoObjectPtr o_;
    std::shared_ptr<TVarArray> a_;
};

using TAutoArgs = std::vector<TVariant>;

// Error codes carried by EAutoError (the values of their COM counterparts).
constexpr std::int32_t aeFailed = static_cast<std::int32_t>(0x80004005);
constexpr std::int32_t aeUnknownName = static_cast<std::int32_t>(0x80020006);
constexpr std::int32_t aeTypeMismatch = static_cast<std::int32_t>(0x80020005);
constexpr std::int32_t aeBadArgCount = static_cast<std::int32_t>(0x8002000E);
constexpr std::int32_t aeException = static_cast<std::int32_t>(0x80020009);
constexpr std::int32_t aeCallRejected = static_cast<std::int32_t>(0x80010001); // busy
constexpr std::int32_t aeDisconnected = static_cast<std::int32_t>(0x80010108);
constexpr std::int32_t aeNotRunning = static_cast<std::int32_t>(0x800401E3);
constexpr std::int32_t aeClassNotRegistered = static_cast<std::int32_t>(0x80040154);
constexpr std::int32_t aeTimeout = static_cast<std::int32_t>(0x800705B4);
constexpr std::int32_t aeBadIndex = static_cast<std::int32_t>(0x8002000B);
constexpr std::int32_t aeAccessDenied = static_cast<std::int32_t>(0x80070005);
constexpr std::int32_t aeModuleNotFound = static_cast<std::int32_t>(0x8007007E);
constexpr std::int32_t aeProcNotFound = static_cast<std::int32_t>(0x8007007F);

class EAutoError : public std::runtime_error {
public:
    EAutoError(std::int32_t code, const std::string& text) : std::runtime_error(text), code_(code) {}
    std::int32_t Code() const { return code_; }

private:
    std::int32_t code_;
};

// An object reached by member name. Get and Put take the arguments of an
// indexed property; Invoke's arguments are all passed by reference: the
// callee may change them and the caller sees the change (across processes
// too).
class TAutoObject {
public:
    virtual ~TAutoObject() = default;
    virtual TVariant Get(const std::string& name, TAutoArgs& args) = 0;
    virtual void Put(const std::string& name, TAutoArgs& args, const TVariant& value) = 0;
    virtual TVariant Invoke(const std::string& name, TAutoArgs& args) = 0;

    TVariant Get(const std::string& name);
    void Put(const std::string& name, const TVariant& value);
    TVariant Call(const std::string& name, TAutoArgs args = {});
};

// Member names compared as late binding does: without regard to ASCII case.
bool SameMemberName(const std::string& a, const std::string& b);

// An object whose members are registered handlers. A property without a
// put handler is read-only; an unknown name raises aeUnknownName. A name
// registered as a method may also be read as a property and the reverse,
// as late binding allows.
class TAutoDispatch : public TAutoObject {
public:
    using TGetter = std::function<TVariant(TAutoArgs&)>;
    using TPutter = std::function<void(TAutoArgs&, const TVariant&)>;
    using TMethod = std::function<TVariant(TAutoArgs&)>;

    TVariant Get(const std::string& name, TAutoArgs& args) override;
    void Put(const std::string& name, TAutoArgs& args, const TVariant& value) override;
    TVariant Invoke(const std::string& name, TAutoArgs& args) override;
    using TAutoObject::Get;
    using TAutoObject::Put;

protected:
    void Property(const std::string& name, TGetter get, TPutter put = nullptr);
    void Method(const std::string& name, TMethod method);

private:
    struct TMember {
        TGetter get;
        TPutter put;
        TMethod method;
    };
    struct TLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    const TMember* Find(const std::string& name) const;
    std::map<std::string, TMember, TLess> members_;
};

// The process an object lives in: 0 for an object of this process.
pid_t AutoObjectProcess(const TAutoObjectPtr& object);

// Checks the argument count of a call; raises aeBadArgCount.
void RequireArgs(const TAutoArgs& args, size_t min, size_t max);

// Running-object table of the user's session. An object registered here
// is the running object of its ProgID for every process of the user.
// Returns a cookie for RevokeActiveObject.
int RegisterActiveObject(const std::string& progId, TAutoObjectPtr object);
void RevokeActiveObject(int cookie);
// The running object of a ProgID; raises EAutoError(aeNotRunning).
TAutoObjectPtr GetActiveObject(const std::string& progId);

// Class factories: CreateAutoObject uses one registered in this process,
// else one registered by another process of the user; raises
// EAutoError(aeClassNotRegistered) when there is none.
using TAutoFactory = std::function<TAutoObjectPtr()>;
int RegisterClassFactory(const std::string& progId, TAutoFactory factory);
void RevokeClassFactory(int cookie);
TAutoObjectPtr CreateAutoObject(const std::string& progId);
