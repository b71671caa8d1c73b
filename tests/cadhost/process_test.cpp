// The cadhost executable as a process: load, a script, save, exit status.
#include "CadhostFixture.h"
#include "CadhostProcess.h"
#include "tools/cadhost/drawing/Json.h"


TEST_F(CadhostTest, ProcessRunsAScriptAndSavesTheDrawing)
{
    // Each path lies under root_, so the script, the saved drawing and the journal are the test's
    // own files.
    std::string script = root_ + "/script.txt", out = root_ + "/out.dxf", journal = root_ + "/journal.jsonl";
    // The first move's vector is the difference of its two typed points, (1, 2). The second's is
    // the difference of the two quoted lists, (1, 1). "(nosuchfn)" is an unknown function whose
    // failure must not stop the script.
    Write(script, "(setq ss (ssadd (handent \"101\")))\n_.move !ss \"\" _none 500010,5600010,0 _none 500011,5600012,0\n"
                  "(command \"_.move\" ss \"\" \"_none\" '(0.0 0.0 0.0) \"_none\" '(1.0 1.0 0.0))\n"
                  "(nosuchfn)\n_qsave\n");
    std::string err;
    // Standard input is given empty because the commands come from --script; err receives what the
    // process reports on failure.
    int rc = RunCadhost({"--profile", "acad2018", "--drawing", Data("sample2000.dxf"), "--save", out, "--journal", journal,
                         "--script", script},
                        "", err, root_ + "/err.txt");
    // On a non-zero status the message shows the process's own error text.
    ASSERT_EQ(rc, 0) << err;
    TDrawing d = LoadDrawing(out);
    const TEntity* p = d.FindEntity("101");
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->points[0].x, 500012);  // moved by (1, 2), then by (1, 1)
    EXPECT_DOUBLE_EQ(p->points[0].y, 5600013);
    // One JSON object per line, the LISP error among them.
    bool lispError = false;
    // Every line must parse as one JSON object on its own, and a single line of kind "lisp-error"
    // is enough to satisfy the check.
    for (const auto& line : SplitTextLines(Read(journal))) {
        TJson j = TJson::Parse(line);
        lispError = lispError || j.GetString("kind") == "lisp-error";
    }
    EXPECT_TRUE(lispError);
}

// Without --script the commands are read from standard input, and QUIT ends the reading, so the
// fourth line is never run.
TEST_F(CadhostTest, ProcessReadsCommandsFromStandardInput)
{
    std::string in = root_ + "/in.txt", out = root_ + "/out.json";
    Write(in, "(setq e (entlast))\n(command \"_.scale\" e \"\" '(0.0 0.0 0.0) 2.0)\nQUIT\n(command \"_.scale\" e \"\" '(0.0 0.0 0.0) 2.0)\n");
    std::string err;
    int rc = RunCadhost({"--profile", "zwcad2017", "--drawing", Data("sample12.dxf"), "--save", out}, in, err, root_ + "/err.txt");
    ASSERT_EQ(rc, 0) << err;
    TDrawing d = LoadDrawing(out);
    // entlast names the last entity, which is the one checked here. A height of 1.0 after one
    // scale by 2 means it started at 0.5; a second scale would have given 2.0.
    EXPECT_DOUBLE_EQ(d.entities.back().height, 1.0);  // scaled once: QUIT ended the input
}

// Each damaged or missing input must end the process with status 2 and an error text containing
// the case's message.
TEST_F(CadhostTest, ProcessEndsWithStatusTwoOnDamagedInput)
{
    std::string badDxf = root_ + "/bad.dxf", badIni = root_ + "/bad.ini", badPicks = root_ + "/bad.picks";
    // The LINE's group code 10 is followed by "x" where a coordinate number belongs.
    Write(badDxf, "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nx\n");
    // Only Family is given, so the loader reports the missing Name.
    Write(badIni, "[Product]\nFamily=AutoCAD\n");
    Write(badPicks, "point 1\n");
    std::string badMstn = root_ + "/mstn.ini", badTurbo = root_ + "/turbo.ini", badDesign = root_ + "/d.json";
    // A complete product section, but the family's own section holds a Generation value the loader
    // refuses.
    Write(badMstn, "[Product]\nFamily=MicroStation\nName=m\nVersion=1\nCaption=c\nProgIDs=a\n[MicroStation]\nGeneration=9\n");
    // Every product key is present except ProgIDs.
    Write(badTurbo, "[Product]\nFamily=TurboCAD\nName=TurboCAD\nVersion=21\nCaption=c\n");
    // The one element carries a colour the design loader refuses, and the refusal must name
    // "colour".
    Write(badDesign, "{\"elements\": [{\"type\": 3, \"colour\": 2}]}");
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--profile", "acad2018", "--drawing", badDxf}, "bad.dxf"},
        {{"--profile", badIni}, "Name is missing"},
        {{"--profile", "nosuchproduct"}, "not found"},
        {{"--profile", "acad2018", "--picks", badPicks}, "picks line 1"},
        {{"--drawing", badDxf}, "--profile is required"},
        {{"--profile", "acad2018", "--frobnicate"}, "bad argument"},
        {{"--profile", badMstn}, "Generation"},
        {{"--profile", badTurbo}, "ProgIDs is missing"},
        {{"--profile", "mstn-v8i", "--drawing", badDesign}, "colour"},
        {{"--profile", "mstn-v8i", "--drawing", badDxf}, "bad.dxf"},
        {{"--profile", "turbocad", "--drawing", root_ + "/none.dxf"}, "none.dxf"},
    };
    for (const auto& c : cases) {
        std::string err;
        // The expected message is streamed as the failure note, so a failing status shows which
        // case it was.
        EXPECT_EQ(RunCadhost(c.args, "", err, root_ + "/err.txt"), 2) << c.message;
        // The message only has to occur somewhere in err; the rest of the text is free.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}
