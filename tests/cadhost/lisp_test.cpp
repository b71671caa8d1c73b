// The AutoLISP interpreter on the programs that the CAD link generates.
#include "CadhostFixture.h"

namespace {

// Puts a carriage return after each line, the last one included, so Join({"a", "b"}) gives
// "a\rb\r". An empty list gives an empty string.
std::string Join(std::initializer_list<std::string> lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\r";
    return s;
}

// Defines NV_ERR:error, the handler the pick commands install. It appends "nil" to the file named
// by nvfp and puts back the handler kept in nvolderr. Both globals are read when the handler runs,
// so nvfp must already be set by then.
std::string ErrorHandler()
{
    return Join({"(defun NV_ERR:error (s)", "(setq f (open nvfp \"a\"))", "(print \"nil\" f)", "(close f)",
                 "(setq *error* nvolderr))"});
}

// Builds the point-pick program: the prompt and answer path as globals, the error handler, then
// C:NV_GET_POINT2. That command swaps in NV_ERR:error, asks for a point and appends either "x y z"
// with six decimals or "nil". Its body never puts the old handler back, so after a normal end
// *error* stays NV_ERR:error. The ESC case in PointPickWritesTheAnswerLine depends on that.
std::string PointPick(const std::string& path)
{
    return Join({"(setq nv_msg \"\nClick a point\")", "(setq nvfp \"" + path + "\")"}) + ErrorHandler() +
           Join({"(defun C:NV_GET_POINT2 ()", "(print)", "(setq nvolderr *error* *error*  NV_ERR:error)", "(setq p nil)",
                 "(setq p (getpoint nv_msg))", "(setq f (open nvfp \"a\"))", "(if p",
                 "(print (strcat (rtos (car p) 2 6) \" \" (rtos (cadr p) 2 6) \" \" (rtos (caddr p) 2 6)) f)",
                 "(print \"nil\" f))", "(close f))"});
}

// Builds the entity-pick program. C:NV_GET_ELEM appends three separate prints: the picked entity's
// handle (group 5), then the x and the y of the pick point. A missed pick writes a single "nil".
// Unlike the point pick, it restores the saved handler before closing the file.
std::string ElemPick(const std::string& path)
{
    return Join({"(setq nv_msg \"\nPick\")", "(setq nvfp \"" + path + "\")"}) + ErrorHandler() +
           Join({"(defun C:NV_GET_ELEM ()", "(setq nvolderr *error* *error*  NV_ERR:error)", "(setq e (entsel nv_msg))",
                 "(setq f (open nvfp \"a\"))", "(if e", "(progn", "(print (cdr (assoc 5 (entget (car e)))) f)",
                 "(print (rtos (car (cadr e)) 2 6) f)", "(print (rtos (cadr (cadr e)) 2 6) f))", "(print \"nil\" f))",
                 "(setq *error* nvolderr)", "(princ)", "(close f))"});
}

// Builds the rectangle-pick program. The corner is asked for only when the first point was given,
// so q stays nil and "nil" is written if either input is cancelled. Otherwise it writes the first
// point's x y, then the corner's x y.
std::string RectPick(const std::string& path)
{
    return Join({"(setq nv_msg \"\nRectangle\")", "(setq nvfp \"" + path + "\")"}) + ErrorHandler() +
           Join({"(defun C:NV_GET_RECT ()", "(setq nvolderr *error* *error*  NV_ERR:error)", "(print)", "(setq q nil)",
                 "(if (setq p (getpoint nv_msg)) (setq q (getcorner p \"\")))", "(setq f (open nvfp \"a\"))", "(if q",
                 "(print (strcat (rtos (car p) 2 6) \" \" (rtos (cadr p) 2 6) \" \" (rtos (car q) 2 6) \" \" (rtos (cadr q) 2 6) ) f)",
                 "(print \"nil\" f))", "(close f))"});
}

// The group-code dump program, form A or B, over every entity.
std::string DumpProgram(bool formA, const std::string& path)
{
    // _dxf gives the value stored under group code a in the association list b, or nil when the
    // code is absent.
    std::string s = "(defun _dxf (a b) (cdr (assoc a b)))";
    // Form A writes each group of an entity as a code line and a value line. Extended data (-3) is
    // written as princ leaves it, point lists as "(x y[ z])" with six decimals, reals with eight,
    // and anything else as is. Form B differs only for -3: it rebuilds the list so that 1010 and
    // 1011 points become strings of three six-decimal numbers. This is why the dump test expects
    // two spellings.
    if (formA)
        s += "(defun _zapisz  (ename / &)(foreach &  (entget ename'(\"*\"))(princ (car &) ff)(princ \"\\n\" ff)(cond((= -3 (car &))"
             "(princ (cdr &) ff))((listp (cdr &))(princ (strcat \"(\" (rtos (cadr &) 2 6) \" \" (rtos (caddr &) 2 6) (if (cadddr &) "
             "(strcat \" \" (rtos (cadddr &) 2 6)) \"\" ) \")\" ) ff))((= 'REAL (type (cdr &))) (princ (rtos (cdr &) 2 8) ff))"
             "(T (princ (cdr &) ff)))(princ \"\\n\" ff)))";
    else
        s += "(defun _zapisz  (ename / & && lista lta)(foreach &  (entget ename '(\"*\"))(princ (car &) ff)(princ \"\\n\" ff)"
             "(cond ((= -3 (car &))(setq lista (list (caadr &)))(foreach &&  (cdadr &)(cond ((or (= (car &&) 1011) (= (car &&) 1010))"
             "(setq lta (strcat (rtos (nth 0 (cdr &&)) 2 6) \" \" (rtos (nth 1 (cdr &&)) 2 6) \" \" (rtos (nth 2 (cdr &&)) 2 6)))"
             "(setq lista (append lista (list (list (car &&) lta)))))(T (setq lista (append lista (list (cons (car &&) (cdr &&))))))))"
             "(princ (list lista) ff))((listp (cdr &))(princ (strcat \"(\" (rtos (cadr &) 2 6) \" \" (rtos (caddr &) 2 6)(if (cadddr &)"
             "(strcat \" \" (rtos (cadddr &) 2 6)) \"\") \")\") ff))((= 'REAL (type (cdr &))) (princ (rtos (cdr &) 2 8) ff))"
             "(T (princ (cdr &) ff)))(princ \"\\n\" ff)))";
    // Selects every entity, opens the file for writing and dumps each entity. After a POLYLINE it
    // follows entnext while the next entity is a VERTEX. After an INSERT whose group 66 is 1 it
    // follows while the next is an ATTRIB. Nothing is written when the selection or the open
    // fails.
    s += "(if (setq selset (ssget \"_X\"))(progn (setq len (sslength selset) l 0)(if (setq ff (open \"" + path +
         "\" \"w\"))(progn (while (< l len)(setq obj (ssname selset l) l  (1+ l))(_zapisz obj)"
         "(if (= (_dxf 0 (entget obj)) \"POLYLINE\")(while (= (_dxf 0 (entget (setq obj (entnext obj)))) \"VERTEX\") (_zapisz obj)))"
         "(if (and (= (_dxf 0 (entget obj)) \"INSERT\")(= (_dxf 66 (entget obj)) 1))"
         "(while (= (_dxf 0 (entget (setq obj (entnext obj)))) \"ATTRIB\") (_zapisz obj))))(close ff)))))";
    return s;
}

} // namespace

