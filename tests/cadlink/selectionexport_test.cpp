// The line file of the lines drawn last, from the simulated CAD program of
// every family (cadhost --serve): MicroStation's BASIC macro, the entity
// reader of AutoCAD, and the object models of TurboCAD, DesignCAD, Corel.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/dumps/CadSelectionExport.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/support/ServedCadhost.h"
#include "tools/cadhost/mstn/MstnDesign.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using TRecords = std::vector<std::vector<std::string>>;

// The file's records, fields split at runs of blanks.
TRecords Records(const std::string& file)
{
    // Reads the whole file, then turns each line that SplitTextLines returns into one record;
    // nothing is skipped, so a line with no fields becomes an empty record.
    std::string text;
    ReadFileBytes(file, text);
    TRecords out;
    for (const std::string& line : SplitTextLines(text)) {
        std::istringstream in(line);
        // Stream extraction splits at any whitespace, so runs of blanks, tabs and a carriage
        // return left at a line end are all dropped. Fields stay text, so "30" and "30.000000"
        // differ, and each expected table must match its program's own number format.
        std::vector<std::string> f{std::istream_iterator<std::string>(in), {}};
        out.push_back(f);
    }
    return out;
}

// Gives the file's bytes unchanged, for checks where line ends and exact spacing matter, which
// Records would lose.
std::string Lines(const std::string& file)
{
    std::string text;
    ReadFileBytes(file, text);
    return text;
}

class SelectionExport : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        // Qt's offscreen platform plugin lets a Qt program run with no display; it is set in the
        // fixture's environment after the base SetUp has run.
        env.Set("QT_QPA_PLATFORM", "offscreen");
    }
    void TearDown() override
    {
        // The link is closed first, then the served program is killed, and only then does the base
        // fixture tear down; this also runs when an assertion ended the test early.
        vmCloseLink();
        cad.Kill();
        CadLinkTest::TearDown();
    }
    // A drawing JSON of the entities (each a JSON object text).
    std::string Drawing(const std::vector<std::string>& entities)
    {
        // The entity texts are pasted in unescaped and joined by commas; an empty list gives
        // "entities": [], and the closing "]}" is added when the file is written.
        std::string json = R"({"format": "cadhost-drawing", "version": 1, "dxfVersion": "AC1015", "entities": [)";
        for (size_t i = 0; i < entities.size(); ++i)
            json += (i ? "," : "") + entities[i];
        // The counter gives each call its own file within a test (drawing1.json, drawing2.json and
        // so on), so each Serve in a loop gets a new file.
        const std::string path = dir / ("drawing" + std::to_string(++drawings) + ".json");
        std::ofstream(path) << json << "]}";
        return path;
    }
    void Serve(const std::string& profile, const std::string& drawing, int platform)
    {
        // Any program still running from an earlier Serve is killed first, which lets a test serve
        // again in a loop. An ASSERT failure here returns from Serve only, and the test then goes
        // on.
        cad.Kill();
        ASSERT_TRUE(cad.Start({"--profile", profile, "--drawing", drawing, "--save", saved}, dir / "cadhost.err"));
        SetPlatform(platform);
        // Every platform but MicroStation 7 is driven with UseOle set.
        vmState.UseOle = platform != cpMicroStation7;
    }
    // The export's file name; "kept" when it wrote none.
    std::string Export()
    {
        // The export sets the name when it writes a file, so a name still "kept" afterwards means
        // it wrote none; the link is closed after either outcome.
        std::string name = "kept";
        vmExportCadSelection(name);
        vmCloseLink();
        return name;
    }
    static std::string Line(const std::string& layer, const std::string& type, const std::string& points,
                            const std::string& handle = "")
    {
        // For example, Line("Cp", "LINE", "[[1, 1, 0], [2, 2, 0]]", "B1") gives {"type": "LINE",
        // "handle": "B1", "layer": "Cp", "points": [[1, 1, 0], [2, 2, 0]]}; with no handle the key
        // is left out.
        return R"({"type": ")" + type + R"(", )" + (handle.empty() ? "" : R"("handle": ")" + handle + R"(", )") +
               R"("layer": ")" + layer + R"(", "points": )" + points + "}";
    }

    TServedCadhost cad;
    int drawings = 0;
    // The design the served program writes when it saves (its --save), read back after Stop.
    std::string saved = dir / "saved.json";
};

