// The arithmetic, list, string and file functions.
#include <cmath>
#include <charconv>
#include <cstdio>

#include "foundation/Encoding.h"
#include "foundation/Funkcje.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/lisp/Lisp.h"

namespace {

using TArgs = std::vector<TL>;

// Local short name for LispArgCount. Most subrs here call it before they touch a[0] or a[1], so
// the argument count is checked before any index is read.
void Count(const TArgs& a, size_t min, size_t max) { LispArgCount(a, min, max); }

// Turns a C++ bool into a Lisp truth value: true becomes LT() and false becomes nullptr, which
// this code treats as nil throughout.
TL Bool(bool b) { return b ? LT() : nullptr; }

// Shared by +, -, * and /. If any argument is Real, the whole call runs in double, so (+ 1 2.5)
// gives 3.5 and (+ 1 2) stays Int 3. With no arguments every operator gives Int 0. With one
// argument, - negates it and the others return its value unchanged, so (/ 4) gives 4.
TL Arith(const TArgs& a, char op)
{
    bool real = false;
    for (const auto& v : a) {
        // Num runs its checks on every argument before anything is computed. Its result is not
        // used here.
        Num(v);
        real = real || v->type == TLType::Real;
    }
    if (a.empty())
        return LInt(0);
    if (!real) {
        // Integer path. Every argument is Int here, so reading ->i directly is valid.
        long long acc = a[0]->i;
        if (a.size() == 1 && op == '-')
            return LInt(-acc);
        for (size_t i = 1; i < a.size(); ++i) {
            long long v = a[i]->i;
            if (op == '+') acc += v;
            else if (op == '-') acc -= v;
            else if (op == '*') acc *= v;
            else {
                if (v == 0) throw ELispError("divide by zero");
                // C++ integer division truncates toward zero, so (/ 7 2) gives 3 and (/ -7 2)
                // gives -3.
                acc /= v;
            }
        }
        return LInt(acc);
    }
    // Real path. Int arguments are widened by Num, so (/ 7 2.0) gives 3.5. A zero divisor still
    // throws rather than producing an infinity.
    double acc = Num(a[0]);
    if (a.size() == 1 && op == '-')
        return LReal(-acc);
    for (size_t i = 1; i < a.size(); ++i) {
        double v = Num(a[i]);
        if (op == '+') acc += v;
        else if (op == '-') acc -= v;
        else if (op == '*') acc *= v;
        else {
            if (v == 0) throw ELispError("divide by zero");
            acc /= v;
        }
    }
    return LReal(acc);
}

int Compare(const TL& a, const TL& b)
{
    if (IsNumber(a) && IsNumber(b)) {
        double x = Num(a), y = Num(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a && b && a->type == TLType::Str && b->type == TLType::Str)
        return a->s.compare(b->s) < 0 ? -1 : a->s == b->s ? 0 : 1;
    if (a && b && a->type == b->type && (a->type == TLType::Sym || a->type == TLType::Ename))
        return a->s == b->s ? 0 : 2;
    if (!a && !b)
        return 0;
    if (!a || !b)
        return 2;
    throw ELispError("bad argument type: " + LispToString(b, false));
}

// Applies ok to each adjacent pair and stops at the first failure. A result of 2 always fails,
// whatever ok says. For (< 1 2 2), the pair (2 2) gives 0, which is not -1, so the result is nil.
// A single argument has no pairs and yields T.
TL CompareChain(const TArgs& a, bool (*ok)(int))
{
    Count(a, 1, 1000);
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        int c = Compare(a[i], a[i + 1]);
        if (c == 2 || !ok(c))
            return nullptr;
    }
    return LT();
}

// cXr by its letters, from right to left.
TL CxR(const TL& v, const std::string& path)
{
    // Example: for CADR the path is "AD". The D applied to (1 2 3) gives (2 3), then the A gives
    // 2.
    TL r = v;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        r = *it == 'A' ? Car(r) : Cdr(r);
    return r;
}

// Precision is clamped to 0..16. Mode 1 is scientific notation, uppercased so the exponent reads
// E: 1234.5 with prec 2 gives "1.23E+03". All other modes go to FloatToStrRounded.
std::string Rtos(double v, int mode, int prec)
{
    if (prec < 0) prec = 0;
    if (prec > 16) prec = 16;
    if (mode == 1) {
        // 64 bytes holds at most 16 fraction digits plus the sign, point and exponent.
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, prec);
        std::string s(buf, r.ptr);
        for (char& c : s)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return s;
    }
    return FloatToStrRounded(v, prec);
}

