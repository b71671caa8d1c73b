/*
 * Runs one BASIC macro: Load compiles the source into a module of procedures, global declarations
 * and array names, and Run executes it against a TBasicExtension. Run first checks every call and
 * declared type against the extension, then declares the globals and calls "main". Each procedure
 * runs as a list of instructions in its own TFrame, whose pc can jump on On Error and Resume.
 * Values live in shared TSlot objects that convert on store to their declared type. Numbered files
 * stay open across calls within one Run and are closed when it ends.
 */
#include "tools/cadhost/mstn/MstnBasic.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "foundation/Encoding.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tools/cadhost/mstn/MstnBasicParse.h"

namespace mstn {

using namespace basic;

namespace {

// Counts instructions over a whole Run, nested calls included; Run resets the counter.
constexpr long kStepLimit = 50'000'000;

struct TSlot {
    TBValue v;
    // An empty type means Variant, and Store then keeps the value unconverted.
    std::string type;  // lower case; empty is Variant
};
using PSlot = std::shared_ptr<TSlot>;

// Input files are read whole into "in" and consumed through pos; output goes through "out". column
// is the output column used for Print's comma zones.
struct TFile {
    std::string mode;
    std::FILE* out = nullptr;
    std::string in;
    size_t pos = 0;
    int column = 0;
};

// hidden keeps loop limits, steps and Select values under keys pc*2 and pc*2+1 of the instruction
// that made them. errMode "zero" means errors pass to the caller; "next" and "goto" are handled in
// Exec.
struct TFrame {
    const TProc* proc = nullptr;
    std::map<std::string, PSlot> vars;
    std::map<int, TBValue> hidden;
    std::string errMode = "zero";
    int errTarget = -1;
    int resumePc = -1;
    int errorPc = -1;
    bool inHandler = false;
};

bool IsNumericType(const std::string& t) {
    return t == "integer" || t == "long" || t == "double" || t == "single" || t == "boolean";
}

} // namespace

struct TBasicMacro::TImpl {
    TModule module;
    bool loaded = false;
    TBasicResult result;
    TBasicExtension* ext = nullptr;
    std::map<std::string, PSlot> globals;
    std::map<int, TFile> files;
    int line = 0;
    long steps = 0;
    int depth = 0;

    // ---- values ----
    TBValue Default(const std::string& type) {
        // Record types are tried before object types, and every record field starts as Double 0.
        // "object" gives an empty object reference, other names are offered to the extension as
        // object classes, and any name left unknown is fatal.
        if (type == "integer" || type == "long" || type == "boolean") return TBValue::Int(0);
        if (type == "double" || type == "single") return TBValue::Dbl(0);
        if (type == "string") return TBValue::Str("");
        if (type.empty() || type == "variant") return TBValue();
        std::vector<std::string> fields;
        if (ext->RecordType(type, fields)) {
            TBValue v;
            v.kind = TBValue::TKind::Record;
            v.r = std::make_shared<TBRecord>();
            v.r->type = type;
            for (const auto& f : fields) v.r->fields.emplace_back(f, TBValue::Dbl(0));
            return v;
        }
        if (type == "object") return TBValue::Obj(nullptr);
        if (auto o = ext->NewObject(type)) return TBValue::Obj(o);
        throw EBasicFatal("Unknown type " + type);
    }

    TBValue Coerce(const TBValue& v, const std::string& type) {
        // Integer, Long and Boolean go through Lng, Double and Single through Num, and String
        // through Text; anything else passes through Clone.
        if (type == "integer" || type == "long" || type == "boolean") return TBValue::Int(v.Lng());
        if (type == "double" || type == "single") return TBValue::Dbl(v.Num());
        if (type == "string") return TBValue::Str(v.Text());
        return v.Clone();
    }

    void Store(TSlot& s, const TBValue& v) {
        // An array stored into an array slot replaces it without conversion; any other store
        // converts to the slot's declared type.
        if (s.v.kind == TBValue::TKind::Array && v.kind == TBValue::TKind::Array) {
            s.v = v;
            return;
        }
        s.v = Coerce(v, s.type);
    }

    // ---- names ----
    PSlot FindVar(TFrame& f, const std::string& n) {
        // A frame's own variables hide globals of the same name; nullptr means the name is
        // declared in neither.
        if (auto it = f.vars.find(n); it != f.vars.end()) return it->second;
        if (auto it = globals.find(n); it != globals.end()) return it->second;
        return nullptr;
    }

    // An undeclared name becomes a Variant local of the current frame.
    PSlot Implicit(TFrame& f, const std::string& n) {
        auto s = std::make_shared<TSlot>();
        f.vars[n] = s;
        return s;
    }

    // Both closures hold the shared slot, so writes go through Store and keep the declared type.
    TBRef SlotRef(PSlot s) {
        return {[s] { return s->v; }, [this, s](const TBValue& v) { Store(*s, v); }};
    }

    std::vector<std::int64_t> Indices(TFrame& f, const std::vector<PExpr>& args) {
        std::vector<std::int64_t> ix;
        for (const auto& a : args) ix.push_back(Eval(f, a).Lng());
        return ix;
    }