TEST_F(SelectionExport, MicroStationMacroGivesTheFirstTwoPointsWithLevelAndFilePosition)
{
    const std::string design = dir / "plan.json";
    std::ofstream(design) << R"({"fileName": "/p/plan.dgn", "elements": [)"
                             R"({"type": 6, "id": 1, "level": 2, "vertices": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 0, 0]]},)"
                             R"({"type": 4, "id": 2, "level": 7, "vertices": [[10.5, 20.25, 1], [30, 40, 2], [50, 60, 3], [70, 80, 4], [90, 100, 5]]},)"
                             R"({"type": 17, "id": 3, "level": 1, "origin": [5, 5, 0], "text": "T", "charWidth": 1, "charHeight": 1},)"
                             R"({"type": 3, "id": 4, "level": 9, "vertices": [[-1.5, 2, 0], [3, 4, 0]]}]})";
    Serve("mstn-se", design, cpMicroStation7);
    const std::string file = Export();
    ASSERT_NE(file, "kept");
    // The macro's output is a temporary file, removed at the end of the test.
    EXPECT_TRUE(file.ends_with(".tmp"));
    const TRecords r = Records(file);
    // File positions are known only from the design the program saves when it stops, so the
    // records are read first and the positions are taken from the saved design.
    EXPECT_EQ(cad.Stop(), 0);
    mstn::TMstnDesign d = mstn::TMstnDesign::Load(saved);
    const std::string pos2 = std::to_string(d.ById(2)->filePos), pos4 = std::to_string(d.ById(4)->filePos);
    // Of the four elements only 2 and 4 give records. Each record holds the point number 1 or 2,
    // then x, y and z in the macro's short format, the level, and the file position. Element 2
    // gives only the first two of its five vertices, and element 1 and the text give none.
    const TRecords want = {{"1", "10.5", "20.25", "1", "7", pos2},
                           {"2", "30", "40", "2", "7", pos2},
                           {"1", "-1.5", "2", "0", "9", pos4},
                           {"2", "3", "4", "0", "9", pos4}};
    EXPECT_EQ(r, want);
    std::filesystem::remove(file);
}

TEST_F(SelectionExport, EntityReaderGivesTheTwoPointLinesOfTheLastLayerWithHandles)
{
    Serve("acad2018",
          Drawing({Line("Old", "LINE", "[[1, 1, 0], [2, 2, 0]]", "A0"),
                   Line("Cp", "LINE", "[[100.125, 200, 0], [101, 201, 0]]", "B1"),
                   Line("Cp", "LWPOLYLINE", "[[0, 0, 0], [5, 0, 0], [5, 5, 0]]", "B2"),
                   Line("Cp", "LINE", "[[300, 400, 0], [301, 401, 0]]", "B3"),
                   Line("Cp", "LINE", "[[500, 600, 0], [501.5, 601, 0]]", "B4")}),
          cpAutoCad);
    const std::string file = Export();
    ASSERT_NE(file, "kept");
    // Only the LINE entities of the last layer, Cp, come out; the line on Old and the polyline B2
    // are left out. Points are numbered 0 and 1 with six decimals, followed by a 0 and the
    // entity's handle.
    const TRecords want = {
        {"0", "100.125000", "200.000000", "0.000000", "0", "B1"}, {"1", "101.000000", "201.000000", "0.000000", "0", "B1"},
        {"0", "300.000000", "400.000000", "0.000000", "0", "B3"}, {"1", "301.000000", "401.000000", "0.000000", "0", "B3"},
        {"0", "500.000000", "600.000000", "0.000000", "0", "B4"}, {"1", "501.500000", "601.000000", "0.000000", "0", "B4"}};
    EXPECT_EQ(Records(file), want);
}

