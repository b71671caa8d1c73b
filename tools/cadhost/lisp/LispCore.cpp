/*
 * Implements the core of a small LISP: shared objects built by the L* constructors, a reader that
 * turns text into forms, a printer, and an interpreter that evaluates forms against one map of
 * upper-cased global names. Text goes from EvalText or LoadFile through Read into EvalForm.
 * EvalForm looks up the head symbol and either passes the raw argument list to a special form or
 * evaluates the arguments and calls Apply. User functions bind their parameters by saving and
 * restoring globals, so that map is the only variable store. RunTopLevel wraps each top-level form
 * with journaling, error conversion and the *ERROR* hook.
 */
#include <cmath>
#include <charconv>
#include <cstdio>

#include "foundation/Encoding.h"
#include "foundation/SafeFile.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/lisp/Lisp.h"

// Closes the stream only when one is held, so a file object whose open failed can still be
// destroyed.
TLispFile::~TLispFile()
{
    if (f)
        std::fclose(f);
}

namespace {

// Upper-cases byte by byte; the unsigned char cast keeps bytes above 127 from reaching toupper as
// negative values. Symbol names and global keys all pass through here, so every lookup ignores
// case.
std::string UpperName(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

TL Make(TLType t)
{
    auto o = std::make_shared<TLispObj>();
    o->type = t;
    return o;
}

// Always throws; the message ends with the quoted printed form of the value, e.g. "bad argument
// type: stringp 12".
[[noreturn]] void BadType(const char* what, const TL& v)
{
    throw ELispError(std::string("bad argument type: ") + what + " " + LispToString(v, false));
}

} // namespace

TL LInt(long long v) { TL o = Make(TLType::Int); o->i = v; return o; }
TL LReal(double v) { TL o = Make(TLType::Real); o->r = v; return o; }
TL LStr(std::string v) { TL o = Make(TLType::Str); o->s = std::move(v); return o; }
// Symbols are stored upper-cased, so LSym("t") and LT() hold the same name.
TL LSym(const std::string& name) { TL o = Make(TLType::Sym); o->s = UpperName(name); return o; }
TL LCons(TL car, TL cdr) { TL o = Make(TLType::Cons); o->car = std::move(car); o->cdr = std::move(cdr); return o; }
TL LT() { return LSym("T"); }
TL LEname(const std::string& handle) { TL o = Make(TLType::Ename); o->s = handle; return o; }
// Conses from the last item backwards so the list keeps the vector's order; an empty vector gives
// nil, a null pointer.
TL LList(const std::vector<TL>& items)
{
    TL out;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        out = LCons(*it, out);
    return out;
}
TL LPoint(double x, double y, double z) { return LList({LReal(x), LReal(y), LReal(z)}); }

// upperName is compared to the stored name without conversion, so it must already be upper case.
bool IsSym(const TL& v, const char* upperName) { return v && v->type == TLType::Sym && v->s == upperName; }
bool IsNumber(const TL& v) { return v && (v->type == TLType::Int || v->type == TLType::Real); }
// Widens an Int to double; any other type, nil included, throws.
double Num(const TL& v)
{
    if (!IsNumber(v))
        BadType("numberp:", v);
    return v->type == TLType::Int ? static_cast<double>(v->i) : v->r;
}
const std::string& Str(const TL& v)
{
    if (!v || v->type != TLType::Str)
        BadType("stringp", v);
    return v->s;
}
// Nil counts as the empty list and any Cons passes, so an improper list such as (1 . 2) passes
// too.
bool IsList(const TL& v) { return !v || v->type == TLType::Cons; }
// Car and Cdr of nil give nil instead of failing; only non-Cons atoms throw.
TL Car(const TL& v)
{
    if (!v) return nullptr;
    if (v->type != TLType::Cons) BadType("consp", v);
    return v->car;
}
TL Cdr(const TL& v)
{
    if (!v) return nullptr;
    if (v->type != TLType::Cons) BadType("consp", v);
    return v->cdr;
}
// Walks the cdr chain; an improper tail such as (1 . 2) throws, and the error shows the whole list
// rather than the tail.
std::vector<TL> ListItems(const TL& list)
{
    std::vector<TL> out;
    TL p = list;
    while (p) {
        if (p->type != TLType::Cons)
            BadType("listp", list);
        out.push_back(p->car);
        p = p->cdr;
    }
    return out;
}

void LispArgCount(const std::vector<TL>& args, size_t min, size_t max)
{
    if (args.size() < min)
        throw ELispError("too few arguments");
    if (args.size() > max)
        throw ELispError("too many arguments");
}

// Numbers of either kind compare by value within fuzz: Int 1 and Real 1.0000001 are equal at fuzz
// 1e-6 but not at 0. Other values must have the same type. Lists compare element by element
// including their tails, and nil equals only nil.
bool LEqual(const TL& a, const TL& b, double fuzz)
{
    if (!a || !b)
        return !a && !b;
    if (IsNumber(a) && IsNumber(b))
        return std::fabs(Num(a) - Num(b)) <= fuzz;
    if (a->type != b->type)
        return false;
    switch (a->type) {
    case TLType::Str:
    case TLType::Sym:
    case TLType::Ename: return a->s == b->s;
    case TLType::Cons: return LEqual(a->car, b->car, fuzz) && LEqual(a->cdr, b->cdr, fuzz);
    case TLType::PickSet: return a->handles == b->handles;
    case TLType::VlaObject: return a->obj == b->obj;
    // The remaining types compare by object identity.
    default: return a == b;
    }
}

// Prints six significant digits in general form: 3.14159265 gives 3.14159, and 2.0 gives 2, which
// gets ".0" appended so it reads back as a Real. Text that already has '.', 'e' or 'n' (exponents,
// inf, nan) is left as it is.
std::string LispRealText(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".en") == std::string::npos)
        s += ".0";
    return s;
}

