/*
 * Compiles BASIC source text into a TModule. Each line is lexed into tokens, parsed by the
 * recursive-descent TLine, and turned by TCompiler into flat TInstr lists: one list per procedure,
 * with module-level Dim lines going to the globals list. Control structures become jump
 * instructions, and their targets are patched once the closing statement is seen, using a stack of
 * open blocks. Goto, On Error GoTo and Resume labels are resolved when End Sub or End Function
 * closes the procedure. Every error is thrown as a TCompileError carrying the source line number.
 */
#include "tools/cadhost/mstn/MstnBasicParse.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "foundation/MyUtls.h"

namespace mstn::basic {

namespace {

// Lowercases byte by byte, casting through unsigned char because std::tolower on a negative char
// is undefined; names are compared case-insensitively through this.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Type-suffix characters accepted after names and numbers; SuffixType maps them to type names.
bool IsSuffix(char c) { return c == '%' || c == '&' || c == '!' || c == '#' || c == '$'; }

// Every diagnostic goes through this throw, so callers need no return value after it; that is why
// Open and Primary may end with a call to Fail.
[[noreturn]] void Fail(int line, const std::string& msg) { throw TCompileError{line, msg}; }

// Turns one source line into tokens, always ending with a default TTok of kind End, which TLine
// relies on as a sentinel. Blanks, tabs and carriage returns are skipped, and a quote mark outside
// a string or the word Rem ends the line as a comment.
std::vector<TTok> Lex(const std::string& text, int line) {
    std::vector<TTok> out;
    size_t p = 0, n = text.size();
    while (p < n) {
        char c = text[p];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++p;
            continue;
        }
        if (c == '\'') break;
        TTok t;
        // Inside a string a doubled quote is one literal quote, so "a""b" gives raw a"b; reaching
        // the end of the line before a closing quote fails.
        if (c == '"') {
            t.t = TTok::T::Str;
            ++p;
            for (;;) {
                if (p >= n) Fail(line, "Unterminated string");
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        t.raw += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                t.raw += text[p++];
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && p + 1 < n && std::isdigit(static_cast<unsigned char>(text[p + 1])))) {
            // A number starts with a digit, or with a dot followed by a digit, so ".5" is numeric
            // while a lone "." stays the member operator.
            t.t = TTok::T::Num;
            size_t s = p;
            bool frac = false;
            // Digits and dots are taken greedily, so "1.2.3" becomes one token whose conversion is
            // left to StrToFloatPoint; any dot marks the literal as fractional.
            while (p < n && (std::isdigit(static_cast<unsigned char>(text[p])) || text[p] == '.')) {
                frac = frac || text[p] == '.';
                ++p;
            }
            // An exponent is taken only when e or E is followed by a digit or a sign, and it makes
            // the literal fractional, so "2e5" is a double even without a dot.
            if (p < n && (text[p] == 'e' || text[p] == 'E') && p + 1 < n &&
                (std::isdigit(static_cast<unsigned char>(text[p + 1])) || text[p + 1] == '-' || text[p + 1] == '+')) {
                frac = true;
                // Skips the e together with the sign or first digit after it.
                p += 2;
                while (p < n && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
            }
            t.raw = text.substr(s, p - s);
            t.num = StrToFloatPoint(t.raw);
            // A trailing % & ! or # is consumed as the number's type suffix; $ is not taken as a
            // number suffix.
            if (p < n && IsSuffix(text[p]) && text[p] != '$') t.suffix = text[p++];
            // A literal is an integer only with no dot or exponent, no # or ! suffix, and a value
            // below 9.2e18, which keeps the int64 cast in Primary in range; for example "3" is
            // Int, while "3#" and "3.0" are Dbl.
            t.isInt = !frac && t.suffix != '#' && t.suffix != '!' && t.num < 9.2e18;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.t = TTok::T::Id;
            size_t s = p;
            while (p < n && (std::isalnum(static_cast<unsigned char>(text[p])) || text[p] == '_')) ++p;
            // The following test takes % ! $ or # as the name's suffix, but # only when no digit
            // follows, so in "Print#1" the # stays the file-number operator.
            t.low = Lower(text.substr(s, p - s));
            // "&" after a name is always the concatenation.
            if (p < n && (text[p] == '%' || text[p] == '!' || text[p] == '$' ||
                          (text[p] == '#' && !(p + 1 < n && std::isdigit(static_cast<unsigned char>(text[p + 1]))))))
                t.suffix = text[p++];
            t.raw = text.substr(s, p - s);
            // The Rem token itself is dropped, since the break skips the push_back.
            if (t.low == "rem") break;
        } else {
            t.t = TTok::T::Op;
            // Two-character comparisons are tried first so "<=" is not split into "<" and "="; at
            // the last character substr just yields one character.
            std::string two = text.substr(p, 2);
            if (two == "<>" || two == "<=" || two == ">=") {
                t.raw = two;
                p += 2;
            } else if (std::string("()+-*/\\^&=<>,;.#:").find(c) != std::string::npos) {
                t.raw = std::string(1, c);
                ++p;
            } else {
                Fail(line, std::string("Invalid character '") + c + "'");
            }
        }
        out.push_back(t);
    }
    // The End sentinel that Peek and Next clamp to.
    out.push_back(TTok{});
    return out;
}

// Words that Ident and Primary refuse as names; statement keywords such as if, dim or end are not
// listed and are recognised by Statement before it parses an assignment.
const std::set<std::string> kReserved = {"then", "to", "step", "else", "and", "or", "not", "xor", "mod",
                                         "is", "as", "eqv", "imp", "new"};

// Cursor over one line's tokens, holding the expression parser. From loosest to tightest the
// levels are Xor, Or, And, Not, comparisons, &, + and -, Mod, \, * and /, unary sign, then ^.
class TLine {
public:
    TLine(std::vector<TTok> toks, int line) : t_(std::move(toks)), line_(line) {}
    // Indexes are clamped to the last token, always the End sentinel from Lex, so looking or
    // stepping past the end keeps returning End instead of reading out of range.
    const TTok& Peek(size_t k = 0) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
    const TTok& Next() { return t_[std::min(p_++, t_.size() - 1)]; }
    // While StopAtElse is on, an Else word counts as the end of the line, so the then-part of a
    // single-line If stops before it.
    bool AtEnd() const { return Peek().t == TTok::T::End || (stopAtElse_ && IsWord("else")); }
    void StopAtElse(bool on) { stopAtElse_ = on; }
    bool IsOp(const char* op, size_t k = 0) const { return Peek(k).t == TTok::T::Op && Peek(k).raw == op; }
    bool IsWord(const char* w, size_t k = 0) const { return Peek(k).t == TTok::T::Id && Peek(k).low == w; }
    bool AcceptOp(const char* op) {
        if (!IsOp(op)) return false;
        ++p_;
        return true;
    }
    bool AcceptWord(const char* w) {
        if (!IsWord(w)) return false;
        ++p_;
        return true;
    }
    void ExpectOp(const char* op) {
        if (!AcceptOp(op)) Fail(line_, std::string("Expected '") + op + "'");
    }
    void ExpectWord(const char* w) {
        if (!AcceptWord(w)) Fail(line_, std::string("Expected ") + w);
    }
    void ExpectEnd() {
        if (!AtEnd()) Fail(line_, "Unexpected '" + Peek().raw + "'");
    }
    // The returned reference points into t_, which is never changed after construction, so it
    // stays valid while parsing continues.
    const TTok& Ident() {
        if (Peek().t != TTok::T::Id || kReserved.count(Peek().low)) Fail(line_, "Expected a name");
        return Next();
    }
    int Line() const { return line_; }

