// cadhost run on MicroStation and TurboCAD profiles: key-in scripts and
// macros, the DXF drawing as elements, saving, DDE, damaged input.
#include <algorithm>
#include <sstream>

#include "CadhostFixture.h"
#include "CadhostProcess.h"
#include "foundation/Encoding.h"
#include "tools/cadhost/drawing/Json.h"
#include "tools/cadhost/mstn/MstnSession.h"

namespace {

// Reads a JSON Lines journal: each non-empty line is parsed as one JSON value, kept in file order.
std::vector<TJson> JournalOf(const std::string& text)
{
    std::vector<TJson> out;
    for (const auto& line : SplitTextLines(text))
        if (!line.empty())
            out.push_back(TJson::Parse(line));
    return out;
}

// Splits on whitespace, so numbers that BASIC's print pads with spaces compare without the
// padding.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// The line export of the CAD link, and a point pick that writes y, x, z.
const char* kLinesMacro = "Option Base 1\r\nSub main\r\nDim element as New MbeElement\r\ndim points() as MbePoint\r\n"
                          "Dim filePos as Long\r\nOpen \"@F@\" For Output As #1\r\nfilePos = element.fromFile(0)\r\n"
                          "Do While filePos >= 0\r\nIf (element.type=MBE_Line)or(element.type=MBE_LineString) Then\r\n"
                          "If element.getPoints (points) = MBE_Success Then\r\n"
                          "print #1, points(1).x;\" \";points(1).y;\" \";element.level\r\nEnd If\r\nEnd If\r\n"
                          "filePos = element.fromFile (filePos + element.fileSize)\r\nLoop\r\nClose #1\r\nEnd Sub\r\n";
// Prompts for one data point or a reset. A point is written as y on the first line and x on the
// second; a reset writes "break". As in the line macro, "@F@" marks where Fill puts the output
// path. The line macro walks elements by file position until fromFile returns a negative one, and
// writes the first point and the level of each line or line string.
const char* kPointMacro = "Sub main\r\nDim Point as MbePoint\r\nDim stat as Integer\r\nMbeWritePrompt \"Wskaż punkt\"\r\n"
                          "MbeGetInput MBE_DataPointInput, MBE_ResetInput\r\nOpen \"@F@\" For Output As #1\r\n"
                          "If MbeState.InputType = MBE_DataPointInput Then\r\nstat = MbeState.getInputDataPoint(Point)\r\n"
                          "print #1, point.y\r\nprint #1, point.x\r\nElse\r\nprint #1, \"break\"\r\nEnd If\r\nClose #1\r\nEnd Sub\r\n";

// Replaces the first "@F@" only. A text without it makes find return npos, and replace then throws
// std::out_of_range.
std::string Fill(std::string text, const std::string& file)
{
    size_t at = text.find("@F@");
    return text.replace(at, 3, file);
}

} // namespace