// Each form is evaluated alone, and its value is compared with the text the CAD prints for it.
TEST_F(CadhostTest, FormsOfTheSubsetGiveTheCadsResults)
{
    Start("acad2018");
    struct {
        const char* form;
        const char* princ;
    } cases[] = {
        {"(rtos 500000.123 2 6)", "500000.123000"},
        {"(rtos -0.5 2 2)", "-0.50"},
        {"(atof \"12.5abc\")", "12.5"},
        {"(atof \"x\")", "0.0"},
        {"(strcat \"a\" \"b\" \"c\")", "abc"},
        {"(cadr '(1 2 3))", "2"},
        {"(caddr '(1 2 3))", "3"},
        {"(cadddr '(1 2 3))", "nil"},
        {"(/ 7 2)", "3"},
        {"(/ 7 2.0)", "3.5"},
        {"(1+ 41)", "42"},
        {"(= 'REAL (type 1.0))", "T"},
        {"(listp '(1 . 2))", "T"},
        {"(nth 1 '(a b c))", "B"},
        {"(cdr (assoc 8 (entget (handent \"100\"))))", "Roads"},
        {"(cdr (assoc 0 (entget (entnext (handent \"105\")))))", "VERTEX"},
        {"(cdr (assoc 0 (entget (entnext (handent \"10D\")))))", "SEQEND"},
        {"(sslength (ssget \"_X\"))", "12"},
        {"(angtos (- (/ pi 2)) 0 10)", "270.0000000000"},
        {"(getvar \"aunits\")", "0"},
        {"(strcase \"abc\")", "ABC"},
        {"(substr \"Dorvik\" 2 3)", "orv"},
        {"(itoa (length (list 1 2 3)))", "3"},
        {"(mapcar '1+ '(1 2))", "(2 3)"},
        {"(cons 1 2)", "(1 . 2)"},
        {"(and (setq a 1) nil)", "nil"},
        {"(progn (setq i 0) (while (< i 5) (setq i (1+ i))) i)", "5"},
        {"(foreach x '(1 2 3) (setq last x))", "3"},
        {"(cond ((= 1 2) \"no\") (T \"yes\"))", "yes"},
    };
    // Worked cases from the table. (/ 7 2) divides integers to 3, while 7 by 2.0 gives 3.5.
    // Symbols come back upper-cased, so (nth 1 '(a b c)) prints B. A minus quarter turn is shown
    // by angtos as 270 degrees. And 12 matches the model-space count the object-model tests expect
    // for the same sample drawing.
    for (const auto& c : cases) {
        TL v = session_->Lisp().EvalText(c.form);
        EXPECT_EQ(LispToString(v, true), c.princ) << c.form;
    }
}