// With princ set, strings print raw. Otherwise they are quoted using the escapes String() in the
// reader understands, so the printed text reads back as the same string.
std::string LispToString(const TL& v, bool princ)
{
    if (!v)
        return "nil";
    switch (v->type) {
    case TLType::Int: return std::to_string(v->i);
    case TLType::Real: return LispRealText(v->r);
    case TLType::Sym: return v->s;
    case TLType::Str: {
        if (princ)
            return v->s;
        std::string out = "\"";
        for (char c : v->s) {
            if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c == 27) out += "\\e";
            else out += c;
        }
        return out + "\"";
    }
    case TLType::Cons: {
        std::string out = "(";
        TL p = v;
        bool first = true;
        // Prints items until the cdr is no longer a cons; a non-nil tail is shown dotted, as in (1
        // . 2).
        while (p && p->type == TLType::Cons) {
            if (!first) out += " ";
            out += LispToString(p->car, princ);
            first = false;
            p = p->cdr;
        }
        if (p)
            out += " . " + LispToString(p, princ);
        return out + ")";
    }
    case TLType::Ename: return "<Entity name: " + v->s + ">";
    case TLType::PickSet: return "<Selection set: " + std::to_string(v->handles.size()) + ">";
    case TLType::File: return "#<file \"" + (v->file ? v->file->path : "") + "\">";
    case TLType::Subr: return "#<SUBR>";
    case TLType::Func: return "#<USUBR>";
    case TLType::VlaObject: return "#<VLA-OBJECT>";
    case TLType::Variant: return "#<variant>";
    }
    return "?";
}

// ---- reader ----

