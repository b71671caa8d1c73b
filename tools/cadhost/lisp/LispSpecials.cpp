// The special forms: their arguments are not evaluated before the call.
#include "tools/cadhost/lisp/Lisp.h"

void InstallLispSpecials(TLispInterp& in)
{
    // Returns the first argument unevaluated; any further arguments are ignored.
    in.DefSpecial("QUOTE", [](TLispInterp&, const TL& args) { return Car(args); });
    in.DefSpecial("FUNCTION", [](TLispInterp& in, const TL& args) {
        TL f = Car(args);
        // A symbol gives its current binding without calling it; any other form is evaluated, so a
        // lambda form yields a new function object.
        return f && f->type == TLType::Sym ? in.Get(f->s) : in.Eval(f);
    });
    in.DefSpecial("SETQ", [](TLispInterp& in, const TL& args) {
        TL result;
        // Walks the arguments in pairs, assigning each value before evaluating the next. So (setq
        // a 1 b a) sets B to 1. An odd count fails only after the earlier pairs are assigned, and
        // setting nil unbinds the name.
        for (TL p = args; p; p = Cdr(Cdr(p))) {
            TL sym = Car(p);
            if (!sym || sym->type != TLType::Sym)
                throw ELispError("bad argument type: symbolp " + LispToString(sym, false));
            if (!Cdr(p))
                throw ELispError("too few arguments");
            result = in.Eval(Car(Cdr(p)));
            in.Set(sym->s, result);
        }
        return result;
    });
    // "/" separates parameters from locals: (a b / c) gives parameters (A B) and locals C. The
    // parameter list goes into car and the body into cdr, where Apply expects them.
    auto makeFunc = [](const TL& paramList, const TL& body) {
        auto f = std::make_shared<TLispObj>();
        f->type = TLType::Func;
        std::vector<TL> params;
        bool locals = false;
        for (TL p = paramList; p; p = Cdr(p)) {
            TL s = Car(p);
            if (!s || s->type != TLType::Sym)
                throw ELispError("bad argument list: " + LispToString(paramList, false));
            if (s->s == "/") {
                locals = true;
                continue;
            }
            if (locals)
                f->locals.push_back(s->s);
            else
                params.push_back(s);
        }
        f->car = LList(params);
        f->cdr = body;
        return f;
    };
    // Binds the new function as a global under its name and returns the name symbol; everything
    // after the parameter list is the body.
    in.DefSpecial("DEFUN", [makeFunc](TLispInterp& in, const TL& args) {
        TL name = Car(args);
        if (!name || name->type != TLType::Sym)
            throw ELispError("bad function name: " + LispToString(name, false));
        TL paramList = Car(Cdr(args));
        if (!IsList(paramList))
            throw ELispError("bad argument list: " + LispToString(paramList, false));
        in.Set(name->s, makeFunc(paramList, Cdr(Cdr(args))));
        in.Host().Journal("lisp-defun", name->s, "");
        return name;
    });
    in.DefSpecial("LAMBDA", [makeFunc](TLispInterp&, const TL& args) { return makeFunc(Car(args), Cdr(args)); });
    in.DefSpecial("PROGN", [](TLispInterp& in, const TL& args) { return in.Progn(args); });
    in.DefSpecial("IF", [](TLispInterp& in, const TL& args) {
        if (!args || !Cdr(args))
            throw ELispError("too few arguments");
        if (Cdr(Cdr(Cdr(args))))
            throw ELispError("too many arguments");
        // With no else form, Car of the short list is nil, which evaluates to nil, so a false test
        // returns nil.
        return in.Eval(Car(args)) ? in.Eval(Car(Cdr(args))) : in.Eval(Car(Cdr(Cdr(args))));
    });
    in.DefSpecial("COND", [](TLispInterp& in, const TL& args) -> TL {
        for (TL p = args; p; p = Cdr(p)) {
            TL clause = Car(p);
            TL test = in.Eval(Car(clause));
            // A clause with only a test returns the test's value itself.
            if (test)
                return Cdr(clause) ? in.Progn(Cdr(clause)) : test;
        }
        return nullptr;
    });
    // Stops at the first nil; AND returns T rather than the last value, and OR below likewise
    // returns T on its first true value.
    in.DefSpecial("AND", [](TLispInterp& in, const TL& args) -> TL {
        for (TL p = args; p; p = Cdr(p))
            if (!in.Eval(Car(p)))
                return nullptr;
        return LT();
    });
    in.DefSpecial("OR", [](TLispInterp& in, const TL& args) -> TL {
        for (TL p = args; p; p = Cdr(p))
            if (in.Eval(Car(p)))
                return LT();
        return nullptr;
    });
    in.DefSpecial("WHILE", [](TLispInterp& in, const TL& args) {
        TL result;
        long guard = 0;
        while (in.Eval(Car(args))) {
            result = in.Progn(Cdr(args));
            // Stops after 10,000,000 iterations. The result is the last body value, or nil if the
            // body never ran.
            if (++guard > 10000000)
                throw ELispError("loop limit reached");
        }
        return result;
    });
    in.DefSpecial("REPEAT", [](TLispInterp& in, const TL& args) {
        TL n = in.Eval(Car(args));
        if (!n || n->type != TLType::Int)
            throw ELispError("bad argument type: fixnump " + LispToString(n, false));
        TL result;
        // The count must be an Int; zero or a negative count runs nothing and returns nil.
        for (long long i = 0; i < n->i; ++i)
            result = in.Progn(Cdr(args));
        return result;
    });
    in.DefSpecial("FOREACH", [](TLispInterp& in, const TL& args) {
        TL sym = Car(args);
        if (!sym || sym->type != TLType::Sym)
            throw ELispError("bad argument type: symbolp " + LispToString(sym, false));
        // The list is evaluated once, and ListItems throws for an improper list before any item is
        // bound.
        TL list = in.Eval(Car(Cdr(args)));
        TL old = in.Get(sym->s);
        TL result;
        try {
            for (const auto& item : ListItems(list)) {
                in.Set(sym->s, item);
                result = in.Progn(Cdr(Cdr(args)));
            }
        } catch (...) {
            // The variable's previous value comes back on an error as well as on normal
            // completion.
            in.Set(sym->s, old);
            throw;
        }
        in.Set(sym->s, old);
        return result;
    });
}
