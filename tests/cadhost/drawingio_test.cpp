// Drawings in and out: DXF to JSON to DXF and back, entity by entity, and
// damaged files.
#include <cmath>
#include <map>
#include <sstream>

#include "CadhostFixture.h"
#include "tools/cadhost/drawing/EntityGeometry.h"
#include "tools/cadhost/drawing/Json.h"

namespace {

// Compares two entities field by field, recursing into attributes; the label and handle go into
// every failure message.
void ExpectSameEntity(const TEntity& a, const TEntity& b, const std::string& where)
{
    SCOPED_TRACE(where + " " + a.type + " " + a.handle);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.handle, b.handle);
    EXPECT_EQ(a.layer, b.layer);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.lineweight, b.lineweight);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.paperSpace, b.paperSpace);
    EXPECT_EQ(a.polylineBase, b.polylineBase);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.name, b.name);
    // The sizes are asserted before the loop indexes b.points with a's indices, so a mismatch
    // stops here rather than reading past b's end.
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_DOUBLE_EQ(a.points[i].x, b.points[i].x);
        EXPECT_DOUBLE_EQ(a.points[i].y, b.points[i].y);
        EXPECT_DOUBLE_EQ(a.points[i].z, b.points[i].z);
    }
    ASSERT_EQ(a.bulges.size(), b.bulges.size());
    for (size_t i = 0; i < a.bulges.size(); ++i)
        EXPECT_DOUBLE_EQ(a.bulges[i], b.bulges[i]);
    // Angles get a 1e-12 tolerance, while the other doubles must agree to within a few ulps.
    EXPECT_NEAR(a.startAngle, b.startAngle, 1e-12);
    EXPECT_NEAR(a.endAngle, b.endAngle, 1e-12);
    EXPECT_NEAR(a.rotation, b.rotation, 1e-12);
    EXPECT_DOUBLE_EQ(a.radius, b.radius);
    EXPECT_DOUBLE_EQ(a.height, b.height);
    // Only the x scale factor is compared.
    EXPECT_DOUBLE_EQ(a.scale.x, b.scale.x);
    EXPECT_EQ(a.halign, b.halign);
    EXPECT_EQ(a.valign, b.valign);
    EXPECT_EQ(a.vertexHandles, b.vertexHandles);
    EXPECT_EQ(a.seqendHandle, b.seqendHandle);
    ASSERT_EQ(a.attribs.size(), b.attribs.size());
    for (size_t i = 0; i < a.attribs.size(); ++i)
        ExpectSameEntity(a.attribs[i], b.attribs[i], where + " attribute");
    ASSERT_EQ(a.xdata.size(), b.xdata.size());
    for (size_t i = 0; i < a.xdata.size(); ++i) {
        EXPECT_EQ(a.xdata[i].app, b.xdata[i].app);
        ASSERT_EQ(a.xdata[i].values.size(), b.xdata[i].values.size());
        for (size_t k = 0; k < a.xdata[i].values.size(); ++k) {
            EXPECT_EQ(a.xdata[i].values[k].code, b.xdata[i].values[k].code);
            EXPECT_EQ(a.xdata[i].values[k].text, b.xdata[i].values[k].text);
            // From a point-valued xdata item only z is compared; code and text are checked for
            // every item.
            EXPECT_DOUBLE_EQ(a.xdata[i].values[k].point.z, b.xdata[i].values[k].point.z);
        }
    }
    ASSERT_EQ(a.extra.size(), b.extra.size());
    for (size_t i = 0; i < a.extra.size(); ++i) {
        EXPECT_EQ(a.extra[i].code, b.extra[i].code);
        EXPECT_EQ(a.extra[i].value, b.extra[i].value);
    }
}