TEST_F(SelectionExport, MicroStationEightTakesTheEntityReaderFromVersionEightOn)
{
    const std::string design = dir / "plan.json";
    std::ofstream(design) << R"({"fileName": "/p/plan.dgn", "elements": [)"
                             R"({"type": 3, "id": 4001, "level": 3, "levelName": "Cp", "vertices": [[10, 20, 0], [11, 21, 0]]},)"
                             R"({"type": 4, "id": 4002, "level": 3, "levelName": "Cp", "vertices": [[1, 2, 0], [3, 4, 0], [5, 6, 0]]},)"
                             R"({"type": 3, "id": 4003, "level": 3, "levelName": "Cp", "vertices": [[30, 40, 0], [31, 41, 0]]}]})";
    struct TCase {
        float version;
        TRecords want;
    } cases[] = {
        {8.05f, {{"0", "10.000000", "20.000000", "0.000000", "0"}, {"1", "11.000000", "21.000000", "0.000000", "0"},
                 {"0", "30.000000", "40.000000", "0.000000", "0"}, {"1", "31.000000", "41.000000", "0.000000", "0"}}},
        // Below 8 the macro reads every line's level and file position.
        {7.0f, {{"1", "10", "20", "0", "3"}, {"2", "11", "21", "0", "3"}, {"1", "1", "2", "0", "3"},
                {"2", "3", "4", "0", "3"}, {"1", "30", "40", "0", "3"}, {"2", "31", "41", "0", "3"}}},
    };
    for (const TCase& c : cases) {
        // Serve is inside the loop, so each version gets a freshly started program with the same
        // design.
        Serve("mstn-v8", design, cpMicroStation8);
        // The version is set after Serve, just before the export reads it.
        vmState.CadVersion = c.version;
        const std::string file = Export();
        ASSERT_NE(file, "kept") << c.version;
        TRecords got = Records(file);
        // The last field (handle or file position) is the element's own:
        // one per line, a different one for each line.
        std::vector<std::string> tails;
        // Handles and file positions cannot be known beforehand, so the sixth field is taken off
        // each record and checked on its own below.
        for (auto& r : got) {
            ASSERT_EQ(r.size(), 6u) << c.version;
            tails.push_back(r.back());
            r.pop_back();
        }
        EXPECT_EQ(got, c.want) << c.version;
        // With six records, i takes 0, 2 and 4. Each pair's two points must share their tail, and
        // each pair's tail must differ from the pair before; the bound i + 1 < size keeps an odd
        // last record from being read past.
        for (size_t i = 0; i + 1 < tails.size(); i += 2) {
            EXPECT_EQ(tails[i], tails[i + 1]) << c.version;
            if (i >= 2) {
                EXPECT_NE(tails[i], tails[i - 2]) << c.version;
            }
        }
    }
}

TEST_F(SelectionExport, TurboCadTakesTheTrailingLayerRunAndLeavesOutAnItemWithoutTwoVertices)
{
    struct TCase {
        std::vector<std::string> entities;
        TRecords want;
    } cases[] = {
        // The point on B has one vertex: its item gives nothing, the pairs after it stay pairs.
        {{Line("A", "LINE", "[[1, 1, 0], [2, 2, 0]]"), Line("A", "LINE", "[[3, 3, 0], [4, 4, 0]]"),
          Line("B", "LINE", "[[10, 20, 1], [11, 21, 1]]"), Line("B", "POINT", "[[7, 7, 0]]"),
          Line("B", "LINE", "[[30, 40, 0], [31, 41, 0]]")},
         {{"0", "10.000000", "20.000000", "1.000000", "0"}, {"1", "11.000000", "21.000000", "1.000000", "0"},
          {"0", "30.000000", "40.000000", "0.000000", "0"}, {"1", "31.000000", "41.000000", "0.000000", "0"}}},
        // All on one layer: the whole drawing.
        {{Line("A", "LINE", "[[1, 1, 0], [2, 2, 0]]"), Line("A", "LINE", "[[3, 3, 0], [4, 4, 0]]")},
         {{"0", "1.000000", "1.000000", "0.000000", "0"}, {"1", "2.000000", "2.000000", "0.000000", "0"},
          {"0", "3.000000", "3.000000", "0.000000", "0"}, {"1", "4.000000", "4.000000", "0.000000", "0"}}},
    };
    for (const TCase& c : cases) {
        // A new drawing file and a new program for each case.
        Serve("turbocad", Drawing(c.entities), cpTurboCad);
        const std::string file = Export();
        ASSERT_NE(file, "kept");
        // The entity count labels a failure: 5 for the first case, 2 for the second.
        EXPECT_EQ(Records(file), c.want) << c.entities.size();
    }
}

