#pragma once
// The AutoLISP interpreter of the simulated CAD program: the subset that
// generated programs use (see README.md). Symbols are dynamically bound as
// in AutoLISP; nil is the empty pointer. An error raises ELispError, which
// the top level hands to a user's *error* function.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Automation.h"

struct TLispObj;
using TL = std::shared_ptr<TLispObj>;
class TLispInterp;

enum class TLType { Int, Real, Str, Sym, Cons, Ename, PickSet, File, Subr, Func, VlaObject, Variant };

struct TLispFile {
    std::FILE* f = nullptr;
    std::string path;
    bool reading = false;
    ~TLispFile();
};

using TSubr = std::function<TL(TLispInterp&, const std::vector<TL>&)>;
using TSpecial = std::function<TL(TLispInterp&, const TL& args)>;

struct TLispObj {
    TLType type = TLType::Int;
    long long i = 0;
    double r = 0;
    std::string s;                       // Str, Sym (upper case), Ename (handle)
    TL car, cdr;                         // Cons; Func: parameters and body
    std::vector<std::string> handles;    // PickSet
    std::shared_ptr<TLispFile> file;
    TSubr subr;
    TSpecial special;                    // Subr that takes its arguments unevaluated
    std::vector<std::string> locals;     // Func
    TAutoObjectPtr obj;                  // VlaObject
    TVariant var;                        // Variant
};

class ELispError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Constructors and accessors.
TL LInt(long long v);
TL LReal(double v);
TL LStr(std::string v);
TL LSym(const std::string& name);  // upper-cased
TL LCons(TL car, TL cdr);
TL LList(const std::vector<TL>& items);
TL LT();
TL LEname(const std::string& handle);
TL LPoint(double x, double y, double z);
bool IsSym(const TL& v, const char* upperName);
bool IsNumber(const TL& v);
double Num(const TL& v);  // raises "bad argument type: numberp"
const std::string& Str(const TL& v);  // raises "bad argument type: stringp"
std::vector<TL> ListItems(const TL& list);  // raises on a dotted pair
bool IsList(const TL& v);
TL Car(const TL& v);
TL Cdr(const TL& v);
bool LEqual(const TL& a, const TL& b, double fuzz = 0);
// Raises "too few arguments" / "too many arguments".
void LispArgCount(const std::vector<TL>& args, size_t min, size_t max);

// prin1 form (strings quoted) or princ form (strings as they are).
std::string LispToString(const TL& v, bool princ);
// A number as AutoLISP prints a real.
std::string LispRealText(double v);

// What the interpreter needs of the CAD program around it.
class TLispHost {
public:
    virtual ~TLispHost() = default;
    virtual TL Entget(const std::string& handle, bool allApps) = 0;  // nil for an unknown handle
    virtual std::string EntNext(const std::string& handle) = 0;      // first entity for ""
    virtual std::string EntLast() = 0;
    virtual bool EntityExists(const std::string& handle) = 0;
    // ssget "_X" / "_I": handles; nil result when empty.
    virtual std::vector<std::string> SelectAll() = 0;
    virtual std::vector<std::string> Selection() = 0;
    virtual TL GetVar(const std::string& name) = 0;
    virtual TL SetVar(const std::string& name, const TL& value) = 0;
    // (command ...) with its arguments evaluated.
    virtual void Command(const std::vector<TL>& args) = 0;
    // Interactive input: nil on a cancelled input; raises "Function cancelled" on ESC.
    virtual TL GetPoint(const std::string& prompt, const TL& base) = 0;
    virtual TL GetCorner(const std::string& prompt, const TL& base) = 0;
    virtual TL EntSel(const std::string& prompt) = 0;
    virtual void Print(const std::string& text) = 0;  // command-line output
    virtual TAutoObjectPtr AcadObject() = 0;
    virtual TAutoObjectPtr ObjectOfHandle(const std::string& handle) = 0;
    virtual void Journal(const std::string& kind, const std::string& name, const std::string& detail) = 0;
    // Secure load: false when the file may not be loaded from its folder.
    virtual bool MayLoad(const std::string& path) = 0;
};

class TLispInterp {
public:
    explicit TLispInterp(TLispHost& host);

    // Reads every expression of text and evaluates it in turn; returns the
    // last value. A top-level error runs *error* (when it is a function)
    // and is rethrown so the caller can report it.
    TL EvalText(const std::string& text);
    // Evaluates one expression text; errors as EvalText.
    TL Eval(const TL& form);
    // Calls a function value or the function bound to a symbol name.
    TL CallFunction(const TL& fn, const std::vector<TL>& args);
    // Loads a file (".lsp" added when the name has no extension and the file
    // without it does not exist).
    TL LoadFile(const std::string& name);

    TL Get(const std::string& sym) const;
    void Set(const std::string& sym, TL value);
    bool IsCommandFunction(const std::string& name) const;  // a defined C:NAME

    TLispHost& Host() { return host_; }
    // Parser: all expressions of a text.
    static std::vector<TL> Read(const std::string& text);

    void DefSubr(const std::string& name, TSubr f);
    void DefSpecial(const std::string& name, TSpecial f);
    TL Progn(const TL& body);

private:
    TL EvalForm(const TL& form, int depth);
    TL Apply(const TL& fn, const std::vector<TL>& args, const std::string& name);
    TL RunTopLevel(const std::vector<TL>& forms);

    TLispHost& host_;
    std::map<std::string, TL> globals_;
    int depth_ = 0;
    int errorDepth_ = 0;
    friend void InstallLispSpecials(TLispInterp&);
};

// Installs the functions of the subset (LispBuiltins.cpp, LispCad.cpp).
void InstallLispSpecials(TLispInterp& in);
void InstallLispBuiltins(TLispInterp& in);
void InstallLispCad(TLispInterp& in);
