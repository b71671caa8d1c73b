/*
 * Lists the rasters placed in the open CAD drawing and hands the listing to the caller's list
 * through MergeRasterList. ListDrawingRasters picks a path by platform. For AutoCAD and
 * IntelliCAD, an AutoLISP program from LispRasterProgram writes each IMAGE entity's handle and
 * vectors to a temporary file, ParseLispRasterList reads the file back, and AddAcadRaster
 * completes each record through the drawing's automation objects. For MicroStation, either a VBA
 * macro's answer file is read by ReadVbaRasterAnswer, or the raster collection is walked with
 * ReadMstnRaster. Rasters whose placement cannot be read are skipped, and their paths go to
 * LeftOut.
 */
#include "cadlink/rasters/RasterListing.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/rasters/RasterText.h"
#include "foundation/Errors.h"
#include "foundation/Funkcje.h"
#include "foundation/Geometry.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/Wait.h"

#include <cmath>
#include <filesystem>

namespace {

// The folder and the name of a path as the CAD program reports it.
std::string FolderOf(const std::string& path)
{
    // The last separator of either kind splits the path, so "a\b/c.tif" gives folder "a\b" and
    // name "c.tif"; with no separator the folder is empty and NameOf returns the whole path.
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

std::string NameOf(const std::string& path)
{
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    // An empty path is refused before the filesystem is asked, and the error_code overload makes a
    // failed query count as absent instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

void RemoveFile(const std::string& path)
{
    std::error_code ec;
    // A failed removal, such as a file already gone, is ignored through the error_code.
    std::filesystem::remove(path, ec);
}

int ListAcadRasters(std::unique_ptr<TRasList>& List, std::vector<std::string>* LeftOut)
{
    TCadLinkState& s = vmState;
    // The link is closed at the end only when this call opened it, and closeLink runs on every
    // return so an early exit does not leave it open.
    const bool opened = vmOpenLink();
    auto closeLink = [opened] {
        if (opened)
            vmCloseLink();
    };
    // With OLE, an empty model space ends the call with 0 before any LISP runs, leaving the
    // caller's list untouched; an exception while reading the count is ignored and the listing
    // goes on.
    if (s.UseOle) {
        if (vmGetCadObjects() <= 0) {
            closeLink();
            return 0;
        }
        try {
            if (s.ModelSpace.AsObject()->Get("Count").AsInt() == 0) {
                closeLink();
                return 0;
            }
        } catch (const std::exception&) {
        }
    }
    // The program closes the list file before it writes "OK" to the done file, so the listing is
    // read only after the wait on the done file reports a positive result.
    const std::string listFile = UniqueTempFileName();
    const std::string doneFile = UniqueTempFileName();
    vmRunLisp(LispRasterProgram(vmLispPathText(listFile), vmLispPathText(doneFile)));
    const int waited = WaitForFile(
        doneFile, 2, GetTranslatedMessage("msg48", "Generowanie listy rastrów..."), 1, 15,
        FormatMessageText(GetTranslatedMessage("VelmorNotResponding", "Program %s nie odpowiedział."), {s.CadName}));
    auto fresh = std::make_unique<TRasList>();
    std::string text;
    // When the wait fails or the list cannot be read, fresh stays empty and is still merged, so
    // the caller's old records are disposed and 1 is returned with an empty list.
    if (waited > 0 && FileExists(listFile) && ReadFileBytes(listFile, text)) {
        for (const TLispRaster& r : ParseLispRasterList(text)) {
            bool known = false;
            // A handle already taken into fresh is skipped, so a handle listed twice yields one
            // record.
            for (const TRas& ras : *fresh)
                known = known || ras.AcHandle == r.handle;
            std::string unplaced;
            // Only a placement failure fills unplaced (with a path that is never empty), so a
            // raster dropped for any other reason is not reported in LeftOut.
            if (!known && s.Document.Type() == TVarType::Object &&
                !AddAcadRaster(*fresh, r, s.Document, fresh->Count(), &unplaced) && LeftOut && !unplaced.empty())
                LeftOut->push_back(unplaced);
        }
    }
    // Both temporary files are removed whether or not the listing could be read.
    RemoveFile(listFile);
    RemoveFile(doneFile);
    closeLink();
    MergeRasterList(List, std::move(fresh));
    return 1;
}

int ListMstnRasters(std::unique_ptr<TRasList>& List, std::vector<std::string>* LeftOut)
{
    TCadLinkState& s = vmState;
    // Without OLE the VBA macro is the only route, and without VBA either nothing is listed (0); a
    // missing answer file makes ReadVbaRasterAnswer throw EDorvikError, which leaves this function
    // uncaught.
    if (!s.UseOle) {
        if (!s.UseVba)
            return 0;
        vmRunVbaMacro("RasterProc.GenerateRasterList3");
        const std::string answer = GetTempDir() + "Vostrel_out.tmp";
        std::unique_ptr<TRasList> fresh = ReadVbaRasterAnswer(answer);
        RemoveFile(answer);
        MergeRasterList(List, std::move(fresh));
        return 1;
    }
    const bool opened = vmOpenLink();
    auto fresh = std::make_unique<TRasList>();
    int result = 1;
    try {
        TAutoObjectPtr rasters = s.App.AsObject()->Get("RasterManager").AsObject()->Get("Rasters").AsObject();
        const int count = rasters->Get("Count").AsInt();
        // The collection is indexed from 1 to Count inclusive, and i becomes the raster's AcHandle
        // in ReadMstnRaster.
        for (int i = 1; i <= count; ++i) {
            std::string file;
            try {
                TAutoObjectPtr raster = rasters->Call("Item", {TVariant(std::int32_t(i))}).AsObject();
                // The file name is read in its own try so that LeftOut still gets it when
                // ReadMstnRaster fails; when the name cannot be read either, an empty string is
                // reported.
                try {
                    file = raster->Get("RasterInformation").AsObject()->Get("FullName").AsString();
                } catch (const std::exception&) {
                }
                fresh->Add(ReadMstnRaster(raster, i));
            } catch (const std::exception&) {
                // Its placement is unknown: its world file is not touched.
                if (LeftOut)
                    LeftOut->push_back(file);
            }
        }
    } catch (const std::exception&) {
        // Only a failure to reach the collection or its Count gets here; fresh is then dropped
        // unmerged and the caller's list stays as it was.
        result = 0;
    }
    if (opened)
        vmCloseLink();
    if (result == 1)
        MergeRasterList(List, std::move(fresh));
    return result;
}

} // namespace

// The program walks every entity with entnext, and for each IMAGE it prints the handle (group 5)
// and then the x and y of groups 11, 12 and 13, in the order TLispRaster stores them. AutoLISP's
// print writes a newline before each value and a space after it, so the file starts with an empty
// line and each value stands on its own line.
std::string LispRasterProgram(const std::string& ListFile, const std::string& DoneFile)
{
    const char* lines[] = {
        "(setq f1 (open \"<list>\" \"a\"))",
        "(setq e1 (entnext))",
        "(while e1",
        "(setq e2 (entget e1))",
        "(if (= (cdr(assoc 0 e2)) \"IMAGE\")",
        "(progn ",
        "(print (cdr(assoc 5 e2)) f1)",
        "(print (car(cdr(assoc 11 e2))) f1)",
        "(print (car(cddr(assoc 11 e2))) f1)",
        "(print (car(cdr(assoc 12 e2))) f1)",
        "(print (car(cddr(assoc 12 e2))) f1)",
        "(print (car(cdr(assoc 13 e2))) f1)",
        "(print (car(cddr(assoc 13 e2))) f1)",
        "))",
        "(setq e1 (entnext e1))",
        ")",
        "(close f1)",
        "(setq f2 (open \"<done>\" \"a\"))",
        "(print \"OK\" f2)",
        "(close f2)",
    };
    std::string program;
    for (const char* line : lines) {
        std::string l = line;
        ReplaceAll(l, "<list>", ListFile);
        ReplaceAll(l, "<done>", DoneFile);
        // The paths go inside AutoLISP string quotes unchanged, so they must already be AutoLISP
        // string text.
        program += l + "\r";
    }
    return program;
}

std::vector<TLispRaster> ParseLispRasterList(const std::string& Text)
{
    std::vector<TLispRaster> records;
    TRasterText text(Text);
    // This skips the empty first line that print's leading newline leaves.
    text.ReadLine();
    while (!text.Eof()) {
        TLispRaster r;
        r.handle = text.ReadLine();
        // A handle is printed as a quoted string followed by a space, so the quotes and spaces are
        // stripped before it is compared with others or passed to HandleToObject.
        ReplaceAll(r.handle, "\"", "");
        RemoveSpaces(r.handle);
        long double* values[] = {&r.ux, &r.uy, &r.vx, &r.vy, &r.width, &r.height};
        // A value that is not rdOk (end of text or a bad number) ends the parse, and the partial
        // record is dropped.
        for (long double* v : values)
            if (text.ReadNumberLn(*v) != TRasterText::rdOk)
                return records;
        if (!r.handle.empty())
            records.push_back(r);
    }
    return records;
}

bool AddAcadRaster(TRasList& List, const TLispRaster& Record, const TVariant& Document, int Listed,
                   std::string* Unplaced)
{
    try {
        TAutoObjectPtr doc = Document.AsObject();
        // A handle the document cannot resolve throws into the outer catch: the result is false,
        // and Unplaced is left unset.
        TAutoObjectPtr entity = doc->Call("HandleToObject", {Record.handle}).AsObject();
        auto ras = std::make_unique<TRas>();
        ras->AcHandle = Record.handle;
        // Each one-pixel vector's length times the pixel count gives the side, with u along the
        // width going to dimy. For example, u = (0.5, 0) and width 200 give dimy = 100, and
        // Rotation is the angle of u.
        ras->dimy = std::hypot(Record.ux, Record.uy) * Record.width;
        ras->dimx = std::hypot(Record.vx, Record.vy) * Record.height;
        ras->Rotation = ArcTan2(Record.uy, Record.ux);
        ras->Afinity = 0;
        ras->Height = static_cast<std::int32_t>(std::llround(Record.height));
        ras->Width = static_cast<std::int32_t>(std::llround(Record.width));
        ras->FilePath = entity->Get("ImageFile").AsString();
        // SavedFilePath keeps the path as the drawing stores it, before any placeholder or
        // relocation below.
        ras->SavedFilePath = ras->FilePath;
        if (ras->FilePath.empty())
            ras->FilePath = "icad error - temp raster name " + std::to_string(Listed);
        try {
            // When the stored path does not exist, a file of the same name in the drawing's own
            // folder is used instead; if FullName cannot be read, the stored path stays.
            if (!FileExists(ras->FilePath)) {
                const std::string inDrawingFolder =
                    FolderOf(doc->Get("FullName").AsString()) + "/" + NameOf(ras->FilePath);
                if (FileExists(inDrawingFolder))
                    ras->FilePath = inDrawingFolder;
            }
        } catch (const std::exception&) {
        }
        try {
            TVariant origin = entity->Get("Origin");
            // Origin comes either as a point object with x and y properties or as an array of
            // numbers; in both cases the drawing's x goes to y (easting) and its y to x
            // (northing).
            if (vmState.Platform == cpIntelliCad && vmState.PointObjects) {
                TAutoObjectPtr p = origin.AsObject();
                ras->y = p->Get("x").AsDouble();
                ras->x = p->Get("y").AsDouble();
            } else {
                std::vector<double> p = origin.AsDoubles();
                // Fewer than two coordinates are handled like an unreadable Origin.
                if (p.size() < 2)
                    throw EAutoError(aeTypeMismatch, "Origin");
                ras->y = p[0];
                ras->x = p[1];
            }
        } catch (const std::exception&) {
            // No placement: left out rather than put at (0, 0).
            if (Unplaced)
                *Unplaced = ras->FilePath;
            return false;
        }
        ras->PresentInDrawing = true;
        List.Add(std::move(ras));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Each raster takes seven lines: path, easting, northing, dimx, dimy and rotation, and the seventh
// is read but not used. Past the end of the text, ReadLine returns empty strings, so a record cut
// short still becomes a raster with empty fields.
std::unique_ptr<TRasList> ReadVbaRasterAnswer(const std::string& FileName)
{
    std::string content;
    if (!FileExists(FileName) || !ReadFileBytes(FileName, content))
        throw EDorvikError("File not found: " + FileName);
    auto list = std::make_unique<TRasList>();
    TRasterText text(content);
    while (!text.Eof()) {
        auto ras = std::make_unique<TRas>();
        std::string lines[7];
        for (std::string& l : lines)
            l = text.ReadLine();
        ras->FilePath = lines[0];
        ras->SavedFilePath = lines[0];
        ras->y = StrToFloatTolerant(lines[1]);
        ras->x = StrToFloatTolerant(lines[2]);
        ras->dimx = StrToFloatTolerant(lines[3]);
        ras->dimy = StrToFloatTolerant(lines[4]);
        ras->Rotation = StrToFloatTolerant(lines[5]);
        ras->Afinity = 0;
        // Rasters are numbered from 1 in answer order, as ReadMstnRaster numbers them by Index.
        ras->AcHandle = std::to_string(list->Count() + 1);
        ras->PresentInDrawing = true;
        list->Add(std::move(ras));
    }
    return list;
}

std::unique_ptr<TRas> ReadMstnRaster(const TAutoObjectPtr& Raster, int Index)
{
    TAutoObjectPtr info = Raster->Get("RasterInformation").AsObject();
    TAutoObjectPtr geo = Raster->Get("GeoReferenceInformation").AsObject();
    // A missing property or a point with fewer than two numbers throws, and ListMstnRasters
    // catches this and reports the file through LeftOut; the first coordinate of each point is the
    // easting side (y, dimy).
    const std::vector<double> origin = geo->Get("Origin").AsDoubles();
    const std::vector<double> extent = geo->Get("Extent").AsDoubles();
    if (origin.size() < 2 || extent.size() < 2)
        throw EAutoError(aeTypeMismatch, "A point of two numbers expected");
    auto ras = std::make_unique<TRas>();
    ras->AcHandle = std::to_string(Index);
    ras->FilePath = info->Get("FullName").AsString();
    ras->SavedFilePath = ras->FilePath;
    ras->y = origin[0];
    ras->x = origin[1];
    ras->dimx = extent[1];
    ras->dimy = extent[0];
    ras->Rotation = geo->Get("Rotation").AsDouble();
    ras->Afinity = geo->Get("Affinity").AsDouble();
    ras->Width = static_cast<std::int32_t>(std::llround(info->Get("Width").AsDouble()));
    ras->Height = static_cast<std::int32_t>(std::llround(info->Get("Height").AsDouble()));
    ras->PresentInDrawing = true;
    return ras;
}

int ListDrawingRasters(std::unique_ptr<TRasList>& List, std::vector<std::string>* LeftOut)
{
    switch (vmState.Platform) {
    case cpAutoCad:
    case cpIntelliCad: return ListAcadRasters(List, LeftOut);
    case cpMicroStation8: return ListMstnRasters(List, LeftOut);
    // Platforms without a raster listing return -100, and the caller's list is not touched.
    default: return -100;
    }
}