TEST_F(CadhostTest, MicroStationRunsMacrosOfAKeyInFileOnTheDxfDrawing)
{
    std::string lines = root_ + "/lines.txt", point = root_ + "/point.txt", keyins = root_ + "/keyins.txt";
    Write(root_ + "/lines.bas", Fill(kLinesMacro, lines));
    // Macro files are in the system's code page, as Dorvik writes them.
    Write(root_ + "/point.bas", Utf8ToAnsi(Fill(kPointMacro, point)));
    // The key-in file runs both macros. The script calls it with "@" and then ends with EXIT, so
    // the later MACRO line is a guard that must not add a third macro entry.
    Write(keyins, "MACRO " + root_ + "/lines.bas\nMACRO " + root_ + "/point.bas\n");
    Write(root_ + "/script.txt", "@" + keyins + "\nEXIT\nMACRO " + root_ + "/lines.bas\n");
    Write(root_ + "/picks.txt", "point 500001.5 5600002.25\n");
    std::string err, journal = root_ + "/j.jsonl";
    // Returns the program's exit code and gives back its error output in err.
    int rc = RunCadhost({"--profile", "mstn-v8i", "--drawing", Data("sample2000.dxf"), "--picks", root_ + "/picks.txt",
                         "--journal", journal, "--script", root_ + "/script.txt"},
                        "", err, root_ + "/err.txt");
    ASSERT_EQ(rc, 0) << err;
    // The LINE on "Roads" (level 1), the POINT as a zero-length line on "0"
    // (level 2), and the lines inside no complex element.
    auto out = SplitTextLines(Read(lines));
    ASSERT_GE(out.size(), 2u);
    // The line's first point comes with level 1. The POINT follows as a line at (500010, 5600010)
    // on level 2.
    EXPECT_EQ(Words(out[0]), (std::vector<std::string>{"500000.123", "5600000.5", "1"}));
    EXPECT_EQ(Words(out[1]), (std::vector<std::string>{"500010", "5600010", "2"}));
    // The pick's y comes first, then x. BASIC's print pads each number with a space on both sides.
    EXPECT_EQ(SplitTextLines(Read(point)), (std::vector<std::string>{" 5600002.25 ", " 500001.5 "}));
    // One journal: both macros ran, the pick answered, nothing after EXIT.
    int macros = 0;
    bool picked = false;
    for (const auto& j : JournalOf(Read(journal))) {
        // Every journal entry carries a sequence number and a kind.
        ASSERT_TRUE(j.Find("seq") && j.Find("kind")) << j.Dump();
        if (j.GetString("kind") == "macro") {
            ++macros;
            EXPECT_TRUE(j.GetBool("ok")) << j.Dump();
        }
        // The pick entry holds the prompt as the macro sent it, so the code-page round trip must
        // give back the same text.
        picked = picked || (j.GetString("kind") == "pick" && j.GetString("prompt") == "Wskaż punkt" && j.GetString("answer") == "point");
    }
    EXPECT_EQ(macros, 2);
    EXPECT_TRUE(picked);
}

TEST_F(CadhostTest, MicroStationSavesTheMovedDxfDrawingAsDesignAndAsDxf)
{
    std::string script = root_ + "/script.txt";
    // The element under the first point moves from the second to the third.
    Write(script, "MOVE ELEMENT\nXY=500050,5600025,0\nXY=0,0,0\nXY=10,20,0\nEXIT\n");
    // The same script runs twice, saving once as the JSON design and once as DXF. Each pass has
    // its own journal.
    for (const char* ext : {"json", "dxf"}) {
        SCOPED_TRACE(ext);
        std::string out = root_ + "/out." + ext, journal = root_ + "/j." + ext + ".jsonl", err;
        int rc = RunCadhost({"--profile", "mstn-xm", "--drawing", Data("sample2000.dxf"), "--save", out, "--journal", journal,
                             "--script", script},
                            "", err, root_ + "/err.txt");
        ASSERT_EQ(rc, 0) << err;
        TDrawing source = LoadDrawing(Data("sample2000.dxf"));
        if (std::string(ext) == "json") {
            TJson design = TJson::Parse(Read(out));
            const TJson& els = *design.Find("elements");
            // LINE, POINT, CIRCLE, ARC, LWPOLYLINE with bulges, POLYLINE, TEXT, INSERT...; SPLINE left out.
            std::vector<int> types;
            for (const auto& e : els.Items())
                types.push_back(e.GetInt("type"));
            std::vector<int> head(types.begin(), types.begin() + 4);
            // LINE and POINT both give the same type here, because the point is placed as a
            // zero-length line.
            EXPECT_EQ(head, (std::vector<int>{3, 3, 15, 16})) << design.Dump();
            EXPECT_NE(std::find(types.begin(), types.end(), 2), types.end());   // a cell
            EXPECT_NE(std::find(types.begin(), types.end(), 17), types.end());  // a text
            // The line's first vertex moved by (10, 20): 500000.123 + 10 and 5600000.5 + 20.
            EXPECT_DOUBLE_EQ(els[0].Find("vertices")->Items()[0][0].AsNumber(), 500010.123);
            EXPECT_DOUBLE_EQ(els[0].Find("vertices")->Items()[0][1].AsNumber(), 5600020.5);
            EXPECT_EQ(els[0].GetString("levelName"), "Roads");
        } else {
            TDrawing d = LoadDrawing(out);
            ASSERT_FALSE(d.entities.empty());
            const TEntity& line = d.entities[0];
            EXPECT_EQ(line.type, "LINE");
            EXPECT_EQ(line.layer, "Roads");
            // Compared with the unmoved source, the second endpoint carries the same (10, 20)
            // shift.
            EXPECT_DOUBLE_EQ(line.points[1].x, source.entities[0].points[1].x + 10);
            EXPECT_DOUBLE_EQ(line.points[1].y, source.entities[0].points[1].y + 20);
            EXPECT_EQ(d.entities[1].type, "POINT");
            EXPECT_EQ(d.entities[2].type, "CIRCLE");
            EXPECT_DOUBLE_EQ(d.entities[2].radius, source.entities[2].radius);
            EXPECT_EQ(d.entities[3].type, "ARC");
            EXPECT_NEAR(d.entities[3].startAngle, source.entities[3].startAngle, 1e-12);
            EXPECT_NEAR(d.entities[3].endAngle, source.entities[3].endAngle, 1e-12);
            // What DXF cannot take back simply is named in the journal.
            bool named = false;
            // The save record's notWritten map lists what the DXF could not take back. Key "2" is
            // the type the JSON branch counts as a cell. Each matching record overwrites the flag,
            // so the last save record decides.
            for (const auto& j : JournalOf(Read(journal)))
                if (j.GetString("kind") == "session" && j.GetString("name") == "save")
                    named = j.Find("notWritten") && j.Find("notWritten")->Find("2");
            EXPECT_TRUE(named);
        }
    }
}

