#pragma once
// The design file of the simulated MicroStation: elements with their
// symbology, geometry and components, laid out at file positions, and the
// design's global origin and units. Coordinates are in master units.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/cadhost/drawing/Drawing.h"
#include "tools/cadhost/drawing/Json.h"

namespace mstn {

// DGN element type numbers.
enum TMstnType : int {
    mtCellLibraryHdr = 1, mtCellHeader = 2, mtLine = 3, mtLineString = 4, mtShape = 6,
    mtTextNode = 7, mtCurve = 11, mtComplexString = 12, mtConic = 13, mtComplexShape = 14,
    mtEllipse = 15, mtArc = 16, mtText = 17, mtSurface = 18, mtSolid = 19, mtBSplinePole = 21,
    mtPointString = 22, mtCone = 23, mtBSplineSurface = 24, mtBSplineBoundary = 25,
    mtBSplineKnot = 26, mtBSplineCurve = 27, mtBSplineWeight = 28, mtDimension = 33,
    mtSharedCellDefinition = 34, mtSharedCell = 35, mtMultiLine = 36, mtTag = 37,
    mtRefOverride = 65, mtRasterHeader = 87, mtRasterComponent = 88, mtRasterReference = 90,
    mtTableEntry = 95, mtTableHeader = 96, mtViewGroup = 97, mtView = 98, mtLevelMask = 99,
    mtReference = 100, mtMatrixHeader = 101, mtMatrixIntData = 102, mtMatrixDoubleData = 103,
    mtMeshHeader = 105,
};

using TMstnPoint = ::TPoint3;

// One extended-data record: a type code and a text, or a point for 1011.
// A record 1001 names the application whose records follow it.
struct TMstnXDatum {
    int code = 1000;
    std::string text;
    TMstnPoint point;
};

// An application's records (without its name); for an application with
// none, the records written before any name (designs written that way).
std::vector<TMstnXDatum> XDataOf(const std::vector<TMstnXDatum>& xdata, const std::string& app);
bool HasXDataOf(const std::vector<TMstnXDatum>& xdata, const std::string& app);
// Replaces the application's records in place (none removes them).
void SetXDataOf(std::vector<TMstnXDatum>& xdata, const std::string& app, const std::vector<TMstnXDatum>& records);
// False when the application had no records.
bool DeleteXDataOf(std::vector<TMstnXDatum>& xdata, const std::string& app);

struct TMstnElement {
    int type = mtLine;
    std::int64_t id = 0;
    // Laid out by TMstnDesign::Layout: byte position and size (components
    // included for a complex element).
    int filePos = 0;
    int size = 0;
    int level = 1;
    std::string levelName;
    int color = 0, weight = 0, style = 0;
    std::string styleName;
    int elemClass = 0;
    int props = 0;
    int ggroup = 0;
    bool selected = false;
    bool deleted = false;  // its space stays in the file
    std::vector<TMstnPoint> vertices;
    bool hasOrigin = false;
    TMstnPoint origin;
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::string cellName;
    // Texts.
    std::string text;
    double charWidth = 0, charHeight = 0;
    int font = 0;
    std::string fontName;
    // MicroStation's code: 3 * column (left, left margin, centre, right
    // margin, right) + row (top, centre, bottom); the origin is that point
    // of the text's box (any other code: its lower left).
    int justification = 2;
    // A tag (type 37): the ID of the element it is attached to (0: none).
    std::int64_t tagHost = 0;
    // Arcs and ellipses (angles in radians).
    double primaryAxis = 0, secondaryAxis = 0, startAngle = 0, sweepAngle = 0;
    // Raster references.
    std::string rasterFile;
    double extentX = 0, extentY = 0, rasterRotation = 0, affinity = 0;
    int pixelWidth = 0, pixelHeight = 0;
    std::vector<TMstnXDatum> xdata;
    std::vector<TMstnElement> components;

    bool IsComplex() const;
    bool HasPoints() const;  // vertices are its geometry
    bool HasRange() const;
    void Range(TMstnPoint& low, TMstnPoint& high) const;
    bool Centroid(TMstnPoint& c) const;
    // The rotation about z of the orientation matrix (direction of its first row).
    double RotationAngle() const;
    int OwnSize() const;
    // A text's or tag's box corner at the lower left of its own axes.
    TMstnPoint TextLowerLeft() const;

