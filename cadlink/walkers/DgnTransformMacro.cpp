// The two-pass transform macro of MicroStation before version 10.
#include "cadlink/walkers/DgnTransformMacro.h"

#include "cadlink/channels/CadChannels.h"
#include "engine/RoundPlacement.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include "foundation/NvLang.h"
#include "foundation/TempEx.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>

namespace {

using TLines = std::vector<std::string>;

void Add(TLines& l, std::initializer_list<std::string> lines)
{
    l.insert(l.end(), lines.begin(), lines.end());
}

// Pass 2 reads on while B holds lines; where it ends (sh=1) the rest is
// counted left, never written with the values of the last line read.
void ReadB(TLines& l, const std::string& input)
{
    l.push_back("If EOF(1) Then sh=1");
    l.push_back("If sh=0 Then Input #1, " + input);
}

void Head(TLines& l)
{
    Add(l, {"Option Base 1", "Sub main", "Dim element as New MbeElement", "Dim check as New MbeElement",
            "Dim filePos as Long", "dim point\tas MbePoint", "dim point2\tas MbePoint", "dim point0\tas MbePoint",
            "dim pt3\tas MbePoint", "dim s3\tas MbePoint", "dim e3\tas MbePoint", "dim points()\tas MbePoint",
            "dim got()\tas MbePoint", "dim rotation(1 to 3,1 to 3) as Double", "dim angle       as Double",
            "dim iPoint\tas Integer"});
    for (const char* v : {"x", "y", "z", "x2", "y2", "z2", "x3", "y3", "z3"})
        l.push_back(std::string("dim ") + v + " as Double");
    Add(l, {"dim angle2 as Double", "dim scale as Double", "dim dist as MbePoint", "dim ok as Long",
            "dim sca as Long", "dim ok2 as Long", "dim ok3 as Long", "Dim su_per_mu As Double", "Dim delta As Double",
            "Dim r1 As Double", "Dim fp2 as Long", "dim sh as Integer", "dim done as Integer", "dim bad as Integer",
            "dim nck as Integer", "dim k as Integer", "dim nElem as Long", "dim deferred as Integer", "dim cx(1 to 2) as Double", "dim cy(1 to 2) as Double",
            "dim nLeft(0 to 255) as Long", "dim nWrong(0 to 255) as Long", "on error resume next",
            "MbeSendCommand \"choose none\""});
}

void GlobalOrigin(TLines& l)
{
    Add(l, {"delta = 2^31", "status = MbeDgnInfo.getGlobalOrigin(point)", "point.x = point.x *-1",
            "point.y = point.y *-1", "point.z = point.z *-1", "MbeCurrentTransform.scalarFromUors delta",
            "MbeCurrentTransform.scalarFromUors point.x", "MbeCurrentTransform.scalarFromUors point.y",
            "MbeCurrentTransform.scalarFromUors point.z", "point.x = point.x - delta", "point.y = point.y - delta",
            "point.z = point.z - delta", "Print #1, Str$(point.x),Str$(point.y),Str$(point.z)"});
}

// ok2: 1 vertex element (two points or more, each written from B), 2 one
// point (centroid, origin) with a turn and a scale, 0 nothing.
void Classification(TLines& l)
{
    Add(l, {"ok2=0",
            "If (element.type=MBE_Arc) or (element.type=MBE_Curve) or (element.type=MBE_BSplineCurve) Then",
            "If element.getCentroid (point) = MBE_Success Then", "ok2=2", "End If", "Else",
            "If (element.getPoints(points) = MBE_Success) Then", "If Ubound(points)-LBound(points)>=1 Then", "ok2=1",
            "End If", "End If", "End If", "If ok2=0 Then", "If element.getOrigin (point) = MBE_Success Then",
            "If (point.x<>0) and (point.y<>0) Then", "ok2=2", "End If", "End If", "End If", "If ok2=0 Then",
            "If element.getCentroid (point) = MBE_Success Then", "If (point.x<>0) and (point.y<>0) Then", "ok2=2",
            "End If", "End If", "End If"});
}

// Counts the current element left (not written) or wrong (read back
// elsewhere than B asked).
void CountLeft(TLines& l)
{
    l.push_back("nLeft(element.type) = nLeft(element.type) + 1");
}

void CountWrongIfBad(TLines& l)
{
    l.push_back("If bad=1 Then nWrong(element.type) = nWrong(element.type) + 1");
}

// The distance test of a read-back point against B's, within 2 mm.
std::string Near(const std::string& p, const std::string& x, const std::string& y)
{
    return "(Sqr((" + p + ".x-" + x + ")^2+(" + p + ".y-" + y + ")^2) <= 0.002)";
}

void Vertices(TLines& l, bool write)
{
    Add(l, {"If ok2=1 Then"});
    if (write)
        l.push_back("Print #1, \"E \" & CStr(element.type)");
    else
        l.push_back("nElem = nElem + 1");
    l.push_back("For iPoint = LBound(points) To Ubound(points)");
    if (write) {
        l.push_back("Print #1,points(iPoint).x,points(iPoint).y,points(iPoint).z");
    } else {
        ReadB(l, "x,y,z");
        ReadB(l, "x2,y2,z2");
        Add(l, {"points(iPoint).x = x2", "points(iPoint).y = y2", "points(iPoint).z = z2"});
    }
    l.push_back("Next iPoint");
    if (write)
        return;
    Add(l, {"done=0", "If sh=0 Then", "If element.setPoints (points) = MBE_Success Then",
            "If element.rewrite() = MBE_Success Then done=1", "End If", "End If", "If done=0 Then"});
    CountLeft(l);
    // Every vertex read back from the design.
    Add(l, {"Else", "bad=1", "If check.fromFile(element.filePos) >= 0 Then",
            "If check.getPoints(got) = MBE_Success Then",
            "If UBound(got)-LBound(got) = UBound(points)-LBound(points) Then", "bad=0",
            "For k = LBound(points) To UBound(points)",
            "If Not " + Near("got(k)", "points(k).x", "points(k).y") + " Then bad=1", "Next k", "End If", "End If",
            "End If"});
    CountWrongIfBad(l);
    l.push_back("End If");
}

// The angle of the element's x axis over the whole turn, so that only an
// unrotated element reads 0; an arc's line carries its end points too, an
// ellipse's the end of its primary axis twice (a closed curve).
void WriteAngle(TLines& l)
{
    Add(l, {"angle =0", "If element.getRotation(rotation)  = MBE_Success Then", "r1=rotation(1,1)", "If r1<>0 Then",
            "angle =atn( rotation(1,2)/rotation(1,1))", "If r1<0 Then angle = angle + 3.14159265358979", "Else",
            "angle = 0", "If rotation(1,2)>0 Then angle = 1.5707963267949",
            "If rotation(1,2)<0 Then angle = -1.5707963267949", "End If", "End If", "ok3=0",
            "If element.type=MBE_Arc Then", "If element.getEndPoints(s3, e3) = MBE_Success Then ok3=1", "End If",
            "If element.type=MBE_Ellipse Then", "s3.x = point.x + element.primaryAxis*Cos(angle)",
            "s3.y = point.y + element.primaryAxis*Sin(angle)", "s3.z = point.z", "e3.x = s3.x", "e3.y = s3.y",
            "e3.z = s3.z", "ok3=1", "End If", "If ok3=1 Then",
            "Print #1, Str$(angle),Str$(s3.x),Str$(s3.y),Str$(s3.z),Str$(e3.x),Str$(e3.y),Str$(e3.z)", "Else",
            "Print #1, Str$(angle)", "End If"});
}

// The anchor read back as pass 1 found it, and an arc's end points.
void CheckAnchor(TLines& l)
{
    Add(l, {"bad=1", "If check.fromFile(element.filePos) >= 0 Then", "ok3=0",
            "If (check.type=MBE_Arc) or (check.type=MBE_Curve) or (check.type=MBE_BSplineCurve) Then",
            "If check.getCentroid(pt3) = MBE_Success Then ok3=1", "Else",
            "If check.getOrigin(pt3) = MBE_Success Then ok3=1",
            "If ok3=0 Then", "If check.getCentroid(pt3) = MBE_Success Then ok3=1", "End If", "End If",
            "If ok3=1 Then", "If " + Near("pt3", "x2", "y2") + " Then bad=0", "End If", "If (bad=0) and (nck=2) Then",
            "bad=1", "If check.getEndPoints(s3, e3) = MBE_Success Then",
            "If " + Near("s3", "cx(1)", "cy(1)") + " and " + Near("e3", "cx(2)", "cy(2)") + " Then bad=0", "End If",
            "End If", "End If"});
}

// Neither a text, a text node nor a tag, and one of them.
const std::string kNotText = "((element.type<>MBE_Text) and (element.type<>MBE_TextNode) and (element.type<>MBE_Tag))";
const std::string kText = "((element.type=MBE_Text) or (element.type=MBE_TextNode) or (element.type=MBE_Tag))";

// ok3=1 for a text or tag whose far end (the corner of its range farthest
// from its origin) would miss by more than 2 mm unscaled.
void TextFarEnd(TLines& l)
{
    Add(l, {"ok3=0", "If " + kText + " Then", "If element.getOrigin(pt3) = MBE_Success Then",
            "If element.getRange(s3, e3) = MBE_Success Then", "x3 = Abs(s3.x-pt3.x)",
            "If Abs(e3.x-pt3.x)>x3 Then x3 = Abs(e3.x-pt3.x)", "y3 = Abs(s3.y-pt3.y)",
            "If Abs(e3.y-pt3.y)>y3 Then y3 = Abs(e3.y-pt3.y)",
            "If Abs(scale-1)*Sqr(x3^2+y3^2) > 0.002 Then ok3=1", "End If", "End If", "End If"});
}

void MoveRotateScale(TLines& l, const TDgnMacroOptions& o, bool textNodeFix)
{
    Add(l, {"nElem = nElem + 1", "deferred=0"});
    ReadB(l, "x,y,z");
    ReadB(l, "x2,y2,z2");
    ReadB(l, "angle");
    ReadB(l, "angle2");
    ReadB(l, "scale");
    ReadB(l, "nck");
    Add(l, {"If sh=1 Then nck=0", "For k = 1 To nck"});
    ReadB(l, "cx(k),cy(k),z3");
    Add(l, {"Next k", "done=0", "If (sh=0) and (nck>=0) Then", "dist.x = x2-x", "dist.y = y2-y", "dist.z = z2-z",
            "If element.Move(dist) = MBE_Success Then", "If element.rewrite() = MBE_Success Then done=1"});
    if (textNodeFix)
        Add(l, {"If element.Type=MBE_TextNode Then", "If element.getOrigin(point2)=MBE_Success Then",
                "If (Abs(point2.x-x2)>0.001) or (Abs(point2.y-y2)>0.001) then", "MbeLocateElement element.filePos",
                "MbeSendCommand \"move element\"", "MbeSendDataPoint point0", "MbeSendDataPoint dist",
                "MbeSendCommand \"NULL\"", "MbeWriteStatus \" Transformuję rysunek...\"", "deferred=1", "End If",
                "End If", "End If"});
    Add(l, {"End If", "End If", "If done=1 Then", "point2.x = x2", "point2.y = y2", "point2.z = z2"});
    TextFarEnd(l);
    const bool noRotate = o.NoRotateUnrotatedText || o.NoRotateUnrotatedSymbol;
    if (noRotate)
        Add(l, {"If angle=0 Then", "ok = 0", "Else", "ok = 1", "End If"});
    if (noRotate || o.NoScaleSymbol)
        Add(l, {"sca = 0", "If element.type=MBE_CellHeader Then",
                "If (element.cellName=\"\") or (InStr(element.cellName,\"*\")=1) or "
                "(InStr(element.cellName,\"DWG Hatch:\")=1)  Then",
                "ok = 1", "sca = 1", "End If", "End If"});
    if (o.NoRotateUnrotatedText && o.NoRotateUnrotatedSymbol)
        l.push_back("If (ok=1) or ((element.type<>MBE_CellHeader) and " + kNotText + ") Then");
    else if (o.NoRotateUnrotatedText)
        l.push_back("If (ok=1) or " + kNotText + " Then");
    else if (o.NoRotateUnrotatedSymbol)
        l.push_back("If (ok=1) or (element.type<>MBE_CellHeader) Then");
    Add(l, {"If element.rotate(angle2, 0.0, 0.0, point2) = MBE_Success Then", "stat=element.rewrite()", "End If"});
    if (o.NoScaleSymbol)
        l.push_back("If (sca=1) or (ok3=1) or ((element.type<>MBE_CellHeader) and " + kNotText + ") Then");
    else
        l.push_back("If (ok3=1) or " + kNotText + " Then");
    Add(l, {"If element.scale(scale, scale, 1, point2) = MBE_Success Then", "stat=element.rewrite()", "End If",
            "End If"});
    if (noRotate)
        l.push_back("End If");
    // A node moved by the key-in moves after the macro: checked by Dorvik.
    Add(l, {"If deferred=1 Then", "Print #2, \"D \" & CStr(nElem) & \" \" & CStr(element.type)", "Else"});
    CheckAnchor(l);
    CountWrongIfBad(l);
    Add(l, {"End If", "Else"});
    CountLeft(l);
    l.push_back("End If");
}

// Pass 2's answer: "D element type" for each element whose check is left
// to Dorvik (while the pass runs), "L type n" for the elements left, "W
// type n" for those found wrong, then "E" once the design was gone through.
void WriteAnswer(TLines& l)
{
    Add(l, {"For k = 0 To 255",
            "If nLeft(k)>0 Then Print #2, \"L \" & CStr(k) & \" \" & CStr(nLeft(k))",
            "If nWrong(k)>0 Then Print #2, \"W \" & CStr(k) & \" \" & CStr(nWrong(k))", "Next k", "Print #2, \"E\"",
            "Close #2"});
}

// Runs of blanks as one blank, trimmed.
std::string Collapsed(const std::string& line)
{
    std::string t;
    bool blank = false;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !t.empty())
            t += ' ';
        blank = false;
        t += c;
    }
    return t;
}