TEST_F(CadhostTest, TurboCadRunRegistersItsApplicationAndReadsTheDxf)
{
    std::string journal = root_ + "/j.jsonl", err;
    Write(root_ + "/script.txt", "PLACE LINE\n");
    int rc = RunCadhost({"--profile", "turbocad", "--drawing", Data("sample2000.dxf"), "--journal", journal, "--script",
                         root_ + "/script.txt"},
                        "", err, root_ + "/err.txt");
    ASSERT_EQ(rc, 0) << err;
    bool started = false, refused = false, opened = false;
    for (const auto& j : JournalOf(Read(journal))) {
        // The start record lists the registered program ids, and the first must be the TurboCAD
        // application.
        if (j.GetString("kind") == "session" && j.GetString("name") == "start")
            started = j.Find("progIds")->Items()[0].AsString() == "TurboCAD.Application";
        if (j.GetString("kind") == "session" && j.GetString("name") == "open")
            opened = j.Find("leftOut") && j.Find("leftOut")->GetInt("SPLINE") == 1;
        // The script's key-in is refused and journalled, yet the run still exits with code 0.
        refused = refused || j.GetString("kind") == "keyin-error";
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(refused);  // TurboCAD has no key-in line
}

TEST_F(CadhostTest, MicroStationTakesDdeKeyInsOnUstnAndRegistersItsApplication)
{
    // Runs the session inside the test process. THostSession wraps it, and after Start its window
    // and application object can be found; after Stop the object is gone.
    mstn::TMstnSession run(LoadProfile(FindProfileFile("mstn-v8i", "")));
    run.OpenDrawing(Data("sample2000.dxf"));
    THostSession host(run);
    host.Start();
    EXPECT_EQ(host.WindowClass(), "MstnTop");
    EXPECT_EQ(host.Caption(), "MicroStation V8i - " + Data("sample2000.dxf"));
    auto app = GetActiveObject("MicroStationDGN.Application");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->Get("Version").AsString(), "08.11.09.578");
    // Only the USTN service with the keyin topic takes commands. The SYSTEM topic and the AutoCAD
    // service name are refused.
    EXPECT_FALSE(host.DdeExecute("Ustn", "SYSTEM", "choose all"));
    EXPECT_FALSE(host.DdeExecute("AutoCAD.DDE", "keyin", "choose all"));
    EXPECT_TRUE(host.DdeExecute("USTN", "keyin", "choose all"));
    EXPECT_FALSE(run.Host().Design().elements[0].selected);  // queued until idle
    host.Idle();
    EXPECT_TRUE(run.Host().Design().elements[0].selected);
    // WM_COPYDATA texts go to the same queue.
    const char16_t text[] = u"choose none";
    // The text is sent as raw UTF-16 bytes. sizeof counts the terminating zero, so the 11
    // characters plus the zero make 24 bytes. The call answers 1, and the key-in waits for Idle
    // like a DDE one.
    EXPECT_EQ(host.CopyData(0, std::string(reinterpret_cast<const char*>(text), sizeof text)), 1);
    host.Idle();
    EXPECT_FALSE(run.Host().Design().elements[0].selected);
    host.Stop();
    // Stop withdraws the application object, so the lookup throws.
    EXPECT_THROW(GetActiveObject("MicroStationDGN.Application"), EAutoError);

    // Version 10 has no DDE; 95 has its smaller application object.
    mstn::TMstnSession connect(LoadProfile(FindProfileFile("mstn-connect", "")));
    THostSession h10(connect);
    // h10 is never started, and the mstn-connect profile refuses the DDE key-in.
    EXPECT_FALSE(h10.DdeExecute("Ustn", "keyin", "choose all"));
    mstn::TMstnSession v95(LoadProfile(FindProfileFile("mstn-95", "")));
    THostSession h95(v95);
    h95.Start();
    // The mstn-95 profile registers under MicroStation.Application, and that object answers
    // MbeDgnInfo.
    EXPECT_NO_THROW(GetActiveObject("MicroStation.Application")->Get("MbeDgnInfo"));
}