    // A by-reference place for an expression; get only for values.
    TBRef Ref(TFrame& f, const PExpr& e) {
        switch (e->k) {
        case TExpr::K::Name: {
            PSlot s = FindVar(f, e->name);
            // Constants, extension globals and procedure names are not turned into variables; they
            // fall through to the value-only reference at the end.
            if (!s && !IsKnownName(e->name)) s = Implicit(f, e->name);
            if (s) return SlotRef(s);
            break;
        }
        case TExpr::K::Call:
            if (e->a->k == TExpr::K::Name) {
                PSlot s = FindVar(f, e->a->name);
                if (s && s->v.kind == TBValue::TKind::Array) {
                    // Writes to an array element are converted to the array's element type.
                    auto arr = s->v.a;
                    auto ix = Indices(f, e->args);
                    TBValue* p = arr->At(ix);
                    std::string type = arr->elemType;
                    return {[p] { return *p; }, [this, p, type](const TBValue& v) { *p = Coerce(v, type); }};
                }
            }
            break;
        case TExpr::K::Member: {
            TBRef base = Ref(f, e->a);
            TBValue b = base.get();
            std::string name = e->name;
            if (b.kind == TBValue::TKind::Record) {
                // Record fields are written as doubles, since Default creates every field as a
                // Double.
                auto rec = b.r;  // records live in their slot; write through the base
                if (!rec->Field(name)) throw EBasicFatal("Unknown field " + name);
                return {[rec, name] { return *rec->Field(name); },
                        [rec, name](const TBValue& v) { *rec->Field(name) = TBValue::Dbl(v.Num()); }};
            }
            if (b.kind == TBValue::TKind::Object) {
                auto obj = b.o;
                if (!obj) throw EBasicError(91, "Object variable not set");
                // The final true marks a property, so CallUser does not copy a ByRef argument back
                // through it.
                return {[obj, name] {
                            std::vector<TBRef> none;
                            return obj->Invoke(name, none);
                        },
                        [obj, name](const TBValue& v) { obj->Put(name, v); }, true};
            }
            throw EBasicError(424, "Object required");
        }
        default: break;
        }
        TBValue v = Eval(f, e);
        // A plain value has no setter, which Assign and Input reject.
        return {[v] { return v; }, nullptr, false};
    }

    bool IsKnownName(const std::string& n) {
        TBValue c;
        if (n == "true" || n == "false" || n == "basic") return true;
        if (ext->Constant(n, c)) return true;
        if (ext->Global(n)) return true;
        return module.procs.count(n) > 0;
    }

    // Lookup order: variable, True (-1) and False (0), extension constant, extension global, the
    // Basic object, a user function called without arguments, an extension procedure, and finally
    // a new implicit Empty variable.
    TBValue NameValue(TFrame& f, const std::string& n) {
        if (PSlot s = FindVar(f, n)) return s->v;
        if (n == "true") return TBValue::Int(-1);
        if (n == "false") return TBValue::Int(0);
        TBValue c;
        if (ext->Constant(n, c)) return c;
        if (auto g = ext->Global(n)) return TBValue::Obj(g);
        if (n == "basic") return TBValue::Obj(BasicObject());
        if (auto it = module.procs.find(n); it != module.procs.end() && it->second.isFunction) {
            std::vector<PExpr> none;
            return CallUser(f, it->second, none);
        }
        if (ext->HasProcedure(n)) {
            std::vector<TBRef> none;
            return ext->CallProcedure(n, none);
        }
        return Implicit(f, n)->v;
    }

    std::shared_ptr<TBObject> BasicObject() {
        struct TBasicObj : TBObject {
            TBValue Invoke(const std::string& name, std::vector<TBRef>& args) override {
                if (name == "eoln" && args.empty()) return TBValue::Str("\r\n");
                throw EBasicFatal("Unknown member Basic." + name);
            }
            void Put(const std::string& name, const TBValue&) override {
                throw EBasicFatal("Unknown member Basic." + name);
            }
        };
        // One shared instance serves every run; its only member, eoln, gives CR LF.
        static auto obj = std::make_shared<TBasicObj>();
        return obj;
    }

    // ---- expressions ----
    TBValue Eval(TFrame& f, const PExpr& e) {
        switch (e->k) {
        case TExpr::K::Num:
        case TExpr::K::Str: return e->value;
        case TExpr::K::Name: return NameValue(f, e->name);
        case TExpr::K::Member: return Ref(f, e).get();
        case TExpr::K::Call: return CallExpr(f, e);
        case TExpr::K::Unary: {
            TBValue a = Eval(f, e->a);
            // Doubles negate directly, strings are converted with Num and negated as a double, and
            // anything else negates as an integer.
            if (e->name == "-") return a.kind == TBValue::TKind::Double ? TBValue::Dbl(-a.d) : a.kind == TBValue::TKind::String ? TBValue::Dbl(-a.Num()) : TBValue::Int(-a.Lng());
            // Every other unary operator gives the bitwise complement, so applied to 0 it yields
            // -1, the value NameValue gives for True.
            return TBValue::Int(~a.Lng());
        }
        case TExpr::K::Binary: return Binary(e->name, Eval(f, e->a), Eval(f, e->b));
        }
        return {};
    }