    PExpr Expr() { return Xor(); }

private:
    // Bin and Un store the operator text in name; the evaluator dispatches on it.
    static PExpr Bin(const std::string& op, PExpr a, PExpr b) {
        auto e = std::make_shared<TExpr>();
        e->k = TExpr::K::Binary;
        e->name = op;
        e->a = std::move(a);
        e->b = std::move(b);
        return e;
    }
    static PExpr Un(const std::string& op, PExpr a) {
        auto e = std::make_shared<TExpr>();
        e->k = TExpr::K::Unary;
        e->name = op;
        e->a = std::move(a);
        return e;
    }
    // Each binary level loops, so it is left-associative: a xor b xor c becomes (a xor b) xor c.
    PExpr Xor() {
        PExpr a = Or();
        while (IsWord("xor")) {
            Next();
            a = Bin("xor", a, Or());
        }
        return a;
    }
    PExpr Or() {
        PExpr a = And();
        while (IsWord("or")) {
            Next();
            a = Bin("or", a, And());
        }
        return a;
    }
    PExpr And() {
        PExpr a = Not();
        while (IsWord("and")) {
            Next();
            a = Bin("and", a, Not());
        }
        return a;
    }
    // Not recurses, so "not not x" nests, and its operand is a comparison, so "not a = b" negates
    // the whole comparison.
    PExpr Not() {
        if (AcceptWord("not")) return Un("not", Not());
        return Compare();
    }
    // Comparisons also chain left to right: a = b = c compares the result of a = b with c.
    PExpr Compare() {
        PExpr a = Concat();
        for (;;) {
            const TTok& t = Peek();
            if (t.t == TTok::T::Op && (t.raw == "=" || t.raw == "<>" || t.raw == "<" || t.raw == ">" ||
                                       t.raw == "<=" || t.raw == ">=")) {
                std::string op = Next().raw;
                a = Bin(op, a, Concat());
            } else {
                return a;
            }
        }
    }
    PExpr Concat() {
        PExpr a = Add();
        while (IsOp("&")) {
            Next();
            a = Bin("&", a, Add());
        }
        return a;
    }
    PExpr Add() {
        PExpr a = Mod();
        while (IsOp("+") || IsOp("-")) {
            std::string op = Next().raw;
            a = Bin(op, a, Mod());
        }
        return a;
    }
    PExpr Mod() {
        PExpr a = IntDiv();
        while (IsWord("mod")) {
            Next();
            a = Bin("mod", a, IntDiv());
        }
        return a;
    }
    PExpr IntDiv() {
        PExpr a = Mul();
        while (IsOp("\\")) {
            Next();
            a = Bin("\\", a, Mul());
        }
        return a;
    }
    PExpr Mul() {
        PExpr a = Unary();
        while (IsOp("*") || IsOp("/")) {
            std::string op = Next().raw;
            a = Bin(op, a, Unary());
        }
        return a;
    }
    // The unary sign binds looser than ^, so "-2^2" parses as -(2^2); unary plus produces no node.
    PExpr Unary() {
        if (AcceptOp("-")) return Un("-", Unary());
        if (AcceptOp("+")) return Unary();
        return Pow();
    }
    // The exponent operand is a primary with at most one leading minus, which allows "2^-3";
    // chains are left-associative, so 2^3^2 is (2^3)^2.
    PExpr Pow() {
        PExpr a = Primary();
        while (AcceptOp("^")) {
            PExpr b = IsOp("-") ? (Next(), Un("-", Primary())) : Primary();
            a = Bin("^", a, b);
        }
        return a;
    }

public:
    // Called after "(" has been consumed; reads comma-separated expressions up to ")", and "()"
    // yields an empty list.
    std::vector<PExpr> Args() {
        std::vector<PExpr> args;
        if (AcceptOp(")")) return args;
        for (;;) {
            args.push_back(Expr());
            if (AcceptOp(")")) return args;
            ExpectOp(",");
        }
    }
    // A name with its member and call chain.
    PExpr Postfix() {
        // Each "(" wraps the current node in a Call marked parens, and each ".name" wraps it in a
        // Member, so "a.b(1).c" becomes Member(Call(Member(Name a, b), [1]), c); only the token
        // kind is checked for member names, so reserved words are allowed there.
        const TTok& id = Ident();
        auto e = std::make_shared<TExpr>();
        e->k = TExpr::K::Name;
        e->name = id.low;
        e->suffix = id.suffix;
        for (;;) {
            if (AcceptOp("(")) {
                auto c = std::make_shared<TExpr>();
                c->k = TExpr::K::Call;
                c->a = e;
                c->args = Args();
                c->parens = true;
                e = c;
            } else if (IsOp(".") && Peek(1).t == TTok::T::Id) {
                Next();
                const TTok& m = Next();
                auto mem = std::make_shared<TExpr>();
                mem->k = TExpr::K::Member;
                mem->a = e;
                mem->name = m.low;
                mem->suffix = m.suffix;
                e = mem;
            } else {
                return e;
            }
        }
    }

private:
    // Numbers become Int or Dbl values and strings Str values; parentheses only group and leave no
    // node; any non-reserved name goes through Postfix.
    PExpr Primary() {
        const TTok& t = Peek();
        auto e = std::make_shared<TExpr>();
        if (t.t == TTok::T::Num) {
            Next();
            e->k = TExpr::K::Num;
            // isInt already guarantees num < 9.2e18, so the cast to int64 fits.
            e->value = t.isInt ? TBValue::Int(static_cast<std::int64_t>(t.num)) : TBValue::Dbl(t.num);
            return e;
        }
        if (t.t == TTok::T::Str) {
            Next();
            e->k = TExpr::K::Str;
            e->value = TBValue::Str(t.raw);
            return e;
        }
        if (AcceptOp("(")) {
            PExpr inner = Expr();
            ExpectOp(")");
            return inner;
        }
        if (t.t == TTok::T::Id && !kReserved.count(t.low)) return Postfix();
        // Reaching the End sentinel here means the line stopped where an operand was required,
        // such as after "a +".
        Fail(line_, t.t == TTok::T::End ? "Expression expected" : "Unexpected '" + t.raw + "'");
    }

