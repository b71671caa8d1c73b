#pragma once
// The command line of the simulated CAD program: key-in texts (from
// SendCommand, RunCommand, DDE, WM_COPYDATA or a script) and the
// arguments of AutoLISP's (command ...). Cancel prefixes, LISP at the
// prompt, the commands of the subset and system variables by name. An
// error ends the current text, never the program; it is journalled.
#include <deque>
#include <string>
#include <vector>

#include "tools/cadhost/acad/CadSession.h"

class TCommandLine {
public:
    explicit TCommandLine(TCadSession& s) : s_(s) {}
    // Runs a key-in text; origin names its road in the journal.
    void Run(const std::string& text, const std::string& origin);
    // Runs the evaluated arguments of (command ...).
    void RunLispArgs(const std::vector<TL>& args);

    struct TTok {
        enum class TKind { Word, Lisp, Enter, Cancel, Value } kind = TKind::Word;
        std::string text;
        TCmdToken value;
    };
    static std::vector<TTok> Tokenize(const std::string& text);

private:
    void Execute(std::deque<TTok>& toks, bool fromLisp);
    void Dispatch(const std::string& word, std::deque<TTok>& toks, bool fromLisp);
    // The next input of a command; LISP expressions are evaluated.
    TCmdToken Input(std::deque<TTok>& toks, const char* prompt);
    TCmdToken ValueOf(const TL& v);
    std::vector<std::string> SelectionInput(std::deque<TTok>& toks);
    TPoint3 PointInput(std::deque<TTok>& toks, const char* prompt);
    double NumberInput(std::deque<TTok>& toks, const char* prompt);
    bool LispAllowedAtPrompt() const;
    TL EvalLisp(const std::string& text);

    TCadSession& s_;
};

class ECommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