    static bool BothInt(const TBValue& a, const TBValue& b) {
        return (a.kind == TBValue::TKind::Int || a.kind == TBValue::TKind::Empty) &&
               (b.kind == TBValue::TKind::Int || b.kind == TBValue::TKind::Empty);
    }

    TBValue Binary(const std::string& op, const TBValue& a, const TBValue& b) {
        using K = TBValue::TKind;
        // & joins the text of any two values, while + joins only when both sides are strings; a
        // string plus a number goes to the numeric path.
        if (op == "&") return TBValue::Str(a.Text() + b.Text());
        if (op == "+" && a.kind == K::String && b.kind == K::String) return TBValue::Str(a.s + b.s);
        if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
            int c;
            if (a.kind == K::String && b.kind == K::String) {
                // Two strings compare bytewise; any other pair compares as numbers.
                c = a.s < b.s ? -1 : a.s > b.s ? 1 : 0;
            } else {
                double x = a.Num(), y = b.Num();
                c = x < y ? -1 : x > y ? 1 : 0;
            }
            bool r = op == "=" ? c == 0 : op == "<>" ? c != 0 : op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
            return TBValue::Bool(r);
        }
        if (op == "and") return TBValue::Int(a.Lng() & b.Lng());
        if (op == "or") return TBValue::Int(a.Lng() | b.Lng());
        if (op == "xor") return TBValue::Int(a.Lng() ^ b.Lng());
        if (op == "\\" || op == "mod") {
            std::int64_t x = a.Lng(), y = b.Lng();
            if (y == 0) throw EBasicError(11, "Division by zero");
            // A divisor of -1 is handled apart so that the smallest 64-bit integer divided by -1
            // cannot overflow; the result comes back as a double.
            if (y == -1) return TBValue::Dbl(op == "mod" ? 0.0 : -static_cast<double>(x));
            return TBValue::Int(op == "mod" ? x % y : x / y);
        }
        if (op == "^") return TBValue::Dbl(std::pow(a.Num(), b.Num()));
        if (op == "/") {
            double y = b.Num();
            if (y == 0) throw EBasicError(11, "Division by zero");
            return TBValue::Dbl(a.Num() / y);
        }
        if (BothInt(a, b)) {
            // Integers that overflow go on as doubles.
            std::int64_t r = 0;
            // An operator other than +, - or * counts as overflowed here, which sends it to the
            // double path and its Unknown operator error.
            bool over = op == "+" ? __builtin_add_overflow(a.i, b.i, &r)
                        : op == "-" ? __builtin_sub_overflow(a.i, b.i, &r)
                        : op == "*" ? __builtin_mul_overflow(a.i, b.i, &r) : true;
            if (!over) return TBValue::Int(r);
        }
        double x = a.Num(), y = b.Num();
        if (op == "+") return TBValue::Dbl(x + y);
        if (op == "-") return TBValue::Dbl(x - y);
        if (op == "*") return TBValue::Dbl(x * y);
        throw EBasicFatal("Unknown operator " + op);
    }

    TBValue CallExpr(TFrame& f, const PExpr& e) {
        const PExpr& callee = e->a;
        if (callee->k == TExpr::K::Member) {
            // Method arguments are passed as references, so an object can write back to the
            // caller's variables.
            TBValue b = Eval(f, callee->a);
            if (b.kind != TBValue::TKind::Object) throw EBasicError(424, "Object required");
            if (!b.o) throw EBasicError(91, "Object variable not set");
            std::vector<TBRef> args;
            for (const auto& a : e->args) args.push_back(Ref(f, a));
            return b.o->Invoke(callee->name, args);
        }
        if (callee->k != TExpr::K::Name) {
            // An element of an array of records or a call result: index it.
            TBValue v = Eval(f, callee);
            if (v.kind != TBValue::TKind::Array) throw EBasicError(13, "Type mismatch");
            return *v.a->At(Indices(f, e->args));
        }
        const std::string& n = callee->name;
        // An array variable indexed like a call shadows a procedure of the same name; then user
        // procedures, built-ins and extension procedures are tried in that order.
        if (PSlot s = FindVar(f, n); s && s->v.kind == TBValue::TKind::Array)
            return *s->v.a->At(Indices(f, e->args));
        if (auto it = module.procs.find(n); it != module.procs.end()) return CallUser(f, it->second, e->args);
        if (IsBuiltin(n)) return Builtin(f, n, e->args);
        if (ext->HasProcedure(n)) {
            std::vector<TBRef> args;
            for (const auto& a : e->args) args.push_back(Ref(f, a));
            return ext->CallProcedure(n, args);
        }
        throw EBasicFatal("Unknown function " + n);
    }