TEST_F(SelectionExport, DesignCadReadsPointsOneAndTwoInTwoAndThreeDimensions)
{
    const std::vector<std::string> entities = {
        Line("A", "LINE", "[[1, 1, 0], [2, 2, 0]]"),
        Line("B", "LINE", "[[10, 20, 5], [11, 21, 6]]"),
        R"({"type": "TEXT", "layer": "B", "text": "x", "height": 1, "points": [[9, 9, 0]]})",
        Line("B", "LWPOLYLINE", "[[40, 50, 0], [41, 51, 0], [42, 52, 0]]"),
    };
    struct TCase {
        const char* profile;
        bool twoD;
        const char* z;
    } cases[] = {{"designcad", false, "5.000000"}, {"designcad-2d", true, "0.000000"}};
    for (const TCase& c : cases) {
        Serve(c.profile, Drawing(entities), cpDesignCad);
        // Set after Serve to the case's twoD; the 2D profile runs with it true, and its z values
        // come out as 0.
        vmState.DesignCadNoBoundingBox = c.twoD;
        const std::string file = Export();
        ASSERT_NE(file, "kept") << c.profile;
        // Layer B is the last, so its line and the first two of the polyline's three points come
        // out, while the line on A and the text do not. Only the 3D case keeps the line's z values
        // of 5 and 6.
        const TRecords want = {{"0", "10.000000", "20.000000", c.z, "0"},
                               {"1", "11.000000", "21.000000", c.twoD ? "0.000000" : "6.000000", "0"},
                               {"0", "40.000000", "50.000000", "0.000000", "0"},
                               {"1", "41.000000", "51.000000", "0.000000", "0"}};
        EXPECT_EQ(Records(file), want) << c.profile;
    }
    // An empty drawing writes no file.
    Serve("designcad", Drawing({}), cpDesignCad);
    EXPECT_EQ(Export(), "kept");
}

TEST_F(SelectionExport, CorelWritesCurvesAndConnectorsWithTenDecimals)
{
    Serve("coreldraw",
          Drawing({Line("L", "LINE", "[[1.123456789012, 2.5, 0], [3, 4.0000000001, 0]]"),
                   R"({"type": "CIRCLE", "layer": "L", "radius": 2, "points": [[9, 9, 0]]})",
                   Line("L", "CONNECTOR", "[[5.25, 6, 0], [7, 8.75, 0]]")}),
          cpCorel);
    const std::string file = Export();
    ASSERT_NE(file, "kept");
    // Raw bytes are compared so the CRLF line ends count. 1.123456789012 comes out rounded to ten
    // decimals as 1.1234567890, 4.0000000001 keeps its last digit, and the circle gives no lines.
    EXPECT_EQ(Lines(file), "0 1.1234567890 2.5000000000 0.0000000000 0\r\n"
                           "1 3.0000000000 4.0000000001 0.0000000000 0\r\n"
                           "0 5.2500000000 6.0000000000 0.0000000000 0\r\n"
                           "1 7.0000000000 8.7500000000 0.0000000000 0\r\n");
}

TEST_F(SelectionExport, OtherPlatformsWriteNothing)
{
    // Nothing is served; with the platform set to AutoCAD R14, the export writes nothing.
    SetPlatform(cpAutoCadR14);
    EXPECT_EQ(Export(), "kept");
}

} // namespace