// The mode is case-insensitive and must be r, w or a; anything else throws. Files open in binary,
// so no newline translation happens, and READ-LINE drops \r itself. Every attempt is journaled,
// with " failed" appended when fopen fails. A failed open returns nil rather than throwing.
TL OpenFile(TLispInterp& in, const std::string& path, const std::string& mode)
{
    std::string m = mode;
    for (char& c : m)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (m != "r" && m != "w" && m != "a")
        throw ELispError("bad argument value: " + mode);
    auto lf = std::make_shared<TLispFile>();
    lf->f = std::fopen(path.c_str(), m == "r" ? "rb" : m == "w" ? "wb" : "ab");
    lf->path = path;
    lf->reading = m == "r";
    in.Host().Journal("file", "open", path + " " + m + (lf->f ? "" : " failed"));
    if (!lf->f)
        return nullptr;
    auto o = std::make_shared<TLispObj>();
    o->type = TLType::File;
    o->file = lf;
    return o;
}

// An absent or nil argument returns nullptr, which callers read as "no file given". A non-file
// value throws. So does a file whose handle CLOSE has already reset to null.
TLispFile* FileArg(const TArgs& a, size_t i)
{
    if (i >= a.size() || !a[i])
        return nullptr;
    if (a[i]->type != TLType::File)
        throw ELispError("bad argument type: filep " + LispToString(a[i], false));
    if (!a[i]->file->f)
        throw ELispError("bad argument type: file closed");
    return a[i]->file.get();
}

// Writes to the file in a[1] when there is one, otherwise to the host's printer. It returns a[0],
// so the print functions give back their argument, or nil when called with no arguments.
TL Output(TLispInterp& in, const TArgs& a, const std::string& text)
{
    if (TLispFile* f = FileArg(a, 1)) {
        if (f->reading)
            throw ELispError("bad argument: file open for reading");
        // Files are written in the system's code page.
        const std::string ansi = Utf8ToAnsi(text);
        std::fwrite(ansi.data(), 1, ansi.size(), f->f);
    } else {
        in.Host().Print(text);
    }
    return a.empty() ? nullptr : a[0];
}

} // namespace

