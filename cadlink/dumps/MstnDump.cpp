// The element-dump reader of MstnDump.h.
#include "cadlink/dumps/MstnDump.h"

#include "cadlink/dumps/GroupJoin.h"
#include "cadlink/model/MstnElementType.h"
#include "foundation/Errors.h"
#include "foundation/NvLang.h"

#include <cmath>
#include <typeinfo>

namespace {

// Null gives false, and the type must match exactly, not through a base.
template <class T>
bool IsExactly(const CmEntity* e)
{
    return e && typeid(*e) == typeid(T);
}

// Unknown element types give nullptr; their items are then still read and dropped. A cell header
// with bit 128 of props set becomes a group that keeps its nested elements, and any other cell
// header becomes a symbol.
std::unique_ptr<CmEntity> NewEntityOfType(int type, int props)
{
    switch (type) {
    case mstCellHeader:
        if (props & 128)
            return std::make_unique<CmEntities>();
        return std::make_unique<CmSymbolEntity>();
    case mstSharedCell:
        return std::make_unique<CmSymbolEntity>();
    case mstLine:
    case mstLineString:
    case mstShape:
        return std::make_unique<CmPolylineEntity>();
    case mstComplexChain:
        return std::make_unique<CmPolyarcEntity>();
    case mstComplexShape: {
        auto shape = std::make_unique<CmPolyarcEntity>();
        shape->Closed = true;
        return shape;
    }
    case mstEllipse:
        return std::make_unique<CmCircleEntity>();
    case mstArc:
        return std::make_unique<CmArcEntity>();
    case mstText:
        return std::make_unique<CmTextEntity>();
    default:
        return nullptr;
    }
}

bool IsPointKey(const std::string& key)
{
    // These keys are followed by three value lines, x, y and z. Any key starting with CellBox
    // counts.
    return key == "Origin" || key == "StartPoint" || key == "EndPoint" || key == "Centroid" ||
           key == "RangeLow" || key == "RangeHigh" || key == "Vertex" || key.rfind("CellBox", 0) == 0;
}

void ReadPointItem(CmEntity* e, const std::string& key, const TCadPoint3D& p)
{
    // Only Origin and Vertex are used; the other point keys are read and dropped. Vertex adds only
    // to plain polylines, so chains and complex shapes get their points from their nested
    // elements.
    if (key == "Origin") {
        if (auto* s = dynamic_cast<CmSymbolEntity*>(e)) {
            s->x = p.X, s->y = p.Y, s->z = p.Z;
        } else if (auto* t = dynamic_cast<CmTextEntity*>(e)) {
            t->x = p.X, t->y = p.Y, t->z = p.Z;
        } else if (auto* c = dynamic_cast<CmCircleEntity*>(e)) {
            c->x = p.X, c->y = p.Y, c->z = p.Z;
        }
    } else if (key == "Vertex" && IsExactly<CmPolylineEntity>(e)) {
        static_cast<CmPolylineEntity*>(e)->AddVertex(p.X, p.Y, p.Z);
    }
}

// One item with its first value line v; items of more lines read the rest.
void ReadValueItem(TDumpLines& file, CmEntity* e, const std::string& key, const std::string& v)
{
    auto* symbol = dynamic_cast<CmSymbolEntity*>(e);
    auto* text = dynamic_cast<CmTextEntity*>(e);
    auto* circle = dynamic_cast<CmCircleEntity*>(e);
    auto* arc = dynamic_cast<CmArcEntity*>(e);
    auto* graphic = dynamic_cast<CmGraphicEntity*>(e);
    if (key == "RotationMatrix") {
        // Value line v is the first of nine, so eight more are skipped, stopping at the file's
        // end.
        for (int i = 1; i < 9 && !file.Eof(); ++i)
            file.ReadLine();
    } else if (key == "Style") {
        // A style of character 24 is followed by one more line.
        if (!v.empty() && v[0] == '\x18')
            file.ReadLine();
        else if (graphic && !v.empty())
            graphic->SetLineStyle(v);
    } else if (key == "Color") {
        // The colour is parsed even for a null entity, and through the throwing reader, so a
        // non-integer colour ends the whole read with EConvertError.
        int color = DumpStrToInt(v);
        if (e)
            e->SetColor(color);
    } else if (!e) {
        // Every key below needs an entity; for a null one the value line is simply dropped.
        return;
    } else if (key == "FilePos") {
        e->Handle = DumpTrim(v);
    } else if (key == "LevelName") {
        e->SetLayer(v);
    } else if (key == "Wt") {
        if (graphic)
            graphic->SetWeight(DumpStrToIntDef(v, 0));
    } else if (key == "XData") {
        e->XDataString = DumpTrim(v);
    } else if (key == "CellName") {
        if (symbol)
            symbol->SymbolName = v;
    } else if (key == "Rotation") {
        // For an arc, Rotation is subtracted from the start angle, so order counts. StartAngle 1.0
        // then Rotation 0.5 gives 0.5, while a Rotation read first is overwritten by the later
        // StartAngle.
        double r = DumpStrToFloat(v);
        if (symbol)
            symbol->rotation = r;
        else if (text)
            text->rotation = r;
        else if (arc)
            arc->startAngle -= r;
    } else if (key == "ChWidth") {
        if (text)
            text->FontWidith = DumpStrToFloat(v);
    } else if (key == "ChHeight") {
        if (text)
            text->FontHeight = DumpStrToFloat(v);
    } else if (key == "Justification") {
        if (text)
            text->alignment = MstnJustificationToAlignment(DumpStrToIntDef(v, 0));
    } else if (key == "String") {
        if (text)
            text->Text = v;
    } else if (key == "PrimaryAxis") {
        if (circle)
            circle->radius = DumpStrToFloat(v);
        else if (symbol)
            symbol->scale = DumpStrToFloat(v);
    } else if (key == "StartAngle") {
        if (arc)
            arc->startAngle = DumpStrToFloat(v);
    } else if (key == "SweepAngle") {
        if (arc)
            arc->sweepAngle = DumpStrToFloat(v);
    }
}

// A nested element's geometry appended to a polyline with arcs.
void AppendGeometry(CmPolyarcEntity& to, const CmEntity& nested)
{
    if (IsExactly<CmPolylineEntity>(&nested)) {
        const auto& line = static_cast<const CmPolylineEntity&>(nested);
        // A chain that already has points skips the nested line's first vertex, which is taken to
        // be the previous end.
        for (int i = to.Vertices.Empty() ? 0 : 1; i < line.Vertices.Count(); ++i)
            to.AddVertex(line.Vertices[i].X, line.Vertices[i].Y, line.Vertices[i].Z);
    } else if (IsExactly<CmArcEntity>(&nested)) {
        const auto& a = static_cast<const CmArcEntity&>(nested);
        if (to.Vertices.Empty())
            to.AddVertex(a.x + a.radius * std::cos(a.startAngle), a.y + a.radius * std::sin(a.startAngle), a.z);
        // The arc's bulge goes on the vertex where the arc starts, and then its end point is
        // added. A sweep of pi gives bulge tan(pi/4) = 1.
        to.Bulges.Last() = std::tan(a.sweepAngle / 4);
        double end = a.startAngle + a.sweepAngle;
        to.AddVertex(a.x + a.radius * std::cos(end), a.y + a.radius * std::sin(end), a.z);
    }
}

void TakeNested(CmEntity& e, std::unique_ptr<CmEntity> nested)
{
    // A group keeps the nested entity. A symbol takes only layer, colour and line style from the
    // first nested element, and only while its own layer is empty, then drops it. A polyline with
    // arcs appends the nested geometry, and any other entity drops it.
    if (auto* group = dynamic_cast<CmEntities*>(&e)) {
        group->AddEntity(std::move(nested));
    } else if (auto* symbol = dynamic_cast<CmSymbolEntity*>(&e)) {
        if (symbol->Layer().empty()) {
            symbol->SetLayer(nested->Layer());
            symbol->SetColor(nested->Color());
            if (auto* g = dynamic_cast<CmGraphicEntity*>(nested.get()))
                symbol->SetLineStyle(g->LineStyle());
        }
    } else if (auto* pa = dynamic_cast<CmPolyarcEntity*>(&e)) {
        AppendGeometry(*pa, *nested);
    }
}

template <class T>
std::unique_ptr<T> WithProperties(const CmGraphicEntity& from)
{
    // Copies handle, layer, colour, weight, line style and extended data, but not the closed or
    // selected flags.
    auto to = std::make_unique<T>();
    to->Handle = from.Handle;
    to->SetLayer(from.Layer());
    to->SetColor(from.Color());
    to->SetWeight(from.Weight());
    to->SetLineStyle(from.LineStyle());
    to->XDataString = from.XDataString;
    return to;
}

std::unique_ptr<CmEntity> Finish(std::unique_ptr<CmEntity> e, int type)
{
    // A shape of more than three vertices loses its last vertex and is closed: a square dumped
    // with five points keeps four.
    if (type == mstShape && IsExactly<CmPolylineEntity>(e.get())) {
        auto* shape = static_cast<CmPolylineEntity*>(e.get());
        if (shape->Vertices.Count() > 3) {
            shape->DeleteVertex(shape->Vertices.Count() - 1);
            shape->Closed = true;
        }
    }
    if (auto* pa = dynamic_cast<CmPolyarcEntity*>(e.get())) {
        int n = pa->Vertices.Count();
        // An open three-vertex polyline with arcs that ends where it starts is closed on two
        // vertices. One that is already closed, such as a complex shape, drops its last vertex
        // when it has more than two.
        if (n == 3 && !pa->Closed && PointsEqual(pa->Vertices[0], pa->Vertices[2])) {
            pa->DeleteVertex(2);
            pa->Closed = true;
        } else if (n > 2 && pa->Closed) {
            pa->DeleteVertex(n - 1);
        }
    }
    if (IsExactly<CmEntities>(e.get())) {
        auto* group = static_cast<CmEntities*>(e.get());
        if (group->Count() == 0)
            return nullptr;
        // The joined entity takes its properties from the group's first member when one remains. A
        // group that does not join is returned as it is.
        if (auto replacement = JoinEntityGroup(*group)) {
            if (const CmEntity* first = group->GetEntity(0))
                replacement->CopyPropertiesFromEntity(*first);
            e = std::move(replacement);
        }
    }
    if (IsExactly<CmPolylineEntity>(e.get())) {
        auto* line = static_cast<CmPolylineEntity*>(e.get());
        if (line->Vertices.Count() == 2) {
            const TCadPoint3D& a = line->Vertices[0];
            const TCadPoint3D& b = line->Vertices[1];
            // A two-vertex line shorter than 0.0001 becomes a point symbol at its first vertex.
            if (std::sqrt((a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y) + (a.Z - b.Z) * (a.Z - b.Z)) <
                0.0001) {
                auto symbol = WithProperties<CmSymbolEntity>(*line);
                symbol->x = a.X, symbol->y = a.Y, symbol->z = a.Z;
                e = std::move(symbol);
            }
        }
    }
    // An arc sweeping more than 2 pi becomes a circle with the same centre and radius.
    if (auto* arc = dynamic_cast<CmArcEntity*>(e.get()); arc && arc->sweepAngle > 6.28318530717958) {
        auto circle = WithProperties<CmCircleEntity>(*arc);
        circle->x = arc->x, circle->y = arc->y, circle->z = arc->z;
        circle->radius = arc->radius;
        e = std::move(circle);
    }
    return e;
}

} // namespace

