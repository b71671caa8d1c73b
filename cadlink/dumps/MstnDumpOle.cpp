/*
 * Writes the same element dump as the macro, but by driving MicroStation through its automation
 * object model. WriteMstnDumpByOle picks the elements for the mode. WriteDumpElement wraps each
 * one in a StartElement/EndElement block and recurses into its components. WriteDumpElementInfo
 * writes keys by element type, with WriteProperties, WriteText and WriteArcDetails adding the
 * details. The application comes from gLink when SetMstnDumpLink set one, else from
 * vmStateDumpLink. Reads the object model may refuse go through Or with a fallback, and any other
 * failure leaves no dump file.
 */
#include "cadlink/dumps/MstnDumpOle.h"

#include "cadlink/model/CadModel.h"
#include "cadlink/dumps/DumpText.h"
#include "cadlink/picks/CadDrawingInfo.h"
#include "cadlink/model/MstnElementType.h"
#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/Funkcje.h"
#include "foundation/Geometry.h"
#include "foundation/SafeFile.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Shared by every call in this file; null makes Link fall back to vmStateDumpLink().
TMstnDumpLink* gLink = nullptr;

TMstnDumpLink& Link()
{
    return gLink ? *gLink : vmStateDumpLink();
}

// Raises aeTypeMismatch instead of returning null, so callers can dereference the result directly.
TAutoObjectPtr Object(const TVariant& v)
{
    TAutoObjectPtr o = v.AsObject();
    if (!o)
        throw EAutoError(aeTypeMismatch, "Object expected");
    return o;
}

// A value that the object model may refuse, with its replacement.
template <class F, class T>
auto Or(F read, T fallback) -> decltype(read())
{
    // Only std::exception failures are replaced, including those raised by Object inside read. The
    // fallback must convert to read's return type.
    try {
        return read();
    } catch (const std::exception&) {
        return fallback;
    }
}

// A two-coordinate point gets z = 0, e.g. (5, 7) writes the key, 5, 7 and 0; coordinates beyond
// the third are dropped.
void WritePoint(TDumpWriter& file, const std::string& key, const TVariant& point)
{
    std::vector<double> p = point.AsDoubles();
    if (p.size() < 2)
        throw EAutoError(aeTypeMismatch, "A point expected");
    p.resize(3, 0.0);
    file.Line(key);
    for (double v : p)
        file.Number(v);
}

bool HasType(int type, std::initializer_list<int> types)
{
    for (int t : types)
        if (t == type)
            return true;
    return false;
}

// The components of a complex element, in order.
std::vector<TAutoObjectPtr> Components(TAutoObject& element)
{
    std::vector<TAutoObjectPtr> list;
    TAutoObjectPtr items = Object(element.Call("GetSubElements"));
    // MoveNext must succeed before each Current read; an empty enumeration gives an empty list.
    while (items->Call("MoveNext").AsBool())
        list.push_back(Object(items->Get("Current")));
    return list;
}

// For cells, level, color, weight and style come from the first component when it can be read, but
// FilePos, Cplx and XData always come from the element itself. FilePos is the element ID as
// DLongToString gives it, or "0". A failing IsComplexElement read is not caught and ends the dump.
void WriteProperties(TDumpWriter& file, TAutoObject& element, int type, TAutoObject& app)
{
    TAutoObjectPtr component;
    if (type == mstCellHeader || type == mstSharedCell)
        component = Or(
            [&] {
                std::vector<TAutoObjectPtr> c = Components(element);
                return c.empty() ? TAutoObjectPtr() : c.front();
            },
            TAutoObjectPtr());
    TAutoObject& source = component ? *component : element;
    file.Line("FilePos");
    file.Line(Or([&] { return app.Call("DLongToString", {element.Get("ID")}).AsString(); }, std::string("0")));
    auto levelName = [](TAutoObject& e) { return Object(e.Get("Level"))->Get("Name").AsString(); };
    // The cell's own level only when its component's fails.
    std::string level;
    try {
        level = levelName(source);
    } catch (const std::exception&) {
        level = component ? Or([&] { return levelName(element); }, std::string()) : std::string();
    }
    file.Line("LevelName");
    file.Line(level);
    file.Line("Color");
    file.Line(std::to_string(Or([&] { return source.Get("Color").AsInt(); }, 0)));
    file.Line("Wt");
    file.Line(std::to_string(Or([&] { return source.Get("LineWeight").AsInt(); }, 0)));
    std::string style =
        Or([&] { return Object(source.Get("LineStyle"))->Get("Name").AsString(); }, std::string());
    file.Line("Style");
    // An empty style name is written as "0".
    file.Line(style.empty() ? "0" : style);
    file.Line("Cplx");
    file.Line(element.Get("IsComplexElement").AsBool() ? "1" : "0");
    std::string xdata = Or(
        [&] {
            std::string text;
            vmXDataToText(vmXDataFromVariant(element.Call("GetXData", {XDataAppName()})), text);
            return text;
        },
        std::string());
    if (!xdata.empty()) {
        file.Line("XData");
        file.Line(xdata);
    }
}