    // t_ holds the tokens with the End sentinel last; p_ is the cursor, which may run past the end
    // because reads are clamped.
    std::vector<TTok> t_;
    size_t p_ = 0;
    int line_;
    bool stopAtElse_ = false;
};

// Any non-reserved identifier is accepted as a type name, lowercased; no list of known types is
// checked here.
std::string TypeName(TLine& l) {
    const TTok& t = l.Ident();
    return t.low;
}

// Maps a type suffix to a lowercase type name; a missing or unknown suffix gives the empty string,
// which the header documents as Variant.
std::string SuffixType(char s) {
    switch (s) {
    case '%': return "integer";
    case '&': return "long";
    case '!': return "single";
    case '#': return "double";
    case '$': return "string";
    default: return "";
    }
}

// Builds the module line by line, holding the module under construction, the procedure currently
// open (null at module level), and the stack of blocks that are open inside it.
class TCompiler {
public:
    // Lines are numbered from 1. After the last line, a procedure still open or a missing main
    // fails; procedure names are stored lowercased, so "Sub Main" satisfies the check. m_ is left
    // moved-from, so each compile needs a fresh TCompiler.
    TModule Run(const std::string& source) {
        std::vector<std::string> lines = SplitTextLines(source);
        for (size_t i = 0; i < lines.size(); ++i) LineOf(lines[i], static_cast<int>(i) + 1);
        if (proc_) Fail(static_cast<int>(lines.size()), "Missing End " + std::string(proc_->isFunction ? "Function" : "Sub"));
        if (!m_.procs.count("main")) Fail(1, "No Sub main");
        return std::move(m_);
    }

private:
    // pendingFalse is the JumpFalse or CaseTest whose false target is still unknown; endJumps jump
    // to the block's end; exits are Exit Do and Exit For jumps plus Do While/Until tests, patched
    // past the loop; start is the loop top, the ForInit index or the SelectEval index.
    struct TBlock {
        enum class K : std::uint8_t { If, Do, For, Select } k;
        int line;
        int pendingFalse = -1;
        std::vector<int> endJumps;
        std::vector<int> exits;
        int start = -1;
        bool sawElse = false;
        int caseCount = 0;
    };