TEST_F(CadhostTest, FunctionOutsideTheSubsetRaisesAndIsJournalled)
{
    Start("acad2018");
    // vl-string-search is outside the supported set. Evaluating it throws ELispError and adds a
    // lisp-error journal entry whose detail names the function in upper case.
    EXPECT_THROW(session_->Lisp().EvalText("(vl-string-search \"a\" \"abc\")"), ELispError);
    bool found = false;
    for (const auto& e : session_->Journal().Find("lisp-error"))
        found = found || e.GetString("detail").find("VL-STRING-SEARCH") != std::string::npos;
    EXPECT_TRUE(found);
    // The command line carries on.
    Lisp("(setq after 1)");
    // Reading "after" back shows that evaluation carries on after the failed form.
    EXPECT_EQ(LispToString(session_->Lisp().Get("after"), true), "1");
}

TEST_F(CadhostTest, ErrorHandlerReceivesTheMessage)
{
    Start("acad2018");
    // A user-defined *error* receives the message as its argument. The two checks pin the exact
    // texts for a wrong argument type and for an undefined function.
    Lisp("(defun *error* (msg) (setq got msg))");
    Lisp("(car 5)");
    EXPECT_EQ(LispToString(session_->Lisp().Get("got"), true), "bad argument type: consp 5");
    Lisp("(nosuchfn 1)");
    EXPECT_EQ(LispToString(session_->Lisp().Get("got"), true), "no function definition: NOSUCHFN");
}

TEST_F(CadhostTest, PointPickWritesTheAnswerLine)
{
    Start("acad2018");
    std::string answer = temp_ + "pick1";
    // The pick script answers three runs in order: a point given without z, which is written as 0,
    // then a cancel, then an escape.
    session_->Picks().Load("point 500000.123 5600000.5\ncancel\nescape\n");
    Lisp(PointPick(answer));
    session_->SendCommand("(command)\rNV_GET_POINT2\r", "SendCommand");
    // print writes a newline, the quoted string and a space, so every answer file has this shape.
    EXPECT_EQ(Read(answer), "\n\"500000.123000 5600000.500000 0.000000\" ");
    // A second pick sends only the assignments; a cancelled input answers "nil".
    std::string second = temp_ + "pick2";
    // The command stays defined from the first program; only the answer path changes, so each
    // run's output can be read on its own.
    Lisp("(setq nvfp \"" + second + "\")");
    session_->SendCommand("(command)\rNV_GET_POINT2\r", "SendCommand");
    EXPECT_EQ(Read(second), "\n\"nil\" ");
    // ESC runs the error handler, which appends "nil" and puts back the handler
    // found at the start: the command's own, left by the normal end before.
    std::string third = temp_ + "pick3";
    Lisp("(setq nvfp \"" + third + "\")");
    session_->SendCommand("(command)\rNV_GET_POINT2\r", "SendCommand");
    EXPECT_EQ(Read(third), "\n\"nil\" ");
    // The values bound to both names are compared, so *error* must be the very function defined as
    // NV_ERR:error.
    EXPECT_EQ(session_->Lisp().Get("*ERROR*"), session_->Lisp().Get("NV_ERR:ERROR"));
}