    TBValue Builtin(TFrame& f, const std::string& n, const std::vector<PExpr>& args) {
        auto arg = [&](size_t i) { return Eval(f, args.at(i)); };
        auto need = [&](size_t lo, size_t hi) {
            if (args.size() < lo || args.size() > hi) throw EBasicFatal("Wrong number of arguments for " + n);
        };
        if (n == "lbound" || n == "ubound") {
            need(1, 2);
            TBValue a = arg(0);
            if (a.kind != TBValue::TKind::Array) throw EBasicError(13, "Type mismatch");
            // The dimension argument is 1-based and defaults to the first; 0 wraps to a huge
            // size_t and is rejected as out of range.
            size_t dim = args.size() > 1 ? static_cast<size_t>(arg(1).Lng() - 1) : 0;
            if (dim >= a.a->bounds.size()) throw EBasicError(9, "Subscript out of range");
            return TBValue::Int(n == "lbound" ? a.a->bounds[dim].first : a.a->bounds[dim].second);
        }
        if (n == "eof") {
            need(1, 1);
            auto it = files.find(static_cast<int>(arg(0).Lng()));
            if (it == files.end() || it->second.mode != "input") throw EBasicError(52, "Bad file name or number");
            TFile& fl = it->second;
            size_t p = fl.pos;
            while (p < fl.in.size() && (fl.in[p] == '\r' || fl.in[p] == '\n')) ++p;
            return TBValue::Bool(p >= fl.in.size());
        }
        // The string functions count characters of the system's code page.
        if (n == "instr") {
            need(2, 3);
            size_t start = 0;
            TBValue s1, s2;
            if (args.size() == 3) {
                // Positions are 1-based and the start is clamped at 1; the result is 0 when the
                // text is not found.
                start = static_cast<size_t>(std::max<std::int64_t>(arg(0).Lng() - 1, 0));
                s1 = arg(1);
                s2 = arg(2);
            } else {
                s1 = arg(0);
                s2 = arg(1);
            }
            size_t p = Utf8ToAnsi(s1.Text()).find(Utf8ToAnsi(s2.Text()), start);
            return TBValue::Int(p == std::string::npos ? 0 : static_cast<std::int64_t>(p) + 1);
        }
        if (n == "left" || n == "right") {
            need(2, 2);
            std::string s = Utf8ToAnsi(arg(0).Text());
            size_t k = static_cast<size_t>(std::max<std::int64_t>(arg(1).Lng(), 0));
            // A count above the length takes the whole string, and a negative count takes nothing.
            k = std::min(k, s.size());
            return TBValue::Str(AnsiToUtf8(n == "left" ? s.substr(0, k) : s.substr(s.size() - k)));
        }
        if (n == "mid") {
            need(2, 3);
            std::string s = Utf8ToAnsi(arg(0).Text());
            size_t st = static_cast<size_t>(std::max<std::int64_t>(arg(1).Lng() - 1, 0));
            // A start past the end gives an empty string; without a length, Mid takes the rest.
            if (st >= s.size()) return TBValue::Str("");
            size_t k = args.size() > 2 ? static_cast<size_t>(std::max<std::int64_t>(arg(2).Lng(), 0)) : std::string::npos;
            return TBValue::Str(AnsiToUtf8(s.substr(st, k)));
        }
        need(1, 1);
        TBValue a = arg(0);
        // String arguments are turned into numbers first.
        if (n == "str") return TBValue::Str(BasicStr(a.kind == TBValue::TKind::String ? TBValue::Dbl(a.Num()) : a));
        if (n == "cstr") return TBValue::Str(a.Text());
        if (n == "len") return TBValue::Int(static_cast<std::int64_t>(Utf8ToAnsi(a.Text()).size()));
        if (n == "trim" || n == "ltrim" || n == "rtrim") {
            std::string s = a.Text();
            // Only spaces are trimmed, not tabs.
            if (n != "rtrim") s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
            if (n != "ltrim") s.erase(s.find_last_not_of(' ') + 1);
            return TBValue::Str(s);
        }
        if (n == "ucase" || n == "lcase") {
            std::string s = a.Text();
            for (char& c : s) c = static_cast<char>(n == "ucase" ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
            return TBValue::Str(s);
        }
        // The code is cut to one byte of the code page and then converted back to UTF-8.
        if (n == "chr") return TBValue::Str(AnsiToUtf8(std::string(1, static_cast<char>(a.Lng()))));
        if (n == "val") return TBValue::Dbl(StrToFloatTolerant(a.Text()));
        if (n == "cint" || n == "clng") return TBValue::Int(a.Lng());
        double x = a.Num();
        if (n == "cdbl") return TBValue::Dbl(x);
        // Int arguments keep their kind; all others give a double.
        if (n == "abs") return a.kind == TBValue::TKind::Int ? TBValue::Int(std::llabs(a.i)) : TBValue::Dbl(std::fabs(x));
        if (n == "sgn") return TBValue::Int(x > 0 ? 1 : x < 0 ? -1 : 0);
        // Int rounds down and Fix toward zero: -2.5 gives -3 and -2 respectively, both as doubles.
        if (n == "int") return TBValue::Dbl(std::floor(x));
        if (n == "fix") return TBValue::Dbl(std::trunc(x));
        if (n == "atn") return TBValue::Dbl(std::atan(x));
        if (n == "cos") return TBValue::Dbl(std::cos(x));
        if (n == "sin") return TBValue::Dbl(std::sin(x));
        if (n == "tan") return TBValue::Dbl(std::tan(x));
        if (n == "exp") return TBValue::Dbl(std::exp(x));
        if (n == "sqr" || n == "log") {
            if (x < 0 || (n == "log" && x == 0)) throw EBasicError(5, "Invalid procedure call");
            return TBValue::Dbl(n == "sqr" ? std::sqrt(x) : std::log(x));
        }
        throw EBasicFatal("Unknown function " + n);
    }

    TBValue CallUser(TFrame& caller, const TProc& p, const std::vector<PExpr>& args) {
        if (args.size() != p.params.size()) throw EBasicFatal("Wrong number of arguments for " + p.name);
        // Depth counts nested user calls; Run resets it before each run.
        if (++depth > 200) throw EBasicFatal("Out of stack space");
        TFrame f;
        f.proc = &p;
        std::vector<std::pair<TBRef, PSlot>> writeBack;
        for (size_t i = 0; i < args.size(); ++i) {
            const TParam& prm = p.params[i];
            const PExpr& a = args[i];
            PSlot s;
            // A ByRef parameter given a plain existing variable shares that variable's slot, so
            // changes show at once in the caller.
            if (!prm.byVal && a->k == TExpr::K::Name && (s = FindVar(caller, a->name))) {
                f.vars[prm.name] = s;  // the caller's own variable
                continue;
            }
            s = std::make_shared<TSlot>();
            s->type = prm.isArray ? "" : prm.type;
            TBRef r = Ref(caller, a);
            TBValue v = r.get();
            // Arrays and objects are passed without conversion; array parameters get an untyped
            // slot.
            s->v = v.kind == TBValue::TKind::Array || v.kind == TBValue::TKind::Object ? v : Coerce(v, s->type);
            f.vars[prm.name] = s;
            // Other ByRef arguments that can be written, such as array elements or record fields,
            // get a private copy that is written back after the call.
            if (!prm.byVal && r.set && !r.property) writeBack.emplace_back(r, s);
        }
        if (p.isFunction) {
            auto ret = std::make_shared<TSlot>();
            ret->type = p.retType;
            ret->v = Default(p.retType);
            // The function's result is a variable named after the function, starting at its type's
            // default; assigning to that name sets the return value.
            f.vars[p.name] = ret;
        }
        Exec(f);
        for (auto& [r, s] : writeBack) r.set(s->v);
        --depth;
        return p.isFunction ? f.vars[p.name]->v : TBValue();
    }

    // ---- statements ----
    void Dim(TFrame& f, const TInstr& in, bool global) {
        for (const auto& d : in.dims) {
            auto s = std::make_shared<TSlot>();
            s->type = d.type;
            if (d.isArray) {
                auto arr = std::make_shared<TBArray>();
                arr->elemType = d.type;
                size_t count = 1;
                for (const auto& [lo, hi] : d.dims) {
                    // A missing lower bound takes Option Base. Each dimension may hold at most
                    // 1,000,001 elements and the product at most 10,000,000. With base 0, Dim a(2
                    // To 4, 3) gives bounds (2,4) and (0,3) and 3*4 = 12 elements.
                    int l = lo ? static_cast<int>(Eval(f, lo).Lng()) : module.optionBase;
                    int h = static_cast<int>(Eval(f, hi).Lng());
                    if (h < l || h - l > 1'000'000) throw EBasicError(9, "Subscript out of range");
                    arr->bounds.emplace_back(l, h);
                    count *= static_cast<size_t>(h - l + 1);
                    if (count > 10'000'000) throw EBasicError(7, "Out of memory");
                }
                for (size_t k = 0; k < count; ++k) arr->items.push_back(Default(d.type));
                s->v.kind = TBValue::TKind::Array;
                s->v.a = arr;
                // An array slot is untyped so that Store replaces the array whole on assignment.
                s->type = "";
            } else {
                // "Dim x as MbeSetMember" without New gets its object too.
                s->v = Default(d.type);
            }
            (global ? globals : f.vars)[d.name] = s;
        }
    }

    TFile& FileOf(TFrame& f, const PExpr& e) {
        int n = static_cast<int>(Eval(f, e).Lng());
        auto it = files.find(n);
        if (it == files.end()) throw EBasicError(52, "Bad file name or number");
        return it->second;
    }

    // Files are read and written in the system's code page.
    void Out(TFile& fl, const std::string& s) {
        const std::string ansi = Utf8ToAnsi(s);
        std::fwrite(ansi.data(), 1, ansi.size(), fl.out);
        size_t nl = s.rfind('\n');
        // After a line break the column restarts at the characters following it; otherwise it
        // grows by the converted byte count.
        fl.column = nl == std::string::npos ? fl.column + static_cast<int>(ansi.size()) : static_cast<int>(s.size() - nl - 1);
    }

    void Print(TFrame& f, const TInstr& in) {
        TFile& fl = FileOf(f, in.a);
        if (fl.mode == "input") throw EBasicError(54, "Bad file mode");
        char last = 0;
        for (const auto& it : in.items) {
            if (it.e) {
                TBValue v = Eval(f, it.e);
                if (v.kind == TBValue::TKind::String) Out(fl, v.s);
                else if (v.IsNumber()) Out(fl, BasicNumberText(v));
                else throw EBasicError(13, "Type mismatch");
            }
            // A comma pads to the next 14-column zone: from column 5 it adds 9 spaces, and at
            // column 14 a full 14.
            if (it.sep == ',') Out(fl, std::string(static_cast<size_t>(14 - fl.column % 14), ' '));
            last = it.sep;
        }
        // A trailing comma or semicolon on the last item suppresses the line break.
        if (!last) Out(fl, "\r\n");
    }

    void Write(TFrame& f, const TInstr& in) {
        TFile& fl = FileOf(f, in.a);
        if (fl.mode == "input") throw EBasicError(54, "Bad file mode");
        std::string line;
        bool first = true;
        for (const auto& it : in.items) {
            if (!it.e) continue;
            if (!first) line += ",";
            first = false;
            TBValue v = Eval(f, it.e);
            if (v.kind == TBValue::TKind::String) {
                // Strings are quoted without escaping, numbers lose BasicStr's leading space, and
                // items are comma separated.
                line += "\"" + v.s + "\"";
            } else {
                std::string t = BasicStr(v);
                line += t[0] == ' ' ? t.substr(1) : t;
            }
        }
        Out(fl, line + "\r\n");
    }

    // Skips blanks and line breaks, then reads a quoted field up to the closing quote, or an
    // unquoted one up to a comma or line break. Numeric fields also stop at a blank, and text
    // fields lose trailing blanks. For '  "a,b" , 12' the calls give "a,b" and then "12".
    std::string Field(TFile& fl, bool numeric) {
        std::string& s = fl.in;
        size_t& p = fl.pos;
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r' || s[p] == '\n')) ++p;
        if (p >= s.size()) throw EBasicError(62, "Input past end of file");
        std::string out;
        if (s[p] == '"') {
            ++p;
            while (p < s.size() && s[p] != '"') out += s[p++];
            if (p < s.size()) ++p;
        } else {
            while (p < s.size() && s[p] != ',' && s[p] != '\r' && s[p] != '\n' &&
                   !(numeric && (s[p] == ' ' || s[p] == '\t')))
                out += s[p++];
            if (!numeric) out.erase(out.find_last_not_of(" \t") + 1);
        }
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
        if (p < s.size() && s[p] == ',') ++p;
        return out;
    }

    void Input(TFrame& f, const TInstr& in) {
        TFile& fl = FileOf(f, in.a);
        if (fl.mode != "input") throw EBasicError(54, "Bad file mode");
        for (const auto& target : in.list) {
            TBRef r = Ref(f, target);
            if (!r.set) throw EBasicFatal("Input needs a variable");
            TBValue cur = r.get();
            // The variable's current kind picks number or text; a Variant that is still Empty
            // reads text.
            bool numeric = cur.kind == TBValue::TKind::Int || cur.kind == TBValue::TKind::Double;
            std::string t = Field(fl, numeric);
            if (numeric) r.set(TBValue::Dbl(StrToFloatPoint(t)));
            else r.set(TBValue::Str(t));
        }
    }

    void LineInput(TFrame& f, const TInstr& in) {
        TFile& fl = FileOf(f, in.a);
        if (fl.mode != "input") throw EBasicError(54, "Bad file mode");
        if (fl.pos >= fl.in.size()) throw EBasicError(62, "Input past end of file");
        size_t e = fl.in.find_first_of("\r\n", fl.pos);
        std::string t = fl.in.substr(fl.pos, e == std::string::npos ? std::string::npos : e - fl.pos);
        fl.pos = e == std::string::npos ? fl.in.size() : e;
        // One CR, one LF or a CR LF pair ends the line, so each of the three endings counts as one
        // break.
        if (fl.pos < fl.in.size() && fl.in[fl.pos] == '\r') ++fl.pos;
        if (fl.pos < fl.in.size() && fl.in[fl.pos] == '\n') ++fl.pos;
        Ref(f, in.list.at(0)).set(TBValue::Str(t));
    }

    void Open(TFrame& f, const TInstr& in) {
        std::string path = Eval(f, in.b).Text();
        int n = static_cast<int>(Eval(f, in.a).Lng());
        // File numbers run from 1 to 255, and a number already open is refused.
        if (n < 1 || n > 255) throw EBasicError(52, "Bad file name or number");
        if (files.count(n)) throw EBasicError(55, "File already open");
        TFile fl;
        fl.mode = in.mode;
        if (in.mode == "input") {
            // An input file is read whole and converted from the code page to UTF-8 at open.
            if (!ReadFileBytes(path, fl.in)) throw EBasicError(53, "File not found");
            fl.in = AnsiToUtf8(fl.in);
        } else {
            fl.out = std::fopen(path.c_str(), in.mode == "append" ? "ab" : "wb");
            if (!fl.out) throw EBasicError(75, "Path/File access error");
        }
        files[n] = std::move(fl);
    }

    void CloseFile(int n) {
        auto it = files.find(n);
        // Closing a number that is not open does nothing.
        if (it == files.end()) return;
        if (it->second.out) std::fclose(it->second.out);
        files.erase(it);
    }

    bool Truth(TFrame& f, const PExpr& e) { return Eval(f, e).Lng() != 0; }

    void Exec(TFrame& f) {
        const auto& code = f.proc->code;
        int pc = 0;
        // Running off either end of the code returns from the procedure, as the -2 from Return
        // does.
        while (pc >= 0 && pc < static_cast<int>(code.size())) {
            const TInstr& in = code[static_cast<size_t>(pc)];
            line = in.line;
            if (++steps > kStepLimit) throw EBasicFatal("The macro runs too long");
            int next = pc + 1;
            try {
                next = Step(f, in, pc);
            } catch (const EBasicError&) {
                if (f.errMode == "next") {
                    next = pc + 1;
                } else if (f.errMode == "goto" && !f.inHandler) {
                    f.inHandler = true;
                    f.resumePc = pc + 1;
                    f.errorPc = pc;
                    next = f.errTarget;
                } else {
                    throw;
                }
            }
            if (next == -2) return;
            pc = next;
        }
    }

    // Runs one instruction; gives the next pc, -2 to return.
    int Step(TFrame& f, const TInstr& in, int pc) {
        using Op = TInstr::Op;
        switch (in.op) {
        case Op::Nop: break;
        case Op::Assign: {
            TBValue v = Eval(f, in.b);
            TBRef r = Ref(f, in.a);
            if (!r.set) throw EBasicFatal("Cannot assign to this expression");
            r.set(v);
            break;
        }
        case Op::CallStmt: {
            const PExpr& c = in.a;
            if (c->k == TExpr::K::Member) {
                TBValue b = Eval(f, c->a);
                if (b.kind != TBValue::TKind::Object || !b.o) throw EBasicError(424, "Object required");
                std::vector<TBRef> none;
                b.o->Invoke(c->name, none);
            } else if (c->k == TExpr::K::Name) {
                NameValue(f, c->name);
            } else {
                CallExpr(f, c);
            }
            break;
        }
        case Op::Dim: Dim(f, in, false); break;
        case Op::JumpFalse: return Truth(f, in.a) ? pc + 1 : in.target;
        case Op::JumpTrue: return Truth(f, in.a) ? in.target : pc + 1;
        case Op::Jump:
        case Op::Goto: return in.target;
        case Op::ForInit: {
            TBRef var = Ref(f, in.a);
            TBValue from = Eval(f, in.b);
            TBValue to = Eval(f, in.c);
            TBValue step = in.d ? Eval(f, in.d) : TBValue::Int(1);
            // The limit and step are evaluated once and kept under this ForInit's pc, and a loop
            // already past its limit skips its body: For i = 1 To 0 jumps straight to the target.
            f.hidden[pc * 2] = to;
            f.hidden[pc * 2 + 1] = step;
            var.set(from);
            double v = var.get().Num(), t = to.Num(), s = step.Num();
            if (s >= 0 ? v > t : v < t) return in.target;
            break;
        }
        case Op::ForNext: {
            // ref is the pc of the matching ForInit. The step is added through Binary, so integer
            // overflow continues as a double. For i = 1 To 3 runs three times and leaves i at 4.
            const TInstr& fi = f.proc->code[static_cast<size_t>(in.ref)];
            TBRef var = Ref(f, fi.a);
            TBValue to = f.hidden[in.ref * 2], step = f.hidden[in.ref * 2 + 1];
            var.set(Binary("+", var.get(), step));
            double v = var.get().Num(), t = to.Num(), s = step.Num();
            if (s >= 0 ? v <= t : v >= t) return in.ref + 1;
            break;
        }
        case Op::SelectEval: f.hidden[pc * 2] = Eval(f, in.a); break;
        case Op::CaseTest: {
            // ref points at the SelectEval whose value is tested. A clause with an operator tests
            // "Is op", one with b tests a range a To b, and any other tests equality.
            TBValue v = f.hidden[in.ref * 2];
            for (const auto& c : in.cases) {
                bool hit;
                if (!c.isOp.empty()) hit = Binary(c.isOp, v, Eval(f, c.a)).Lng() != 0;
                else if (c.b) hit = Binary(">=", v, Eval(f, c.a)).Lng() && Binary("<=", v, Eval(f, c.b)).Lng();
                else hit = Binary("=", v, Eval(f, c.a)).Lng() != 0;
                if (hit) return pc + 1;
            }
            return in.target;
        }
        case Op::OnError:
            f.errMode = in.mode;
            f.errTarget = in.target;
            // On Error GoTo keeps inHandler as it is; every other mode clears it.
            if (in.mode != "goto") f.inHandler = false;
            break;
        case Op::Resume: {
            if (!f.inHandler) throw EBasicError(20, "Resume without error");
            f.inHandler = false;
            // Resume Next continues after the failed instruction, plain Resume retries it, and
            // Resume with a label jumps there.
            if (in.mode == "next") return f.resumePc;
            if (in.mode == "same") return f.errorPc;
            return in.target;
        }
        case Op::Return: return -2;
        case Op::Open: Open(f, in); break;
        case Op::Close:
            // Close with no numbers closes every open file.
            if (in.list.empty()) {
                while (!files.empty()) CloseFile(files.begin()->first);
            } else {
                for (const auto& e : in.list) CloseFile(static_cast<int>(Eval(f, e).Lng()));
            }
            break;
        case Op::Print: Print(f, in); break;
        case Op::Write: Write(f, in); break;
        case Op::Input: Input(f, in); break;
        case Op::LineInput: LineInput(f, in); break;
        }
        return pc + 1;
    }

    // ---- the check before the start ----
    void CheckExpr(const PExpr& e, int line, bool statement) {
        if (!e) return;
        if (e->k == TExpr::K::Call && e->a->k == TExpr::K::Name) {
            const std::string& n = e->a->name;
            // Called names must be arrays, procedures, built-ins or extension procedures. A bare
            // name used as a statement must be a procedure. The callee name of a call is not
            // checked again as a variable.
            bool isArray = std::find(module.arrayNames.begin(), module.arrayNames.end(), n) != module.arrayNames.end();
            if (!isArray && !module.procs.count(n) && !IsBuiltin(n) && !ext->HasProcedure(n))
                throw TCompileError{line, "Unknown " + std::string(statement ? "procedure " : "function ") + n};
        } else if (statement && e->k == TExpr::K::Name) {
            if (!module.procs.count(e->name) && !ext->HasProcedure(e->name))
                throw TCompileError{line, "Unknown procedure " + e->name};
        }
        if (e->k != TExpr::K::Call || e->a->k != TExpr::K::Name) CheckExpr(e->a, line, false);
        CheckExpr(e->b, line, false);
        for (const auto& a : e->args) CheckExpr(a, line, false);
    }

    void Check(const std::vector<TInstr>& code) {
        for (const auto& in : code) {
            CheckExpr(in.a, in.line, in.op == TInstr::Op::CallStmt);
            CheckExpr(in.b, in.line, false);
            CheckExpr(in.c, in.line, false);
            CheckExpr(in.d, in.line, false);
            for (const auto& e : in.list) CheckExpr(e, in.line, false);
            for (const auto& it : in.items) CheckExpr(it.e, in.line, false);
            for (const auto& d : in.dims) {
                for (const auto& [lo, hi] : d.dims) {
                    CheckExpr(lo, in.line, false);
                    CheckExpr(hi, in.line, false);
                }
                std::vector<std::string> fields;
                // Every declared type must be built in or known to the extension as a record or
                // object type.
                if (!d.type.empty() && !IsNumericType(d.type) && d.type != "string" && d.type != "variant" &&
                    d.type != "object" && !ext->RecordType(d.type, fields) && !ext->NewObject(d.type))
                    throw TCompileError{in.line, "Unknown type " + d.type};
            }
        }
    }
};

TBasicMacro::TBasicMacro() : impl_(std::make_unique<TImpl>()) {}
TBasicMacro::~TBasicMacro() {
    // Closes any output streams a run left open, for example when Run ended on an exception it
    // does not catch.
    for (auto& [n, f] : impl_->files)
        if (f.out) std::fclose(f.out);
}

bool TBasicMacro::Load(const std::string& source) {
    impl_->result = {};
    try {
        impl_->module = Compile(source);
        impl_->loaded = true;
    } catch (const TCompileError& e) {
        impl_->loaded = false;
        // The second field is true for load and check failures and false for errors while running.
        impl_->result = {false, true, e.line, e.message};
    }
    return impl_->loaded;
}

TBasicResult TBasicMacro::Run(TBasicExtension& ext) {
    TImpl& m = *impl_;
    if (!m.loaded) return m.result;
    m.ext = &ext;
    // Each run starts from fresh globals and counters, so one macro can run more than once.
    m.globals.clear();
    m.steps = 0;
    m.depth = 0;
    m.result = {};
    try {
        // The check runs here rather than at Load because it needs the extension.
        m.Check(m.module.globals);
        for (const auto& [n, p] : m.module.procs) m.Check(p.code);
    } catch (const TCompileError& e) {
        m.result = {false, true, e.line, e.message};
        return m.result;
    }
    try {
        TFrame top;
        for (const auto& in : m.module.globals) {
            m.line = in.line;
            // Global declarations are evaluated in a temporary frame but stored into the globals
            // map.
            m.Dim(top, in, true);
        }
        std::vector<PExpr> none;
        TFrame caller;
        m.CallUser(caller, m.module.procs.at("main"), none);
    } catch (const EBasicError& e) {
        m.result = {false, false, m.line, e.what()};
    } catch (const EBasicFatal& e) {
        m.result = {false, false, m.line, e.what()};
    }
    while (!m.files.empty()) m.CloseFile(m.files.begin()->first);
    return m.result;
}

const TBasicResult& TBasicMacro::Result() const { return impl_->result; }
int TBasicMacro::OptionBase() const { return impl_->module.optionBase; }

} // namespace mstn
