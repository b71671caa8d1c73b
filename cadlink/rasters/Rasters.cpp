/*
 * Keeps raster records and their world files in step with the drawing. Records are owned through
 * unique_ptr in TRasList; DisposeRaster and DisposeRasterList free them, and MergeRasterList
 * replaces a caller's list with a fresh listing while keeping matching old records. WorldFileName
 * finds the world file beside a raster, and ReadRasterWorldFile turns its six numbers into a
 * placement, using the pixel size found by DeterminePixelSize. WriteRasterWorldFile writes the
 * inverse, but it first reads any existing file and leaves that file alone when
 * SameRasterPlacement finds the two placements equal. Throughout, x is the northing and y the
 * easting.
 */
#include "cadlink/rasters/Rasters.h"

#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/rasters/ImageSize.h"
#include "cadlink/rasters/NVimgcvt.h"
#include "cadlink/rasters/RasterText.h"
#include "foundation/Funkcje.h"
#include "foundation/Geometry.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

namespace {

std::string UpperAscii(std::string s)
{
    // Only ASCII letters change, so bytes of other letters, such as UTF-8 sequences, must match
    // exactly.
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The sources are tried from cheapest to dearest: the size already stored, a loaded bitmap, the
// file header, and last a full decode.
bool DeterminePixelSize(TRas& Ras)
{
    if (Ras.Height >= 1 && Ras.Width >= 1)
        return true;
    if (Ras.Image0 && !Ras.Image0->isNull()) {
        Ras.Width = Ras.Image0->width();
        Ras.Height = Ras.Image0->height();
        return true;
    }
    std::int32_t w = 0, h = 0;
    if (GetImageSize(Ras.FilePath, w, h)) {
        Ras.Width = w;
        Ras.Height = h;
        return true;
    }
    // A nonzero result from LoadImageToBitmap is a failure; a decoded image is used only for its
    // size and is released afterwards, so Image0 is empty on return.
    if (LoadImageToBitmap(Ras.Image0, Ras.FilePath) != 0 || !Ras.Image0)
        return false;
    Ras.Width = Ras.Image0->width();
    Ras.Height = Ras.Image0->height();
    Ras.Image0.reset();
    return Ras.Width >= 1 && Ras.Height >= 1;
}

bool ReadSixNumbers(const std::string& content, long double n[6])
{
    TRasterText text(content);
    std::string first = text.ReadLine();
    RemoveSpaces(first);
    // TRasterText keeps a lone CR inside a line, so a file with CR-only line ends arrives as one
    // line. Its CRs become spaces and the text is split into fields, so "1\r0\r0\r-1\r100\r200"
    // gives six numbers; fewer than six fields fail.
    if (first.find_first_of("\r\n") != std::string::npos) {
        for (char& c : first)
            if (c == '\r' || c == '\n')
                c = ' ';
        while (first.find("  ") != std::string::npos)
            ReplaceAll(first, "  ", " ");
        std::vector<std::string> fields;
        int count = 0;
        SplitFields(first, 0, 6, fields, count);
        if (count < 6)
            return false;
        for (int i = 0; i < 6; ++i)
            n[i] = StrToFloatTolerant(fields[static_cast<size_t>(i)]);
        return true;
    }
    n[0] = StrToFloatTolerant(first);
    // Each of the remaining five numbers must stand at the start of its own line, ignoring blanks;
    // anything after it on the line is skipped.
    for (int i = 1; i < 6; ++i)
        if (text.ReadNumberLn(n[i]) != TRasterText::rdOk)
            return false;
    return true;
}

// The file of the folder whose name is Path's in any letter case (as the
// program's home system opens it); Path itself when there is none, or when
// Path exists as it is.
std::string ExistingNameAnyCase(const std::string& Path)
{
    std::error_code ec;
    // An existing path is returned as it is. Otherwise the folder is scanned for a name equal in
    // ASCII case, and the first match in directory order wins; only '/' separates folders, and a
    // scan error ends the search.
    if (std::filesystem::exists(Path, ec))
        return Path;
    const size_t slash = Path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : Path.substr(0, slash + 1);
    const std::string name = UpperAscii(Path.substr(slash == std::string::npos ? 0 : slash + 1));
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (UpperAscii(it->path().filename().string()) == name)
            return (slash == std::string::npos ? std::string() : folder) + it->path().filename().string();
    return Path;
}

bool PositiveSize(const TRas& r)
{
    return r.Width >= 1 && r.Height >= 1;
}

} // namespace

void DisposeRaster(std::unique_ptr<TRas>& Ras)
{
    // The bitmaps are released before the record, and any exception is swallowed so the call never
    // fails; Ras is null afterwards.
    if (!Ras)
        return;
    try {
        Ras->Image0.reset();
        Ras->Image1.reset();
    } catch (...) {
    }
    Ras.reset();
}

void DisposeRasterList(std::unique_ptr<TRasList>& List)
{
    if (!List)
        return;
    try {
        while (!List->Empty()) {
            std::unique_ptr<TRas> r = List->Delete(List->Count() - 1);
            DisposeRaster(r);
        }
    } catch (...) {
    }
    List.reset();
}

void CopyRasterPlacement(const TRas& Source, TRas& Dest)
{
    Dest.x = Source.x;
    Dest.y = Source.y;
    Dest.Width = Source.Width;
    Dest.Height = Source.Height;
    Dest.dimx = Source.dimx;
    Dest.dimy = Source.dimy;
    Dest.Rotation = Source.Rotation;
    Dest.Afinity = Source.Afinity;
}

void MergeRasterList(std::unique_ptr<TRasList>& List, std::unique_ptr<TRasList> NewList)
{
    if (!NewList)
        NewList = std::make_unique<TRasList>();
    if (!List) {
        List = std::move(NewList);
        return;
    }
    // Matched old records are removed from List, so two new records with the same key take two
    // different old ones. An old record keeps its bitmaps and other fields but gets the new
    // placement, and the duplicate fresh record is disposed. For example, old [A, B] and new [B',
    // C] give [B with B's placement, C], and A is disposed.
    for (int i = NewList->Count() - 1; i >= 0; --i) {
        TRas& fresh = (*NewList)[i];
        for (int j = List->Count() - 1; j >= 0; --j) {
            TRas& old = (*List)[j];
            if (old.FilePath != fresh.FilePath || old.AcHandle != fresh.AcHandle)
                continue;
            CopyRasterPlacement(fresh, old);
            std::unique_ptr<TRas> kept = List->Delete(j);
            std::unique_ptr<TRas> replaced = NewList->Replace(i, std::move(kept));
            DisposeRaster(replaced);
            break;
        }
    }
    DisposeRasterList(List);
    auto result = std::make_unique<TRasList>();
    // The result keeps NewList's order.
    while (!NewList->Empty())
        result->Add(NewList->Delete(0));
    List = std::move(result);
}

std::string WorldFileName(const std::string& RasterPath)
{
    struct TExt {
        const char* raster;
        const char* world;
    };
    static const TExt table[] = {
        {"TIF", "tfw"}, {"TIFF", "tfw"}, {"BMP", "bpw"}, {"XIF", "xfw"}, {"GIF", "gfw"},
        {"JPG", "jgw"}, {"JPEG", "jgw"}, {"PCX", "pxw"}, {"DCX", "dxw"}, {"PNG", "pgw"},
        {"RS", "rsw"},  {"TGA", "taw"},  {"P", "pw"},    {"A", "aw"},
    };
    const size_t slash = RasterPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = RasterPath.rfind('.');
    // A dot that falls in the folder part rather than the file name means there is no extension,
    // so the result is empty.
    if (dot == std::string::npos || dot < nameStart)
        return std::string();
    const std::string ext = UpperAscii(RasterPath.substr(dot + 1));
    for (const TExt& e : table)
        if (ext == e.raster)
            return ExistingNameAnyCase(RasterPath.substr(0, dot + 1) + e.world);
    return std::string();
}

bool ReadRasterWorldFile(TRas& Ras)
{
    const std::string name = WorldFileName(Ras.FilePath);
    std::error_code ec;
    // Existence is checked first, so a raster without a world file never has its pixel size looked
    // up, which could mean decoding the whole image.
    if (name.empty() || !std::filesystem::is_regular_file(name, ec))
        return false;
    if (!DeterminePixelSize(Ras))
        return false;
    std::string content;
    if (!ReadFileBytes(name, content))
        return false;
    long double n[6];
    if (!ReadSixNumbers(content, n))
        return false;
    // The numbers follow the usual world file order: A and D form one pixel step along a row, B
    // and E one step down a column, and C, F are the centre of the top-left pixel.
    const long double A = n[0], D = n[1], B = n[2], E = n[3], C = n[4], F = n[5];
    Ras.dimy = Ras.Width * std::sqrt(A * A + D * D);
    Ras.dimx = Ras.Height * std::sqrt(B * B + E * E);
    // From that centre the corner is reached by moving Height-0.5 rows down and half a pixel back.
    // With A=1, D=0, B=0, E=-1, C=100.5, F=199.5 and Height 200, this gives y=100 and x=0.
    Ras.y = B * (Ras.Height - 0.5L) + C - A / 2;
    Ras.x = E * (Ras.Height - 0.5L) + F - D / 2;
    Ras.Rotation = -ArcTan2(-B, -E);
    Ras.Afinity = 0;
    return true;
}

bool SameRasterPlacement(const TRas& InDrawing, const TRas& FromFile)
{
    // A size below one pixel would divide by zero below.
    if (!PositiveSize(InDrawing))
        return false;
    // The positions must agree within 1e-6 drawing units.
    if (!(std::fabs(InDrawing.x - FromFile.x) < 1e-6L && std::fabs(InDrawing.y - FromFile.y) < 1e-6L))
        return false;
    const bool skipSize = vmState.Platform == cpIntelliCad && vmState.PointObjects;
    if (!skipSize && (InDrawing.Width != FromFile.Width || InDrawing.Height != FromFile.Height))
        return false;
    // A side may differ by less than 0.1 of a pixel's length along that side.
    if (!(std::fabs(InDrawing.dimx - FromFile.dimx) / InDrawing.Height < 0.1L &&
          std::fabs(InDrawing.dimy - FromFile.dimy) / InDrawing.Width < 0.1L))
        return false;
    const double period = 2 * std::numbers::pi;
    const long double span = static_cast<long double>(InDrawing.Height) + InDrawing.Width;
    auto sameAngle = [&](long double a, long double b) {
        const long double na = NormalizeToPeriod(true, static_cast<double>(a), period);
        const long double nb = NormalizeToPeriod(true, static_cast<double>(b), period);
        // Both angles are first brought into one period. Their difference times Height+Width must
        // stay under 0.1, so for 600 by 400 pixels it must be below 1e-4 radians.
        return std::fabs(na - nb) * span < 0.1L;
    };
    return sameAngle(InDrawing.Rotation, FromFile.Rotation) && sameAngle(InDrawing.Afinity, FromFile.Afinity);
}

int WriteRasterWorldFile(const TRas& Ras)
{
    if (!PositiveSize(Ras))
        return 0;
    try {
        const std::string name = WorldFileName(Ras.FilePath);
        if (name.empty())
            return 0;
        std::error_code ec;
        if (std::filesystem::exists(name, ec)) {
            // fromFile takes Width and Height from Ras, so DeterminePixelSize returns at once and
            // nothing is decoded; a read that throws counts as a placement that differs.
            auto fromFile = std::make_unique<TRas>();
            fromFile->Width = Ras.Width;
            fromFile->Height = Ras.Height;
            fromFile->FilePath = Ras.FilePath;
            bool read = false;
            try {
                read = ReadRasterWorldFile(*fromFile);
            } catch (...) {
                read = false;
            }
            const bool same = read && SameRasterPlacement(Ras, *fromFile);
            DisposeRaster(fromFile);
            if (same)
                return 2;
            // A world file that is read-only and differs is not overwritten, and the result is 0.
            if (IsReadOnlyFile(name))
                return 0;
        }
        const long double R = Ras.Rotation;
        const long double pw = Ras.dimy / Ras.Width;
        const long double ph = Ras.dimx / Ras.Height;
        const long double c = std::cos(R), s = std::sin(R);
        // This is the inverse of ReadRasterWorldFile. With Rotation 0, dimy 100, Width 100, dimx
        // 200, Height 200, y 100 and x 0, it writes 1, 0, 0, -1, 100.5 and 199.5, which read back
        // as the same placement.
        const long double values[6] = {
            c * pw, s * pw, s * ph, -c * ph,
            Ras.y - s * (Ras.dimx - ph / 2) + c * pw / 2,
            Ras.x + c * (Ras.dimx - ph / 2) + s * pw / 2,
        };
        // Each value as the shortest text that reads back as its double.
        std::string text;
        for (long double v : values) {
            const double d = static_cast<double>(v);
            // A value that is not finite ends the call with 0 before the file is touched.
            if (!std::isfinite(d))
                return 0;
            text += FloatToStrShortest(d) + "\r\n";
        }
        return WriteFileAtomically(name, text) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