TEST_F(CadhostTest, ElementPickWritesHandleAndPoint)
{
    Start("acad2018");
    std::string answer = temp_ + "elem";
    // The entity line names handle 104 and the point that the pick reports.
    session_->Picks().Load("entity 104 500005 5600000\n");
    Lisp(ElemPick(answer));
    session_->SendCommand("NV_GET_ELEM\r", "SendCommand");
    // rtos gives each coordinate six decimals, and each value gets its own print.
    EXPECT_EQ(Read(answer), "\n\"104\" \n\"500005.000000\" \n\"5600000.000000\" ");
}

TEST_F(CadhostTest, RectanglePickWritesBothCorners)
{
    Start("acad2018");
    std::string answer = temp_ + "rect";
    // The rect line gives the first point (10, 20) and the corner (5, 30); they are written in
    // that order.
    session_->Picks().Load("rect 10 20 5 30\n");
    Lisp(RectPick(answer));
    session_->SendCommand("(command)\rNV_GET_RECT\r", "SendCommand");
    EXPECT_EQ(Read(answer), "\n\"10.000000 20.000000 5.000000 30.000000\" ");
}

TEST_F(CadhostTest, GroupCodeDumpWritesEveryEntityWithVerticesAndAttributes)
{
    Start("acad2018");
    // Both forms run over the same drawing, each into its own file, so a failure in one form
    // cannot hide the other.
    for (bool formA : {true, false}) {
        std::string dump = temp_ + (formA ? "dumpA" : "dumpB");
        Lisp(DumpProgram(formA, dump));
        std::string text = Read(dump);
        ASSERT_FALSE(text.empty());
        // rfind with a start of 0 tests only the prefix: the dump must begin with the line entity,
        // handle 100.
        EXPECT_EQ(text.rfind("-1\n<Entity name: 100>\n0\nLINE\n", 0), 0u) << text.substr(0, 80);
        EXPECT_NE(text.find("\n10\n(500000.123000 5600000.500000 0.000000)\n"), std::string::npos);
        EXPECT_NE(text.find("\n0\nVERTEX\n"), std::string::npos);
        EXPECT_NE(text.find("\n0\nATTRIB\n"), std::string::npos);
        EXPECT_EQ(text.find("\n0\nSEQEND\n"), std::string::npos);  // the loops stop before it
        // π/6 is 0.5235987756..., which rtos with eight decimals writes as 0.52359878.
        EXPECT_NE(text.find("\n50\n0.52359878\n"), std::string::npos);  // arc angles in radians, 8 decimals
        // Form A prints the extended data list as princ does, so the point's reals show one
        // decimal. Form B has already turned them into six-decimal strings.
        if (formA)
            EXPECT_NE(text.find("\n-3\n((NORVEL (1000 . ab) (1000 . cd) (1010 1.0 2.0 3.0)))\n"), std::string::npos);
        else
            EXPECT_NE(text.find("\n-3\n((NORVEL (1000 . ab) (1000 . cd) (1010 1.000000 2.000000 3.000000)))\n"), std::string::npos);
    }
}

TEST_F(CadhostTest, FileLoadFollowsSecureLoadAndTrustedPaths)
{
    Start("acad2018");
    std::string file = temp_ + "prog";
    Write(file + ".lsp", "(setq loaded 42)");
    Lisp("(load \"" + file + "\")");
    // With SECURELOAD at 1 and the folder not listed, load evaluates nothing and "loaded" stays
    // unbound.
    EXPECT_EQ(session_->Lisp().Get("loaded"), nullptr);  // SECURELOAD 1, folder not trusted
    // Drops the last character of temp_, then adds the folder back with a trailing "/" and wraps
    // it in semicolons as a TRUSTEDPATHS list.
    std::string folder = temp_.substr(0, temp_.size() - 1);
    session_->SetVariable("TRUSTEDPATHS", TVariant(std::string(";") + folder + "/;"));
    Lisp("(load \"" + file + "\")");
    EXPECT_EQ(LispToString(session_->Lisp().Get("loaded"), true), "42");
}