    static TBlock NewBlock(TBlock::K k, int line) {
        TBlock b{};
        b.k = k;
        b.line = line;
        return b;
    }

    // Instructions go to the open procedure or, at module level, to globals; the indexes that Emit
    // and Here return are positions in that same list.
    std::vector<TInstr>& Code() { return proc_ ? proc_->code : m_.globals; }
    int Here() { return static_cast<int>(Code().size()); }
    // Returns the new instruction's index so a jump can be patched later.
    int Emit(TInstr i) {
        Code().push_back(std::move(i));
        return Here() - 1;
    }
    TInstr Make(TInstr::Op op, int line) {
        TInstr i;
        i.op = op;
        i.line = line;
        return i;
    }

    // Blank and comment-only lines produce nothing. A line holding only "name:" defines a label at
    // the index of the next instruction; a label followed by a statement on the same line is not
    // matched here.
    void LineOf(const std::string& text, int line) {
        TLine l(Lex(text, line), line);
        if (l.AtEnd()) return;
        // Label "name:" alone on its line.
        if (l.Peek().t == TTok::T::Id && l.IsOp(":", 1) && l.Peek(2).t == TTok::T::End) {
            if (!proc_) Fail(line, "Label outside a procedure");
            if (proc_->labels.count(l.Peek().low)) Fail(line, "Duplicate label");
            proc_->labels[l.Peek().low] = Here();
            return;
        }
        if (!proc_) {
            Module(l);
            return;
        }
        Statement(l, true);
    }

    // Module level accepts only Option Base, Dim/Global/Public/Private declarations and
    // Sub/Function headers; anything else fails.
    void Module(TLine& l) {
        int line = l.Line();
        if (l.AcceptWord("option")) {
            l.ExpectWord("base");
            const TTok& n = l.Next();
            if (n.t != TTok::T::Num || (n.num != 0 && n.num != 1)) Fail(line, "Option Base 0 or 1 expected");
            m_.optionBase = static_cast<int>(n.num);
            l.ExpectEnd();
            return;
        }
        if (l.IsWord("dim") || l.IsWord("global") || l.IsWord("public") || l.IsWord("private")) {
            l.Next();
            Dim(l);
            return;
        }
        // Read before the Accept calls consume the keyword, since afterwards Sub and Function can
        // no longer be told apart.
        bool isFunc = l.IsWord("function");
        if (l.AcceptWord("sub") || l.AcceptWord("function")) {
            const TTok& name = l.Ident();
            TProc p;
            p.name = name.low;
            p.isFunction = isFunc;
            // The name's suffix gives a default return type, which a later "As type" replaces.
            p.retType = SuffixType(name.suffix);
            if (l.AcceptOp("(")) {
                if (!l.AcceptOp(")"))
                    for (;;) {
                        TParam prm;
                        // Without ByVal a parameter keeps byVal false; a written ByRef is simply
                        // consumed.
                        if (l.AcceptWord("byval")) prm.byVal = true;
                        else l.AcceptWord("byref");
                        const TTok& pn = l.Ident();
                        prm.name = pn.low;
                        prm.type = SuffixType(pn.suffix);
                        if (l.AcceptOp("(")) {
                            l.ExpectOp(")");
                            // "arr()" marks the parameter as an array and records its name in
                            // arrayNames, the same list Dim appends to; repeated names are not
                            // removed.
                            prm.isArray = true;
                            m_.arrayNames.push_back(prm.name);
                        }
                        if (l.AcceptWord("as")) prm.type = TypeName(l);
                        p.params.push_back(prm);
                        if (l.AcceptOp(")")) break;
                        l.ExpectOp(",");
                    }
            }
            if (isFunc && l.AcceptWord("as")) p.retType = TypeName(l);
            l.ExpectEnd();
            if (m_.procs.count(p.name)) Fail(l.Line(), "Duplicate procedure " + name.raw);
            // The procedure goes into the map and proc_ points at it; std::map nodes do not move
            // on later insertions, so the pointer stays valid as more procedures are added.
            proc_ = &m_.procs[p.name];
            *proc_ = std::move(p);
            return;
        }
        Fail(line, "Statement outside a procedure: " + l.Peek().raw);
    }