namespace {

// Keeps only a reference to the text, so the string must outlive the reader; p_ is the cursor
// shared by every method.
class TReader {
public:
    explicit TReader(const std::string& t) : t_(t) {}
    bool More()
    {
        Skip();
        return p_ < t_.size();
    }
    TL Read(int depth = 0)
    {
        // Nesting deeper than 500 levels is refused, so deeply nested input cannot exhaust the C++
        // stack through this recursion.
        if (depth > 500)
            throw ELispError("malformed list: nesting too deep");
        Skip();
        if (p_ >= t_.size())
            throw ELispError("malformed list on input");
        char c = t_[p_];
        if (c == '(') {
            ++p_;
            std::vector<TL> items;
            TL tail;
            for (;;) {
                Skip();
                if (p_ >= t_.size())
                    throw ELispError("malformed list on input");
                if (t_[p_] == ')') {
                    ++p_;
                    break;
                }
                // A dot is read as the pair marker only when whitespace follows and at least one
                // item comes before it. So (a . b) is a dotted pair, while .5 or a leading dot is
                // read as an atom.
                if (t_[p_] == '.' && p_ + 1 < t_.size() && isspace(static_cast<unsigned char>(t_[p_ + 1])) && !items.empty()) {
                    ++p_;
                    tail = Read(depth + 1);
                    Skip();
                    if (p_ >= t_.size() || t_[p_] != ')')
                        throw ELispError("bad dotted pair on input");
                    ++p_;
                    break;
                }
                items.push_back(Read(depth + 1));
            }
            // Consing from the last item onto the tail (nil when there is no dot) keeps the items
            // in source order.
            TL out = tail;
            for (auto it = items.rbegin(); it != items.rend(); ++it)
                out = LCons(*it, out);
            return out;
        }
        if (c == ')') {
            ++p_;
            throw ELispError("extra right paren on input");
        }
        // 'x becomes (QUOTE x).
        if (c == '\'') {
            ++p_;
            return LList({LSym("QUOTE"), Read(depth + 1)});
        }
        if (c == '"')
            return String();
        return Atom();
    }

private:
    // Skips whitespace, ; comments up to the newline, and ;| ... |; block comments; an unclosed
    // block comment runs to the end of the text.
    void Skip()
    {
        while (p_ < t_.size()) {
            char c = t_[p_];
            if (isspace(static_cast<unsigned char>(c))) {
                ++p_;
            } else if (c == ';') {
                if (p_ + 1 < t_.size() && t_[p_ + 1] == '|') {
                    size_t e = t_.find("|;", p_ + 2);
                    p_ = e == std::string::npos ? t_.size() : e + 2;
                } else {
                    while (p_ < t_.size() && t_[p_] != '\n')
                        ++p_;
                }
            } else {
                break;
            }
        }
    }
    TL String()
    {
        ++p_;
        std::string s;
        for (;;) {
            if (p_ >= t_.size())
                throw ELispError("malformed string on input");
            char c = t_[p_++];
            if (c == '"')
                break;
            // The escapes n, r, t and e give control characters; any other escaped character, such
            // as a quote or a backslash, is kept literally. A backslash as the very last character
            // is kept, and the string then fails as unclosed.
            if (c == '\\' && p_ < t_.size()) {
                char e = t_[p_++];
                switch (e) {
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'e': s += '\x1b'; break;
                default: s += e; break;
                }
            } else {
                s += c;
            }
        }
        return LStr(s);
    }
    // A word ends at whitespace, a paren, a quote, a double quote or a semicolon. A word with a
    // digit and none of '.', 'e' or 'E' is tried as an integer first; any word with a digit is
    // then tried as a real, so 12 becomes an Int and 1.5 a Real. Any other word becomes an
    // upper-cased symbol, except NIL in any case, which reads as nil.
    TL Atom()
    {
        size_t b = p_;
        while (p_ < t_.size() && !isspace(static_cast<unsigned char>(t_[p_])) && t_[p_] != '(' && t_[p_] != ')' &&
               t_[p_] != '\'' && t_[p_] != '"' && t_[p_] != ';')
            ++p_;
        std::string w = t_.substr(b, p_ - b);
        long long iv = 0;
        double dv = 0;
        bool digits = w.find_first_of("0123456789") != std::string::npos;
        if (digits && w.find_first_of(".eE") == std::string::npos && ParseInt(w, iv))
            return LInt(iv);
        if (digits && ParseNumber(w, dv))
            return LReal(dv);
        if (UpperName(w) == "NIL")
            return nullptr;
        return LSym(w);
    }
    const std::string& t_;
    size_t p_ = 0;
};

} // namespace

// Reads every form before returning, so a syntax error anywhere in the text yields no forms at
// all.
std::vector<TL> TLispInterp::Read(const std::string& text)
{
    TReader r(text);
    std::vector<TL> out;
    while (r.More())
        out.push_back(r.Read());
    return out;
}

// ---- evaluator ----

TLispInterp::TLispInterp(TLispHost& host) : host_(host)
{
    // The three installers write into the same map in this order, so a later one replaces any
    // same-named entry from an earlier one.
    globals_["T"] = LT();
    globals_["PI"] = LReal(M_PI);
    InstallLispSpecials(*this);
    InstallLispBuiltins(*this);
    InstallLispCad(*this);
}

