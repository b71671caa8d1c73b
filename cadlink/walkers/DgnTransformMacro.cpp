// The two-pass transform macro of MicroStation before version 10.
#include "cadlink/walkers/DgnTransformMacro.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include <cmath>
#include <filesystem>

namespace {

using TLines = std::vector<std::string>;

void Add(TLines& l, std::initializer_list<const char*> lines)
{
    for (const char* s : lines)
        l.emplace_back(s);
}

// Pass 2 stops where B ends instead of reading on with the values of the
// last line read.
void ReadB(TLines& l, const std::string& input)
{
    l.push_back("If EOF(1) Then GoTo EndOfExchange");
    l.push_back("Input #1, " + input);
}

void Head(TLines& l)
{
    Add(l, {"Option Base 1", "Sub main", "Dim element as New MbeElement", "Dim filePos as Long",
            "dim point\tas MbePoint", "dim point2\tas MbePoint", "dim point0\tas MbePoint",
            "dim points()\tas MbePoint", "dim rotation(1 to 3,1 to 3) as Double", "dim angle       as Double",
            "dim iPoint\tas Integer"});
    for (const char* v : {"x", "y", "z", "x2", "y2", "z2", "x3", "y3", "z3"})
        l.push_back(std::string("dim ") + v + " as Double");
    Add(l, {"dim angle2 as Double", "dim scale as Double", "dim dist as MbePoint", "dim ok as Long",
            "dim sca as Long", "dim ok2 as Long", "Dim su_per_mu As Double", "Dim delta As Double",
            "Dim r1 As Double", "Dim fp2 as Long", "on error resume next", "MbeSendCommand \"choose none\""});
}

void GlobalOrigin(TLines& l)
{
    Add(l, {"delta = 2^31", "status = MbeDgnInfo.getGlobalOrigin(point)", "point.x = point.x *-1",
            "point.y = point.y *-1", "point.z = point.z *-1", "MbeCurrentTransform.scalarFromUors delta",
            "MbeCurrentTransform.scalarFromUors point.x", "MbeCurrentTransform.scalarFromUors point.y",
            "MbeCurrentTransform.scalarFromUors point.z", "point.x = point.x - delta", "point.y = point.y - delta",
            "point.z = point.z - delta", "Print #1, Str$(point.x),Str$(point.y),Str$(point.z)"});
}

// ok2: 1 vertex element (three points or more), 2 one point (centroid,
// first of two points, origin), 0 nothing.
void Classification(TLines& l)
{
    Add(l, {"ok2=0",
            "If (element.type=MBE_Arc) or (element.type=MBE_Curve) or (element.type=MBE_BSplineCurve) Then",
            "If element.getCentroid (point) = MBE_Success Then", "ok2=2", "End If", "Else",
            "If (element.getPoints(points) = MBE_Success) Then", "If Ubound(points)-LBound(points)<=1 Then",
            "If Ubound(points)-LBound(points)=1 Then", "point=points(LBound(points))", "ok2=2", "End If", "Else",
            "ok2=1", "End If", "End If", "End If", "If ok2=0 Then", "If element.getOrigin (point) = MBE_Success Then",
            "If (point.x<>0) and (point.y<>0) Then", "ok2=2", "End If", "End If", "End If", "If ok2=0 Then",
            "If element.getCentroid (point) = MBE_Success Then", "If (point.x<>0) and (point.y<>0) Then", "ok2=2",
            "End If", "End If", "End If"});
}

void Vertices(TLines& l, bool write)
{
    Add(l, {"If ok2=1 Then", "For iPoint = LBound(points) To Ubound(points)"});
    if (write) {
        l.push_back("Print #1,points(iPoint).x,points(iPoint).y,points(iPoint).z");
    } else {
        ReadB(l, "x,y,z");
        ReadB(l, "x2,y2,z2");
        Add(l, {"points(iPoint).x = x2", "points(iPoint).y = y2", "points(iPoint).z = z2"});
    }
    l.push_back("Next iPoint");
    if (!write)
        Add(l, {"If element.setPoints (points) = MBE_Success Then", "stat=element.rewrite()", "End If"});
}

// The angle of the element's x axis over the whole turn, so that only an
// unrotated element reads 0.
void WriteAngle(TLines& l)
{
    Add(l, {"angle =0", "If element.getRotation(rotation)  = MBE_Success Then", "r1=rotation(1,1)", "If r1<>0 Then",
            "angle =atn( rotation(1,2)/rotation(1,1))", "If r1<0 Then angle = angle + 3.14159265358979", "Else",
            "angle = 0", "If rotation(1,2)>0 Then angle = 1.5707963267949",
            "If rotation(1,2)<0 Then angle = -1.5707963267949", "End If", "End If", "Print #1, Str$(angle)"});
}

void MoveRotateScale(TLines& l, const TDgnMacroOptions& o, bool textNodeFix)
{
    ReadB(l, "x,y,z");
    ReadB(l, "x2,y2,z2");
    Add(l, {"dist.x = x2-x", "dist.y = y2-y", "dist.z = z2-z", "If element.Move(dist) = MBE_Success Then",
            "stat=element.rewrite()"});
    if (textNodeFix)
        Add(l, {"If element.Type=MBE_TextNode Then", "If element.getOrigin(point2)=MBE_Success Then",
                "If (Abs(point2.x-x2)>0.001) or (Abs(point2.y-y2)>0.001) then", "MbeLocateElement element.filePos",
                "MbeSendCommand \"move element\"", "MbeSendDataPoint point0", "MbeSendDataPoint dist",
                "MbeSendCommand \"NULL\"", "MbeWriteStatus \" Transformuję rysunek...\"", "End If", "End If",
                "End If"});
    l.push_back("End If");
    ReadB(l, "angle");
    ReadB(l, "angle2");
    ReadB(l, "scale");
    Add(l, {"point2.x = x2", "point2.y = y2", "point2.z = z2"});
    const bool noRotate = o.NoRotateUnrotatedText || o.NoRotateUnrotatedSymbol;
    if (noRotate)
        Add(l, {"If angle=0 Then", "ok = 0", "Else", "ok = 1", "End If"});
    if (noRotate || o.NoScaleSymbol)
        Add(l, {"sca = 0", "If element.type=MBE_CellHeader Then",
                "If (element.cellName=\"\") or (InStr(element.cellName,\"*\")=1) or "
                "(InStr(element.cellName,\"DWG Hatch:\")=1)  Then",
                "ok = 1", "sca = 1", "End If", "End If"});
    if (o.NoRotateUnrotatedText && o.NoRotateUnrotatedSymbol)
        l.push_back("If (ok=1) or ((element.type<>MBE_CellHeader) and (element.type<>MBE_Text) and "
                    "(element.type<>MBE_TextNode)) Then");
    else if (o.NoRotateUnrotatedText)
        l.push_back("If (ok=1) or ((element.type<>MBE_Text) and (element.type<>MBE_TextNode)) Then");
    else if (o.NoRotateUnrotatedSymbol)
        l.push_back("If (ok=1) or (element.type<>MBE_CellHeader) Then");
    Add(l, {"If element.rotate(angle2, 0.0, 0.0, point2) = MBE_Success Then", "stat=element.rewrite()", "End If"});
    if (o.NoScaleSymbol)
        l.push_back("If (sca=1) or ((element.type<>MBE_CellHeader) and (element.type<>MBE_Text) and "
                    "(element.type<>MBE_TextNode)) Then");
    else
        l.push_back("If (element.type<>MBE_Text) and (element.type<>MBE_TextNode) Then");
    Add(l, {"If element.scale(scale, scale, 1, point2) = MBE_Success Then", "stat=element.rewrite()", "End If",
            "End If"});
    if (noRotate)
        l.push_back("End If");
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
    if (WritePass)
        GlobalOrigin(l);
    Add(l, {"point0.x = 0", "point0.y = 0", "point0.z = 0"});
    if (!WritePass)
        l.push_back("fp2 = MbeDgnInfo.endOfFile");
    l.push_back("filePos = element.fromFile(0)");
    l.push_back(WritePass ? "Do While filePos>=0" : "Do While (filePos>=0) and (filePos<fp2)");
    Classification(l);
    Vertices(l, WritePass);
    Add(l, {"Else", "If (ok2=2) And (element.type<>MBE_SharedCellDefinition) Then", "If point.x <> 0 Then",
            "If point.y <> 0 Then"});
    if (WritePass) {
        l.push_back("Print #1, Str$(point.x),Str$(point.y),Str$(point.z)");
        WriteAngle(l);
    } else {
        MoveRotateScale(l, Options, TextNodeFix);
    }
    Add(l, {"End If", "End If", "End If", "End If", "filePos = element.fromFile (filePos + element.fileSize)",
            "Loop"});
    if (!WritePass)
        l.push_back("EndOfExchange:");
    Add(l, {"Close #1", "MbeSendCommand \"choose none\""});
    l.push_back(WritePass ? "MbeWriteStatus \" Przetwarzam punkty...\"" : "MbeWriteStatus \"Zakończono\"");
    l.push_back("End Sub");
    return l;
}

void BuildDgnTransformMacro(const std::string& ExchangeFile, bool WritePass, bool NoRotateUnrotatedText,
                            bool NoRotateUnrotatedSymbol, bool NoScaleSymbol)
{
    vmEnsureConnected();
    if (!vmIsMicroStation(vmState.Platform))
        return;
    TLinkForCall link;
    // Compared in single precision, as the version is kept: "08.11.00.00"
    // reads as the float nearest 8.11, a little below the double 8.11.
    const bool textNodeFix = !WritePass && vmGetCadVersion() >= 8.11f;
    vmMacroLines = DgnTransformMacroLines(
        ExchangeFile, WritePass, {NoRotateUnrotatedText, NoRotateUnrotatedSymbol, NoScaleSymbol}, textNodeFix);
    vmRunMacroAndWait();
}

bool DgnExchangeFromPoints(const std::vector<std::string>& A, const TDgnOriginOffsets& Offsets,
                           const TDgnPointTransform& Transform, std::vector<std::string>& B, double& godx,
                           double& gody)
{
    godx = gody = 0;
    B.clear();
    if (A.empty())
        return false;
    const std::vector<double> origin = Numbers(A.front());
    if (Offsets && origin.size() >= 2)
        Offsets(origin[0], origin[1], godx, gody);
    double lastX = 0, lastY = 0, lastXw = 0, lastYw = 0;
    bool havePoint = false;
    for (size_t i = 1; i < A.size(); ++i) {
        const std::vector<double> f = Numbers(A[i]);
        B.push_back(Collapsed(A[i]));
        if (f.size() == 3) {
            double Xw = 0, Yw = 0;
            if (!Transform(f[1], f[0], Xw, Yw))
                return false;
            lastX = f[0];
            lastY = f[1];
            lastXw = Xw + gody;
            lastYw = Yw + godx;
            havePoint = true;
            B.push_back(FloatToStrNoNegZero(lastYw, 6) + " " + FloatToStrNoNegZero(lastXw, 6) + " " +
                        FloatToStrNoNegZero(f[2], 6));
        } else {
            // The turn and scale of north at the last point.
            double Xn = 0, Yn = 0;
            if (!havePoint || !Transform(lastY + 10, lastX, Xn, Yn))
                return false;
            Xn += gody;
            Yn += godx;
            const double rotation = -std::atan2(Yn - lastYw, Xn - lastXw);
            const double scale = std::hypot(Xn - lastXw, Yn - lastYw) / 10;
            B.push_back(FloatToStrNoNegZero(rotation, 8));
            B.push_back(FloatToStrNoNegZero(scale, 8));
        }
    }
    return true;
}

bool vmTransformDgnByMacro(const TDgnMacroOptions& Options, const TDgnOriginOffsets& Offsets,
                           const TDgnPointTransform& Transform, double& godx, double& gody,
                           const TDgnMacroPass& RunPass)
{
    godx = gody = 0;
    const TDgnMacroPass pass = RunPass ? RunPass : [&Options](const std::string& file, bool write) {
        BuildDgnTransformMacro(file, write, Options.NoRotateUnrotatedText, Options.NoRotateUnrotatedSymbol,
                               Options.NoScaleSymbol);
    };
    // Both files go also when a pass raises.
    struct TRemoved {
        std::string a = UniqueTempFileName(), b = UniqueTempFileName();
        ~TRemoved()
        {
            Remove(a);
            Remove(b);
        }
    } files;
    pass(files.a, true);
    std::string text;
    // The name is created empty: a pass that wrote nothing left it so.
    if (!vmRegularFileExists(files.a) || !ReadFileBytes(files.a, text) || text.empty())
        return false;
    std::vector<std::string> lines;
    if (!DgnExchangeFromPoints(SplitTextLines(text), Offsets, Transform, lines, godx, gody))
        return false;
    std::string out;
    for (const std::string& line : lines)
        out += line + "\r\n";
    SaveTextToFile(files.b, out);
    pass(files.b, false);
    return true;
}