// Entities are compared fully, but blocks only by name, xref state, xref path and entity count,
// and dictionaries only by name and record count.
void ExpectSameDrawing(const TDrawing& a, const TDrawing& b, const std::string& where)
{
    ASSERT_EQ(a.entities.size(), b.entities.size()) << where;
    for (size_t i = 0; i < a.entities.size(); ++i)
        ExpectSameEntity(a.entities[i], b.entities[i], where);
    ASSERT_EQ(a.blocks.size(), b.blocks.size()) << where;
    for (size_t i = 0; i < a.blocks.size(); ++i) {
        EXPECT_EQ(a.blocks[i].name, b.blocks[i].name);
        EXPECT_EQ(a.blocks[i].IsXref(), b.blocks[i].IsXref());
        EXPECT_EQ(a.blocks[i].xrefPath, b.blocks[i].xrefPath);
        ASSERT_EQ(a.blocks[i].entities.size(), b.blocks[i].entities.size());
    }
    ASSERT_EQ(a.dictionaries.size(), b.dictionaries.size()) << where;
    // Every dictionary name in a must exist in b; with equal counts this makes the two name sets
    // the same.
    for (const auto& [name, d] : a.dictionaries) {
        ASSERT_TRUE(b.dictionaries.count(name)) << name;
        EXPECT_EQ(d.records.size(), b.dictionaries.at(name).records.size());
    }
}

} // namespace

// Each sample goes DXF to JSON to DXF, and both copies are checked against the first load, so a
// loss in either step shows up.
TEST_F(CadhostTest, DxfThroughJsonAndBackKeepsEveryEntity)
{
    // The paths are relative to DORVIK_TEST_DATA, as Data joins them.
    for (const char* name : {"sample2000.dxf", "sample12.dxf", "../../app/data/cad-kinds/layout-r12.dxf",
                             "../../app/data/cad-kinds/layout-r2018.dxf"}) {
        TDrawing first = LoadDrawing(Data(name));
        std::string json = root_ + "/a.json", dxf = root_ + "/b.dxf";
        SaveDrawing(first, json);
        TDrawing fromJson = LoadDrawing(json);
        ExpectSameDrawing(first, fromJson, std::string(name) + " json");
        SaveDrawing(fromJson, dxf);
        TDrawing back = LoadDrawing(dxf);
        // The comparison is against first, not fromJson, so the second conversion cannot hide a
        // loss from the first.
        ExpectSameDrawing(first, back, std::string(name) + " dxf");
        // The JSON forms agree too (the header's seed and extents are written anew).
        TJson a = DrawingToJson(first), b = DrawingToJson(back);
        for (const char* key : {"entities", "blocks", "dictionaries"})
            EXPECT_EQ(a.Find(key)->Dump(), b.Find(key)->Dump()) << name << " " << key;
    }
}

// Checks what the reader makes of particular handles in sample2000.dxf and sample12.dxf.
TEST_F(CadhostTest, DxfReaderModelsTheEntitiesOfTheSubset)
{
    TDrawing d = LoadDrawing(Data("sample2000.dxf"));
    ASSERT_EQ(d.entities.size(), 12u);
    const TEntity* arc = d.FindEntity("103");
    // The reader holds arc angles in radians, so this start angle is π/6.
    EXPECT_NEAR(arc->startAngle, M_PI / 6, 1e-12);
    const TEntity* lw = d.FindEntity("104");
    // There is one bulge per vertex: only the second of the three vertices begins an arc segment
    // (bulge 0.5).
    EXPECT_EQ(lw->bulges, (std::vector<double>{0, 0.5, 0}));
    EXPECT_TRUE(lw->Closed());
    const TEntity* pl = d.FindEntity("105");
    EXPECT_TRUE(pl->Is3dPolyline());
    // A 3D polyline keeps its VERTEX records' handles in order, while their coordinates land in
    // points.
    EXPECT_EQ(pl->vertexHandles, (std::vector<std::string>{"106", "107"}));
    EXPECT_DOUBLE_EQ(pl->points[1].z, 102.5);
    EXPECT_EQ(d.FindEntity("10A")->text, "First part and the rest");
    const TEntity* ins = d.FindEntity("10B");
    ASSERT_EQ(ins->attribs.size(), 2u);
    EXPECT_EQ(ins->attribs[1].name, "DEPTH");
    EXPECT_EQ(d.FindEntity("10F")->name, "ortho/sheet-17.tif");
    EXPECT_EQ(d.FindEntity("111")->type, "SPLINE");  // carried through unchanged
    EXPECT_TRUE(d.FindBlock("SITEPLAN")->IsXref());
    ASSERT_TRUE(d.dictionaries.count("PellwickExtendedXdataDictionary"));
    // The dictionary is found by name, then its DRAWING record, then the text of its first data
    // item.
    EXPECT_EQ(d.dictionaries["PellwickExtendedXdataDictionary"].records["DRAWING"].data[0].text, "System=2000/6");
    // R12: a 2D polyline with its bulge.
    TDrawing r12 = LoadDrawing(Data("sample12.dxf"));
    // AC1009 is the $ACADVER string of R12 files.
    EXPECT_EQ(r12.dxfVersion, "AC1009");
    EXPECT_EQ(ObjectNameOf(r12.entities[1]), "AcDb2dPolyline");
    // An R12 2D polyline carries its bulge on its first vertex, 0.25 here.
    EXPECT_DOUBLE_EQ(r12.entities[1].bulges[0], 0.25);
}