// The text's own justification up to 100; above, found from a scratch
// text "AAA" made with the text as template.
int TextJustification(const TAutoObjectPtr& text, TAutoObject& app)
{
    int j = text->Get("Justification").AsInt();
    if (j <= 100)
        return j;
    // The scratch text serves only to measure: its origin against its range corners tells the
    // placement.
    TAutoObjectPtr scratch =
        Object(app.Call("CreateTextElement1", {text, "AAA", text->Get("Origin"), text->Get("Rotation")}));
    std::vector<double> o = scratch->Get("Origin").AsDoubles();
    TAutoObjectPtr range = Object(scratch->Get("Range"));
    std::vector<double> lo = range->Get("Low").AsDoubles();
    std::vector<double> hi = range->Get("High").AsDoubles();
    if (o.size() < 2 || lo.size() < 2 || hi.size() < 2)
        throw EAutoError(aeTypeMismatch, "A point expected");
    return DumpJustificationFromPlace(o[0], o[1], lo[0], lo[1], hi[0], hi[1],
                                      text->Get("TextHeight").AsDouble());
}

void WriteText(TDumpWriter& file, const TAutoObjectPtr& text, bool Details, TAutoObject& app)
{
    std::string s = text->Get("Text").AsString();
    // String is written even without details; an empty text writes no key.
    if (!s.empty()) {
        file.Line("String");
        file.Line(s);
    }
    if (!Details)
        return;
    // The factor applies only from CadVersion 10 on. 0 is replaced by 1 so the division is
    // defined; e.g. factor 2 turns width 5 into 2.5.
    double factor = Link().CadVersion() >= 10 ? Link().TextSizeFactor() : 1.0;
    if (factor == 0)
        factor = 1.0;
    file.Line("ChWidth");
    file.Number(text->Get("TextWidth").AsDouble() / factor);
    file.Line("ChHeight");
    file.Number(text->Get("TextHeight").AsDouble() / factor);
    file.Line("Font");
    file.Line(std::to_string(Or([&] { return text->Get("FontNumber").AsInt(); }, 0)));
    file.Line("FontName");
    file.Line(Or([&] { return text->Get("FontName").AsString(); }, std::string()));
    file.Line("Justification");
    file.Line(std::to_string(TextJustification(text, app)));
    WriteDumpRotation(file, text->Get("Rotation"));
}

void WriteArcDetails(TDumpWriter& file, TAutoObject& element, bool arc)
{
    file.Line("PrimaryAxis");
    file.Number(element.Get("PrimaryRadius").AsDouble());
    file.Line("SecondaryAxis");
    file.Number(element.Get("SecondaryRadius").AsDouble());
    if (arc) {
        file.Line("StartAngle");
        file.Number(element.Get("StartAngle").AsDouble());
        file.Line("SweepAngle");
        file.Number(element.Get("SweepAngle").AsDouble());
    }
    WriteDumpRotation(file, element.Get("Rotation"));
}

