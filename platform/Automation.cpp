/*
 * Implements late-bound values and objects and a per-user registry of running objects and class
 * factories. TVariant holds one tagged value and converts it on demand, raising aeTypeMismatch
 * when a conversion is impossible. TAutoDispatch routes Get, Put and Invoke through a
 * case-insensitive map of handlers. Registrations go into a mutex-guarded in-process table and are
 * also published to the session. Lookups try this process's table first and then ask other
 * processes through the session, newest match winning locally.
 */
#include "platform/Automation.h"
#include "platform/SessionInternal.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace {

// Every failed conversion in this file funnels through here, so callers only ever see
// aeTypeMismatch with a "Type mismatch: " prefix.
[[noreturn]] void Mismatch(const char* what)
{
    throw EAutoError(aeTypeMismatch, std::string("Type mismatch: ") + what);
}

// Folds only ASCII letters, leaving UTF-8 bytes untouched, so member names match by ASCII case
// alone.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Accepts a number padded with spaces or tabs, where the whole trimmed text must parse. For
// example, " +12 " gives 12, while "12abc", "" and "   " fail.
bool ParseNumber(const std::string& s, double& out)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos)
        return false;
    const char* first = s.data() + b;
    const char* last = s.data() + e + 1;
    // std::from_chars rejects a leading '+', so it is skipped here first.
    if (*first == '+')
        ++first;
    auto [p, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && p == last;
}

// Gives the shortest text that reads back as the same double, for example 0.1 becomes "0.1". It
// returns an empty string if the buffer is too small.
std::string NumberText(double v)
{
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string();
}

} // namespace

TVariant::TVariant(bool v) : type_(TVarType::Bool), b_(v) {}
TVariant::TVariant(std::int32_t v) : type_(TVarType::Int32), i_(v) {}
TVariant::TVariant(std::int64_t v) : type_(TVarType::Int64), i_(v) {}
TVariant::TVariant(double v) : type_(TVarType::Double), d_(v) {}
TVariant::TVariant(const char* v) : type_(TVarType::String), s_(v ? v : "") {}
TVariant::TVariant(std::string v) : type_(TVarType::String), s_(std::move(v)) {}
TVariant::TVariant(TAutoObjectPtr v) : type_(TVarType::Object), o_(std::move(v)) {}

TVariant TVariant::Null()
{
    TVariant v;
    v.type_ = TVarType::Null;
    return v;
}

TVariant TVariant::Array(TVarArray a)
{
    TVariant v;
    v.type_ = TVarType::Array;
    v.a_ = std::make_shared<TVarArray>(std::move(a));
    return v;
}

TVariant TVariant::DoubleArray(const std::vector<double>& values, int lowerBound)
{
    TVarArray a;
    a.lowerBound = lowerBound;
    a.ofDoubles = true;
    a.items.reserve(values.size());
    for (double d : values)
        a.items.emplace_back(d);
    return Array(std::move(a));
}

bool TVariant::IsNumber() const
{
    return type_ == TVarType::Bool || type_ == TVarType::Int32 || type_ == TVarType::Int64 ||
           type_ == TVarType::Double;
}

bool TVariant::AsBool() const
{
    switch (type_) {
    case TVarType::Empty: return false;
    case TVarType::Bool: return b_;
    case TVarType::Int32:
    case TVarType::Int64: return i_ != 0;
    case TVarType::Double: return d_ != 0;
    // Compares case-insensitively, so "TRUE" gives true. Other text falls back to a number, so "0"
    // gives false, "2.5" gives true and "yes" is a mismatch.
    case TVarType::String: {
        std::string l;
        for (char c : s_)
            l += LowerAscii(c);
        if (l == "true")
            return true;
        if (l == "false")
            return false;
        double d;
        if (ParseNumber(s_, d))
            return d != 0;
        Mismatch("string to Boolean");
    }
    default: Mismatch("to Boolean");
    }
}

double TVariant::AsDouble() const
{
    switch (type_) {
    case TVarType::Empty: return 0;
    // True converts to -1, not 1, as in late binding; AsInt and AsInt64 inherit this.
    case TVarType::Bool: return b_ ? -1 : 0;
    case TVarType::Int32:
    case TVarType::Int64: return static_cast<double>(i_);
    case TVarType::Double: return d_;
    case TVarType::String: {
        double d;
        if (ParseNumber(s_, d))
            return d;
        Mismatch("string to number");
    }
    default: Mismatch("to number");
    }
}