    // A single Dim instruction carries every comma-separated item of the statement.
    void Dim(TLine& l) {
        TInstr in = Make(TInstr::Op::Dim, l.Line());
        for (;;) {
            TDimItem d;
            const TTok& n = l.Ident();
            d.name = n.low;
            d.suffix = n.suffix;
            d.type = SuffixType(n.suffix);
            if (l.AcceptOp("(")) {
                d.isArray = true;
                m_.arrayNames.push_back(d.name);
                if (!l.AcceptOp(")"))
                    for (;;) {
                        // With "a To b" both bounds are kept; with one bound the swap moves it to
                        // the upper slot and leaves the lower null, so "Dim x(5)" stores (null,
                        // 5).
                        PExpr a = l.Expr(), b;
                        if (l.AcceptWord("to")) b = l.Expr();
                        else std::swap(a, b);
                        d.dims.emplace_back(a, b);
                        if (l.AcceptOp(")")) break;
                        l.ExpectOp(",");
                    }
            }
            if (l.AcceptWord("as")) {
                // "As New T" sets isNew before the type name is read.
                d.isNew = l.AcceptWord("new");
                d.type = TypeName(l);
            }
            in.dims.push_back(d);
            if (!l.AcceptOp(",")) break;
        }
        l.ExpectEnd();
        // "Dim x, y as Double": only y is typed, as BASIC has it.
        Emit(std::move(in));
    }

    // Finds the innermost open block of kind k at any depth, so Exit For works from inside an If
    // nested in the loop.
    TBlock& Open(TBlock::K k, int line) {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
            if (it->k == k) return *it;
        Fail(line, "No open block for this statement");
    }

    // Closing requires the innermost block to be of kind k, so mismatched nesting such as Loop
    // while an If inside the Do is still open fails.
    TBlock Close(TBlock::K k, int line, const char* what) {
        if (blocks_.empty() || blocks_.back().k != k) Fail(line, std::string(what) + " without its opening statement");
        TBlock b = blocks_.back();
        blocks_.pop_back();
        return b;
    }

    // Sets the jump target of an already emitted instruction.
    void Patch(int at, int target) { Code()[static_cast<size_t>(at)].target = target; }

    // The "#" before a file number is optional here; Print, Write and Input check for it before
    // calling.
    void FileNumber(TLine& l, TInstr& in) {
        l.AcceptOp("#");
        in.a = l.Expr();
    }