// The elements to write for modes 0, 1 and 2.
TAutoObjectPtr ElementsOfModel(TAutoObject& app, const std::string& S2, int Mode)
{
    // Mode 1 takes the active model's selection and ignores S2. Otherwise a non-empty S2 selects
    // an attachment by index. The scan criteria are made inside MicroStation when possible, else
    // locally from the same progId.
    TAutoObjectPtr model = Object(app.Get("ActiveModelReference"));
    if (Mode == 1)
        return Object(model->Call("GetSelectedElements"));
    if (!S2.empty())
        model = Object(Object(model->Get("Attachments"))->Call("Item", {DumpStrToInt(S2)}));
    const char* progId = "MicroStationDGN.ElementScanCriteria";
    TAutoObjectPtr criteria = Or([&] { return Object(app.Call("CreateObjectInMicroStation", {progId})); },
                                 TAutoObjectPtr());
    if (!criteria)
        criteria = CreateAutoObject(progId);
    criteria->Call("ExcludeNonGraphical");
    return Object(model->Call("Scan", {criteria}));
}

} // namespace

void SetMstnDumpLink(TMstnDumpLink* link)
{
    gLink = link;
}

// Numbers use '.' as the decimal separator.
void TDumpWriter::Number(double v)
{
    Line(FloatToStrGeneral(v, '.'));
}

// The tolerance is a twentieth of the character height; e.g. height 2 gives 0.1. The origin is
// tested against the range centre, the low corner, (Hx, Ly) and (Cx, Ly), in that order. Otherwise
// the band of its direction from the centre decides. Directly above gives 0 grads → 6, right gives
// 100 → 10, and below gives 200 → 20.
int DumpJustificationFromPlace(double Ox, double Oy, double Lx, double Ly, double Hx, double Hy,
                               double CharHeight)
{
    double t = CharHeight / 20;
    double Cx = (Lx + Hx) / 2, Cy = (Ly + Hy) / 2;
    if (PointDistance(Ox, Oy, Cx, Cy) < t)
        return 7;
    if (PointDistance(Ox, Oy, Lx, Ly) < t)
        return 2;
    if (PointDistance(Ox, Oy, Hx, Ly) < t)
        return 11;
    if (PointDistance(Ox, Oy, Cx, Ly) < t)
        return 8;
    // From the y axis towards the x axis, in grads.
    double g = NormalizeToPeriod(true, static_cast<double>(ArcTan2(Ox - Cx, Oy - Cy)) * 200 / std::numbers::pi, 400);
    if (g < 1 || g > 399)
        return 6;
    if (g < 99)
        return 9;
    if (g < 101)
        return 10;
    if (g < 199)
        return 24;
    if (g < 201)
        return 20;
    if (g < 299)
        return 16;
    if (g < 301)
        return 1;
    return 0;
}

double WriteDumpRotation(TDumpWriter& file, const TVariant& Matrix)
{
    std::vector<double> m = Matrix.AsDoubles();
    if (m.size() != 9)
        throw EAutoError(aeTypeMismatch, "A matrix of 9 numbers expected");
    file.Line("RotationMatrix");
    for (double v : m)
        file.Number(v);
    // The angle is that of the matrix's second row, with -π taken as π, minus π/2. Example: m[3] =
    // 0 and m[4] = 1 give π/2 - π/2 = 0.
    double a = std::atan2(m[4], m[3]);
    if (a <= -std::numbers::pi)
        a = std::numbers::pi;
    a -= std::numbers::pi / 2;
    file.Line("Rotation");
    file.Number(a);
    return a;
}