namespace {

// A stand-in for the CAD-side server: Test creates its check file.
class TFakeServer : public TAutoDispatch {
public:
    TFakeServer()
    {
        Method("Test", [](TAutoArgs& a) {
            // The Lisp call passes the application object, two numbers and the check file, so the
            // path is the fourth argument.
            RequireArgs(a, 4, 4);
            WriteFileAtomically(a[3].AsString(), "ok");
            return TVariant();
        });
        Method("AddCadApp", [this](TAutoArgs& a) {
            RequireArgs(a, 3, 3);
            // Keeps the third argument, the last number of the call, and the first argument, the
            // application object, for the test to inspect.
            added.push_back(a[2].AsInt());
            app = a[0].AsObject();
            return TVariant();
        });
    }
    // Third arguments of the AddCadApp calls, in call order.
    std::vector<int> added;
    // The application object from the latest AddCadApp call.
    TAutoObjectPtr app;
};

} // namespace

TEST_F(CadhostTest, ServerTestAndRegistrationThroughVlax)
{
    Start("zwcad2017");
    auto server = std::make_shared<TFakeServer>();
    // Both program ids give back the same server object, so one instance sees both calls. The
    // returned factory ids are kept to revoke the factories at the end.
    int f1 = RegisterClassFactory("VelmorSvr.VmApplication", [server] { return server; });
    int f2 = RegisterClassFactory("VelmorSvrConnector.VmConApplication", [server] { return server; });
    std::string check = temp_ + "check";
    Lisp("(vl-load-com) (setq vmapp (vlax-create-object \"VelmorSvr.VmApplication\")) (vlax-invoke-method vmapp 'Test "
         "(vlax-get-Acad-Object) 216 21 \"" + check + "\") (vlax-release-object vmapp)");
    EXPECT_EQ(Read(check), "ok");
    Lisp("(vl-load-com) (setq vmapp (vlax-get-or-create-object \"VelmorSvrConnector.VmConApplication\")) "
         "(vlax-invoke-method vmapp 'AddCadApp (vlax-get-Acad-Object) 0 21) (vlax-release-object vmapp)");
    ASSERT_EQ(server->added.size(), 1u);
    EXPECT_EQ(server->added[0], 21);
    // On the zwcad2017 profile, vlax-get-Acad-Object hands over an application named ZWCAD.
    EXPECT_EQ(server->app->Get("Name").AsString(), "ZWCAD");
    RevokeClassFactory(f1);
    RevokeClassFactory(f2);
}

TEST_F(CadhostTest, FallbackCommandsOfTheWalkerMoveRotateAndScale)
{
    Start("acad2018");
    // The line from (500000.123, 5600000.5) to (500100, 5600050.25).
    Lisp(Join({"(setq ss (ssadd (handent \"100\")))",
               "(command \"_.move\" ss \"\" \"_none\" '(500000.123 5600000.5 0.0) \"_none\" '(10.0 20.0 0.0))",
               "(command \"_.rotate\" ss \"\" \"_none\" '(10.0 20.0 0.0) (angtos 1.570796326795 (getvar \"aunits\") 10))",
               "(command \"_.scale\" ss \"\" \"_none\" '(10.0 20.0 0.0) \"2.000000000000\")", "(setq ss nil)"}));
    // Worked through: the second endpoint lies (99.877, 49.75) from the first. The move puts the
    // first endpoint at (10, 20). The 90-degree turn about it changes the offset to (-49.75,
    // 99.877), and the scale by 2 doubles it to (-99.5, 199.754). The angle reaches rotate as
    // angtos text in the current units.
    const TEntity* e = session_->Drawing().FindEntity("100");
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->points[0].x, 10, 1e-6);
    EXPECT_NEAR(e->points[0].y, 20, 1e-6);
    // (99.877, 49.75) rotated by 90 degrees and doubled.
    EXPECT_NEAR(e->points[1].x, 10 - 2 * 49.75, 1e-6);
    EXPECT_NEAR(e->points[1].y, 20 + 2 * 99.877, 1e-6);
}

TEST_F(CadhostTest, NanoCadRunsLispOnlyThroughItsLspCommand)
{
    Start("nanocad");
    // On the nanocad profile, Lisp typed straight at the command line is not evaluated and leaves
    // an error entry under "command". The same kind of form goes through after the LSP command and
    // its E option.
    session_->SendCommand("(setq direct 1)\r", "SendCommand");
    EXPECT_EQ(session_->Lisp().Get("direct"), nullptr);
    session_->SendCommand("LSP\rE\r(setq through 2)\r", "SendCommand");
    EXPECT_EQ(LispToString(session_->Lisp().Get("through"), true), "2");
    EXPECT_FALSE(session_->Journal().Find("error", "command").empty());
}