    // Geometry edits; components follow their header.
    void Move(const TMstnPoint& d);
    void Rotate(double angle, const TMstnPoint& pivot);
    void Scale(double sx, double sy, double sz, const TMstnPoint& pivot);
};

class TMstnDesign {
public:
    std::string fileName;
    std::string modelName = "Default";
    TMstnPoint globalOrigin;  // units of resolution
    double uorPerMaster = 1000;
    std::string masterUnits = "m";
    std::string subUnits = "mm";
    double subPerMaster = 1000;
    std::vector<TMstnElement> elements;
    // Reference attachments, file numbers 1, 2, ...: read through the scan
    // and the object model only.
    std::vector<TMstnDesign> references;
    // The model's own extended data (ModelReference.SetXData).
    std::vector<TMstnXDatum> xdata;
    // The design of a file number (0: this one); nullptr when none.
    TMstnDesign* FileDesign(std::int64_t fileNum);

    // File positions, sizes and missing IDs of every element; called after
    // elements were changed other than through Add and Rewrite.
    void Layout();
    int EndOfFile() const;
    std::int64_t NewId();

    // Lookups by position go by halves (top-level elements lie in file
    // order), by ID through an index kept by Layout, Add and Rewrite.
    // Top-level element at or after pos, nullptr at the end.
    TMstnElement* TopAt(int pos);
    // The element (at any depth) at exactly pos; path receives the indices.
    TMstnElement* AtFilePos(int pos, std::vector<size_t>* path = nullptr);
    TMstnElement* ById(std::int64_t id);
    // The top-level element that is or holds the element of the ID.
    TMstnElement* TopOf(std::int64_t id);
    // Writes back an element at the top-level position pos; one that grew
    // goes to the end of the file and gets a new position, one that did not
    // keeps its place and size. False when no element is at pos.
    bool Rewrite(int pos, const TMstnElement& e);
    // Laid out at the end of the file.
    void Add(TMstnElement e);
    // The level of a level name in use, else -1.
    int LevelNamed(const std::string& name);
    int HighestNamedLevel();

    // JSON: raises EJsonError on a damaged or unknown structure.
    static TMstnDesign FromJson(const TJson& j);
    TJson ToJson() const;
    static TMstnDesign Load(const std::string& path);
    // Through SafeFile; false when the file cannot be written.
    bool Save(const std::string& path) const;

private:
    void Index(size_t top);
    void Unindex(const TMstnElement& e);
    void Reindex();
    void NoteLevels(const TMstnElement& e);
    std::int64_t nextId_ = 1000;
    // ID (at any depth) to the index of its top-level element.
    std::unordered_map<std::int64_t, size_t> topIndex_;
    // Level names in use (the first element's level of each); valid when levelsKnown_.
    std::map<std::string, int> levels_;
    int topLevel_ = 0;
    bool levelsKnown_ = false;
};

TJson ElementToJson(const TMstnElement& e);
TMstnElement ElementFromJson(const TJson& j);

// A drawing entity as the DXF side describes it, and its element.
// kind: LINE, POINT, CIRCLE, ARC, POLYLINE (closed, bulges), TEXT, MTEXT,
// INSERT (name, rotation, scale, the block's entities as parts), IMAGE
// (file, points[0] the insertion, u and v the pixel vectors, pixel size).
struct TMstnEntityDesc {
    std::string kind;
    std::vector<TMstnPoint> points;
    std::vector<double> bulges;
    bool closed = false;
    std::string layer;
    int color = 0;
    std::string text;
    double height = 0, rotation = 0, radius = 0, startAngle = 0, endAngle = 0, scale = 1;
    std::string name;
    TMstnPoint u, v;
    int pixelWidth = 0, pixelHeight = 0;
    std::vector<TMstnEntityDesc> parts;
};

// Angles of the description in degrees (as DXF gives them). Levels are
// numbered by first use of each layer name through the design.
TMstnElement ElementFromEntity(TMstnDesign& design, const TMstnEntityDesc& d);

} // namespace mstn
