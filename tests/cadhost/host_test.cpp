// Texts that reach the CAD program from outside: DDE executes and
// WM_COPYDATA, through the host session.
#include "CadhostFixture.h"

namespace {

std::string Utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii + std::string(1, '\0')) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

TEST_F(CadhostTest, DdeExecuteRunsOnTheCommandLineOfTheProductsServices)
{
    Start("acad2018");
    EXPECT_FALSE(host_->DdeExecute("AutoCAD LT.DDE", "SYSTEM", "(setq x 1)\r"));
    EXPECT_EQ(session_->Lisp().Get("x"), nullptr);
    EXPECT_TRUE(host_->DdeExecute("AutoCAD.R22.DDE", "SYSTEM", "(setq x 2)\r"));
    EXPECT_EQ(LispToString(session_->Lisp().Get("x"), true), "2");
}

TEST_F(CadhostTest, CopyDataLoadsTheRegistrationProgram)
{
    Start("progecad2011");
    std::string file = temp_ + "reg";
    Write(file + ".lsp", "(setq registered 21)");
    // The load path of a trusted-less IntelliCAD (SECURELOAD 0) as Dorvik sends it.
    std::string load = "(load\"" + file + "\")\r";
    EXPECT_EQ(host_->CopyData(0, Utf16(load)), 1);
    EXPECT_EQ(LispToString(session_->Lisp().Get("registered"), true), "21");
    EXPECT_EQ(Utf16ToUtf8(std::string("\x42\x01" "a\0\0\0b\0", 8)), "\xc5\x82" "a");  // stops at the zero
    EXPECT_EQ(host_->CopyData(5, Utf16("(setq other 1)")), 0);
    EXPECT_EQ(session_->Lisp().Get("other"), nullptr);
}

TEST_F(CadhostTest, CurrentSelectionFeedsSsgetImplied)
{
    Start("intersoft-icad10");
    TAutoObjectPtr doc = Doc();
    host_->KeyIn("(command \"_select\" (handent \"102\") (handent \"103\") \"\")\r");
    std::string r = doc->Call("EvaluateLispExpression", {TVariant("(sslength (ssget \"_I\"))")}).AsString();
    EXPECT_EQ(r, "2");
}
