// The drawing, selection, input, command and ActiveX functions.
#include "tools/cadhost/lisp/Lisp.h"

namespace {

using TArgs = std::vector<TL>;

// Local short name for LispArgCount, called before a subr reads its arguments.
void Count(const TArgs& a, size_t min, size_t max) { LispArgCount(a, min, max); }

// Returns the handle text stored in an entity name. Any other value, nil included, throws.
const std::string& EnameArg(const TL& v)
{
    if (!v || v->type != TLType::Ename)
        throw ELispError("bad argument type: lentityp " + LispToString(v, false));
    return v->s;
}

TL PickSetOf(std::vector<std::string> handles)
{
    // An empty result gives nil, so a selection that finds nothing reads as nil.
    if (handles.empty())
        return nullptr;
    auto o = std::make_shared<TLispObj>();
    o->type = TLType::PickSet;
    o->handles = std::move(handles);
    return o;
}

// A null object becomes nil rather than an empty VLA-OBJECT.
TL Vla(TAutoObjectPtr obj)
{
    if (!obj)
        return nullptr;
    auto o = std::make_shared<TLispObj>();
    o->type = TLType::VlaObject;
    o->obj = std::move(obj);
    return o;
}

TAutoObjectPtr ObjArg(const TL& v)
{
    if (!v || v->type != TLType::VlaObject)
        throw ELispError("bad argument type: VLA-OBJECT " + LispToString(v, false));
    return v->obj;
}

// Accepts a symbol or a string as a member name.
std::string MemberName(const TL& v)
{
    if (v && (v->type == TLType::Sym || v->type == TLType::Str))
        return v->s;
    throw ELispError("bad argument type: symbolp " + LispToString(v, false));
}

// True only for a list of 2 or 3 numbers.
bool IsPointList(const TL& v)
{
    if (!v || v->type != TLType::Cons)
        return false;
    auto items = ListItems(v);
    if (items.size() < 2 || items.size() > 3)
        return false;
    for (const auto& i : items)
        if (!IsNumber(i))
            return false;
    return true;
}

TVariant ToVariant(const TL& v)
{
    if (!v)
        return TVariant();
    switch (v->type) {
    // An Int is narrowed to 32 bits. The symbols T and :VLAX-TRUE become true, :VLAX-FALSE becomes
    // false, and any other symbol passes its name as a string.
    case TLType::Int: return TVariant(static_cast<std::int32_t>(v->i));
    case TLType::Real: return TVariant(v->r);
    case TLType::Str: return TVariant(v->s);
    case TLType::Sym: return v->s == "T" || v->s == ":VLAX-TRUE" ? TVariant(true) : v->s == ":VLAX-FALSE" ? TVariant(false) : TVariant(v->s);
    case TLType::VlaObject: return TVariant(v->obj);
    case TLType::Variant: return v->var;
    case TLType::Cons:
        if (IsPointList(v)) {
            std::vector<double> d;
            for (const auto& i : ListItems(v))
                d.push_back(Num(i));
            // 2D points get z = 0: (1 2) becomes the array 1, 2, 0.
            if (d.size() == 2)
                d.push_back(0);
            return TVariant::DoubleArray(d);
        }
        break;
    default: break;
    }
    throw ELispError("lisp value has no coercion to VARIANT with this type: " + LispToString(v, false));
}

TL FromVariant(const TVariant& v)
{
    switch (v.Type()) {
    case TVarType::Empty:
    case TVarType::Null: return nullptr;
    // Booleans come back as :VLAX-TRUE or :VLAX-FALSE, never T or nil.
    case TVarType::Bool: return v.AsBool() ? LSym(":VLAX-TRUE") : LSym(":VLAX-FALSE");
    case TVarType::Int32:
    case TVarType::Int64: return LInt(v.AsInt64());
    case TVarType::Double: return LReal(v.AsDouble());
    case TVarType::String: return LStr(v.AsString());
    case TVarType::Object: return Vla(v.AsObject());
    case TVarType::Array: {
        // Arrays stay wrapped as a Variant object until VLAX-VARIANT-VALUE or VLAX-SAFEARRAY->LIST
        // unpacks them. ToVariant hands the same variant back unchanged.
        auto o = std::make_shared<TLispObj>();
        o->type = TLType::Variant;
        o->var = v;
        return o;
    }
    }
    return nullptr;
}

// Runs f and rethrows any EAutoError as an ELispError whose text also names the member. Other
// exceptions pass through.
template <class F>
TL Automation(const char* what, F f)
{
    try {
        return f();
    } catch (const EAutoError& e) {
        throw ELispError(std::string("Automation Error. ") + e.what() + " (" + what + ")");
    }
}

std::string PromptArg(const TArgs& a, size_t i)
{
    // The argument at i if it is a string, otherwise an empty prompt.
    return i < a.size() && a[i] && a[i]->type == TLType::Str ? a[i]->s : "";
}

} // namespace