TEST_F(CadhostTest, DamagedDrawingsRaiseWithTheFault)
{
    // Each case holds a file name (whose extension decides how it is read), its contents and a
    // piece of text the error message must contain.
    struct {
        const char* name;
        const char* text;
        const char* fault;
    } cases[] = {
        {"odd.dxf", "0\nSECTION\n2\nENTITIES\n0\n", "odd number"},
        {"cut.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n", "EOF"},
        {"code.dxf", "0\nSECTION\nxx\nENTITIES\n0\nENDSEC\n0\nEOF\n", "not a group code"},
        {"num.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc\n0\nENDSEC\n0\nEOF\n", "holds no number"},
        {"vertex.dxf", "0\nSECTION\n2\nENTITIES\n0\nVERTEX\n10\n1\n0\nENDSEC\n0\nEOF\n", "without its owner"},
        {"nosec.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n", "without ENDSEC"},
        {"bad.json", "{\"format\": \"cadhost-drawing\", \"entities\": [ {\"type\": \"LINE\",", "JSON"},
        {"other.json", "{\"entities\": []}", "not a cadhost drawing"},
        {"point.json", "{\"format\": \"cadhost-drawing\", \"entities\": [{\"type\": \"POINT\", \"points\": [[1]]}]}", "a point"},
        {"drawing.dwg", "AC1032", "unknown drawing format"},
    };
    // For example, odd.dxf has five lines, so its last group code has no value line. cut.dxf stops
    // after ENDSEC with no EOF. code.dxf has "xx" where a code belongs. A VERTEX appears with no
    // POLYLINE. The JSON cases cover text that stops mid-object, a missing format key and a point
    // with one coordinate.
    for (const auto& c : cases) {
        std::string path = root_ + "/" + c.name;
        Write(path, c.text);
        try {
            LoadDrawing(path);
            // This is reached only when loading did not throw. Exceptions of any other type leave
            // the test and fail it too.
            ADD_FAILURE() << c.name << " was read";
        } catch (const EDrawingError& e) {
            // Only a substring of what() is checked, so the rest of the message can change freely.
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST_F(CadhostTest, JsonReaderAndWriterAgree)
{
    TJson j = TJson::Parse("{\"a\": [1, 2.5, -3e-7, \"x\\u00e9\\n\"], \"b\": {\"c\": true, \"d\": null}}");
    EXPECT_EQ(j.Find("a")->Items()[3].AsString(), "x\xc3\xa9\n");
    EXPECT_EQ(TJson::Parse(j.Dump()).Dump(), j.Dump());
    // The indented Dump(1) form parses back to the same value as the compact form.
    EXPECT_EQ(TJson::Parse(j.Dump(1)).Dump(), j.Dump());
    // 0.1 + 0.2 is 0.30000000000000004, so JsonNumberText has to write enough digits for that last
    // bit to survive.
    EXPECT_DOUBLE_EQ(TJson::Parse(JsonNumberText(0.1 + 0.2)).AsNumber(), 0.1 + 0.2);
    // The bad inputs are a trailing comma, a missing colon, an unknown escape, text after the
    // value and a cut-off literal.
    for (const char* bad : {"[1,]", "{\"a\" 1}", "\"\\x\"", "[1] 2", "nul"})
        EXPECT_THROW(TJson::Parse(bad), EJsonError) << bad;
}

namespace {

// An ENTITIES record as the file holds it: its type, its own point (the
// first groups 10/20/30, before an MTEXT's embedded object) and group 67.
struct TRawRecord {
    std::string type;
    // space stays "0" when a record has no group 67, so records without it count as model space.
    std::string x, y, z, space = "0";
};

// Reads code/value line pairs, keys ENTITIES records by their group 5 handle and returns at
// ENDSEC.
std::map<std::string, TRawRecord> RawEntities(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        // Dropping a trailing CR lets files with CRLF line ends parse the same way.
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
    }
    // Only leading spaces are removed, as in right-aligned values such as "  0".
    auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(' '));
        return s;
    };
    std::map<std::string, TRawRecord> out;
    bool inEntities = false, embedded = false;
    TRawRecord rec;
    std::string handle;
    // Lines are read in pairs; a lone last line is ignored.
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        // stoi throws on a code line with no number; it allows leading spaces.
        const int code = std::stoi(lines[i]);
        const std::string value = trim(lines[i + 1]);
        // The flag is never cleared, and only ENDSEC inside the section ends the scan.
        if (code == 2 && value == "ENTITIES")
            inEntities = true;
        if (!inEntities)
            continue;
        if (code == 0) {
            // A record with no group 5 is never stored, and a later record cannot be stored under
            // its missing handle.
            if (!handle.empty())
                out[handle] = rec;
            if (value == "ENDSEC")
                return out;
            rec = TRawRecord();
            rec.type = value;
            handle.clear();
            embedded = false;
        } else if (code == 5) {
            handle = value;
        } else if (code == 101) {
            // After group 101, the 10/20/30 groups belong to the embedded object and are skipped
            // until the next record starts.
            embedded = true;
        } else if (code == 67) {
            rec.space = value;
        } else if (!embedded && code == 10 && rec.x.empty()) {
            rec.x = value;
        } else if (!embedded && code == 20 && rec.y.empty()) {
            rec.y = value;
        } else if (!embedded && code == 30 && rec.z.empty()) {
            rec.z = value;
        }
    }
    // A file with no ENDSEC in ENTITIES reaches this point with its last record never stored.
    return out;
}