    // wholeLine is false for the then and else parts of a single-line If; the block forms are then
    // not recognised, and ExpectEnd is skipped so an Else may still follow.
    void Statement(TLine& l, bool wholeLine) {
        int line = l.Line();
        const TTok& t = l.Peek();
        if (t.t != TTok::T::Id) Fail(line, "Statement expected");
        const std::string w = t.low;
        if (w == "end" && wholeLine) {
            l.Next();
            // End Sub or End Function requires every block closed and appends Return. It then
            // resolves each label reference across the whole procedure, so labels may come before
            // or after their Goto, and clears proc_ so later lines are module level.
            if (l.AcceptWord("sub") || l.AcceptWord("function")) {
                l.ExpectEnd();
                if (!blocks_.empty()) Fail(blocks_.back().line, "Block not closed");
                Emit(Make(TInstr::Op::Return, line));
                for (auto& in : proc_->code)
                    if (in.op == TInstr::Op::Goto || (in.op == TInstr::Op::OnError && in.mode == "goto") ||
                        (in.op == TInstr::Op::Resume && in.mode == "label")) {
                        auto it = proc_->labels.find(in.label);
                        if (it == proc_->labels.end()) Fail(in.line, "Label not defined: " + in.label);
                        in.target = it->second;
                    }
                proc_ = nullptr;
                return;
            }
            if (l.AcceptWord("if")) {
                l.ExpectEnd();
                TBlock b = Close(TBlock::K::If, line, "End If");
                // End If patches the last branch's false jump (none after Else) and every end jump
                // to the instruction after the block.
                if (b.pendingFalse >= 0) Patch(b.pendingFalse, Here());
                for (int j : b.endJumps) Patch(j, Here());
                return;
            }
            if (l.AcceptWord("select")) {
                l.ExpectEnd();
                TBlock b = Close(TBlock::K::Select, line, "End Select");
                if (b.pendingFalse >= 0) Patch(b.pendingFalse, Here());
                for (int j : b.endJumps) Patch(j, Here());
                return;
            }
            // A bare End compiles to a Return.
            if (l.AtEnd()) {
                Emit(Make(TInstr::Op::Return, line));
                return;
            }
            Fail(line, "Unknown End statement");
        }
        if (w == "dim") {
            l.Next();
            Dim(l);
            return;
        }
        // JumpFalse is emitted first. When nothing follows Then on a whole line, it opens an If
        // block whose false target waits for ElseIf, Else or End If; otherwise the rest of the
        // line is a single-line If.
        if (w == "if") {
            l.Next();
            PExpr cond = l.Expr();
            l.ExpectWord("then");
            TInstr jf = Make(TInstr::Op::JumpFalse, line);
            jf.a = cond;
            int at = Emit(std::move(jf));
            if (l.AtEnd() && wholeLine) {
                TBlock b = NewBlock(TBlock::K::If, line);
                b.pendingFalse = at;
                blocks_.push_back(b);
                return;
            }
            // Single-line If.
            l.StopAtElse(true);
            Statement(l, false);
            l.StopAtElse(false);
            if (l.AcceptWord("else")) {
                int j = Emit(Make(TInstr::Op::Jump, line));
                Patch(at, Here());
                Statement(l, false);
                Patch(j, Here());
            } else {
                Patch(at, Here());
            }
            l.ExpectEnd();
            return;
        }
        // Open finds an If, but the back() check also demands that the If be the innermost block.
        // The previous branch gets a jump to the end and its false jump lands here; "ElseIf" or
        // "Else If" then emits a new JumpFalse, while plain Else sets sawElse so a further Else
        // fails.
        if ((w == "elseif" || w == "else") && wholeLine) {
            l.Next();
            TBlock& b = Open(TBlock::K::If, line);
            if (blocks_.back().k != TBlock::K::If || b.sawElse) Fail(line, "Else without If");
            b.endJumps.push_back(Emit(Make(TInstr::Op::Jump, line)));
            Patch(b.pendingFalse, Here());
            b.pendingFalse = -1;
            if (w == "elseif" || l.AcceptWord("if")) {
                PExpr cond = l.Expr();
                l.ExpectWord("then");
                TInstr jf = Make(TInstr::Op::JumpFalse, line);
                jf.a = cond;
                b.pendingFalse = Emit(std::move(jf));
            } else {
                b.sawElse = true;
            }
            l.ExpectEnd();
            return;
        }
        // The SelectEval index becomes start, which each CaseTest refers back to through ref.
        if (w == "select" && wholeLine) {
            l.Next();
            l.ExpectWord("case");
            TInstr ev = Make(TInstr::Op::SelectEval, line);
            ev.a = l.Expr();
            l.ExpectEnd();
            TBlock b = NewBlock(TBlock::K::Select, line);
            b.start = Emit(std::move(ev));
            blocks_.push_back(b);
            return;
        }
        // From the second Case on, a jump to End Select ends the previous branch, and the previous
        // CaseTest's false target lands here. "Select x / Case 1 / A / Case 2 / B / End Select"
        // gives 0 SelectEval, 1 CaseTest, 2 A, 3 Jump, 4 CaseTest, 5 B; CaseTest 1 fails to 4, and
        // CaseTest 4 and the Jump go to 6.
        if (w == "case" && wholeLine) {
            l.Next();
            if (blocks_.empty() || blocks_.back().k != TBlock::K::Select) Fail(line, "Case without Select");
            TBlock& b = blocks_.back();
            if (b.sawElse) Fail(line, "Case after Case Else");
            if (b.caseCount++ > 0) b.endJumps.push_back(Emit(Make(TInstr::Op::Jump, line)));
            if (b.pendingFalse >= 0) Patch(b.pendingFalse, Here());
            b.pendingFalse = -1;
            if (l.AcceptWord("else")) {
                b.sawElse = true;
                l.ExpectEnd();
                return;
            }
            TInstr ct = Make(TInstr::Op::CaseTest, line);
            ct.ref = b.start;
            for (;;) {
                TCaseItem c;
                // Any operator token is accepted after Is; a range with To is only read for items
                // without Is.
                if (l.AcceptWord("is")) {
                    const TTok& op = l.Next();
                    if (op.t != TTok::T::Op) Fail(line, "Comparison expected after Is");
                    c.isOp = op.raw;
                }
                c.a = l.Expr();
                if (c.isOp.empty() && l.AcceptWord("to")) c.b = l.Expr();
                ct.cases.push_back(c);
                if (!l.AcceptOp(",")) break;
            }
            l.ExpectEnd();
            b.pendingFalse = Emit(std::move(ct));
            return;
        }
        // start marks the loop top. Do While emits JumpFalse and Do Until emits JumpTrue; both are
        // recorded as exits, so they are patched past the loop.
        if (w == "do" && wholeLine) {
            l.Next();
            TBlock b = NewBlock(TBlock::K::Do, line);
            b.start = Here();
            if (l.IsWord("while") || l.IsWord("until")) {
                bool until = l.Next().low == "until";
                TInstr j = Make(until ? TInstr::Op::JumpTrue : TInstr::Op::JumpFalse, line);
                j.a = l.Expr();
                b.exits.push_back(Emit(std::move(j)));
            }
            l.ExpectEnd();
            blocks_.push_back(b);
            return;
        }
        // The closing jump goes back to start: unconditional for a bare Loop, JumpTrue for Loop
        // While, JumpFalse for Loop Until. The exits then land on the instruction after it.
        if (w == "loop" && wholeLine) {
            l.Next();
            TBlock b = Close(TBlock::K::Do, line, "Loop");
            if (l.IsWord("while") || l.IsWord("until")) {
                bool until = l.Next().low == "until";
                TInstr j = Make(until ? TInstr::Op::JumpFalse : TInstr::Op::JumpTrue, line);
                j.a = l.Expr();
                j.target = b.start;
                Emit(std::move(j));
            } else {
                TInstr j = Make(TInstr::Op::Jump, line);
                j.target = b.start;
                Emit(std::move(j));
            }
            l.ExpectEnd();
            for (int e : b.exits) Patch(e, Here());
            return;
        }
        // ForInit holds the loop variable (a), start (b), end (c) and optional step (d, null when
        // absent); its target is later patched past the ForNext.
        if (w == "for" && wholeLine) {
            l.Next();
            TInstr fi = Make(TInstr::Op::ForInit, line);
            auto var = std::make_shared<TExpr>();
            var->k = TExpr::K::Name;
            var->name = l.Ident().low;
            fi.a = var;
            l.ExpectOp("=");
            fi.b = l.Expr();
            l.ExpectWord("to");
            fi.c = l.Expr();
            if (l.AcceptWord("step")) fi.d = l.Expr();
            l.ExpectEnd();
            TBlock b = NewBlock(TBlock::K::For, line);
            b.start = Emit(std::move(fi));
            blocks_.push_back(b);
            return;
        }
        // An optional variable after Next must equal the ForInit's lowercase name. For "For i /
        // body / Next": 0 ForInit, 1 body, 2 ForNext with ref 0, then the ForInit target and every
        // exit are patched to 3.
        if (w == "next" && wholeLine) {
            l.Next();
            TBlock b = Close(TBlock::K::For, line, "Next");
            if (!l.AtEnd()) {
                const TTok& v = l.Ident();
                if (v.low != Code()[static_cast<size_t>(b.start)].a->name) Fail(line, "Next of another variable");
            }
            l.ExpectEnd();
            TInstr fn = Make(TInstr::Op::ForNext, line);
            fn.ref = b.start;
            Emit(std::move(fn));
            Patch(b.start, Here());
            for (int e : b.exits) Patch(e, Here());
            return;
        }
        // Exit Sub and Exit Function compile to Return; Exit Do and Exit For add a jump to the
        // innermost block of that kind, patched when that block closes.
        if (w == "exit") {
            l.Next();
            if (l.AcceptWord("sub") || l.AcceptWord("function")) {
                Emit(Make(TInstr::Op::Return, line));
            } else {
                bool isDo = l.AcceptWord("do");
                if (!isDo) l.ExpectWord("for");
                TBlock& b = Open(isDo ? TBlock::K::Do : TBlock::K::For, line);
                b.exits.push_back(Emit(Make(TInstr::Op::Jump, line)));
            }
            if (wholeLine) l.ExpectEnd();
            return;
        }
        // Only the label is stored here; the target is filled in at End Sub or End Function.
        if (w == "goto") {
            l.Next();
            TInstr g = Make(TInstr::Op::Goto, line);
            g.label = l.Ident().low;
            Emit(std::move(g));
            if (wholeLine) l.ExpectEnd();
            return;
        }
        // Mode "next" for Resume Next, "zero" for GoTo 0, otherwise "goto" with a label that is
        // resolved at the end of the procedure.
        if (w == "on") {
            l.Next();
            l.ExpectWord("error");
            TInstr o = Make(TInstr::Op::OnError, line);
            if (l.AcceptWord("resume")) {
                l.ExpectWord("next");
                o.mode = "next";
            } else {
                l.ExpectWord("goto");
                if (l.Peek().t == TTok::T::Num && l.Peek().num == 0) {
                    l.Next();
                    o.mode = "zero";
                } else {
                    o.mode = "goto";
                    o.label = l.Ident().low;
                }
            }
            Emit(std::move(o));
            if (wholeLine) l.ExpectEnd();
            return;
        }
        // A bare Resume has mode "same"; a label is resolved at the end of the procedure like
        // Goto.
        if (w == "resume") {
            l.Next();
            TInstr r = Make(TInstr::Op::Resume, line);
            if (l.AcceptWord("next")) {
                r.mode = "next";
            } else if (l.AtEnd()) {
                r.mode = "same";
            } else {
                r.mode = "label";
                r.label = l.Ident().low;
            }
            Emit(std::move(r));
            return;
        }
        // "Open name For mode As #n": b holds the file name and a the file number.
        if (w == "open") {
            l.Next();
            TInstr o = Make(TInstr::Op::Open, line);
            o.b = l.Expr();
            l.ExpectWord("for");
            const TTok& m = l.Ident();
            if (m.low != "input" && m.low != "output" && m.low != "append") Fail(line, "Input, Output or Append expected");
            o.mode = m.low;
            l.ExpectWord("as");
            FileNumber(l, o);
            Emit(std::move(o));
            l.ExpectEnd();
            return;
        }
        // A bare Close leaves list empty; each file number may carry its own "#".
        if (w == "close") {
            l.Next();
            TInstr c = Make(TInstr::Op::Close, line);
            while (!l.AtEnd()) {
                l.AcceptOp("#");
                c.list.push_back(l.Expr());
                if (!l.AcceptOp(",")) break;
            }
            l.ExpectEnd();
            Emit(std::move(c));
            return;
        }
        // Each item is an optional expression plus an optional separator; "Print #1, a; b," gives
        // (a, ';') and (b, ','), so a trailing separator stays on the last item.
        if (w == "print" || w == "write") {
            l.Next();
            if (!l.IsOp("#")) Fail(line, "Print and Write need a file number");
            TInstr p = Make(w == "print" ? TInstr::Op::Print : TInstr::Op::Write, line);
            FileNumber(l, p);
            if (l.AcceptOp(","))
                while (!l.AtEnd()) {
                    TPrintItem it;
                    if (!l.IsOp(";") && !l.IsOp(",")) it.e = l.Expr();
                    if (l.IsOp(";") || l.IsOp(",")) it.sep = l.Next().raw[0];
                    p.items.push_back(it);
                }
            l.ExpectEnd();
            Emit(std::move(p));
            return;
        }
        // The targets are parsed with Postfix, so only names, members and indexed or called forms
        // can receive input.
        if (w == "input" || (w == "line" && l.IsWord("input", 1))) {
            l.Next();
            bool lineInput = w == "line";
            if (lineInput) l.Next();
            if (!l.IsOp("#")) Fail(line, "Input needs a file number");
            TInstr in = Make(lineInput ? TInstr::Op::LineInput : TInstr::Op::Input, line);
            FileNumber(l, in);
            l.ExpectOp(",");
            for (;;) {
                in.list.push_back(l.Postfix());
                if (!l.AcceptOp(",")) break;
            }
            l.ExpectEnd();
            Emit(std::move(in));
            return;
        }
        if (w == "call") {
            l.Next();
            TInstr c = Make(TInstr::Op::CallStmt, line);
            c.a = l.Postfix();
            Emit(std::move(c));
            if (wholeLine) l.ExpectEnd();
            return;
        }
        // Let is optional. A name followed by "=" is an assignment; otherwise the statement is a
        // call without Call.
        if (w == "let") l.Next();
        if (kReserved.count(w) || w == "option" || w == "sub" || w == "function") Fail(line, "Unexpected " + t.raw);
        PExpr target = l.Postfix();
        if (l.AcceptOp("=")) {
            TInstr as = Make(TInstr::Op::Assign, line);
            as.a = target;
            as.b = l.Expr();
            Emit(std::move(as));
            if (wholeLine) l.ExpectEnd();
            return;
        }
        // A call without Call: "name args" or "obj.method args".
        TInstr c = Make(TInstr::Op::CallStmt, line);
        // "name(args)" alone is kept as parsed. "name (a), b" reuses the parsed arguments and
        // appends the rest, and "name a, b" builds a call, so "Foo 1, 2" becomes Call(Name foo,
        // [1, 2]).
        if (target->k == TExpr::K::Call && (l.AtEnd() || l.IsWord("else"))) {
            c.a = target;
        } else {
            auto call = std::make_shared<TExpr>();
            call->k = TExpr::K::Call;
            if (target->k == TExpr::K::Call && l.IsOp(",")) {
                // "name (a), b": the parentheses were those of the first argument
                call->a = target->a;
                call->args = target->args;
            } else if (target->k == TExpr::K::Call) {
                Fail(line, "Unexpected '" + l.Peek().raw + "'");
            } else {
                call->a = target;
            }
            // Before the first argument no comma is taken, since Primary would fail on one; once
            // arguments exist, as after "name (a)", each further argument needs a leading comma.
            bool first = call->args.empty();
            while (!l.AtEnd() && !l.IsWord("else")) {
                if (!first || l.IsOp(",")) l.ExpectOp(",");
                first = false;
                call->args.push_back(l.Expr());
            }
            c.a = call;
        }
        Emit(std::move(c));
    }

    // m_ collects the result; proc_ points into m_.procs, or is null at module level; blocks_ is
    // the stack of open If, Do, For and Select blocks.
    TModule m_;
    TProc* proc_ = nullptr;
    std::vector<TBlock> blocks_;
};

// Names of built-in functions, stored in lower case.
const std::set<std::string> kBuiltins = {"str", "abs", "atn", "sqr", "cos", "sin", "tan", "sgn", "int", "fix",
                                         "len", "instr", "eof", "lbound", "ubound", "val", "cint", "clng",
                                         "cdbl", "cstr", "trim", "ltrim", "rtrim", "left", "right", "mid",
                                         "ucase", "lcase", "chr", "exp", "log"};

} // namespace

// The name must already be lowercased, since the lookup is exact.
bool IsBuiltin(const std::string& lowName) { return kBuiltins.count(lowName) > 0; }

// Uses a fresh compiler on every call; any error is thrown as TCompileError.
TModule Compile(const std::string& source) { return TCompiler().Run(source); }

} // namespace mstn::basic
