/*
 * Provides automation objects for a single point and for a list of points, and journals every
 * property read, property write and method call made through TCadObject before handing it to
 * TAutoDispatch. The session's ApplyFault hook may then cut a write or call short. TPointObject
 * exposes one coordinate triple as the x, y and z properties. TPointsObject holds one TPointObject
 * per point and indexes them from a configurable base. ReadPointObject and ReadPointsObject turn
 * such objects back into plain points, so callers can round-trip coordinates through the object
 * model.
 */
#include "tools/cadhost/acad/ObjModel.h"

namespace {

class TPointObject : public TCadObject {
public:
    TPointObject(TCadSession& s, const TPoint3& p) : TCadObject(s, "Point"), p_(p)
    {
        Property("x", [this](TAutoArgs&) { return TVariant(p_.x); }, [this](TAutoArgs&, const TVariant& v) { p_.x = v.AsDouble(); });
        Property("y", [this](TAutoArgs&) { return TVariant(p_.y); }, [this](TAutoArgs&, const TVariant& v) { p_.y = v.AsDouble(); });
        Property("z", [this](TAutoArgs&) { return TVariant(p_.z); }, [this](TAutoArgs&, const TVariant& v) { p_.z = v.AsDouble(); });
    }
    TPoint3 p_;
};

class TPointsObject : public TCadObject {
public:
    TPointsObject(TCadSession& s, const std::vector<TPoint3>& pts, int base) : TCadObject(s, "Points"), base_(base)
    {
        for (const auto& p : pts)
            items_.push_back(std::make_shared<TPointObject>(s, p));
        // Count and Item read items_, which is filled once in the constructor, so both reflect the
        // points as they were when the object was made.
        Property("Count", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(items_.size())); });
        Method("Item", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // Shifts the caller's index by the base before the range check. With base 1 and three
            // points, Item(1) gives k 0 (the first point), while Item(0) gives k -1 and throws.
            long long k = a[0].AsInt64() - base_;
            if (k < 0 || k >= static_cast<long long>(items_.size()))
                throw EAutoError(aeFailed, "Invalid index");
            return TVariant(TAutoObjectPtr(items_[static_cast<size_t>(k)]));
        });
    }
    std::vector<std::shared_ptr<TPointObject>> items_;
    int base_;
};

} // namespace

TVariant TCadObject::Get(const std::string& name, TAutoArgs& args)
{
    // The lambda is invoked at once to build the entry, and the args are recorded only when there
    // are any.
    session_.Journal().Add("get", className_ + "." + name, [&] {
        TJson o = TJson::Object();
        if (!args.empty()) o.Set("args", AutomationArgsJson(args));
        return o;
    }());
    // Unlike put and call, the return value of ApplyFault is not checked here, so a get always
    // reaches the dispatcher.
    session_.ApplyFault(className_, name, "get");
    return TAutoDispatch::Get(name, args);
}

void TCadObject::Put(const std::string& name, TAutoArgs& args, const TVariant& value)
{
    TJson o = TJson::Object();
    o.Set("value", AutomationArgsJson({value})[0]);
    session_.Journal().Add("put", className_ + "." + name, o);
    // A true result means the write is journaled but never applied, and the caller sees no error.
    if (session_.ApplyFault(className_, name, "put"))
        return;  // accepted and dropped
    TAutoDispatch::Put(name, args, value);
}

TVariant TCadObject::Invoke(const std::string& name, TAutoArgs& args)
{
    TJson o = TJson::Object();
    o.Set("args", AutomationArgsJson(args));
    session_.Journal().Add("call", className_ + "." + name, o);
    // A faulted call is journaled and answers with an empty variant instead of running the method.
    if (session_.ApplyFault(className_, name, "call"))
        return TVariant();
    return TAutoDispatch::Invoke(name, args);
}

TAutoObjectPtr NewPointObject(TCadSession& s, const TPoint3& p) { return std::make_shared<TPointObject>(s, p); }

TAutoObjectPtr NewPointsObject(TCadSession& s, const std::vector<TPoint3>& points, int base)
{
    return std::make_shared<TPointsObject>(s, points, base);
}

// Returns false only for a non-object variant. Any object value yields true and fills p.
bool ReadPointObject(const TVariant& v, TPoint3& p)
{
    if (v.Type() != TVarType::Object)
        return false;
    // A point object made here is copied directly from its stored triple, without going through
    // its properties.
    auto po = std::dynamic_pointer_cast<TPointObject>(v.AsObject());
    if (po) {
        p = po->p_;
        return true;
    }
    // Any other object is read through its x, y and z properties, so it must answer those names.
    TAutoObjectPtr o = v.AsObject();
    p = {o->Get("x").AsDouble(), o->Get("y").AsDouble(), o->Get("z").AsDouble()};
    return true;
}

bool ReadPointsObject(const TVariant& v, std::vector<TPoint3>& points)
{
    if (v.Type() != TVarType::Object)
        return false;
    auto po = std::dynamic_pointer_cast<TPointsObject>(v.AsObject());
    // Only a TPointsObject is accepted. Any other object returns false and leaves points
    // untouched.
    if (!po)
        return false;
    // Clearing comes after the type checks, so a false return never empties the caller's vector.
    points.clear();
    for (const auto& i : po->items_)
        points.push_back(i->p_);
    return true;
}