void InstallLispBuiltins(TLispInterp& in)
{
    // Each DefSubr binds an upper-case name to a native lambda taking the interpreter and the
    // evaluated argument vector.
    in.DefSubr("+", [](TLispInterp&, const TArgs& a) { return Arith(a, '+'); });
    in.DefSubr("-", [](TLispInterp&, const TArgs& a) { return Arith(a, '-'); });
    in.DefSubr("*", [](TLispInterp&, const TArgs& a) { return Arith(a, '*'); });
    in.DefSubr("/", [](TLispInterp&, const TArgs& a) { return Arith(a, '/'); });
    // Reuses Arith, so the type is kept: (1+ 2) gives 3 and (1+ 2.5) gives 3.5.
    in.DefSubr("1+", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return Arith({a[0], LInt(1)}, '+'); });
    in.DefSubr("1-", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return Arith({a[0], LInt(1)}, '-'); });
    in.DefSubr("ABS", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1);
        // An Int stays Int through llabs. Anything else goes through Num and comes back as Real.
        return a[0] && a[0]->type == TLType::Int ? LInt(std::llabs(a[0]->i)) : LReal(std::fabs(Num(a[0])));
    });
    in.DefSubr("MIN", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1000);
        // Strict < keeps the first of equal values. Any Real argument makes the result Real even
        // when an Int wins: (min 2 1 3.0) gives 1.0.
        TL best = a[0];
        bool real = false;
        for (const auto& v : a) {
            real = real || (v && v->type == TLType::Real);
            if (Num(v) < Num(best)) best = v;
        }
        return real ? LReal(Num(best)) : best;
    });
    in.DefSubr("MAX", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1000);
        TL best = a[0];
        bool real = false;
        for (const auto& v : a) {
            real = real || (v && v->type == TLType::Real);
            // Mirrors MIN with >: (max 1 4 2.5) gives 4.0.
            if (Num(v) > Num(best)) best = v;
        }
        return real ? LReal(Num(best)) : best;
    });
    in.DefSubr("REM", [](TLispInterp&, const TArgs& a) {
        Count(a, 2, 2);
        if (Num(a[1]) == 0) throw ELispError("divide by zero");
        // Both % and fmod take the sign of the dividend, so (rem -7 2) gives -1 and (rem 7.5 2)
        // gives 1.5.
        if (a[0]->type == TLType::Int && a[1]->type == TLType::Int) return LInt(a[0]->i % a[1]->i);
        return LReal(std::fmod(Num(a[0]), Num(a[1])));
    });
    // Truncates toward zero: (fix -2.7) gives -2.
    in.DefSubr("FIX", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return LInt(static_cast<long long>(std::trunc(Num(a[0])))); });
    in.DefSubr("FLOAT", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return LReal(Num(a[0])); });
    // Captures in by reference only while installing. Each registered lambda keeps just the
    // function pointer, and always returns Real.
    auto math1 = [&](const char* name, double (*f)(double)) {
        in.DefSubr(name, [f](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return LReal(f(Num(a[0]))); });
    };
    math1("SIN", std::sin);
    math1("COS", std::cos);
    math1("EXP", std::exp);
    in.DefSubr("SQRT", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1);
        // A negative argument throws instead of yielding NaN. LOG below does the same for zero and
        // negatives.
        if (Num(a[0]) < 0) throw ELispError("function undefined for argument: " + LispToString(a[0], false));
        return LReal(std::sqrt(Num(a[0])));
    });
    in.DefSubr("LOG", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1);
        if (Num(a[0]) <= 0) throw ELispError("function undefined for argument: " + LispToString(a[0], false));
        return LReal(std::log(Num(a[0])));
    });
    in.DefSubr("ATAN", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 2);
        // With two arguments it is atan2(y, x), which keeps the quadrant: (atan 1 -1) is about
        // 2.356.
        return LReal(a.size() == 2 ? std::atan2(Num(a[0]), Num(a[1])) : std::atan(Num(a[0])));
    });
    in.DefSubr("EXPT", [](TLispInterp&, const TArgs& a) {
        Count(a, 2, 2);
        // Two Ints with a non-negative exponent give an Int, rounded from pow: (expt 2 10) gives
        // 1024. A negative exponent falls through to Real: (expt 2 -1) gives 0.5.
        if (a[0]->type == TLType::Int && a[1]->type == TLType::Int && a[1]->i >= 0)
            return LInt(static_cast<long long>(std::llround(std::pow(static_cast<double>(a[0]->i), static_cast<double>(a[1]->i)))));
        return LReal(std::pow(Num(a[0]), Num(a[1])));
    });
    in.DefSubr("=", [](TLispInterp&, const TArgs& a) { return CompareChain(a, [](int c) { return c == 0; }); });
    // Only neighbours are checked, so (/= 1 2 1) is T. Unordered pairs (result 2) count as
    // unequal.
    in.DefSubr("/=", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1000);
        for (size_t i = 0; i + 1 < a.size(); ++i)
            if (Compare(a[i], a[i + 1]) == 0) return TL();
        return LT();
    });
    in.DefSubr("<", [](TLispInterp&, const TArgs& a) { return CompareChain(a, [](int c) { return c == -1; }); });
    in.DefSubr(">", [](TLispInterp&, const TArgs& a) { return CompareChain(a, [](int c) { return c == 1; }); });
    in.DefSubr("<=", [](TLispInterp&, const TArgs& a) { return CompareChain(a, [](int c) { return c <= 0; }); });
    // The extra c != 2 is needed here because 2 >= 0. The <= case needs no such check, since 2 <=
    // 0 is already false.
    in.DefSubr(">=", [](TLispInterp&, const TArgs& a) { return CompareChain(a, [](int c) { return c >= 0 && c != 2; }); });
    in.DefSubr("EQ", [](TLispInterp&, const TArgs& a) {
        Count(a, 2, 2);
        // Identical objects are always EQ. Otherwise only same-typed atoms other than lists and
        // strings compare by value. So two separately built 5s are EQ, but two equal strings are
        // EQ only if they are the same object.
        if (a[0] == a[1]) return LT();
        bool atom = a[0] && a[1] && a[0]->type == a[1]->type && a[0]->type != TLType::Cons && a[0]->type != TLType::Str;
        return Bool(atom && LEqual(a[0], a[1]));
    });
    // The optional third argument is a numeric tolerance passed to LEqual; it defaults to 0.
    in.DefSubr("EQUAL", [](TLispInterp&, const TArgs& a) { Count(a, 2, 3); return Bool(LEqual(a[0], a[1], a.size() > 2 ? Num(a[2]) : 0)); });
    in.DefSubr("NOT", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return Bool(!a[0]); });
    in.DefSubr("NULL", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return Bool(!a[0]); });
    in.DefSubr("ZEROP", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return Bool(Num(a[0]) == 0); });
    in.DefSubr("MINUSP", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return Bool(Num(a[0]) < 0); });
    in.DefSubr("NUMBERP", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return Bool(IsNumber(a[0])); });
    in.DefSubr("LISTP", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return Bool(IsList(a[0])); });
    // nil counts as an atom.
    in.DefSubr("ATOM", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return Bool(!a[0] || a[0]->type != TLType::Cons); });
    // T only for a symbol whose in.Get result is non-null, so a symbol set to nil reads as
    // unbound.
    in.DefSubr("BOUNDP", [](TLispInterp& in, const TArgs& a) { Count(a, 1, 1); return Bool(a[0] && a[0]->type == TLType::Sym && in.Get(a[0]->s)); });
    // nil has no type and gives nil. User functions (Func) report as USUBR.
    in.DefSubr("TYPE", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 1, 1);
        if (!a[0]) return nullptr;
        switch (a[0]->type) {
        case TLType::Int: return LSym("INT");
        case TLType::Real: return LSym("REAL");
        case TLType::Str: return LSym("STR");
        case TLType::Sym: return LSym("SYM");
        case TLType::Cons: return LSym("LIST");
        case TLType::Ename: return LSym("ENAME");
        case TLType::PickSet: return LSym("PICKSET");
        case TLType::File: return LSym("FILE");
        case TLType::Subr: return LSym("SUBR");
        case TLType::Func: return LSym("USUBR");
        case TLType::VlaObject: return LSym("VLA-OBJECT");
        case TLType::Variant: return LSym("VARIANT");
        }
        return nullptr;
    });
    // car, cdr and their combinations up to four letters.
    const char* paths[] = {"A", "D", "AA", "AD", "DA", "DD", "AAA", "AAD", "ADA", "ADD", "DAA", "DAD", "DDA", "DDD",
                           "ADDD", "AADD", "DADD", "DDDD"};
    for (const char* p : paths) {
        // Copied per iteration and captured by value, so each subr, such as CADDR, keeps its own
        // letters.
        std::string path = p;
        in.DefSubr("C" + path + "R", [path](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return CxR(a[0], path); });
    }
    in.DefSubr("CONS", [](TLispInterp&, const TArgs& a) { Count(a, 2, 2); return LCons(a[0], a[1]); });
    in.DefSubr("LIST", [](TLispInterp&, const TArgs& a) { return LList(a); });
    // Flattens one level: the items of each argument are collected into one new list.
    in.DefSubr("APPEND", [](TLispInterp&, const TArgs& a) {
        std::vector<TL> items;
        for (const auto& l : a)
            for (const auto& v : ListItems(l))
                items.push_back(v);
        return LList(items);
    });
    in.DefSubr("LENGTH", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return LInt(static_cast<long long>(ListItems(a[0]).size())); });
    in.DefSubr("REVERSE", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1);
        auto items = ListItems(a[0]);
        return LList(std::vector<TL>(items.rbegin(), items.rend()));
    });
    // Returns the last element itself, not the last cons cell. An empty list gives nil.
    in.DefSubr("LAST", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); auto items = ListItems(a[0]); return items.empty() ? TL() : items.back(); });
    in.DefSubr("NTH", [](TLispInterp&, const TArgs& a) {
        Count(a, 2, 2);
        // The index is truncated from Num. Negative or past-the-end indexes give nil: (nth 5 '(a
        // b)) gives nil.
        long long n = static_cast<long long>(Num(a[0]));
        auto items = ListItems(a[1]);
        return n >= 0 && n < static_cast<long long>(items.size()) ? items[static_cast<size_t>(n)] : TL();
    });
    in.DefSubr("MEMBER", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 2, 2);
        // Walks the cons cells and returns the tail starting at the first LEqual match: (member 2
        // '(1 2 3)) gives (2 3).
        for (TL p = a[1]; p; p = Cdr(p))
            if (LEqual(Car(p), a[0])) return p;
        return nullptr;
    });
    in.DefSubr("ASSOC", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 2, 2);
        for (TL p = a[1]; p; p = Cdr(p)) {
            TL item = Car(p);
            // Items that are not cons cells are skipped. The whole matching pair is returned.
            if (item && item->type == TLType::Cons && LEqual(item->car, a[0])) return item;
        }
        return nullptr;
    });
    in.DefSubr("SUBST", [](TLispInterp&, const TArgs& a) {
        // Arguments are (new old list). Only top-level items are replaced, and nested lists are
        // not searched.
        Count(a, 3, 3);
        std::vector<TL> items;
        for (const auto& v : ListItems(a[2]))
            items.push_back(LEqual(v, a[1]) ? a[0] : v);
        return LList(items);
    });
    in.DefSubr("MAPCAR", [](TLispInterp& in, const TArgs& a) {
        // Stops at the shortest list: lists of 3 and 2 items make 2 calls. Count guarantees at
        // least one list, so n never stays SIZE_MAX.
        Count(a, 2, 100);
        std::vector<std::vector<TL>> lists;
        size_t n = SIZE_MAX;
        for (size_t i = 1; i < a.size(); ++i) {
            lists.push_back(ListItems(a[i]));
            n = std::min(n, lists.back().size());
        }
        std::vector<TL> out;
        for (size_t k = 0; k < n; ++k) {
            std::vector<TL> args;
            for (const auto& l : lists)
                args.push_back(l[k]);
            out.push_back(in.CallFunction(a[0], args));
        }
        return LList(out);
    });
    in.DefSubr("APPLY", [](TLispInterp& in, const TArgs& a) { Count(a, 2, 2); return in.CallFunction(a[0], ListItems(a[1])); });
    in.DefSubr("EVAL", [](TLispInterp& in, const TArgs& a) { Count(a, 1, 1); return in.Eval(a[0]); });
    in.DefSubr("READ", [](TLispInterp&, const TArgs& a) {
        Count(a, 0, 1);
        // No argument gives nil. Only the first parsed form is returned, and an empty string gives
        // nil.
        if (a.empty()) return TL();
        auto forms = TLispInterp::Read(Str(a[0]));
        return forms.empty() ? TL() : forms[0];
    });

    // Strings.
    in.DefSubr("STRCAT", [](TLispInterp&, const TArgs& a) {
        // Zero arguments give "".
        std::string s;
        for (const auto& v : a) s += Str(v);
        return LStr(s);
    });
    in.DefSubr("STRLEN", [](TLispInterp&, const TArgs& a) {
        size_t n = 0;
        // Sums the stored bytes of every argument, so a multi-byte character counts more than
        // once.
        for (const auto& v : a) n += Str(v).size();
        return LInt(static_cast<long long>(n));
    });
    in.DefSubr("SUBSTR", [](TLispInterp&, const TArgs& a) {
        Count(a, 2, 3);
        const std::string& s = Str(a[0]);
        // The start is 1-based: (substr "hello" 2 3) gives "ell". A start past the end gives "". A
        // negative length becomes 0, and no length means the rest of the string.
        long long start = static_cast<long long>(Num(a[1]));
        if (start < 1) throw ELispError("bad argument value: positive " + LispToString(a[1], false));
        if (static_cast<size_t>(start) > s.size()) return LStr("");
        size_t len = a.size() > 2 ? static_cast<size_t>(std::max(0LL, static_cast<long long>(Num(a[2])))) : std::string::npos;
        return LStr(s.substr(static_cast<size_t>(start - 1), len));
    });
    in.DefSubr("STRCASE", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 2);
        std::string s = Str(a[0]);
        // Any non-nil second argument selects lower case; otherwise the text is uppercased byte by
        // byte.
        bool lower = a.size() > 1 && a[1];
        for (char& c : s) c = static_cast<char>(lower ? tolower(static_cast<unsigned char>(c)) : toupper(static_cast<unsigned char>(c)));
        return LStr(s);
    });
    in.DefSubr("ITOA", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1);
        if (!a[0] || a[0]->type != TLType::Int) throw ELispError("bad argument type: fixnump " + LispToString(a[0], false));
        return LStr(std::to_string(a[0]->i));
    });
    in.DefSubr("ATOI", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1);
        const std::string& s = Str(a[0]);
        size_t i = 0;
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
        while (j < s.size() && isdigit(static_cast<unsigned char>(s[j]))) ++j;
        long long v = 0;
        return LInt(ParseInt(s.substr(i, j - i), v) ? v : 0);
    });
    in.DefSubr("ATOF", [](TLispInterp&, const TArgs& a) {
        Count(a, 1, 1);
        const std::string& s = Str(a[0]);
        // The longest leading number, as the CAD's atof reads it.
        for (size_t n = s.size(); n > 0; --n) {
            double v = 0;
            // Tries ever shorter prefixes: for "3.5mm" it tries "3.5mm", "3.5m" and then "3.5",
            // which gives 3.5. If no prefix parses, the result is 0.0.
            if (ParseNumber(s.substr(0, n), v)) return LReal(v);
        }
        return LReal(0);
    });
    in.DefSubr("DISTOF", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 1, 2);
        double v = 0;
        // Unlike ATOF, the whole string must parse, and failure gives nil.
        return ParseNumber(Str(a[0]), v) ? LReal(v) : nullptr;
    });
    in.DefSubr("RTOS", [](TLispInterp& in, const TArgs& a) {
        Count(a, 1, 3);
        TL lunits = in.Host().GetVar("LUNITS"), luprec = in.Host().GetVar("LUPREC");
        // Missing mode and precision come from the LUNITS and LUPREC system variables, or 2 and 4
        // when those are not numbers.
        int mode = a.size() > 1 ? static_cast<int>(Num(a[1])) : (IsNumber(lunits) ? static_cast<int>(Num(lunits)) : 2);
        int prec = a.size() > 2 ? static_cast<int>(Num(a[2])) : (IsNumber(luprec) ? static_cast<int>(Num(luprec)) : 4);
        return LStr(Rtos(Num(a[0]), mode, prec));
    });
    in.DefSubr("ANGTOS", [](TLispInterp& in, const TArgs& a) {
        Count(a, 1, 3);
        TL aunits = in.Host().GetVar("AUNITS"), auprec = in.Host().GetVar("AUPREC");
        int mode = a.size() > 1 ? static_cast<int>(Num(a[1])) : (IsNumber(aunits) ? static_cast<int>(Num(aunits)) : 0);
        int prec = a.size() > 2 ? static_cast<int>(Num(a[2])) : (IsNumber(auprec) ? static_cast<int>(Num(auprec)) : 0);
        // fmod keeps the sign, so negatives are shifted into 0..2π: -π/2 becomes 3π/2, shown as
        // 270 in degrees. Mode 3 gives radians with "r", mode 2 gives grads with "g", and every
        // other mode gives plain degrees.
        double ang = std::fmod(Num(a[0]), 2 * M_PI);
        if (ang < 0) ang += 2 * M_PI;
        if (mode == 3) return LStr(Rtos(ang, 2, prec) + "r");
        if (mode == 2) return LStr(Rtos(ang * 200 / M_PI, 2, prec) + "g");
        return LStr(Rtos(ang * 180 / M_PI, 2, prec));
    });
    in.DefSubr("CHR", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return LStr(std::string(1, static_cast<char>(static_cast<int>(Num(a[0]))))); });
    // The first byte as unsigned, or 0 for "". CHR above keeps only the low byte of the code.
    in.DefSubr("ASCII", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); const auto& s = Str(a[0]); return LInt(s.empty() ? 0 : static_cast<unsigned char>(s[0])); });
    // The true flag gives the princ form; PRIN1-TO-STRING passes false.
    in.DefSubr("VL-PRINC-TO-STRING", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return LStr(LispToString(a[0], true)); });
    in.DefSubr("VL-PRIN1-TO-STRING", [](TLispInterp&, const TArgs& a) { Count(a, 1, 1); return LStr(LispToString(a[0], false)); });

    // Output and files.
    in.DefSubr("PRINC", [](TLispInterp& in, const TArgs& a) {
        Count(a, 0, 2);
        if (a.empty()) return LSym("");  // the quiet symbol
        return Output(in, a, LispToString(a[0], true));
    });
    in.DefSubr("PRIN1", [](TLispInterp& in, const TArgs& a) {
        Count(a, 0, 2);
        if (a.empty()) return LSym("");
        return Output(in, a, LispToString(a[0], false));
    });
    in.DefSubr("PRINT", [](TLispInterp& in, const TArgs& a) {
        Count(a, 0, 2);
        // Passing {nullptr} means FileArg finds no index 1, so the newline goes to the host. The
        // comma operator drops Output's result and returns the quiet symbol.
        if (a.empty()) return Output(in, {nullptr}, "\n"), LSym("");
        // The prin1 form, preceded by a newline and followed by a space.
        return Output(in, a, "\n" + LispToString(a[0], false) + " ");
    });
    in.DefSubr("TERPRI", [](TLispInterp& in, const TArgs&) { in.Host().Print("\n"); return TL(); });
    in.DefSubr("WRITE-LINE", [](TLispInterp& in, const TArgs& a) {
        Count(a, 1, 2);
        // Writes the raw text without quotes and returns the string.
        Output(in, a, Str(a[0]) + "\n");
        return a[0];
    });
    in.DefSubr("WRITE-CHAR", [](TLispInterp& in, const TArgs& a) {
        Count(a, 1, 2);
        // The code is taken as one code-page byte and converted to UTF-8, because Output converts
        // back when it writes to a file.
        Output(in, a, AnsiToUtf8(std::string(1, static_cast<char>(static_cast<int>(Num(a[0]))))));
        return a[0];
    });
    in.DefSubr("READ-LINE", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 1, 1);
        TLispFile* f = FileArg(a, 0);
        if (!f) throw ELispError("bad argument type: filep nil");
        std::string line;
        int c;
        bool any = false;
        // Reads byte by byte up to \n and drops every \r. nil comes only at end of file with
        // nothing read, so an empty line gives "".
        while ((c = std::fgetc(f->f)) != EOF) {
            any = true;
            if (c == '\n') break;
            if (c != '\r') line += static_cast<char>(c);
        }
        return any ? LStr(AnsiToUtf8(line)) : nullptr;
    });
    in.DefSubr("OPEN", [](TLispInterp& in, const TArgs& a) { Count(a, 2, 3); return OpenFile(in, Str(a[0]), Str(a[1])); });
    in.DefSubr("CLOSE", [](TLispInterp& in, const TArgs& a) -> TL {
        Count(a, 1, 1);
        TLispFile* f = FileArg(a, 0);
        if (!f) throw ELispError("bad argument type: filep nil");
        std::fclose(f->f);
        // Clearing f makes any later use of this file fail FileArg's closed check.
        f->f = nullptr;
        in.Host().Journal("file", "close", f->path);
        return nullptr;
    });
    in.DefSubr("FINDFILE", [](TLispInterp&, const TArgs& a) -> TL {
        Count(a, 1, 1);
        // Only tests that the path opens for reading, and returns the argument exactly as given.
        std::FILE* f = std::fopen(Str(a[0]).c_str(), "rb");
        if (!f) return nullptr;
        std::fclose(f);
        return a[0];
    });
    in.DefSubr("LOAD", [](TLispInterp& in, const TArgs& a) {
        Count(a, 1, 2);
        try {
            return in.LoadFile(Str(a[0]));
        } catch (const ELispError&) {
            // On an ELispError the second argument is returned instead, even when it is nil.
            // Without one, the error is rethrown.
            if (a.size() > 1) return a[1];
            throw;
        }
    });
}