TEST_F(CadhostTest, TurboCadApplicationReadsTheDxfEntities)
{
    mstn::TMstnSession run(LoadProfile(FindProfileFile("turbocad", "")));
    run.OpenDrawing(Data("sample2000.dxf"));
    THostSession host(run);
    host.Start();
    auto dwg = GetActiveObject("TurboCAD.Application")->Get("ActiveDrawing").AsObject();
    auto g = dwg->Get("Graphics").AsObject();
    // The Graphics collection holds as many items as the drawing the session read. Item(0) is the
    // first entity, the line on Roads.
    ASSERT_EQ(g->Get("Count").AsInt(), static_cast<int>(run.Other().entities.size()));
    auto first = g->Call("Item", {TVariant(0)}).AsObject();
    EXPECT_EQ(first->Get("Layer").AsObject()->Get("Name").AsString(), "Roads");
}

TEST_F(CadhostTest, OtherCadProfilesRegisterTheirApplications)
{
    struct {
        const char* profile;
        const char* progId;
        const char* windowClass;
        bool twoD;
    } rows[] = {
        {"designcad", "DesignCAD.Application", "DesignCAD3DMAX16", false},
        {"designcad-2d", "DesignCAD.Application", "DesignCAD3DMAX16", true},
        {"designcad-express", "DesignCADExpress.Application", "DesignCADExpress16", false},
        {"coreldraw", "CorelDRAW.Application.15", "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.profile);
        mstn::TMstnSession run(LoadProfile(FindProfileFile(r.profile, "")));
        // designCad2d must follow the profile: true only for designcad-2d.
        EXPECT_EQ(run.Other().designCad2d, r.twoD);
        THostSession host(run);
        host.Start();
        // The coreldraw row expects an empty window class.
        EXPECT_EQ(host.WindowClass(), r.windowClass);
        // The registered application reports the version string of its profile.
        EXPECT_EQ(GetActiveObject(r.progId)->Get("Version").AsString(), run.Profile().version);
        host.Stop();
        EXPECT_THROW(GetActiveObject(r.progId), EAutoError);
    }
}