std::int64_t TVariant::AsInt64() const
{
    if (type_ == TVarType::Int32 || type_ == TVarType::Int64)
        return i_;
    // Non-integer types go through AsDouble and then rounding. For example, "2.5" gives 2, 3.5
    // gives 4 and True gives -1.
    double d = AsDouble();
    // Late binding rounds half to even.
    double r = std::nearbyint(d);
    // The bound lies just inside the int64 range, so the cast below cannot overflow; NaN and
    // infinities are rejected too.
    if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18)
        throw EAutoError(aeTypeMismatch, "Overflow");
    return static_cast<std::int64_t>(r);
}

std::int32_t TVariant::AsInt() const
{
    std::int64_t v = AsInt64();
    // Range-checked after the 64-bit conversion, so 3e9 raises "Overflow" instead of wrapping.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EAutoError(aeTypeMismatch, "Overflow");
    return static_cast<std::int32_t>(v);
}

std::string TVariant::AsString() const
{
    switch (type_) {
    case TVarType::Empty: return std::string();
    case TVarType::Bool: return b_ ? "True" : "False";
    case TVarType::Int32:
    case TVarType::Int64: return std::to_string(i_);
    case TVarType::Double: return NumberText(d_);
    case TVarType::String: return s_;
    default: Mismatch("to string");
    }
}

TAutoObjectPtr TVariant::AsObject() const
{
    // An Object variant holding a null reference is also a mismatch; use AsObjectOrNull to accept
    // null.
    if (type_ == TVarType::Object && o_)
        return o_;
    Mismatch("not an object");
}

const TVarArray& TVariant::AsArray() const
{
    if (type_ != TVarType::Array)
        Mismatch("not an array");
    return *a_;
}

TVarArray& TVariant::AsArray()
{
    if (type_ != TVarType::Array)
        Mismatch("not an array");
    return *a_;
}

std::vector<double> TVariant::AsDoubles() const
{
    // Raises a mismatch for non-arrays, and any element that fails AsDouble aborts the whole
    // conversion.
    const TVarArray& a = AsArray();
    std::vector<double> out;
    out.reserve(a.items.size());
    for (const TVariant& v : a.items)
        out.push_back(v.AsDouble());
    return out;
}

TVariant TAutoObject::Get(const std::string& name)
{
    TAutoArgs none;
    return Get(name, none);
}

void TAutoObject::Put(const std::string& name, const TVariant& value)
{
    TAutoArgs none;
    Put(name, none, value);
}

TVariant TAutoObject::Call(const std::string& name, TAutoArgs args)
{
    return Invoke(name, args);
}

bool SameMemberName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// Case-insensitive ordering for the member map, so "Name" and "NAME" are one key. When one name is
// a prefix of the other, the shorter sorts first.
bool TAutoDispatch::TLess::operator()(const std::string& a, const std::string& b) const
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

void TAutoDispatch::Property(const std::string& name, TGetter get, TPutter put)
{
    // Property and Method on the same name share one TMember. The map key keeps the spelling of
    // the first registration.
    TMember& m = members_[name];
    m.get = std::move(get);
    m.put = std::move(put);
}

void TAutoDispatch::Method(const std::string& name, TMethod method)
{
    members_[name].method = std::move(method);
}

const TAutoDispatch::TMember* TAutoDispatch::Find(const std::string& name) const
{
    auto it = members_.find(name);
    if (it == members_.end())
        throw EAutoError(aeUnknownName, "Unknown name: " + name);
    return &it->second;
}

TVariant TAutoDispatch::Get(const std::string& name, TAutoArgs& args)
{
    const TMember* m = Find(name);
    // A getter wins; otherwise the method answers, so a method can be read as a property.
    if (m->get)
        return m->get(args);
    return m->method(args);
}

void TAutoDispatch::Put(const std::string& name, TAutoArgs& args, const TVariant& value)
{
    const TMember* m = Find(name);
    if (!m->put)
        throw EAutoError(aeException, "Property is read-only: " + name);
    m->put(args, value);
}

TVariant TAutoDispatch::Invoke(const std::string& name, TAutoArgs& args)
{
    const TMember* m = Find(name);
    // The mirror of Get: the method wins, then the getter, so a property can be called.
    if (m->method)
        return m->method(args);
    return m->get(args);
}

void RequireArgs(const TAutoArgs& args, size_t min, size_t max)
{
    if (args.size() < min || args.size() > max)
        throw EAutoError(aeBadArgCount, "Invalid number of parameters");
}