// TypeName and Props are written as the placeholders "?" and "0". Origin, end points, vertices and
// text keys are written even without details.
void WriteDumpElementInfo(TDumpWriter& file, int, const TAutoObjectPtr& Element, bool Details, TAutoObject& App)
{
    TAutoObject& e = *Element;
    int type = MstnElementTypeCode(e);
    file.Line("Type");
    file.Line(std::to_string(type));
    file.Line("TypeName");
    file.Line("?");
    file.Line("Props");
    file.Line("0");
    if (Details)
        WriteProperties(file, e, type, App);
    if (type == mstCellHeader || type == mstSharedCell) {
        file.Line("CellName");
        file.Line(e.Get("Name").AsString());
        WriteDumpRotation(file, e.Get("Rotation"));
    }
    // For the first group of types inside, a missing Origin raises an error. For the others it is
    // written only when the object model returns one.
    if (HasType(type, {2, 3, 7, 15, 16, 17, 34, 35, 37})) {
        // Lines, text nodes, definitions and tags may have no origin; the
        // reader takes none from them.
        if (HasType(type, {2, 15, 16, 17, 35}))
            WritePoint(file, "Origin", e.Get("Origin"));
        else if (TVariant origin = Or([&] { return e.Get("Origin"); }, TVariant()); !origin.IsEmpty())
            WritePoint(file, "Origin", origin);
    }
    if (HasType(type, {3, 11, 12, 16, 27})) {
        WritePoint(file, "StartPoint", e.Get("StartPoint"));
        WritePoint(file, "EndPoint", e.Get("EndPoint"));
    }
    if (HasType(type, {3, 4, 6, 11, 22})) {
        TVariant list = e.Call("GetVertices");
        const TVarArray& vertices = list.AsArray();
        file.Line("PtCount");
        file.Line(std::to_string(vertices.items.size()));
        for (const TVariant& v : vertices.items)
            WritePoint(file, "Vertex", v);
    }
    if (type == mstText)
        WriteText(file, Element, Details, App);
    if (Details && (type == mstArc || type == mstEllipse))
        WriteArcDetails(file, e, type == mstArc);
}

// Components nest one depth deeper each level with no limit here. ReadMstnEntityDump raises
// EConvertError past MstnDumpMaxDepth.
void WriteDumpElement(TDumpWriter& file, int Depth, const TAutoObjectPtr& Element, bool Details, TAutoObject& App)
{
    file.Line("StartElement");
    file.Line(std::to_string(Depth));
    WriteDumpElementInfo(file, Depth, Element, Details, App);
    if (Element->Get("IsComplexElement").AsBool())
        for (const TAutoObjectPtr& component : Components(*Element))
            WriteDumpElement(file, Depth + 1, component, Details, App);
    file.Line("EndElement");
    file.Line(std::to_string(Depth));
}

// A mode of 10 or more means no details; e.g. 13 becomes a pick without details. The old file is
// removed first and again on any failure, so a caller sees no file rather than a partial one. Pick
// failures are swallowed, and a mode outside 0 to 4 also writes an empty dump. In mode 4, S1 is
// the element handle.
void WriteMstnDumpByOle(const std::string& FileName, const std::string& S2, const std::string& S1,
                        double& PickX, double& PickY, double& PickZ, int Mode)
{
    bool details = Mode < 10;
    if (!details)
        Mode -= 10;
    std::remove(FileName.c_str());
    try {
        TDumpWriter file;
        TAutoObjectPtr app = Link().Application();
        if (!app)
            throw EAutoError(aeNotRunning, "No MicroStation application");
        if (Mode == 0 || Mode == 1 || Mode == 2) {
            TAutoObjectPtr elements = ElementsOfModel(*app, S2, Mode);
            while (elements->Call("MoveNext").AsBool())
                WriteDumpElement(file, 0, Object(elements->Get("Current")), details, *app);
        } else if (Mode == 3) {
            try {
                std::string handle = Link().GetElement(S1, PickX, PickY);
                PickZ = Link().LastPickZ();
                if (!handle.empty())
                    if (TAutoObjectPtr element = Link().ElementByHandleInModel(handle, Link().LastPickModel()))
                        WriteDumpElement(file, 0, element, details, *app);
            } catch (const std::exception&) {
            }
        } else if (Mode == 4) {
            TAutoObjectPtr element = Link().ElementByHandleInModel(S1, "");
            if (!element)
                throw EAutoError(aeFailed, "No element with this handle");
            WriteDumpElement(file, 0, element, details, *app);
        }
        // The text is converted from UTF-8 to ANSI and written in one atomic step.
        if (!WriteFileAtomically(FileName, Utf8ToAnsi(file.Text())))
            throw EDorvikError("The dump cannot be written");
    } catch (const std::exception&) {
        std::remove(FileName.c_str());
    }
}