// The numbers of a line of blank-separated fields.
std::vector<double> Numbers(const std::string& line)
{
    std::vector<double> v;
    size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
            ++p;
        const size_t start = p;
        while (p < line.size() && line[p] != ' ' && line[p] != '\t')
            ++p;
        if (p > start)
            v.push_back(StrToFloatTolerant(line.substr(start, p - start)));
    }
    return v;
}

void Remove(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace

std::vector<std::string> DgnTransformMacroLines(const std::string& ExchangeFile, bool WritePass,
                                                const TDgnMacroOptions& Options, bool TextNodeFix)
{
    TLines l;
    Head(l);
    if (WritePass)
        Add(l, {"MbeWriteStatus \" Analizuję rysunek...\""});
    else
        Add(l, {"MbeWriteStatus \" Transformuję rysunek...\""});
    l.push_back("Open " + vmBasicString(ExchangeFile) + " For " + (WritePass ? "Output" : "Input") + " As #1");
    if (!WritePass)
        l.push_back("Open " + vmBasicString(DgnMacroAnswerFile(ExchangeFile)) + " For Output As #2");
    if (WritePass)
        GlobalOrigin(l);
    Add(l, {"point0.x = 0", "point0.y = 0", "point0.z = 0"});
    if (!WritePass)
        l.push_back("fp2 = MbeDgnInfo.endOfFile");
    l.push_back("filePos = element.fromFile(0)");
    l.push_back(WritePass ? "Do While filePos>=0" : "Do While (filePos>=0) and (filePos<fp2)");
    Classification(l);
    if (!Options.ProcessImages)
        l.push_back("If element.type=90 Then ok2=0");
    Vertices(l, WritePass);
    Add(l, {"Else", "If (ok2=2) And (element.type<>MBE_SharedCellDefinition) Then", "If point.x <> 0 Then",
            "If point.y <> 0 Then"});
    if (WritePass) {
        l.push_back("Print #1, \"E \" & CStr(element.type)");
        l.push_back("Print #1, Str$(point.x),Str$(point.y),Str$(point.z)");
        WriteAngle(l);
    } else {
        MoveRotateScale(l, Options, TextNodeFix);
    }
    Add(l, {"End If", "End If", "End If", "End If", "filePos = element.fromFile (filePos + element.fileSize)",
            "Loop"});
    Add(l, {"Close #1", "MbeSendCommand \"choose none\""});
    if (!WritePass)
        WriteAnswer(l);
    l.push_back(WritePass ? "MbeWriteStatus \" Przetwarzam punkty...\"" : "MbeWriteStatus \"Zakończono\"");
    l.push_back("End Sub");
    return l;
}

std::string DgnMacroAnswerFile(const std::string& ExchangeFile)
{
    return ExchangeFile + ".ans";
}

TMacroRun BuildDgnTransformMacro(const std::string& ExchangeFile, bool WritePass, const TDgnMacroOptions& Options)
{
    vmEnsureConnected();
    if (!vmIsMicroStation(vmState.Platform))
        return TMacroRun::KeyInRefused;
    TLinkForCall link;
    // Compared in single precision, as the version is kept: "08.11.00.00"
    // reads as the float nearest 8.11, a little below the double 8.11.
    const bool textNodeFix = !WritePass && vmGetCadVersion() >= 8.11f;
    vmMacroLines = DgnTransformMacroLines(
        ExchangeFile, WritePass, Options, textNodeFix);
    return vmRunStartedMacro(vmMacroLines);
}

std::string DgnElementKind(int Type)
{
    static const std::map<int, const char*> names = {
        {2, "CellHeader"},     {3, "Line"},          {4, "LineString"},   {6, "Shape"},
        {7, "TextNode"},       {11, "Curve"},        {12, "ComplexString"}, {14, "ComplexShape"},
        {15, "Ellipse"},       {16, "Arc"},          {17, "Text"},        {22, "PointString"},
        {27, "BsplineCurve"},  {35, "SharedCell"},   {37, "Tag"},         {90, "RasterReference"}};
    const auto it = names.find(Type);
    return std::string("msdElementType") + (it != names.end() ? it->second : std::to_string(Type).c_str());
}

namespace {

// A point of the drawing (x east, y north) where the engine puts it, with
// the offsets.
struct TDrawingTransform {
    const TDgnPointTransform& Transform;
    double godx, gody;
    bool operator()(double x, double y, double& ox, double& oy) const
    {
        double Xw = 0, Yw = 0;
        if (!Transform(y, x, Xw, Yw))
            return false;
        ox = Yw + godx;
        oy = Xw + gody;
        return true;
    }
};

std::string PointLine(double x, double y, double z)
{
    return FloatToStrNoNegZero(x, 6) + " " + FloatToStrNoNegZero(y, 6) + " " + FloatToStrNoNegZero(z, 6);
}

struct TXyz {
    double x = 0, y = 0, z = 0;
};

// One element of a first pass's file: its vertices, or its anchor (then an
// arc's two end points) and its angle.
struct TElementPoints {
    int Type = 0;
    std::vector<TXyz> Points;
    bool Anchored = false;
    std::string AngleLine;
};

// The elements of a first pass's file after its origin line; false when a
// line is out of place.
bool ElementsOf(const std::vector<std::string>& A, std::vector<TElementPoints>& out)
{
    out.clear();
    for (size_t i = 1; i < A.size(); ++i) {
        const std::string line = Collapsed(A[i]);
        if (line.empty())
            continue;
        if (line[0] == 'E') {
            out.emplace_back();
            out.back().Type = static_cast<int>(StrToFloatTolerant(Collapsed(line.substr(1))));
            continue;
        }
        if (out.empty() || out.back().Anchored)
            return false;
        TElementPoints& e = out.back();
        const std::vector<double> v = Numbers(line);
        if (v.size() == 3) {
            e.Points.push_back({v[0], v[1], v[2]});
        } else if ((v.size() == 1 || v.size() == 7) && e.Points.size() == 1) {
            e.Anchored = true;
            e.AngleLine = line;
            if (v.size() == 7)
                e.Points.insert(e.Points.end(), {{v[1], v[2], v[3]}, {v[4], v[5], v[6]}});
        } else {
            return false;
        }
    }
    return true;
}

// An anchored element's place, turn and scale: from north at the anchor,
// or for an arc or ellipse by the rule of RoundPlacement.h about its centre
// (the anchor), its defining points its end points (a closed one's four
// quarter points at its start point's distance). to: the anchor's new
// place, then the points the read-back checks; held false for an arc that
// no turn and scale places, which B then asks to leave.
bool Placement(const TElementPoints& e, const TDrawingTransform& f, std::vector<TXyz>& to, double& rotation,
               double& scale, bool& held)
{
    held = true;
    const TXyz& c = e.Points[0];
    TXyz C{0, 0, c.z};
    if (!f(c.x, c.y, C.x, C.y))
        return false;
    to = {C};
    if (e.Points.size() < 3) {
        double Xn = 0, Yn = 0;
        if (!f(c.x, c.y + 10, Xn, Yn))
            return false;
        rotation = std::remainder(std::atan2(Yn - C.y, Xn - C.x) - std::numbers::pi / 2, 2 * std::numbers::pi);
        scale = std::hypot(Xn - C.x, Yn - C.y) / 10;
        return true;
    }
    const TXyz &s = e.Points[1], &t = e.Points[2];
    const double radius = std::hypot(s.x - c.x, s.y - c.y);
    const bool closed = std::hypot(t.x - s.x, t.y - s.y) < 1e-6 * radius;
    std::vector<TRoundPoint> points{{s.x, s.y}, {t.x, t.y}}, images;
    if (closed) {
        points.clear();
        for (double a : RoundAngles(true, std::atan2(s.y - c.y, s.x - c.x), 0))
            points.push_back(RoundPointAt({c.x, c.y}, radius, a));
    }
    for (const TRoundPoint& p : points) {
        TRoundPoint q;
        if (!f(p.x, p.y, q.x, q.y))
            return false;
        images.push_back(q);
    }
    const TRoundSimilarity placed = PlaceRoundSimilar({c.x, c.y}, {C.x, C.y}, points, images);
    held = radius > 0 && placed.Holds();
    rotation = placed.rotation;
    scale = placed.scale;
    // An ellipse has no end points to read back: its centre is checked.
    if (e.Type == 16) {
        const TRoundPoint a = placed.placed[0], b = placed.placed[closed ? 0 : 1];
        to.insert(to.end(), {{a.x, a.y, s.z}, {b.x, b.y, t.z}});
    }
    return true;
}

// What B asks of each element: its points after the change, in the order
// a first pass writes them.
using TExpected = std::vector<std::vector<TXyz>>;

bool ExchangeFromElements(const std::vector<TElementPoints>& elements, const TDrawingTransform& f,
                          std::vector<std::string>& B, TExpected* expected)
{
    for (const TElementPoints& e : elements) {
        std::vector<TXyz> to;
        if (!e.Anchored) {
            if (e.Points.size() < 2)
                return false;
            for (const TXyz& p : e.Points) {
                TXyz q{0, 0, p.z};
                if (!f(p.x, p.y, q.x, q.y))
                    return false;
                B.push_back(PointLine(p.x, p.y, p.z));
                B.push_back(PointLine(q.x, q.y, q.z));
                to.push_back(q);
            }
        } else {
            double rotation = 0, scale = 1;
            bool held = true;
            if (!Placement(e, f, to, rotation, scale, held))
                return false;
            B.push_back(PointLine(e.Points[0].x, e.Points[0].y, e.Points[0].z));
            B.push_back(PointLine(to[0].x, to[0].y, to[0].z));
            B.push_back(FloatToStrNoNegZero(Numbers(e.AngleLine)[0], 8));
            B.push_back(FloatToStrNoNegZero(rotation, 8));
            B.push_back(FloatToStrNoNegZero(scale, 8));
            // A left element's count is the last of its lines: pass 2 reads
            // no check points for it, so none may follow.
            B.push_back(held ? std::to_string(to.size() - 1) : "-1");
            for (size_t k = 1; held && k < to.size(); ++k)
                B.push_back(PointLine(to[k].x, to[k].y, to[k].z));
        }
        if (expected)
            expected->push_back(to);
    }
    return true;
}

// True when an element read again holds the points asked of it.
bool HoldsPoints(const TElementPoints& read, const std::vector<TXyz>& asked)
{
    if (read.Points.size() != asked.size())
        return false;
    for (size_t k = 0; k < asked.size(); ++k)
        if (!(std::hypot(read.Points[k].x - asked[k].x, read.Points[k].y - asked[k].y) <= 0.002))
            return false;
    return true;
}

} // namespace

bool DgnExchangeFromPoints(const std::vector<std::string>& A, const TDgnOriginOffsets& Offsets,
                           const TDgnPointTransform& Transform, std::vector<std::string>& B, double& godx,
                           double& gody, TLeftEntities* Kinds)
{
    godx = gody = 0;
    B.clear();
    std::vector<TElementPoints> elements;
    if (A.empty() || !ElementsOf(A, elements))
        return false;
    const std::vector<double> origin = Numbers(A.front());
    if (Offsets && origin.size() >= 2)
        Offsets(origin[0], origin[1], godx, gody);
    if (Kinds)
        for (const TElementPoints& e : elements)
            Kinds->Add(DgnElementKind(e.Type));
    return ExchangeFromElements(elements, {Transform, godx, gody}, B, nullptr);
}

namespace {

TDgnMacroOutcome LastOutcome;

std::string Why(TMacroRun run)
{
    switch (run) {
    case TMacroRun::KeyInRefused:
        return GetTranslatedMessage("msgDgnMacroKeyInRefused",
                                    "MicroStation nie przyjął polecenia uruchamiającego makro");
    case TMacroRun::NotStarted:
        return FormatMessageText(GetTranslatedMessage("msgDgnMacroNotStarted",
                                                      "MicroStation nie uruchomił makra w ciągu %s s"),
                                 {std::to_string(vmAnswerWaitSeconds)});
    case TMacroRun::NotFinished:
        return GetTranslatedMessage("msgDgnMacroNotFinished", "Makro nie zakończyło pracy");
    case TMacroRun::Done:
        break;
    }
    return GetTranslatedMessage("msgDgnMacroNoAnswer", "Makro nie podało wyniku");
}

// Pass 2's answer; false when it is missing or did not reach its end.
// Deferred: the elements (from 1) whose check is left to Dorvik, by kind.
bool ReadAnswer(const std::string& file, TLeftEntities& left, TLeftEntities& wrong,
                std::vector<std::pair<size_t, int>>& deferred)
{
    std::string text;
    if (!vmRegularFileExists(file) || !ReadFileBytes(file, text))
        return false;
    for (const std::string& raw : SplitTextLines(text)) {
        const std::string line = Collapsed(raw);
        if (line == "E")
            return true;
        const std::vector<double> v = Numbers(line.size() > 1 ? line.substr(1) : "");
        if (line.empty() || v.size() != 2 || !(v[0] >= 0 && v[1] >= 0))
            return false;
        if (line[0] == 'D') {
            deferred.emplace_back(static_cast<size_t>(v[0]), static_cast<int>(v[1]));
            continue;
        }
        if (line[0] != 'L' && line[0] != 'W')
            return false;
        TLeftEntities& counted = line[0] == 'L' ? left : wrong;
        for (int n = static_cast<int>(v[1]); n > 0; --n)
            counted.Add(DgnElementKind(static_cast<int>(v[0])));
    }
    return false;
}

bool ReadLines(const std::string& file, std::vector<std::string>& lines)
{
    std::string text;
    // The name is created empty: a pass that wrote nothing left it so.
    if (!vmRegularFileExists(file) || !ReadFileBytes(file, text) || text.empty())
        return false;
    lines = SplitTextLines(text);
    return true;
}

} // namespace

const TDgnMacroOutcome& LastDgnMacroOutcome()
{
    return LastOutcome;
}

std::string DgnMacroOutcomeText(const TDgnMacroOutcome& Outcome)
{
    const std::string counts = WalkOutcomeText(Outcome.Left, Outcome.Wrong);
    if (Outcome.Why.empty() || counts.empty())
        return Outcome.Why + counts;
    return Outcome.Why + "\r" + counts;
}

bool vmTransformDgnByMacro(const TDgnMacroOptions& Options, const TDgnOriginOffsets& Offsets,
                           const TDgnPointTransform& Transform, double& godx, double& gody,
                           const TDgnMacroPass& RunPass)
{
    godx = gody = 0;
    LastOutcome = {};
    const TDgnMacroPass pass = RunPass ? RunPass : [&Options](const std::string& file, bool write) {
        return BuildDgnTransformMacro(file, write, Options);
    };
    // The files go also when a pass raises.
    struct TRemoved {
        std::string a = UniqueTempFileName(), b = UniqueTempFileName(), again = UniqueTempFileName();
        TRemoved() { RecordRunTempFile(DgnMacroAnswerFile(b)); }
        ~TRemoved()
        {
            for (const std::string& f : {a, b, again, DgnMacroAnswerFile(b)})
                Remove(f);
        }
    } files;
    const TMacroRun first = pass(files.a, true);
    std::vector<std::string> A;
    if (!ReadLines(files.a, A)) {
        LastOutcome.Why = first != TMacroRun::Done ? Why(first)
                                                    : GetTranslatedMessage("msgDgnMacroNoPoints",
                                                                           "Makro nie zapisało punktów rysunku");
        return false;
    }
    std::vector<TElementPoints> elements;
    std::vector<std::string> B;
    TExpected expected;
    const std::vector<double> origin = Numbers(A.front());
    if (Offsets && origin.size() >= 2)
        Offsets(origin[0], origin[1], godx, gody);
    if (!ElementsOf(A, elements) || !ExchangeFromElements(elements, {Transform, godx, gody}, B, &expected)) {
        LastOutcome.Why = GetTranslatedMessage("msgDgnMacroPointFailed", "Nie można przetransformować punktu rysunku");
        return false;
    }
    std::string out;
    for (const std::string& line : B)
        out += line + "\r\n";
    SaveTextToFile(files.b, out);
    const std::string answer = DgnMacroAnswerFile(files.b);
    Remove(answer);
    const TMacroRun second = pass(files.b, false);
    std::vector<std::pair<size_t, int>> deferred;
    if (!ReadAnswer(answer, LastOutcome.Left, LastOutcome.Wrong, deferred)) {
        // Nothing says which elements were written: all count left.
        LastOutcome.Why = Why(second);
        LastOutcome.Wrong = {};
        LastOutcome.Left = {};
        for (const TElementPoints& e : elements)
            LastOutcome.Left.Add(DgnElementKind(e.Type));
        return false;
    }
    if (!deferred.empty()) {
        // Moved by key-ins the CAD ran after pass 2: a first pass reads them.
        std::vector<std::string> again;
        std::vector<TElementPoints> read;
        const bool readAgain = pass(files.again, true) == TMacroRun::Done && ReadLines(files.again, again) &&
                               ElementsOf(again, read) && read.size() == elements.size();
        for (const auto& [index, type] : deferred)
            if (!readAgain || index < 1 || index > read.size() || !HoldsPoints(read[index - 1], expected[index - 1]))
                LastOutcome.Wrong.Add(DgnElementKind(type));
    }
    return LastOutcome.Left.Count == 0 && LastOutcome.Wrong.Count == 0;
}
