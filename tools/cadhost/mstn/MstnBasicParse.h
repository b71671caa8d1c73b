#pragma once
// Internal to the BASIC interpreter: tokens, expression trees and the
// flattened code of procedures.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/cadhost/mstn/MstnBasic.h"

namespace mstn::basic {

struct TTok {
    enum class T : std::uint8_t { End, Num, Str, Id, Op };
    T t = T::End;
    std::string raw;   // as written
    std::string low;   // identifiers: lower case without a type suffix
    char suffix = 0;   // identifiers and numbers: % & ! # $
    double num = 0;
    bool isInt = false;
};

struct TExpr;
using PExpr = std::shared_ptr<TExpr>;

struct TExpr {
    enum class K : std::uint8_t { Num, Str, Name, Member, Call, Unary, Binary };
    K k = K::Num;
    TBValue value;        // Num, Str
    std::string name;     // Name, Member (lower case); Unary/Binary: operator
    char suffix = 0;
    PExpr a, b;           // Member: a base; Call: a callee; Unary: a; Binary: a, b
    std::vector<PExpr> args;
    bool parens = false;  // Call written with parentheses
};

struct TDimItem {
    std::string name;
    char suffix = 0;
    bool isArray = false;
    std::vector<std::pair<PExpr, PExpr>> dims;  // lower (may be null) and upper
    std::string type;  // lower case; empty is Variant
    bool isNew = false;
};

struct TPrintItem {
    PExpr e;
    char sep = 0;  // ';' ',' or 0 after the last item
};

struct TCaseItem {
    PExpr a, b;        // a alone, or a To b
    std::string isOp;  // Is <op> a
};

struct TInstr {
    enum class Op : std::uint8_t {
        Assign, CallStmt, Dim, JumpFalse, JumpTrue, Jump, Goto, ForInit, ForNext, SelectEval, CaseTest,
        OnError, Resume, Return, Open, Close, Print, Write, Input, LineInput, Nop
    };
    Op op = Op::Nop;
    int line = 0;
    PExpr a, b, c, d;
    std::vector<PExpr> list;
    std::vector<TDimItem> dims;
    std::vector<TPrintItem> items;
    std::vector<TCaseItem> cases;
    std::string label;  // Goto, OnError goto, Resume label
    std::string mode;   // Open: input/output/append; OnError: next/goto/zero; Resume: next/label
    int target = -1;
    int ref = -1;       // ForNext: its ForInit; CaseTest: its SelectEval
};

struct TParam {
    std::string name;
    std::string type;
    bool byVal = false;
    bool isArray = false;
};

struct TProc {
    std::string name;
    bool isFunction = false;
    std::string retType;
    std::vector<TParam> params;
    std::vector<TInstr> code;
    std::map<std::string, int> labels;
};

struct TModule {
    int optionBase = 0;
    std::vector<TInstr> globals;  // module-level Dim
    std::map<std::string, TProc> procs;
    std::vector<std::string> arrayNames;
};

// Raises TCompileError.
struct TCompileError {
    int line;
    std::string message;
};

TModule Compile(const std::string& source);
bool IsBuiltin(const std::string& lowName);

} // namespace mstn::basic