void InstallLispCad(TLispInterp& in)
{
    in.DefSubr("ENTGET", [](TLispInterp& in, const TArgs& a) {
        Count(a, 1, 2);
        // Any non-nil second argument is passed to the host as a true flag.
        return in.Host().Entget(EnameArg(a[0]), a.size() > 1 && a[1]);
    });
    in.DefSubr("ENTNEXT", [](TLispInterp& in, const TArgs& a) -> TL {
        Count(a, 0, 1);
        // No argument, or nil, asks the host with an empty handle. An empty handle back gives nil.
        std::string h = in.Host().EntNext(a.empty() || !a[0] ? "" : EnameArg(a[0]));
        return h.empty() ? nullptr : LEname(h);
    });
    in.DefSubr("ENTLAST", [](TLispInterp& in, const TArgs& a) -> TL {
        Count(a, 0, 0);
        std::string h = in.Host().EntLast();
        return h.empty() ? nullptr : LEname(h);
    });
    in.DefSubr("HANDENT", [](TLispInterp& in, const TArgs& a) -> TL {
        Count(a, 1, 1);
        const std::string& h = Str(a[0]);
        return in.Host().EntityExists(h) ? LEname(h) : nullptr;
    });
    in.DefSubr("SSGET", [](TLispInterp& in, const TArgs& a) -> TL {
        Count(a, 0, 4);
        std::string mode = a.empty() ? "" : Str(a[0]);
        for (char& c : mode)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        if (!mode.empty() && mode[0] == '_')
            mode.erase(0, 1);
        if (mode == "X")
            return PickSetOf(in.Host().SelectAll());
        if (mode == "I" || mode == "P")
            return PickSetOf(in.Host().Selection());
        // Interactive selection: one scripted entity pick.
        TL e = in.Host().EntSel("Select objects: ");
        // The car of the EntSel result is the picked entity name.
        return e ? PickSetOf({Car(e)->s}) : nullptr;
    });
    in.DefSubr("SSADD", [](TLispInterp&, const TArgs& a) {
        Count(a, 0, 2);
        std::vector<std::string> hs;
        // The handles are copied into a new pick set, so the set passed in is left as it was. A
        // handle already present is not added twice. Unlike PickSetOf, calling this with no
        // arguments returns an empty set, not nil.
        if (a.size() > 1 && a[1]) {
            if (a[1]->type != TLType::PickSet)
                throw ELispError("bad argument type: lselsetp " + LispToString(a[1], false));
            hs = a[1]->handles;
        }
        if (!a.empty()) {
            const std::string& h = EnameArg(a[0]);
            bool have = false;
            for (const auto& x : hs)
                have = have || x == h;
            if (!have)
                hs.push_back(h);
        }
        auto o = std::make_shared<TLispObj>();
        o->type = TLType::PickSet;
        o->handles = hs;
        return TL(o);
    });
    in.DefSubr("SSLENGTH", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1);
        if (!a[0] || a[0]->type != TLType::PickSet)
            throw ELispError("bad argument type: lselsetp " + LispToString(a[0], false));
        return LInt(static_cast<long long>(a[0]->handles.size()));
    });
    in.DefSubr("SSNAME", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 2, 2);
        if (!a[0] || a[0]->type != TLType::PickSet)
            throw ELispError("bad argument type: lselsetp " + LispToString(a[0], false));
        long long i = static_cast<long long>(Num(a[1]));
        // Out-of-range indexes give nil rather than an error.
        if (i < 0 || i >= static_cast<long long>(a[0]->handles.size()))
            return nullptr;
        return LEname(a[0]->handles[static_cast<size_t>(i)]);
    });
    in.DefSubr("GETVAR", [](TLispInterp& in, const TArgs& a) { Count(a, 1, 1); return in.Host().GetVar(Str(a[0])); });
    in.DefSubr("SETVAR", [](TLispInterp& in, const TArgs& a) { Count(a, 2, 2); return in.Host().SetVar(Str(a[0]), a[1]); });
    in.DefSubr("COMMAND", [](TLispInterp& in, const TArgs& a) {
        // Every argument goes to the host unchanged, and the result is always nil.
        in.Host().Command(a);
        return TL();
    });
    in.DefSubr("GETPOINT", [](TLispInterp& in, const TArgs& a) {
        Count(a, 0, 2);
        TL base;
        std::string prompt;
        // Arguments may come in any order. A string is the prompt, anything else is the base
        // point, and a later one overrides an earlier one.
        for (const auto& v : a) {
            if (v && v->type == TLType::Str) prompt = v->s;
            else base = v;
        }
        return in.Host().GetPoint(prompt, base);
    });
    in.DefSubr("GETCORNER", [](TLispInterp& in, const TArgs& a) {
        Count(a, 1, 2);
        // The base corner is required first; the prompt is optional.
        return in.Host().GetCorner(PromptArg(a, 1), a[0]);
    });
    in.DefSubr("ENTSEL", [](TLispInterp& in, const TArgs& a) {
        Count(a, 0, 1);
        return in.Host().EntSel(PromptArg(a, 0));
    });
    in.DefSubr("ALERT", [](TLispInterp& in, const TArgs& a) {
        Count(a, 1, 1);
        // The message is written to the journal rather than shown.
        in.Host().Journal("alert", "", Str(a[0]));
        return TL();
    });

    // ActiveX.
    in.DefSubr("VL-LOAD-COM", [](TLispInterp&, const TArgs&) { return TL(); });
    in.DefSubr("VLAX-GET-ACAD-OBJECT", [](TLispInterp& in, const TArgs& a) { Count(a, 0, 0); return Vla(in.Host().AcadObject()); });
    in.DefSubr("VLAX-CREATE-OBJECT", [](TLispInterp& in, const TArgs& a) -> TL {
        Count(a, 1, 1);
        // On failure the error is journaled and nil is returned, with no Lisp error raised.
        try {
            return Vla(CreateAutoObject(Str(a[0])));
        } catch (const EAutoError& e) {
            in.Host().Journal("lisp-error", "vlax-create-object", Str(a[0]) + ": " + e.what());
            return nullptr;
        }
    });
    in.DefSubr("VLAX-GET-OBJECT", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 1, 1);
        try {
            // Failure gives nil silently.
            return Vla(GetActiveObject(Str(a[0])));
        } catch (const EAutoError&) {
            return nullptr;
        }
    });
    in.DefSubr("VLAX-GET-OR-CREATE-OBJECT", [](TLispInterp& in, const TArgs& a) -> TL {
        Count(a, 1, 1);
        // First looks for a running instance, discarding any error, and only then creates one.
        try {
            return Vla(GetActiveObject(Str(a[0])));
        } catch (const EAutoError&) {
        }
        try {
            return Vla(CreateAutoObject(Str(a[0])));
        } catch (const EAutoError& e) {
            in.Host().Journal("lisp-error", "vlax-get-or-create-object", Str(a[0]) + ": " + e.what());
            return nullptr;
        }
    });
    // Only checks that the argument is a VLA-OBJECT, then returns nil.
    in.DefSubr("VLAX-RELEASE-OBJECT", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); ObjArg(a[0]); return TL(); });
    // Arguments from the third on become variants. The lambda captures locals by reference, which
    // holds because Automation calls it at once. VLAX-INVOKE-METHOD and VLAX-INVOKE share this
    // lambda.
    auto invoke = [](TLispInterp&, const TArgs& a) {
        Count(a, 2, 100);
        TAutoObjectPtr obj = ObjArg(a[0]);
        std::string name = MemberName(a[1]);
        TAutoArgs args;
        for (size_t i = 2; i < a.size(); ++i)
            args.push_back(ToVariant(a[i]));
        return Automation(name.c_str(), [&] { return FromVariant(obj->Invoke(name, args)); });
    };
    in.DefSubr("VLAX-INVOKE-METHOD", invoke);
    in.DefSubr("VLAX-INVOKE", invoke);
    // Same argument handling as invoke, for a property read. VLAX-GET-PROPERTY and VLAX-GET share
    // it.
    auto get = [](TLispInterp&, const TArgs& a) {
        Count(a, 2, 100);
        TAutoObjectPtr obj = ObjArg(a[0]);
        std::string name = MemberName(a[1]);
        TAutoArgs args;
        for (size_t i = 2; i < a.size(); ++i)
            args.push_back(ToVariant(a[i]));
        return Automation(name.c_str(), [&] { return FromVariant(obj->Get(name, args)); });
    };
    in.DefSubr("VLAX-GET-PROPERTY", get);
    in.DefSubr("VLAX-GET", get);
    auto put = [](TLispInterp&, const TArgs& a) {
        // Exactly one value is written, and the result is always nil.
        Count(a, 3, 3);
        TAutoObjectPtr obj = ObjArg(a[0]);
        std::string name = MemberName(a[1]);
        return Automation(name.c_str(), [&] {
            obj->Put(name, ToVariant(a[2]));
            return TL();
        });
    };
    in.DefSubr("VLAX-PUT-PROPERTY", put);
    in.DefSubr("VLAX-PUT", put);
    in.DefSubr("VLAX-ENAME->VLA-OBJECT", [](TLispInterp& in, const TArgs& a) {
        Count(a, 1, 1);
        // If the host has no object for the handle, the result is nil.
        return Vla(in.Host().ObjectOfHandle(EnameArg(a[0])));
    });
    in.DefSubr("VLAX-VARIANT-VALUE", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 1, 1);
        // Anything that is not a Variant is returned as is. An array becomes a list of its
        // converted items.
        if (!a[0] || a[0]->type != TLType::Variant) return a[0];
        std::vector<TL> items;
        for (const auto& v : a[0]->var.AsArray().items)
            items.push_back(FromVariant(v));
        return LList(items);
    });
    in.DefSubr("VLAX-SAFEARRAY->LIST", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 1, 1);
        // Unlike VLAX-VARIANT-VALUE, this one demands a Variant and throws otherwise.
        if (!a[0] || a[0]->type != TLType::Variant) throw ELispError("bad argument type: safearrayp " + LispToString(a[0], false));
        std::vector<TL> items;
        for (const auto& v : a[0]->var.AsArray().items)
            items.push_back(FromVariant(v));
        return LList(items);
    });
}
