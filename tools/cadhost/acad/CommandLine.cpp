/*
 * Turns command-line input into the simulated program's actions: Run tokenizes key-in text,
 * RunLispArgs turns the values of a LISP command call into tokens, and both hand a deque to
 * Execute. Execute takes command words off the front, and Dispatch then pulls that command's
 * answers from the same deque through Input and its point, number and selection helpers, so one
 * text can hold a command and all its prompt answers. Failures are journalled and printed, and the
 * rest of the text is dropped; LISP callers get command errors rethrown. All drawing, variable and
 * journal state lives in the session s_.
 */
#include "tools/cadhost/acad/CommandLine.h"

#include <cmath>
#include <strings.h>

#include "tools/cadhost/acad/VbaMacros.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/drawing/EntityGeometry.h"

namespace {

std::string Upper(std::string s) { return TSysVars::Upper(std::move(s)); }

// "_.move" -> "MOVE", "_-vbarun" -> "VBARUN": the language, built-in and
// command-line prefixes do not change which command runs.
std::string CommandName(const std::string& word)
{
    // Any run of these prefix characters in any order is stripped; for example "_.-Zoom" gives
    // "ZOOM".
    size_t i = 0;
    while (i < word.size() && (word[i] == '_' || word[i] == '.' || word[i] == '-' || word[i] == '+'))
        ++i;
    return Upper(word.substr(i));
}

bool ParsePointText(const std::string& t, TPoint3& p)
{
    size_t c1 = t.find(',');
    if (c1 == std::string::npos)
        return false;
    size_t c2 = t.find(',', c1 + 1);
    // p is reset so a two-coordinate text gets z 0: "1,2" gives (1,2,0) and "1,2,3" gives (1,2,3).
    // Text without a comma is not a point, so "5" is left for the number parse.
    p = {};
    if (!ParseNumber(t.substr(0, c1), p.x))
        return false;
    if (!ParseNumber(t.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), p.y))
        return false;
    return c2 == std::string::npos || ParseNumber(t.substr(c2 + 1), p.z);
}

} // namespace

std::vector<TCommandLine::TTok> TCommandLine::Tokenize(const std::string& text)
{
    // A word or an expression ends at a blank or CR, which belongs to it; a
    // CR that ends nothing is an empty input (Enter).
    std::vector<TTok> out;
    size_t p = 0;
    // Starting true makes a leading CR an Enter. After a token the first CR only ends it: "LINE\r"
    // gives one word, and "LINE\r\r" gives a word and an Enter.
    bool ended = true;  // the last input has had its terminator
    while (p < text.size()) {
        char c = text[p];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one line end.
            if (c == '\r' && p + 1 < text.size() && text[p + 1] == '\n')
                ++p;
            if (ended)
                out.push_back({TTok::TKind::Enter, "", {}});
            ended = true;
            ++p;
        } else if (c == ' ' || c == '\t') {
            // A blank ends the current token without producing one, so "MOVE \r" gives MOVE
            // followed by an Enter.
            ended = true;
            ++p;
        } else if (c == 27) {
            out.push_back({TTok::TKind::Cancel, "", {}});
            ended = true;
            ++p;
        } else if (c == '^' && p + 1 < text.size() && (text[p + 1] == 'C' || text[p + 1] == 'c')) {
            out.push_back({TTok::TKind::Cancel, "", {}});
            ended = true;
            p += 2;
        } else if (c == '(') {
            // A LISP expression up to its closing parenthesis.
            size_t b = p;
            int depth = 0;
            bool inString = false;
            // Depth counts only parentheses outside strings and ';' comments; an expression that
            // never closes takes the rest of the text.
            for (; p < text.size(); ++p) {
                char d = text[p];
                if (inString) {
                    if (d == '\\') ++p;
                    else if (d == '"') inString = false;
                } else if (d == '"') {
                    inString = true;
                } else if (d == ';') {
                    while (p < text.size() && text[p] != '\n') ++p;
                } else if (d == '(') {
                    ++depth;
                } else if (d == ')' && --depth == 0) {
                    ++p;
                    break;
                }
            }
            out.push_back({TTok::TKind::Lisp, text.substr(b, p - b), {}});
            // A LISP expression or a quoted word, like a plain word, takes the following CR as its
            // terminator.
            ended = false;
        } else if (c == '"') {
            // A quoted word may hold blanks, and a missing closing quote takes the rest of the
            // text; setting p past the end then stops the loop.
            size_t e = text.find('"', p + 1);
            if (e == std::string::npos)
                e = text.size();
            out.push_back({TTok::TKind::Word, text.substr(p + 1, e - p - 1), {}});
            p = e + 1;
            ended = false;
        } else {
            size_t b = p;
            // Plain words end only at blanks, line ends or ESC, so "a(b" or a"b stays one word.
            while (p < text.size() && text[p] != ' ' && text[p] != '\t' && text[p] != '\r' && text[p] != '\n' && text[p] != 27)
                ++p;
            out.push_back({TTok::TKind::Word, text.substr(b, p - b), {}});
            ended = false;
        }
    }
    return out;
}