// A missing coordinate reads as 0, so a record with no group 30 matches one that writes 30 = 0.
double Number(const std::string& s) { return s.empty() ? 0 : std::stod(s); }

} // namespace

// Drawings as AutoCAD writes them (tests/app/data/cad_kind_fixtures.py):
// MTEXT with an embedded object, paper space, a 3D polyline's own point
// (0, 0, elevation). Opened and saved, every record keeps its own point
// and space; paper space stays out of ModelSpace and of the extents.
TEST_F(CadhostTest, OpenedAndSavedRealDrawingsKeepEveryRecord)
{
    struct {
        const char* file;
        // This is the number of paper-space entities each file holds, which the test takes as
        // given.
        size_t paper;  // paper-space entities
    } cases[] = {{"layout-r12.dxf", 2}, {"layout-r2018.dxf", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string source = root_ + "/" + c.file, saved = root_ + "/saved.dxf";
        // overwrite_existing allows the copy even if the file is already at the destination.
        std::filesystem::copy_file(Data(std::string("../../app/data/cad-kinds/") + c.file), source,
                                   std::filesystem::copy_options::overwrite_existing);
        TCadSession& s = Start("acad2018", "");
        s.OpenDrawing(source);
        TAutoObjectPtr doc = Doc();
        const TDrawing& d = s.Drawing();
        // Model space is whatever is not in paper space: the total entity count minus c.paper.
        const size_t model = d.entities.size() - c.paper;
        EXPECT_EQ(doc->Get("ModelSpace").AsObject()->Get("Count").AsInt64(), static_cast<long long>(model));
        TAutoObjectPtr paper = doc->Get("PaperSpace").AsObject();
        ASSERT_EQ(paper->Get("Count").AsInt64(), static_cast<long long>(c.paper));
        for (size_t i = 0; i < c.paper; ++i) {
            // Item is called with an Int32 index, and each item is traced back to the drawing by
            // its handle.
            const std::string h = paper->Call("Item", {TVariant(static_cast<std::int32_t>(i))}).AsObject()->Get("Handle").AsString();
            EXPECT_TRUE(d.entities[d.Find(h).entity].paperSpace) << h;
        }
        // The session's drawing is saved directly, without going through the object model.
        SaveDrawing(d, saved);
        const auto before = RawEntities(Read(source)), after = RawEntities(Read(saved));
        // Without this check, an empty parse would make the loop below pass with nothing tested.
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.size(), after.size());
        size_t mtexts = 0, polylines = 0;
        for (const auto& [h, want] : before) {
            SCOPED_TRACE(want.type + " " + h);
            auto it = after.find(h);
            ASSERT_NE(it, after.end());
            const TRawRecord& got = it->second;
            EXPECT_EQ(got.type, want.type);
            EXPECT_EQ(got.space, want.space);
            EXPECT_DOUBLE_EQ(Number(got.x), Number(want.x));
            EXPECT_DOUBLE_EQ(Number(got.y), Number(want.y));
            EXPECT_DOUBLE_EQ(Number(got.z), Number(want.z));
            if (want.type == "MTEXT") {
                ++mtexts;
                // Each MTEXT must keep its own point, above 600000 in x in these files, whatever
                // the embedded object holds.
                EXPECT_GT(Number(got.x), 600000.0);
            }
            // The 3D polyline's own point has the elevation as z, 100 here, and exactly one per
            // file must survive with it.
            if (want.type == "POLYLINE" && Number(want.z) == 100)
                ++polylines;
        }
        EXPECT_EQ(polylines, 1u);
        // Only the R2018 file holds MTEXT, so the count is nonzero just for it.
        EXPECT_EQ(mtexts > 0, std::string(c.file) == "layout-r2018.dxf");
        // The extents are model space's.
        const TDrawing back = LoadDrawing(saved);
        // The extents come from a reload of the saved file, so they are those written to disk.
        const TBox ext = DrawingExtents(back);
        ASSERT_TRUE(ext.valid);
        EXPECT_GT(ext.min.x, 600000.0);
        const std::string text = Read(saved);
        const size_t at = text.find("$EXTMIN");
        ASSERT_NE(at, std::string::npos);
        // This finds the first "10\n" after $EXTMIN and parses the value on the line after it; +3
        // skips the code and its newline.
        EXPECT_GT(std::stod(text.substr(text.find("10\n", at) + 3)), 600000.0);
        // "ALL" selects the current space, model space.
        const TEntity first = d.entities.front(), sheet = d.entities.back();
        ASSERT_TRUE(sheet.paperSpace);
        // The empty string ends the selection; the move is from (0,0,0) to (5,0,0).
        Lisp("(command \"_.move\" \"_all\" \"\" '(0 0 0) '(5 0 0))");
        EXPECT_DOUBLE_EQ(d.entities.front().points[0].x, first.points[0].x + 5);
        EXPECT_EQ(d.entities.back().points, sheet.points);
        // The host is released before the session, as TearDown does, before the next case calls
        // Start.
        host_.reset();
        session_.reset();
    }
}