// In-process tables; each entry is also published in the session so that
// the user's other processes find it.
namespace {

// One registration: exactly one of object and factory is set. published is the session handle that
// Withdraw takes back.
struct TEntry {
    int cookie;
    std::string progId;
    TAutoObjectPtr object;
    TAutoFactory factory;
    std::string published;
};

std::mutex gTableMutex;
std::vector<TEntry> gTable;
// Cookies start at 1 and are shared by objects and factories.
int gNextCookie = 1;

int AddEntry(const std::string& progId, TAutoObjectPtr object, TAutoFactory factory)
{
    // Publishing happens before the lock is taken, so session I/O never runs under gTableMutex.
    // "rot" marks running objects and "fac" marks factories.
    std::string published = session::Publish(object ? "rot" : "fac", session::KeyOf(progId), progId);
    std::lock_guard<std::mutex> lock(gTableMutex);
    gTable.push_back({gNextCookie, progId, std::move(object), std::move(factory), published});
    return gNextCookie++;
}

void RemoveEntry(int cookie, bool object)
{
    std::string published;
    {
        std::lock_guard<std::mutex> lock(gTableMutex);
        for (auto it = gTable.begin(); it != gTable.end(); ++it)
            if (it->cookie == cookie && (it->object != nullptr) == object) {
                published = it->published;
                gTable.erase(it);
                break;
            }
    }
    // Called after the lock is released, again keeping session I/O out of the critical section.
    session::Withdraw(published);
}

// The newest registration of another process that still answers.
TAutoObjectPtr RemoteLookup(const std::string& kind, TCallOp op, const std::string& progId)
{
    for (const session::TEntry& e : session::Entries(kind, session::KeyOf(progId))) {
        // Own registrations were already checked in the local table.
        if (e.pid == ::getpid())
            continue;
        try {
            TAutoArgs none;
            TAutoObjectPtr o = session::RemoteCall(e.pid, op, 0, progId, none, nullptr).AsObjectOrNull();
            if (o)
                return o;
        } catch (const EAutoError& err) {
            // These codes mean that process has gone or no longer holds the ProgID, so the next
            // entry is tried. Any other error propagates to the caller.
            if (err.Code() != aeDisconnected && err.Code() != aeNotRunning && err.Code() != aeClassNotRegistered)
                throw;
        }
    }
    return nullptr;
}

} // namespace

TAutoObjectPtr session::LocalActiveObject(const std::string& progId)
{
    std::lock_guard<std::mutex> lock(gTableMutex);
    // Reverse order makes the newest registration of a ProgID win.
    for (auto it = gTable.rbegin(); it != gTable.rend(); ++it)
        if (it->object && SameMemberName(it->progId, progId))
            return it->object;
    return nullptr;
}

TAutoObjectPtr session::LocalCreate(const std::string& progId)
{
    TAutoFactory factory;
    {
        std::lock_guard<std::mutex> lock(gTableMutex);
        for (auto it = gTable.rbegin(); it != gTable.rend(); ++it)
            if (it->factory && SameMemberName(it->progId, progId)) {
                // Only the factory is copied under the lock. It is called after release, because
                // std::mutex is not recursive and a factory that registers or creates objects
                // would otherwise deadlock.
                factory = it->factory;
                break;
            }
    }
    return factory ? factory() : nullptr;
}

int RegisterActiveObject(const std::string& progId, TAutoObjectPtr object)
{
    if (!object)
        throw EAutoError(aeFailed, "No object to register");
    return AddEntry(progId, std::move(object), nullptr);
}

void RevokeActiveObject(int cookie)
{
    RemoveEntry(cookie, true);
}

TAutoObjectPtr GetActiveObject(const std::string& progId)
{
    if (TAutoObjectPtr o = session::LocalActiveObject(progId))
        return o;
    if (TAutoObjectPtr o = RemoteLookup("rot", TCallOp::GetActive, progId))
        return o;
    throw EAutoError(aeNotRunning, "Operation unavailable: " + progId);
}

int RegisterClassFactory(const std::string& progId, TAutoFactory factory)
{
    if (!factory)
        throw EAutoError(aeFailed, "No factory to register");
    return AddEntry(progId, nullptr, std::move(factory));
}

void RevokeClassFactory(int cookie)
{
    RemoveEntry(cookie, false);
}

TAutoObjectPtr CreateAutoObject(const std::string& progId)
{
    if (TAutoObjectPtr o = session::LocalCreate(progId))
        return o;
    if (TAutoObjectPtr o = RemoteLookup("fac", TCallOp::Create, progId))
        return o;
    throw EAutoError(aeClassNotRegistered, "Class not registered: " + progId);
}