bool TCommandLine::LispAllowedAtPrompt() const { return s_.Profile().lisp == "prompt"; }

TL TCommandLine::EvalLisp(const std::string& text)
{
    try {
        return s_.Lisp().EvalText(text);
    } catch (const ELispError&) {
        // Only LISP errors are swallowed; a failed expression yields nil, which Input treats as an
        // empty answer.
        return nullptr;  // reported by the interpreter and journalled
    }
}

void TCommandLine::Run(const std::string& text, const std::string& origin)
{
    TJson o = TJson::Object();
    o.Set("text", text);
    // The raw text is journalled before tokenizing, so even text that then fails is recorded.
    s_.Journal().Add("keyin", origin, o);
    auto v = Tokenize(text);
    std::deque<TTok> toks(v.begin(), v.end());
    Execute(toks, false);
}

void TCommandLine::RunLispArgs(const std::vector<TL>& args)
{
    std::deque<TTok> toks;
    for (const auto& a : args) {
        TTok t;
        // An empty string or nil stands for Enter, and a non-empty string becomes a word so it can
        // name a command or a keyword; other values become ready-made answer tokens.
        if (a && a->type == TLType::Str) {
            if (a->s.empty()) {
                t.kind = TTok::TKind::Enter;
            } else {
                t.kind = TTok::TKind::Word;
                t.text = a->s;
            }
        } else if (!a) {
            t.kind = TTok::TKind::Enter;
        } else {
            t.kind = TTok::TKind::Value;
            t.value = ValueOf(a);
        }
        toks.push_back(t);
    }
    // A call with no arguments is journalled as a cancel and runs nothing.
    if (toks.empty()) {
        s_.Journal().Add("command", "cancel", TJson::Object());
        return;
    }
    try {
        Execute(toks, true);
    } catch (const ECommandError& e) {
        throw ELispError(e.what());
    }
}

TCmdToken TCommandLine::ValueOf(const TL& v)
{
    TCmdToken t;
    // nil becomes an empty text token, the same as an Enter answer.
    if (!v) {
        t.kind = TCmdToken::TKind::Text;
        return t;
    }
    switch (v->type) {
    case TLType::Int:
    case TLType::Real:
        t.kind = TCmdToken::TKind::Number;
        t.number = Num(v);
        // Numbers keep a text form as well, so helpers that look at text, such as CommandName or
        // ParseNumber, still see them.
        t.text = LispToString(v, true);
        break;
    case TLType::Str:
        t.kind = TCmdToken::TKind::Text;
        t.text = v->s;
        break;
    case TLType::Ename:
        t.kind = TCmdToken::TKind::Selection;
        t.handles = {v->s};
        break;
    case TLType::PickSet:
        t.kind = TCmdToken::TKind::Selection;
        t.handles = v->handles;
        break;
    case TLType::Cons: {
        auto items = ListItems(v);
        // A list whose first two items are numbers is a point; (entsel)'s (ename point) result
        // selects just that entity.
        if (items.size() >= 2 && IsNumber(items[0]) && IsNumber(items[1])) {
            t.kind = TCmdToken::TKind::Point;
            t.point = {Num(items[0]), Num(items[1]), items.size() > 2 && IsNumber(items[2]) ? Num(items[2]) : 0};
            break;
        }
        if (!items.empty() && items[0] && items[0]->type == TLType::Ename) {  // (entsel) result
            t.kind = TCmdToken::TKind::Selection;
            t.handles = {items[0]->s};
            break;
        }
        throw ECommandError("invalid input: " + LispToString(v, false));
    }
    default:
        throw ECommandError("invalid input: " + LispToString(v, false));
    }
    return t;
}