int MstnJustificationToAlignment(int code)
{
    switch (code) {
    case 0:
    case 3:
        return 0;
    case 1:
    case 4:
        return 24;
    case 6:
        return 6;
    case 7:
        return 30;
    case 8:
        return 31;
    case 9:
    case 12:
        return 2;
    case 10:
    case 13:
        return 26;
    case 11:
    case 14:
        return 27;
    case 16:
        return 8;
    case 20:
        return 14;
    case 24:
        return 10;
    // Any code not listed, negative ones included, gives 25.
    default:
        return 25;
    }
}

void ReadDumpPoint(TDumpLines& file, double& X, double& Y, double& Z)
{
    X = Y = Z = 0;
    // When the first line is not a number, only that line is used and all three coordinates stay
    // 0. The lines after it are then read as keys.
    if (!DumpTryStrToFloat(file.ReadLine(), X)) {
        X = 0;
        return;
    }
    // The next two lines must be numbers; an empty line or the file's end
    // reads as 0.
    for (double* v : {&Y, &Z}) {
        std::string line = DumpTrim(file.ReadLine());
        if (!line.empty() && !DumpTryStrToFloat(line, *v))
            throw EConvertError("'" + line + "' is not a valid floating point value");
    }
}

std::unique_ptr<CmEntity> ReadMstnDumpElement(int Depth, TDumpLines& file)
{
    // The depth is checked before anything is read, so nesting beyond MstnDumpMaxDepth ends the
    // whole read with EConvertError.
    if (Depth > MstnDumpMaxDepth)
        throw EConvertError(FormatMessageText(
            GetTranslatedMessage("MstnDumpTooDeep", "Elementy w pliku zrzutu są zagnieżdżone głębiej niż %s poziomów."),
            {std::to_string(MstnDumpMaxDepth)}));
    std::string header[7];
    for (std::string& line : header) {
        // A file ending inside the seven header lines gives nullptr.
        if (file.Eof())
            return nullptr;
        line = DumpTrim(file.ReadLine());
    }
    DumpStrToInt(header[0]);
    int type = DumpStrToInt(header[2]);
    int props = DumpStrToInt(header[6]);
    std::unique_ptr<CmEntity> e = NewEntityOfType(type, props);
    while (!file.Eof()) {
        std::string key = file.ReadLine();
        if (key == "EndElement") {
            // The line after EndElement is skipped.
            file.ReadLine();
            break;
        }
        if (key == "StartElement") {
            // The nested element is always read so that the position moves past it, even when this
            // element is of an unknown type.
            std::unique_ptr<CmEntity> nested = ReadMstnDumpElement(Depth + 1, file);
            if (nested && e)
                TakeNested(*e, std::move(nested));
        } else if (file.Eof()) {
            // A key without its value lines.
            break;
        } else if (IsPointKey(key)) {
            TCadPoint3D p;
            ReadDumpPoint(file, p.X, p.Y, p.Z);
            ReadPointItem(e.get(), key, p);
        } else {
            std::string v = file.ReadLine();
            ReadValueItem(file, e.get(), key, v);
        }
    }
    if (!e)
        return nullptr;
    return Finish(std::move(e), type);
}

std::unique_ptr<CmEntities> ReadMstnEntityDump(const std::string& FileName)
{
    TDumpLines file;
    if (!file.Open(FileName))
        return nullptr;
    auto result = std::make_unique<CmEntities>();
    while (!file.Eof()) {
        // One line before each top-level element is skipped. A file that cannot be opened, or one
        // that yields no entity, gives nullptr.
        file.ReadLine();
        if (auto e = ReadMstnDumpElement(0, file))
            result->AddEntity(std::move(e));
    }
    if (result->Count() == 0)
        return nullptr;
    return result;
}
