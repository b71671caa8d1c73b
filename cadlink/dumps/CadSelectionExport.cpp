// The line file of the lines drawn last, by platform.
#include "cadlink/dumps/CadSelectionExport.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/dumps/CadEntityRead.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/model/CadModel.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include <cstdint>
#include <vector>

namespace {

std::string LineFileName()
{
    return UniqueTempFileName(".tmp");
}

// One record: index, x, y, z, level and the optional last field.
std::string Record(int index, double x, double y, double z, int decimals, const std::string& tail = "")
{
    // The level field is always written as 0 here, while the macro route prints the element's
    // level. The tail, a handle in the entity route, is appended only when it is non-empty, and
    // every record ends with CR LF.
    std::string r = std::to_string(index) + " " + FloatToStrNoNegZero(x, decimals) + " " +
                    FloatToStrNoNegZero(y, decimals) + " " + FloatToStrNoNegZero(z, decimals) + " 0";
    if (!tail.empty())
        r += " " + tail;
    return r + "\r\n";
}

void WriteLineFile(const std::string& text, std::string& FileName)
{
    // FileName is set only after the save returns, so a failing save leaves the caller's name as
    // it was. An empty text still produces a file.
    const std::string file = LineFileName();
    SaveTextToFile(file, text);
    FileName = file;
}

// Every line, line string and multiline of the design gives its first two
// points, with its level and file position.
void MacroRoute(std::string& FileName)
{
    TLinkForCall link;
    const std::string file = LineFileName();
    // The macro walks the design from file position 0, each step jumping by the element's file
    // size, until fromFile gives a negative position. For every line, line string or multiline
    // whose points are read, it prints the two points from LBound onward, the element's level and
    // its file position.
    vmMacroLines = {"Option Base 1",
                    "Sub main",
                    "Dim element as New MbeElement",
                    "Dim elemSet   as New MbeElementSet",
                    "Dim setMember as MbeSetMember",
                    "Dim elemText as String",
                    "Dim filePos as Long",
                    "dim point\tas MbePoint",
                    "dim points()\tas MbePoint",
                    "dim iPoint\tas Integer",
                    "dim VtxAlert        as Integer ",
                    "dim level\tas Integer",
                    "Open " + vmBasicString(file) + " For Output As #1",
                    "filePos = element.fromFile(0)",
                    "Do While filePos >= 0",
                    "If (element.type=MBE_Line)or(element.type=MBE_LineString)or(element.type=MBE_MultiLine) Then",
                    "If element.getPoints (points) = MBE_Success Then",
                    "For iPoint = LBound(points) To LBound(points)+1",
                    "print #1, iPoint;\" \";points(iPoint).x;\" \";points(iPoint).y;\" \";points(iPoint).z;\" \";"
                    "element.level;\" \";Str$(element.filePos)",
                    "Next iPoint",
                    "End If",
                    "End If",
                    "filePos = element.fromFile (filePos + element.fileSize)",
                    "Loop",
                    "Close #1",
                    "MbeWriteStatus \"\"",
                    "End Sub"};
    // FileName changes only when the macro's output file exists afterwards.
    vmRunMacroAndWait();
    if (vmRegularFileExists(file))
        FileName = file;
}

// The two-vertex polylines of the last run on one layer, with handles.
void EntityRoute(std::string& FileName)
{
    double px = 0, py = 0, pz = 0;
    // Mode 12 is mode 2 with 10 added: all entities cut to the last run on one layer, without
    // details. The pick outputs are not used.
    const std::unique_ptr<CmEntities> entities = ReadCadEntities(12, "", px, py, pz, "");
    // When nothing is read, or the list is empty, no file is written and FileName stays as it was.
    if (!entities || entities->Count() == 0)
        return;
    std::string text;
    for (const CmEntity& e : entities->EntList) {
        const auto* line = dynamic_cast<const CmPolylineEntity*>(&e);
        // Only polylines of exactly two vertices count. Each gives records 0 and 1 with six
        // decimals and its handle as the last field. If none count, an empty file is still
        // written.
        if (!line || line->Vertices.Count() != 2)
            continue;
        for (int i = 0; i < 2; ++i) {
            const TCadPoint3D& p = line->Vertices[i];
            text += Record(i, p.X, p.Y, p.Z, 6, e.Handle);
        }
    }
    WriteLineFile(text, FileName);
}

TVariant Item(const TVariant& collection, int i)
{
    return vmCall(collection, "Item", {std::int32_t{i}});
}

// First index of the unbroken run at the end of [first, last] whose key
// equals the last item's.
template <class Key>
int TrailingRunStart(int first, int last, const Key& key)
{
    // Example: keys A, B, B, A, A at 0..4, with first 0 and last 4, give 3, since key(2) is B.
    // When every key equals the last one, first is returned.
    const auto l = key(last);
    int start = last;
    while (start > first && key(start - 1) == l)
        --start;
    return start;
}

// False for an empty drawing.
bool TurboCadRoute(std::string& text)
{
    // The graphics are indexed from 0, so the run search covers 0..count-1. Only items of type
    // GRAPHIC in that run give their vertices 0 and 1, and true is returned even when none did, so
    // an empty file can be written.
    const TVariant graphics = vmGet(vmState.Document, "Graphics");
    const int count = vmGet(graphics, "Count").AsInt();
    if (count <= 0)
        return false;
    auto layer = [&](int i) { return vmGet(vmGet(Item(graphics, i), "Layer"), "Name").AsString(); };
    for (int i = TrailingRunStart(0, count - 1, layer); i < count; ++i) {
        const TVariant g = Item(graphics, i);
        if (vmGet(g, "Type").AsString() != "GRAPHIC")
            continue;
        // An item whose vertex cannot be read gives no record, so the
        // pairs that follow keep their order.
        std::string pair;
        // The pair is collected first so that a failure at vertex 1 also drops vertex 0. Only
        // std::exception is caught here.
        try {
            for (int j = 0; j < 2; ++j) {
                TAutoArgs a{std::int32_t{j}};
                // Vertices is read as an indexed property, with the index passed as a 32-bit
                // argument.
                const TVariant v = g.AsObject()->Get("Vertices", a);
                pair += Record(j, vmGet(v, "x").AsDouble(), vmGet(v, "y").AsDouble(), vmGet(v, "z").AsDouble(), 6);
            }
        } catch (const std::exception&) {
            continue;
        }
        text += pair;
    }
    return true;
}

// These entities are indexed from 1, so the run covers 1..count. Only entities of type 10 with at
// least two points give records, numbered 0 and 1.
bool DesignCadRoute(std::string& text)
{
    const TVariant entities = vmState.ModelSpace;
    const int count = vmGet(entities, "Count").AsInt();
    if (count <= 0)
        return false;
    auto layer = [&](int i) { return vmGet(Item(entities, i), "LayerIndex").AsInt(); };
    for (int i = TrailingRunStart(1, count, layer); i <= count; ++i) {
        const TVariant e = Item(entities, i);
        if (vmGet(e, "EntityType").AsInt() != 10 || vmGet(e, "PointsCount").AsInt() < 2)
            continue;
        for (int j = 1; j <= 2; ++j) {
            // GetPoint writes its results back into the argument list: x and y land in a[1] and
            // a[2]. z lands in a[3] only when the fourth argument was passed; otherwise z is 0.
            TAutoArgs a{std::int32_t{j}, 0.0, 0.0};
            if (!vmState.DesignCadNoBoundingBox)
                a.push_back(0.0);
            e.AsObject()->Invoke("GetPoint", a);
            const double z = a.size() > 3 ? a[3].AsDouble() : 0.0;
            text += Record(j - 1, a[1].AsDouble(), a[2].AsDouble(), z, 6);
        }
    }
    return true;
}

// Every shape of the active layer is taken, with no layer run, z 0 and ten decimals. Type 3 shapes
// give their first two curve nodes, type 19 shapes their connector's start and end, and other
// shapes nothing. True is returned even for no shapes, so an empty file is written.
bool CorelRoute(std::string& text)
{
    const TVariant shapes = vmGet(vmGet(vmState.Document, "ActiveLayer"), "Shapes");
    const int count = vmGet(shapes, "Count").AsInt();
    auto node = [&](int index, const TVariant& n) {
        text += Record(index, vmGet(n, "PositionX").AsDouble(), vmGet(n, "PositionY").AsDouble(), 0, 10);
    };
    for (int i = 1; i <= count; ++i) {
        const TVariant s = Item(shapes, i);
        const int type = vmGet(s, "Type").AsInt();
        if (type == 3) {
            const TVariant nodes = vmGet(vmGet(s, "Curve"), "Nodes");
            for (int j = 1; j <= 2; ++j)
                node(j - 1, Item(nodes, j));
        } else if (type == 19) {
            const TVariant c = vmGet(s, "Connector");
            node(0, vmGet(c, "StartPoint"));
            node(1, vmGet(c, "EndPoint"));
        }
    }
    return true;
}

void ObjectModelRoute(std::string& FileName)
{
    TLinkForCall link;
    // A zero or negative object count writes nothing.
    if (vmGetCadObjects() <= 0)
        return;
    std::string text;
    const int platform = vmState.Platform;
    // Any platform other than TurboCAD or DesignCAD goes to the Corel reader. A false result, for
    // an empty drawing, writes no file.
    const bool items = platform == cpTurboCad    ? TurboCadRoute(text)
                       : platform == cpDesignCad ? DesignCadRoute(text)
                                                 : CorelRoute(text);
    if (items)
        WriteLineFile(text, FileName);
}

} // namespace

void vmExportCadSelection(std::string& FileName)
{
    vmEnsureConnected();
    const int platform = vmState.Platform;
    // Example: cpMicroStation8 with CadVersion 7.9 takes the macro; with 8.0 it falls to the
    // entity reader. A platform matched by none of the branches leaves FileName unchanged.
    if (platform == cpMicroStation7 || (platform == cpMicroStation8 && vmState.CadVersion < 8.0f))
        MacroRoute(FileName);
    else if (platform == cpMicroStation8 || vmIsAcadOrIcad(platform))
        EntityRoute(FileName);
    else if (platform == cpTurboCad || platform == cpDesignCad || platform == cpCorel)
        ObjectModelRoute(FileName);
}