TL TLispInterp::Get(const std::string& sym) const
{
    auto it = globals_.find(UpperName(sym));
    return it == globals_.end() ? nullptr : it->second;
}

// Binding nil removes the entry rather than storing a null, so an unbound name and a nil value
// cannot be told apart.
void TLispInterp::Set(const std::string& sym, TL value)
{
    std::string n = UpperName(sym);
    if (value)
        globals_[n] = std::move(value);
    else
        globals_.erase(n);
}

// Command functions are globals named "C:" plus the command; Get upper-cases the name, so any case
// matches.
bool TLispInterp::IsCommandFunction(const std::string& name) const
{
    TL f = Get("C:" + name);
    return f && (f->type == TLType::Func || f->type == TLType::Subr);
}

// Plain functions and special forms share the Subr type; which member is set decides how EvalForm
// calls them.
void TLispInterp::DefSubr(const std::string& name, TSubr f)
{
    TL o = Make(TLType::Subr);
    o->subr = std::move(f);
    globals_[UpperName(name)] = o;
}

void TLispInterp::DefSpecial(const std::string& name, TSpecial f)
{
    TL o = Make(TLType::Subr);
    o->special = std::move(f);
    globals_[UpperName(name)] = o;
}

// Returns the value of the last form, or nil for an empty body.
TL TLispInterp::Progn(const TL& body)
{
    TL result;
    for (TL p = body; p; p = Cdr(p))
        result = EvalForm(Car(p), depth_);
    return result;
}

// Nil and non-symbol atoms evaluate to themselves, and symbols to their global value (nil when
// unbound). Only cons forms count toward the limit of 2000 nested levels.
TL TLispInterp::EvalForm(const TL& form, int)
{
    if (!form)
        return nullptr;
    if (form->type == TLType::Sym)
        return Get(form->s);
    if (form->type != TLType::Cons)
        return form;
    if (++depth_ > 2000) {
        --depth_;
        throw ELispError("stack overflow (too deep recursion)");
    }
    // Decrements depth_ on every exit, exceptions included, so the counter stays balanced.
    struct TDepth {
        int& d;
        ~TDepth() { --d; }
    } guard{depth_};
    TL head = form->car;
    TL fn;
    std::string name;
    if (head && head->type == TLType::Sym) {
        name = head->s;
        fn = Get(name);
    } else if (head && head->type == TLType::Cons) {
        fn = EvalForm(head, depth_);
        name = "lambda";
    } else {
        throw ELispError("bad function: " + LispToString(head, false));
    }
    if (!fn || (fn->type != TLType::Subr && fn->type != TLType::Func)) {
        host_.Journal("lisp-error", name, "no function definition");
        throw ELispError("no function definition: " + name);
    }
    // Special forms receive the unevaluated argument list; any other function gets its arguments
    // evaluated left to right first.
    if (fn->special)
        return fn->special(*this, form->cdr);
    std::vector<TL> args;
    for (TL p = form->cdr; p; p = Cdr(p))
        args.push_back(EvalForm(Car(p), depth_));
    return Apply(fn, args, name);
}

// Special forms are refused here because they need unevaluated forms. For user functions, car
// holds the parameter symbols and cdr holds the body, and the argument count must match exactly.
TL TLispInterp::Apply(const TL& fn, const std::vector<TL>& args, const std::string& name)
{
    if (fn->type == TLType::Subr) {
        if (fn->special)
            throw ELispError("bad function: " + name);
        return fn->subr(*this, args);
    }
    std::vector<std::string> params;
    for (TL p = fn->car; p; p = Cdr(p))
        params.push_back(Car(p)->s);
    if (args.size() != params.size())
        throw ELispError(args.size() < params.size() ? "too few arguments" : "too many arguments");
    // Dynamic binding: the old values come back when the call ends.
    std::vector<std::pair<std::string, TL>> saved;
    for (const auto& n : params)
        saved.emplace_back(n, Get(n));
    for (const auto& n : fn->locals)
        saved.emplace_back(n, Get(n));
    for (size_t i = 0; i < params.size(); ++i)
        Set(params[i], args[i]);
    for (const auto& n : fn->locals)
        Set(n, nullptr);
    // Restores in reverse order. When a name is saved twice, say as both a parameter and a local,
    // the value saved first (from before the call) is the one left in place. This also runs when
    // the body throws.
    struct TRestore {
        TLispInterp& in;
        std::vector<std::pair<std::string, TL>>& saved;
        ~TRestore()
        {
            for (auto it = saved.rbegin(); it != saved.rend(); ++it)
                in.Set(it->first, it->second);
        }
    } restore{*this, saved};
    return Progn(fn->cdr);
}