void TCommandLine::Execute(std::deque<TTok>& toks, bool fromLisp)
{
    while (!toks.empty()) {
        TTok t = toks.front();
        toks.pop_front();
        try {
            switch (t.kind) {
            case TTok::TKind::Enter:
                // At command level an Enter answer does nothing and a cancel is only journalled.
                break;  // an empty prompt answer: nothing to repeat here
            case TTok::TKind::Cancel:
                s_.Journal().Add("command", "cancel", TJson::Object());
                break;
            case TTok::TKind::Lisp:
                if (!LispAllowedAtPrompt())
                    throw ECommandError("Unknown command \"" + t.text.substr(0, 40) + "\".");
                EvalLisp(t.text);
                break;
            case TTok::TKind::Value:
                throw ECommandError("Unknown command: a value where a command name is expected");
            case TTok::TKind::Word:
                Dispatch(t.text, toks, fromLisp);
                break;
            }
        } catch (const ECommandError& e) {
            TJson o = TJson::Object();
            o.Set("message", e.what());
            s_.Journal().Add("error", "command", o);
            s_.Print(std::string(e.what()) + "\n");
            // Only command errors reach a LISP caller; drawing errors and other exceptions are
            // reported here and end the text in both modes.
            if (fromLisp)
                throw;
            toks.clear();  // the rest of this text belonged to the failed command
        } catch (const EDrawingError& e) {
            TJson o = TJson::Object();
            o.Set("message", e.what());
            s_.Journal().Add("error", "command", o);
            s_.Print(std::string(e.what()) + "\n");
            toks.clear();
        } catch (const std::exception& e) {
            TJson o = TJson::Object();
            o.Set("message", e.what());
            s_.Journal().Add("error", "command", o);
            s_.Print(std::string(e.what()) + "\n");
            toks.clear();
        }
    }
}

TCmdToken TCommandLine::Input(std::deque<TTok>& toks, const char* prompt)
{
    while (!toks.empty()) {
        TTok t = toks.front();
        toks.pop_front();
        switch (t.kind) {
        // An escape or ^C inside a command aborts it with "*Cancel*", which Execute reports and
        // which clears the remaining tokens.
        case TTok::TKind::Cancel: throw ECommandError("*Cancel*");
        case TTok::TKind::Enter: return TCmdToken{};
        case TTok::TKind::Value: return t.value;
        case TTok::TKind::Lisp: {
            TL v = EvalLisp(t.text);
            // A failed expression returns nil, so it answers the prompt as Enter.
            return ValueOf(v);
        }
        case TTok::TKind::Word: {
            // "!name" answers with that LISP variable's value; a lone "!" stays an ordinary word.
            if (t.text.size() > 1 && t.text[0] == '!')  // the value of a LISP variable
                return ValueOf(s_.Lisp().Get(t.text.substr(1)));
            TCmdToken c;
            c.text = t.text;
            TPoint3 p;
            double n = 0;
            if (ParsePointText(t.text, p)) {
                c.kind = TCmdToken::TKind::Point;
                c.point = p;
            } else if (ParseNumber(t.text, n)) {
                c.kind = TCmdToken::TKind::Number;
                c.number = n;
            }
            return c;
        }
        }
    }
    // Running out of tokens mid-command is treated as a cancel naming the prompt that had no
    // answer.
    throw ECommandError(std::string("*Cancel* (no input for \"") + prompt + "\")");
}

std::vector<std::string> TCommandLine::SelectionInput(std::deque<TTok>& toks)
{
    std::vector<std::string> hs;
    for (;;) {
        TCmdToken t = Input(toks, "Select objects");
        // Selection ends at the first empty answer, and handles are gathered in order without
        // removing duplicates.
        if (t.kind == TCmdToken::TKind::Text && t.text.empty())
            break;
        if (t.kind == TCmdToken::TKind::Selection) {
            // Handles that no longer resolve to an entity are skipped, and the drawing's own
            // spelling of each handle is kept.
            for (const auto& h : t.handles)
                if (s_.Drawing().FindEntity(h))
                    hs.push_back(s_.Drawing().FindEntity(h)->handle);
            continue;
        }
        std::string w = CommandName(t.text);
        if (w == "ALL") {  // the current space: model space
            const auto& ents = s_.Drawing().entities;
            // ALL takes the first ModelSpaceCount entries of the entity list.
            for (size_t i = 0; i < s_.Drawing().ModelSpaceCount(); ++i)
                hs.push_back(ents[i].handle);
        } else if (w == "L" && !s_.Drawing().entities.empty()) {
            hs.push_back(s_.Drawing().entities.back().handle);
        } else if (w == "P" || w == "I") {
            for (const auto& h : s_.Selection())
                hs.push_back(h);
        } else {
            throw ECommandError("*Invalid selection*");
        }
    }
    return hs;
}

