#pragma once
// The drawing of the simulated CAD program: entities with their handle,
// layer, colour and geometry, blocks, extended data and the dictionaries
// of the named-object dictionary. Angles are kept in radians (DXF files
// hold degrees; the readers and writers convert). Group pairs that the
// model does not understand are kept as they came and written back.
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

struct TPoint3 {
    double x = 0, y = 0, z = 0;
    bool operator==(const TPoint3&) const = default;
};

// One DXF group pair as text (the code and the value line).
struct TGroup {
    int code = 0;
    std::string value;
};

// One extended-data value. Codes 1010-1013 hold a point, 1040-1042 a real,
// 1070/1071 an integer (kept in real), every other code a text.
struct TXValue {
    int code = 1000;
    std::string text;
    double real = 0;
    TPoint3 point;
};

struct TXData {
    std::string app;
    std::vector<TXValue> values;
};

bool IsXPointCode(int code);
bool IsXRealCode(int code);
bool IsXIntCode(int code);

struct TEntity {
    std::string type;        // DXF type: LINE, LWPOLYLINE, POLYLINE, ATTRIB...
    std::string handle;
    std::string layer = "0";
    int color = 256;         // 256 by layer, 0 by block
    std::string linetype;    // empty: by layer
    int lineweight = -1;     // -1 by layer
    // LINE: start, end; POINT, CIRCLE, ARC, INSERT, MTEXT: one point;
    // TEXT, ATTRIB: insertion and alignment point; LWPOLYLINE, POLYLINE: the
    // vertices; IMAGE: insertion point.
    std::vector<TPoint3> points;
    std::vector<double> bulges;      // one per vertex of a polyline
    int flags = 0;                   // group 70 of polylines (1 closed, 8 3D)
    // POLYLINE: its own point (group 10) as read, often (0, 0, elevation).
    std::optional<TPoint3> polylineBase;
    bool paperSpace = false;         // group 67 = 1
    double radius = 0;
    double startAngle = 0, endAngle = 0;  // ARC
    double height = 0;               // texts
    double rotation = 0;             // texts, INSERT
    double widthFactor = 1;
    int halign = 0, valign = 0;      // TEXT 72/73, ATTRIB 72/74, MTEXT 71
    std::string text;                // TEXT, MTEXT, ATTRIB value
    std::string name;                // INSERT block name, ATTRIB tag, IMAGE file
    TPoint3 scale{1, 1, 1};          // INSERT
    TPoint3 uVector{1, 0, 0}, vVector{0, 1, 0};  // IMAGE pixel vectors
    double imageWidth = 0, imageHeight = 0;      // IMAGE size in pixels
    std::vector<TEntity> attribs;    // INSERT with attributes
    std::vector<std::string> vertexHandles;  // POLYLINE VERTEX records
    std::string seqendHandle;        // POLYLINE, INSERT with attributes
    std::vector<TXData> xdata;
    std::vector<TGroup> extra;       // groups not modelled, in file order
    // JSON "coordinates": what the object model's Coordinates reads and
    // writes as it stands, of any length (a damaged object).
    std::optional<std::vector<double>> rawCoordinates;

    bool IsKnownType() const;
    bool Closed() const { return (flags & 1) != 0; }
    bool Is3dPolyline() const { return type == "POLYLINE" && (flags & 8) != 0; }
};

// The object model's class name of an entity ("AcDbLine", "AcDbPolyline"...).
std::string ObjectNameOf(const TEntity& e);

struct TBlock {
    std::string name;
    std::string handle;
    std::string endHandle;
    std::string layer = "0";
    int flags = 0;            // 4 external reference
    TPoint3 base;
    std::string xrefPath;     // group 1
    std::vector<TEntity> entities;
    bool IsXref() const { return (flags & 4) != 0; }
};

struct TXRecord {
    std::string handle;
    std::vector<TXValue> data;
};

struct TDictionary {
    std::string handle;
    std::map<std::string, TXRecord> records;
};

// A DXF section the model does not change, kept as its groups.
struct TRawSection {
    std::string name;
    std::vector<TGroup> groups;
};

class TDrawing {
public:
    // The ENTITIES section in drawing order: model space, then the
    // paper-space entities (paperSpace set), which always follow it.
    std::vector<TEntity> entities;
    std::vector<TBlock> blocks;
    std::map<std::string, TDictionary> dictionaries;
    std::vector<TRawSection> rawSections;  // HEADER variables, TABLES, CLASSES, other objects
    std::vector<TGroup> rawObjects;        // OBJECTS not modelled
    std::string rootDictionaryHandle;
    std::vector<TGroup> rootDictionaryGroups;  // its groups other than 3/350 of ours
    std::string dxfVersion;                    // $ACADVER of a loaded DXF ("AC1009"...)
    std::string fileName;                      // full name of the drawing

    // Model space is entities[0, ModelSpaceCount()), paper space the rest.
    std::size_t ModelSpaceCount() const;
    // Puts paper-space entities after model space, each in its order.
    void SortSpaces();

    // A new handle, above every handle in use.
    std::string NewHandle();
    // Keeps NewHandle above a handle read from a file.
    void NoteHandle(const std::string& handle);
    // Gives every entity, vertex, attribute, block and record without one a handle.
    void AssignMissingHandles();

    // Entity lookups by handle (case-insensitive hex): top-level entities,
    // attributes and the vertices and end records of polylines.
    struct TRef {
        int entity = -1;      // index in entities
        int attrib = -1;      // index in its attribs
        int vertex = -1;      // index of a VERTEX record
        bool seqend = false;
        bool Valid() const { return entity >= 0; }
    };
    TRef Find(const std::string& handle) const;
    TEntity* FindEntity(const std::string& handle);  // top-level entities only
    // The record after ref in database order (vertices, attributes and the
    // end record follow their owner); invalid at the end.
    TRef Next(const TRef& ref) const;
    std::string HandleOf(const TRef& ref) const;
    TBlock* FindBlock(const std::string& name);

private:
    // The entity holding a record of the handle, by the index below.
    TRef Indexed(const std::string& handle) const;
    unsigned long long nextHandle_ = 0x100;
    // Where the last lookup found its entity: the object model asks for one
    // entity many times in a row and then for the next, so lookups look
    // there first (always checked against the handle).
    mutable std::size_t findHint_ = 0;
    // Every record's handle (upper case) to its entity's index; what it
    // gives is checked, and it is made anew when found out of date.
    mutable std::unordered_map<std::string, std::size_t> handleIndex_;
};

bool SameHandle(const std::string& a, const std::string& b);