// Takes either a symbol, looked up in the globals, or a function object; the symbol's name appears
// in error messages.
TL TLispInterp::CallFunction(const TL& fn, const std::vector<TL>& args)
{
    TL f = fn;
    std::string name = "lambda";
    if (f && f->type == TLType::Sym) {
        name = f->s;
        f = Get(f->s);
    }
    if (!f || (f->type != TLType::Subr && f->type != TLType::Func))
        throw ELispError("no function definition: " + name);
    return Apply(f, args, name);
}

TL TLispInterp::RunTopLevel(const std::vector<TL>& forms)
{
    TL result;
    for (const auto& f : forms) {
        host_.Journal("lisp", "", LispToString(f, false));
        try {
            // Any other exception from host code becomes a LISP error so that it takes the same
            // path below.
            try {
                result = EvalForm(f, 0);
            } catch (const ELispError&) {
                throw;
            } catch (const std::exception& other) {
                throw ELispError(other.what());  // a fault of the CAD under a LISP call
            }
        } catch (const ELispError& e) {
            // Resets depth_ so the next evaluation starts from zero. A user *ERROR* function
            // replaces the printed message; errorDepth_ keeps it from being entered again while it
            // runs, and its own errors are only journaled. The original error is always rethrown,
            // so the forms after it are not run.
            depth_ = 0;
            host_.Journal("lisp-error", "", e.what());
            TL handler = Get("*ERROR*");
            if (handler && handler->type == TLType::Func && errorDepth_ == 0) {
                ++errorDepth_;
                try {
                    Apply(handler, {LStr(e.what())}, "*error*");
                } catch (const ELispError& inner) {
                    host_.Journal("lisp-error", "*error*", inner.what());
                }
                --errorDepth_;
            } else {
                host_.Print("; error: " + std::string(e.what()) + "\n");
            }
            throw;
        }
    }
    return result;
}

// Read errors are reported here because RunTopLevel never sees them. Read parses the whole text
// first, so nothing runs if any part of it is malformed.
TL TLispInterp::EvalText(const std::string& text)
{
    std::vector<TL> forms;
    try {
        forms = Read(text);
    } catch (const ELispError& e) {
        host_.Journal("lisp-error", "", e.what());
        host_.Print("; error: " + std::string(e.what()) + "\n");
        throw;
    }
    return RunTopLevel(forms);
}

// During an evaluation (depth above zero) the form is evaluated directly; a call from outside goes
// through RunTopLevel and so gets journaling and the *ERROR* hook.
TL TLispInterp::Eval(const TL& form)
{
    if (depth_ > 0)
        return EvalForm(form, depth_);
    return RunTopLevel({form});
}

// Tries the name as given, then with ".lsp" appended; the host's MayLoad check applies to
// whichever path was read. The forms run through EvalForm directly, so errors reach the caller
// without journaling per form and without the *ERROR* hook.
TL TLispInterp::LoadFile(const std::string& name)
{
    std::string text;
    std::string path = name;
    if (!ReadFileBytes(path, text)) {
        path = name + ".lsp";
        if (!ReadFileBytes(path, text)) {
            host_.Journal("lisp-error", "load", "LOAD failed: " + name);
            throw ELispError("LOAD failed: \"" + name + "\"");
        }
    }
    if (!host_.MayLoad(path)) {
        host_.Journal("lisp-error", "load", "refused by SECURELOAD: " + path);
        throw ELispError("LOAD failed: \"" + name + "\" (the folder is not a trusted location)");
    }
    host_.Journal("file", "load", path);
    TL result;
    // Read in the system's code page unless the file has a byte-order mark.
    for (const auto& f : Read(DecodeText(text)))
        result = EvalForm(f, depth_);
    return result;
}