TPoint3 TCommandLine::PointInput(std::deque<TTok>& toks, const char* prompt)
{
    for (;;) {
        TCmdToken t = Input(toks, prompt);
        if (t.kind == TCmdToken::TKind::Point)
            return t.point;
        std::string w = CommandName(t.text);
        // "NONE"/"NON" are consumed and the prompt is asked again; any other answer, a bare number
        // included, is an error.
        if (t.kind == TCmdToken::TKind::Text && (w == "NONE" || w == "NON"))
            continue;  // object snap override
        throw ECommandError(std::string("Point or option keyword required (") + prompt + ").");
    }
}

double TCommandLine::NumberInput(std::deque<TTok>& toks, const char* prompt)
{
    TCmdToken t = Input(toks, prompt);
    if (t.kind == TCmdToken::TKind::Number)
        return t.number;
    double n = 0;
    // A word that is not a number but parses as one is still accepted here.
    if (ParseNumber(t.text, n))
        return n;
    throw ECommandError(std::string("Requires a number (") + prompt + ").");
}

void TCommandLine::Dispatch(const std::string& word, std::deque<TTok>& toks, bool fromLisp)
{
    std::string name = CommandName(word);
    TJson o = TJson::Object();
    o.Set("word", word);
    // Every word that reaches dispatch is journalled with its normalized name, unknown commands
    // included.
    s_.Journal().Add("command", name, o);
    auto angleFactor = [&]() {
        TL au = s_.GetVar("AUNITS");
        long long u = IsNumber(au) ? static_cast<long long>(Num(au)) : 0;
        // AUNITS 3 means radians, 2 grads and anything else degrees; ROTATE 90 with AUNITS 0 turns
        // by 90·π/180 = π/2.
        return u == 3 ? 1.0 : u == 2 ? M_PI / 200 : M_PI / 180;
    };
    if (name == "MOVE" || name == "ROTATE" || name == "SCALE") {
        auto sel = SelectionInput(toks);
        TPoint3 base = PointInput(toks, "Specify base point");
        TPoint3 to;
        double value = 0;
        if (name == "MOVE")
            to = PointInput(toks, "Specify second point");
        else
            value = NumberInput(toks, name == "ROTATE" ? "Specify rotation angle" : "Specify scale factor");
        // The negated comparison also rejects NaN along with 0 and negatives.
        if (name == "SCALE" && !(value > 0))
            throw ECommandError("Requires a positive number.");
        for (const auto& h : sel) {
            TEntity* e = s_.Drawing().FindEntity(h);
            if (!e)
                continue;
            // Entities are changed one by one, so a refusal stops the command after the earlier
            // entities have already moved, turned or scaled.
            if (!CanChangeGeometry(*e))
                throw ECommandError("The simulated CAD program cannot change the geometry of " + ObjectNameOf(*e) + ".");
            if (name == "MOVE") MoveEntity(*e, base, to);
            else if (name == "ROTATE") RotateEntity(*e, base, value * angleFactor());
            else ScaleEntity(*e, base, value);
        }
        return;
    }
    if (name == "SELECT") {  // the user's selection, which ssget "_I" takes
        s_.currentSelection = SelectionInput(toks);
        return;
    }
    if (name == "VBALOAD") {
        VbaLoadProject(s_, Input(toks, "Open VBA Project").text);
        return;
    }
    if (name == "VBARUN") {
        std::string macro = Input(toks, "Macro name").text;
        if (!VbaRunMacro(s_, macro))
            throw ECommandError("Macro not found: " + macro);
        return;
    }
    if (name == "VBAUNLOAD") {
        // The project name is taken raw from the deque rather than through Input; when no word
        // follows, every loaded project is forgotten and any Enter token stays queued.
        if (!toks.empty() && toks.front().kind == TTok::TKind::Word) {
            VbaUnloadProject(s_, toks.front().text);
            toks.pop_front();
        } else {
            s_.loadedProjects.clear();
        }
        return;
    }
    if (name == "QSAVE" || name == "SAVE") {
        s_.SaveDrawingNow();
        return;
    }
    if (name == "FILEOPEN" || name == "OPEN") {
        // A load failure is reported by Execute, and the current drawing stays open.
        s_.OpenDrawing(Input(toks, "Enter name of drawing to open").text);
        return;
    }
    if (name == "CLOSE") {
        s_.CloseDrawing();
        return;
    }
    if (name == "REGEN" || name == "REDRAW")
        return;
    if (name == "QUIT" || name == "EXIT") {
        s_.quitRequested = true;
        return;
    }
    if (name == "ZOOM") {
        TCmdToken opt = Input(toks, "Specify corner of window or [All/Center/Extents/Window]");
        std::string w = CommandName(opt.text);
        if (opt.kind == TCmdToken::TKind::Point || w == "W") {
            TPoint3 a = opt.kind == TCmdToken::TKind::Point ? opt.point : PointInput(toks, "Specify first corner");
            TPoint3 b = PointInput(toks, "Specify opposite corner");
            s_.viewCenter = {(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
            // The view height covers the window's height or its width at a 900/1600 ratio,
            // whichever is larger; corners (0,0) and (160,10) give height max(10, 90) = 90 and
            // centre (80,5). 1e-9 keeps the size above zero.
            s_.viewSize = std::max({std::fabs(b.y - a.y), std::fabs(b.x - a.x) * 900.0 / 1600.0, 1e-9});
        } else if (w == "C") {
            s_.viewCenter = PointInput(toks, "Specify center point");
            TCmdToken h = Input(toks, "Enter magnification or height");
            // Only a numeric answer changes the height; Enter keeps the old view size.
            if (h.kind == TCmdToken::TKind::Number)
                s_.viewSize = h.number;
        } else if (w == "E" || w == "A") {
            TBox b = DrawingExtents(s_.Drawing());
            // Without valid extents, as in an empty drawing, the view stays as it was.
            if (b.valid) {
                s_.viewCenter = {(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2, 0};
                s_.viewSize = std::max({b.max.y - b.min.y, (b.max.x - b.min.x) * 900.0 / 1600.0, 1e-9});
            }
        } else {
            // An Enter answer lands here too, with an empty option text.
            throw ECommandError("Invalid zoom option: " + opt.text);
        }
        return;
    }
    if (name == "LISP" && s_.Profile().lisp == "lisp-command") {
        // The next token is consumed whatever it is, but only a LISP expression is evaluated.
        TTok t = toks.empty() ? TTok{} : toks.front();
        if (!toks.empty())
            toks.pop_front();
        if (t.kind == TTok::TKind::Lisp)
            EvalLisp(t.text);
        return;
    }
    if (name == "LSP" && s_.Profile().lisp == "lsp-command") {
        TCmdToken opt = Input(toks, "Enter option [Evaluate]");
        if (CommandName(opt.text) != "E")
            throw ECommandError("Invalid option: " + opt.text);
        TTok t = toks.empty() ? TTok{} : toks.front();
        if (!toks.empty())
            toks.pop_front();
        if (t.kind == TTok::TKind::Lisp)
            EvalLisp(t.text);
        else if (t.kind == TTok::TKind::Word)
            EvalLisp("(" + t.text + ")");
        return;
    }
    // System variables are checked after the built-in commands and before LISP C: functions, so a
    // C: function named after a variable cannot be reached from here.
    if (s_.Vars().Has(name)) {
        const TSysVar* v = s_.Vars().Find(name);
        if (v->readOnly) {
            s_.Print(name + " = " + SysVarText(*v) + " (read only)\n");
            return;
        }
        TCmdToken value = Input(toks, "Enter new value");
        // An empty answer keeps the current value and journals nothing.
        if (value.kind == TCmdToken::TKind::Text && value.text.empty())
            return;
        std::string text = value.kind == TCmdToken::TKind::Point
                               ? NumberText(value.point.x) + "," + NumberText(value.point.y) + "," + NumberText(value.point.z)
                               : value.text;
        // This check comes after the value was read, so the value's token is consumed even when
        // the change is refused.
        if (name == "TRUSTEDPATHS" && !s_.Profile().trustedPathsWritable)
            throw ECommandError("Cannot set TRUSTEDPATHS.");
        if (!s_.Vars().SetFromText(name, text))
            throw ECommandError("Invalid value for " + name + ": " + text);
        TJson so = TJson::Object();
        so.Set("value", text);
        s_.Journal().Add("setvar", name, so);
        return;
    }
    if (s_.Profile().lisp != "none" && s_.Lisp().IsCommandFunction(name)) {
        // From LISP the function is called directly so its errors reach the caller; from key-ins
        // EvalLisp swallows them.
        if (fromLisp)
            s_.Lisp().CallFunction(LSym("C:" + name), {});
        else
            EvalLisp("(C:" + name + ")");
        return;
    }
    throw ECommandError("Unknown command \"" + Upper(word) + "\".  Press F1 for help.");
}
