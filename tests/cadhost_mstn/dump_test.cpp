// The element-dump macro: element navigation through complex elements.
#include <gtest/gtest.h>

#include "foundation/MyUtls.h"
#include "tests/cadhost_mstn/MstnTestUtil.h"

namespace {

using namespace mstn;

std::string Fixture(const std::string& name) { return ReadAll(std::string(DORVIK_TEST_DATA) + "/" + name); }

// Strips only blanks, not tabs or CR. A line of blanks, or an empty one, gives "".
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The block structure of a dump: one "depth:type" per block in order, and
// the values of chosen keys per block.
struct TDump {
    std::vector<std::string> blocks;
    // keys[i] belongs to blocks[i]. A key that appears more than once in a block gets its values
    // appended, so two Vertex entries give six values.
    std::vector<std::map<std::string, std::vector<std::string>>> keys;
};

// A dump holds one token per line. StartElement is followed by a depth line, a "Type" line and the
// type. EndElement is followed by one more line. Every other key is followed by counts[key] value
// lines, or one value if the key is not listed. The open stack sends each value to the innermost
// block, so a component's values stay out of its header's block. at() throws on a truncated dump.
TDump Parse(const std::string& path) {
    TDump d;
    auto lines = SplitTextLines(ReadAll(path));
    const std::map<std::string, int> counts = {
        {"RotationMatrix", 9}, {"RangeLow", 3}, {"RangeHigh", 3}, {"Origin", 3}, {"StartPoint", 3}, {"EndPoint", 3},
        {"Vertex", 3}, {"Centroid", 3}, {"CellBox1", 3}, {"CellBox2", 3}, {"CellBox3", 3}, {"CellBox4", 3}};
    std::vector<size_t> open;
    for (size_t i = 0; i < lines.size();) {
        std::string key = lines[i++];
        if (key == "StartElement") {
            std::string depth = Trim(lines.at(i++));
            ++i;  // "Type"
            std::string type = Trim(lines.at(i++));
            d.blocks.push_back(depth + ":" + type);
            d.keys.emplace_back();
            open.push_back(d.keys.size() - 1);
            continue;
        }
        if (key == "EndElement") {
            // Skips the line that follows EndElement.
            ++i;
            open.pop_back();
            continue;
        }
        int n = counts.count(key) ? counts.at(key) : 1;
        auto& vals = d.keys[open.back()][key];
        for (int k = 0; k < n; ++k) vals.push_back(Trim(lines.at(i++)));
    }
    // Each StartElement must have been closed by an EndElement.
    EXPECT_TRUE(open.empty());
    return d;
}

class DumpRun : public ::testing::Test {
protected:
    // Each test gets a new host loaded with the fixture design. s_ is declared before host_, so
    // the scratch folder outlives the host.
    DumpRun() : host_(DefaultMstnProfile(), TMstnDesign::Load(std::string(DORVIK_TEST_DATA) + "/design.json")) {}
    TDump Dump(const std::string& fixture, const std::string& pos = "0") {
        std::string src = Fixture(fixture), out = s_.Path("dump");
        // Fills the macro's placeholders: the dump file, the file position, the pick-point file
        // and the prompt text. The search starts again from the beginning after each replacement,
        // so every occurrence is filled.
        for (const auto& [k, v] : std::map<std::string, std::string>{
                 {"@F@", out}, {"@POS@", pos}, {"@P@", s_.Path("pick")}, {"@PROMPT@", "Wskaż element"}})
            for (size_t p = src.find(k); p != std::string::npos; p = src.find(k)) src.replace(p, k.size(), v);
        TBasicResult r = host_.RunMacroText(src, "dump.bas");
        // EXPECT rather than ASSERT, so whatever output exists is still parsed.
        EXPECT_TRUE(r.ok) << r.message << " line " << r.line;
        return Parse(out);
    }
    TScratch s_;
    TMstnHost host_;
};

TEST_F(DumpRun, AllElementsWithComponentsNestedOneLevelDeeper) {
    TDump d = Dump("dump_mode0.bas");
    // Top-level elements appear at depth 0 in file order, each followed by its components at depth
    // 1.
    EXPECT_EQ(d.blocks, (std::vector<std::string>{"0:3", "0:4", "0:6", "0:17", "0:2", "1:3", "1:15", "0:16", "0:12",
                                                  "1:3", "1:16", "0:7", "1:17", "1:17"}));
    // The line: symbology, end points and vertices.
    EXPECT_EQ(d.keys[0]["LevelName"], std::vector<std::string>{"Roads"});
    EXPECT_EQ(d.keys[0]["Color"], std::vector<std::string>{"3"});
    EXPECT_EQ(d.keys[0]["PtCount"], std::vector<std::string>{"2"});
    EXPECT_EQ(d.keys[0]["Vertex"], (std::vector<std::string>{"100", "200", "0", "110", "220", "0"}));
    EXPECT_EQ(d.keys[0]["Cplx"], std::vector<std::string>{"0"});
    // The text with its justification, string and rotation.
    EXPECT_EQ(d.keys[3]["String"], std::vector<std::string>{"Well 1"});
    EXPECT_EQ(d.keys[3]["Justification"], std::vector<std::string>{"16"});
    EXPECT_EQ(d.keys[3]["Rotation"], std::vector<std::string>{"0"});
    EXPECT_EQ(d.keys[3]["RotationMatrix"].size(), 9u);
    // The cell: name, cell box and components marked as components.
    EXPECT_EQ(d.keys[4]["CellName"], std::vector<std::string>{"TREE"});
    EXPECT_EQ(d.keys[4]["CellBox1"], (std::vector<std::string>{"698", "798", "0"}));
    EXPECT_EQ(d.keys[5]["Cplx"], std::vector<std::string>{"-1"});
    EXPECT_EQ(d.keys[6]["PrimaryAxis"], std::vector<std::string>{"2"});
    // The arc of the chain with its angles.
    EXPECT_EQ(d.keys[10]["SweepAngle"], std::vector<std::string>{"3.14159265358979"});
    EXPECT_EQ(d.keys[12]["String"], std::vector<std::string>{"first"});
    // Component file positions lie inside their header.
    int cellPos = std::stoi(d.keys[4]["FilePos"][0]), compPos = std::stoi(d.keys[5]["FilePos"][0]);
    EXPECT_GT(compPos, cellPos);
    EXPECT_LT(compPos, cellPos + host_.Design().elements[4].size);
}

TEST_F(DumpRun, NestedComplexElementsKeepTheirDepth) {
    // A cell holding a chain of two lines and a text after it.
    TMstnElement chain;
    chain.type = mtComplexString;
    TMstnElement l1, l2, t;
    l1.vertices = {{0, 0, 0}, {1, 0, 0}};
    l2.vertices = {{1, 0, 0}, {2, 0, 0}};
    chain.components = {l1, l2};
    t.type = mtText;
    t.hasOrigin = true;
    t.text = "T";
    TMstnElement cell;
    cell.type = mtCellHeader;
    cell.hasOrigin = true;
    cell.cellName = "NEST";
    cell.components = {chain, t};
    host_.Design().elements = {cell};
    // The design is replaced by hand, so Layout has to assign positions before the dump. The chain
    // sits at depth 1 and its lines at depth 2.
    host_.Design().Layout();
    TDump d = Dump("dump_mode0.bas");
    EXPECT_EQ(d.blocks, (std::vector<std::string>{"0:2", "1:12", "2:3", "2:3", "1:17"}));
}

TEST_F(DumpRun, SelectionAndSingleElementModes) {
    // Element 5 is the fixture's arc. When something is selected, mode 1 dumps only the selection.
    host_.Design().elements[5].selected = true;
    TDump sel = Dump("dump_mode1.bas");
    EXPECT_EQ(sel.blocks, std::vector<std::string>{"0:16"});
    EXPECT_EQ(host_.statusText, "Czytanie zaznaczonych elementów...");

    host_.Design().elements[5].selected = false;
    // The key-in followed by two data points places a fence from (-1, -1) to (120, 230). The dump
    // then lists only the first three elements.
    host_.KeyIn("place fence icon");
    host_.QueueDataPoint({-1, -1, 0});
    host_.QueueDataPoint({120, 230, 0});
    host_.RunQueue();
    TDump fence = Dump("dump_mode1.bas");
    EXPECT_EQ(fence.blocks, (std::vector<std::string>{"0:3", "0:4", "0:6"}));
    EXPECT_EQ(host_.statusText, "Czytanie zawartości ogrodzenia...");

    // Mode 4 dumps the element at the given file position: here the chain, with its two
    // components.
    TDump one = Dump("dump_mode4.bas", std::to_string(host_.Design().elements[6].filePos));
    EXPECT_EQ(one.blocks, (std::vector<std::string>{"0:12", "1:3", "1:16"}));
}

TEST_F(DumpRun, PickedComponentDumpsItsWholeCellAndThePickPoint) {
    // Every pick is answered with a point on the cell's ellipse. The whole cell is dumped even
    // though a component was hit, and the pick point is written one coordinate per line in Print's
    // blank-padded form.
    host_.SetPicks([](const std::string&) {
        TMstnInput in;
        in.kind = TMstnInput::TKind::DataPoint;
        in.point = {700, 801.9, 0};  // on the cell's ellipse
        return in;
    });
    TDump d = Dump("dump_mode3.bas");
    EXPECT_EQ(d.blocks, (std::vector<std::string>{"0:2", "1:3", "1:15"}));
    EXPECT_EQ(SplitTextLines(ReadAll(s_.Path("pick"))), (std::vector<std::string>{" 700 ", " 801.9 ", " 0 "}));
    EXPECT_TRUE(host_.Design().elements[4].selected);  // the last input went on to the default command

    // A default input is not a data point, so nothing is picked and no blocks are written.
    host_.SetPicks([](const std::string&) { return TMstnInput{}; });
    EXPECT_TRUE(Dump("dump_mode3.bas").blocks.empty());
}

TEST_F(DumpRun, NothingSelectedAndNoFenceGivesThePromptAndNoElements) {
    // With no selection and no fence, mode 1 writes only the prompt and dumps no elements.
    TDump d = Dump("dump_mode1.bas");
    EXPECT_TRUE(d.blocks.empty());
    EXPECT_EQ(host_.promptText, "Nie zaznaczono żadnych elementów i nie zdefiniowano ogrodzenia");
}

} // namespace
