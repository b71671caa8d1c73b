// The drawing's extents and a point that lies in the drawing.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/picks/CadDrawingInfo.h"
#include "cadlink/picks/CadPickFiles.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"

#include <cmath>
#include <limits>

using namespace vmpicks;

namespace {

// Bounds in the program's axis order; Ordered rejects boxes whose maximum lies below the minimum.
struct TBox {
    double xmin, ymin, xmax, ymax;
    bool Ordered() const { return xmax >= xmin && ymax >= ymin; }
};

bool Give(const TBox& b, double& Xmin, double& Ymin, double& Xmax, double& Ymax)
{
    // Inverted extents (as an empty drawing reports them) are no extents.
    if (!b.Ordered())
        return false;
    Xmin = b.xmin;
    Ymin = b.ymin;
    Xmax = b.xmax;
    Ymax = b.ymax;
    return true;
}

// A point value as x, y; raises when it cannot be read.
void ReadXY(const TVariant& point, double& x, double& y)
{
    // NaN presets reveal a coordinate that vmReadPoint left unwritten, which is turned into a
    // throw for the callers' catch blocks.
    constexpr double unread = std::numeric_limits<double>::quiet_NaN();
    double z = 0;
    x = y = unread;
    vmReadPoint(point, x, y, z);
    if (std::isnan(x) || std::isnan(y))
        throw EAutoError(aeTypeMismatch, "Not a point");
}

// Reads the active model's range; Low and High are x, y, z arrays stored swapped, e.g. Low (10,
// 40, 0) and High (30, 90, 0) give xmin 40, ymin 10, xmax 90, ymax 30. Any failure gives false.
bool MstnObjectModelExtents(TBox& b)
{
    TLinkForCall link;
    try {
        const TVariant range = vmCall(vmGet(vmState.App, "ActiveModelReference"), "Range", {false});
        const std::vector<double> lo = vmGet(range, "Low").AsDoubles();
        const std::vector<double> hi = vmGet(range, "High").AsDoubles();
        b = {lo.at(1), lo.at(0), hi.at(1), hi.at(0)};
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The macro walks every element from file position 0, already swaps x and y for each point, and
// writes the four bounds only when it met at least one point; fewer than four non-empty lines give
// false.
bool MstnMacroExtents(TBox& b)
{
    const std::string F = UniqueTempFileName(".tmp");
    vmMacroLines = {"Sub main",
                    "Dim elmok as Integer",
                    "Dim xmin as double",
                    "Dim xmax as double",
                    "Dim ymin as double",
                    "Dim ymax as double",
                    "Dim x as double",
                    "Dim y as double",
                    "Dim element as New MbeElement",
                    "dim points() as MbePoint",
                    "dim iPoint as Integer",
                    "Dim filePos as Long",
                    "elmok=0",
                    "   filePos = element.fromFile(0)",
                    "   Do While filePos >= 0",
                    "   If element.getPoints (points) = MBE_Success Then",
                    "        For iPoint=LBound(points) To UBound(points)",
                    "        x = points(iPoint).y",
                    "        y = points(iPoint).x",
                    "        if elmok = 0 Then",
                    "           xmin = x",
                    "           xmax = x",
                    "           ymin = y",
                    "           ymax = y",
                    "           elmok=1",
                    "        End If",
                    "        if x<xmin then",
                    "           xmin = x",
                    "        End If",
                    "        if x>xmax then",
                    "           xmax = x",
                    "        End If",
                    "        if y<ymin then",
                    "           ymin = y",
                    "        End If",
                    "        if y>ymax then",
                    "           ymax = y",
                    "        End If",
                    "        Next iPoint",
                    "   End If",
                    "   filePos = element.fromFile (filePos + element.fileSize)",
                    "   Loop",
                    "   If elmok=1 Then",
                    "      Open " + vmBasicString(F) + " For Output As #1",
                    "      print #1, xmin",
                    "      print #1, ymin",
                    "      print #1, xmax",
                    "      print #1, ymax",
                    "      Close #1",
                    "   End If",
                    "end sub"};
    vmRunMacroAndWait();
    const std::vector<std::string> lines = NonEmptyLines(F);
    Remove(F);
    if (lines.size() < 4)
        return false;
    b = {StrToFloatTolerant(lines[0]), StrToFloatTolerant(lines[1]), StrToFloatTolerant(lines[2]),
         StrToFloatTolerant(lines[3])};
    return true;
}

// Runs a drawing macro that writes its answer file and then an end marker in the temp folder; both
// files are removed first so only this run's answer counts.
bool VbaExtents(TBox& b)
{
    const TCadLinkState& s = vmState;
    if (!s.UseVba)
        return false;
    const std::string out = GetTempDir() + "Velmor_out.tmp";
    const std::string end = GetTempDir() + "Velmor_end.tmp";
    Remove(out);
    Remove(end);
    vmRunVbaMacro("ThisDrawing.GetDrawingBoundingBox");
    // The wait's result is not used; whether the answer file exists decides.
    CadLinkGui().WaitForFile(end, 1, FormatMessageText(GetTranslatedMessage("msg30a", "Komunikacja z %s..."), {s.CadName}), 1,
                10, FormatMessageText(GetTranslatedMessage("msg30b", "Program %s nie odpowiedział."), {s.CadName}));
    Remove(end);
    if (!Exists(out))
        return false;
    const std::vector<std::string> lines = ReadLines(out);
    Remove(out);
    int first = 0;
    try {
        first = lines.empty() ? 0 : std::stoi(Trimmed(lines[0]));
    } catch (const std::exception&) {
        first = 0;
    }
    // The first line must parse as a positive integer, followed by at least four lines taken as
    // xmin, ymin, xmax, ymax.
    if (first <= 0 || lines.size() < 5)
        return false;
    b = {StrToFloatTolerant(Trimmed(lines[1])), StrToFloatTolerant(Trimmed(lines[2])),
         StrToFloatTolerant(Trimmed(lines[3])), StrToFloatTolerant(Trimmed(lines[4]))};
    return true;
}

// The bounding boxes of the model-space items; the outputs follow the scan.
bool ScanModelSpace(double& Xmin, double& Ymin, double& Xmax, double& Ymax)
{
    // Items whose bounding box cannot be read are skipped; the rest are merged, so on false with
    // some items read the outputs may already be changed.
    const TCadLinkState& s = vmState;
    const int n = vmGet(s.ModelSpace, "Count").AsInt();
    if (n == 0)
        return false;
    vmCheckModelSpaceHandles();
    const int base = vmState.ModelSpaceIndexBase;
    bool any = false;
    // Indices run from the index base, e.g. 0 to n-1 for base 0 and 1 to n for base 1.
    for (int i = base; i < n + base; ++i) {
        double lx, ly, hx, hy;
        try {
            TAutoArgs a{TVariant(), TVariant()};
            CallOut(vmCall(s.ModelSpace, "Item", {std::int32_t{i}}), "GetBoundingBox", a);
            ReadXY(a[0], lx, ly);
            ReadXY(a[1], hx, hy);
        } catch (const std::exception&) {
            continue;
        }
        // Each box is swapped into the program's axes; e.g. boxes (0, 0)-(10, 5) and (-2, 1)-(4,
        // 8) as (x, y) give Xmin 0, Ymin -2, Xmax 8, Ymax 10.
        if (!any) {
            Xmin = ly;
            Ymin = lx;
            Xmax = hy;
            Ymax = hx;
            any = true;
            continue;
        }
        Xmin = std::min(Xmin, ly);
        Ymin = std::min(Ymin, lx);
        Xmax = std::max(Xmax, hy);
        Ymax = std::max(Ymax, hx);
    }
    // Nothing answered: no extents.
    return any && Xmax >= Xmin && Ymax >= Ymin;
}

// Without OLE the VBA macro answers; with OLE the EXTMIN and EXTMAX variables are read, swapped
// through the argument order. Inverted values return false at once; only a thrown failure falls
// through to the model-space scan.
bool AcadExtents(double& Xmin, double& Ymin, double& Xmax, double& Ymax)
{
    const TCadLinkState& s = vmState;
    if (!s.UseOle) {
        TBox b{};
        return VbaExtents(b) && Give(b, Xmin, Ymin, Xmax, Ymax);
    }
    TLinkForCall link;
    try {
        TBox b{};
        ReadXY(vmCall(s.Document, "GetVariable", {"EXTMIN"}), b.ymin, b.xmin);
        ReadXY(vmCall(s.Document, "GetVariable", {"EXTMAX"}), b.ymax, b.xmax);
        return Give(b, Xmin, Ymin, Xmax, Ymax);
    } catch (const std::exception&) {
    }
    try {
        return ScanModelSpace(Xmin, Ymin, Xmax, Ymax);
    } catch (const std::exception&) {
        return false;
    }
}

// The call fills 4 or 6 doubles depending on DesignCadNoBoundingBox: the first half is the low
// corner and the second the high one, each starting with x, which goes to the box's y.
bool DesignCadExtents(TBox& b)
{
    const TCadLinkState& s = vmState;
    TLinkForCall link;
    try {
        TAutoArgs a(s.DesignCadNoBoundingBox ? 4 : 6, TVariant(0.0));
        CallOut(s.Document, "DrawingBoundingBox", a);
        const size_t hi = a.size() / 2;
        b = {a[1].AsDouble(), a[0].AsDouble(), a[hi + 1].AsDouble(), a[hi].AsDouble()};
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// MicroStation 7 always uses the macro, and MicroStation 8 uses the object model only through OLE;
// platforms not listed have no extents.
bool vmGetDrawingExtents(double& Xmin, double& Ymin, double& Xmax, double& Ymax)
{
    vmEnsureConnected();
    const TCadLinkState& s = vmState;
    TBox b{};
    switch (s.Platform) {
    case cpMicroStation7:
    case cpMicroStation8:
        if (s.Platform == cpMicroStation8 && s.UseOle)
            return MstnObjectModelExtents(b) && Give(b, Xmin, Ymin, Xmax, Ymax);
        return MstnMacroExtents(b) && Give(b, Xmin, Ymin, Xmax, Ymax);
    case cpAutoCad:
    case cpIntelliCad:
        return AcadExtents(Xmin, Ymin, Xmax, Ymax);
    case cpDesignCad:
        return DesignCadExtents(b) && Give(b, Xmin, Ymin, Xmax, Ymax);
    default:
        return false;
    }
}

// AutoCAD and IntelliCAD take the low corner of the middle model-space item, e.g. item 2 of 5 for
// index base 0 and item 3 for base 1. Other platforms take the centre of the extents, e.g. x 0 to
// 10 and y 20 to 40 give X 5, Y 30.
bool vmGetDrawingSamplePoint(double& X, double& Y)
{
    vmEnsureConnected();
    const TCadLinkState& s = vmState;
    if (s.Platform == cpNone)
        return false;
    TLinkForCall link;
    X = Y = vmNoPoint;
    if (vmIsAcadOrIcad(s.Platform)) {
        // A program that did not answer has no model space to read.
        if (s.UseOle && s.Connected) {
            vmCheckModelSpaceHandles();
            const int n = vmGet(s.ModelSpace, "Count").AsInt();
            if (n > 0) {
                const TVariant item = vmCall(s.ModelSpace, "Item", {std::int32_t{(n - 1) / 2 + vmState.ModelSpaceIndexBase}});
                // The bounding box is asked for first with empty object pointers and then with
                // plain empty variants when that call throws.
                TAutoArgs a{TVariant(TAutoObjectPtr()), TVariant(TAutoObjectPtr())};
                try {
                    CallOut(item, "GetBoundingBox", a);
                } catch (const std::exception&) {
                    a = {TVariant(), TVariant()};
                    try {
                        CallOut(item, "GetBoundingBox", a);
                    } catch (const std::exception&) {
                    }
                }
                // x and y start at the no-point value, so an unread corner leaves the result
                // false.
                double x = X, y = Y, z = 0;
                vmReadPoint(a[0], x, y, z);
                X = y;
                Y = x;
            }
        }
    } else {
        double xmin, ymin, xmax, ymax;
        if (vmGetDrawingExtents(xmin, ymin, xmax, ymax)) {
            X = (xmin + xmax) / 2;
            Y = (ymin + ymax) / 2;
        }
    }
    return X != vmNoPoint && Y != vmNoPoint;
}
