/*
 * Drives the system image automation objects. WiaConvertImage loads a source file and records its
 * resolution and TIFF compression in Info. When a destination is given, it also converts the image
 * with the process object's Convert filter and saves it. LoadThroughWia uses this to turn
 * supported files into a temporary BMP that Qt then loads. When the image object cannot be
 * created, the library is re-registered and creation is retried after gRegisterWaitMs, which
 * SetWiaRegisterWaitMs can shorten.
 */
#include "cadlink/rasters/NVimgcvt.h"

#include "cadlink/rasters/ImageSize.h"
#include "cadlink/rasters/imaging/Imaging.h"
#include "foundation/AppIniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"

#include <filesystem>

namespace {

int gRegisterWaitMs = 4000;

// Only the short spellings JPG and TIF are listed, so a destination named .jpeg or .tiff finds no
// format and gets 45.
const char* WiaFormatOf(const std::string& ext)
{
    struct TFmt {
        const char* ext;
        const char* id;
    };
    static const TFmt formats[] = {
        {"BMP", "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}"}, {"PNG", "{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}"},
        {"GIF", "{B96B3CB0-0728-11D3-9D7B-0000F81EF32E}"}, {"JPG", "{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}"},
        {"TIF", "{B96B3CB1-0728-11D3-9D7B-0000F81EF32E}"},
    };
    for (const TFmt& f : formats)
        if (ext == f.ext)
            return f.id;
    return nullptr;
}

void ShowMissingLibraryMessage()
{
    // The count lives in the settings, so the message appears at most six times in all, across
    // runs.
    const int count = SettingsReadInteger("image_converter", "wiaerrmsgcount", 0);
    if (count >= 6)
        return;
    const std::string text = FormatMessageText(
        GetTranslatedMessage("NvImgCvtMsg4",
                             "Nie znaleziono pliku Wiaaut.dll, co może powodować problemy z niektórymi formatami "
                             "plików graficznych. Ponowne zainstalowanie programu %s może rozwiązać ten problem."),
        {ApplicationTitle().toStdString()});
    MessageDlg(QString::fromStdString(text), mtError, mbOK);
    SettingsWriteInteger("image_converter", "wiaerrmsgcount", count + 1);
}

TAutoObjectPtr Sub(const TAutoObjectPtr& o, const std::string& name)
{
    return o->Get(name).AsObject();
}

TAutoObjectPtr Item(const TAutoObjectPtr& collection, const TVariant& key)
{
    return collection->Call("Item", {key}).AsObject();
}

} // namespace

void SetWiaRegisterWaitMs(int ms)
{
    // A negative value restores the default wait.
    gRegisterWaitMs = ms < 0 ? 4000 : ms;
}

void RegisterImagingLibrary()
{
    if (!ImagingLibraryFileExists("wiaaut.dll"))
        return;
    const std::string dir = ImagingSystemFolder();
    StartImagingProgram({dir + "regsvr32.exe", std::string("wiaaut.dll") + " /s", dir, true});
}

int WiaConvertImage(const std::string& Source, const std::string& Dest, TIMG_FILE_INFO& Info,
                    TIMG_FILE_INFO& Options)
{
    const std::string destExt = UpperFileExt(Dest);
    const char* format = nullptr;
    // An empty destination means only reading the source's details; otherwise the format is
    // checked before any object is made.
    if (!Dest.empty()) {
        format = WiaFormatOf(destExt);
        if (!format)
            return 45;
    }
    TAutoObjectPtr image;
    try {
        image = CreateAutoObject(kWiaImageFile);
    } catch (const std::exception&) {
        // Returns 40 when the library's file is absent. Otherwise registration is started and,
        // after the wait, one more attempt gives 42 on failure.
        if (!ImagingLibraryFileExists("Wiaaut.dll")) {
            ShowMissingLibraryMessage();
            return 40;
        }
        RegisterImagingLibrary();
        SleepMs(gRegisterWaitMs);
        try {
            image = CreateAutoObject(kWiaImageFile);
        } catch (const std::exception&) {
            return 42;
        }
    }
    try {
        image->Call("LoadFile", {Source});
        // Both at -1 is the reset state LoadImageToBitmap leaves, so resolution the caller already
        // holds is kept.
        if (Info.Xdpi == -1 && Info.Ydpi == -1) {
            Info.Xdpi = image->Get("HorizontalResolution").AsDouble();
            Info.Ydpi = image->Get("VerticalResolution").AsDouble();
        }
        const std::string srcExt = UpperFileExt(Source);
        // For a TIFF, the property's text goes through CompressionCodeFromTiff; for example, "5"
        // becomes 9.
        if (srcExt == "TIF" || srcExt == "TIFF")
            Info.Compression = CompressionCodeFromTiff(
                Item(Sub(image, "Properties"), "Compression")->Get("Value").AsString());
        else
            Info.Compression = -1;
    } catch (const std::exception&) {
        return 44;
    }
    if (Dest.empty())
        return 0;
    TAutoObjectPtr process;
    try {
        // Options that are unset (non-positive resolution, negative compression or quality) take
        // the source's values.
        if (!(Options.Xdpi > 0))
            Options.Xdpi = Info.Xdpi;
        if (!(Options.Ydpi > 0))
            Options.Ydpi = Info.Ydpi;
        if (Options.Compression < 0)
            Options.Compression = Info.Compression;
        if (Options.JPEGQuality < 0)
            Options.JPEGQuality = Info.JPEGQuality;
        process = CreateAutoObject(kWiaImageProcess);
        const TVariant filterId = Item(Sub(process, "FilterInfos"), "Convert")->Get("FilterID");
        TAutoObjectPtr filters = Sub(process, "Filters");
        filters->Call("Add", {filterId, TVariant(std::int32_t(0))});
        TAutoObjectPtr props = Sub(Item(filters, TVariant(std::int32_t(1))), "Properties");
        Item(props, "FormatID")->Put("Value", TVariant(format));
        // Code 9 leaves the filter's own compression. A code below 1 picks by depth: 1-bit images
        // get 5, named "CCITT4", and others get 1, named "Uncompressed".
        if (destExt == "TIF" && Options.Compression != 9) {
            int code = Options.Compression;
            if (code < 1)
                code = image->Get("PixelDepth").AsInt() == 1 ? 5 : 1;
            Item(props, "Compression")->Put("Value", TVariant(CompressionName(code)));
        }
        // A quality below 1 falls back to 40.
        if (destExt == "JPG")
            Item(props, "Quality")
                ->Put("Value", TVariant(std::to_string(Options.JPEGQuality >= 1 ? Options.JPEGQuality : 40)));
    } catch (const std::exception&) {
        return 42;
    }
    try {
        TAutoObjectPtr result = process->Call("Apply", {TVariant(image)}).AsObject();
        std::error_code ec;
        // An existing destination is removed first; remove without an error code throws, so a
        // failure here returns 41.
        if (std::filesystem::exists(Dest, ec))
            std::filesystem::remove(Dest);
        result->Call("SaveFile", {Dest});
    } catch (const std::exception&) {
        return 41;
    }
    return 0;
}

int LoadThroughWia(std::unique_ptr<QImage>& Bitmap, const std::string& FileName, TIMG_FILE_INFO& Info)
{
    const std::string ext = UpperFileExt(FileName);
    // 100 means not acting, which LoadImageToBitmap treats as leaving an earlier result in place.
    if (!UseWia)
        return 100;
    bool converts = false;
    for (const char* e : {"BMP", "PNG", "GIF", "JPG", "JPEG", "TIF", "TIFF"})
        converts = converts || ext == e;
    if (!converts)
        return 100;
    ShowConvertMessage();
    TIMG_FILE_INFO options{0, 0, -1, -1};
    TTempFiles files;
    const std::string temp = files.Add(UniqueTempFileName(".bmp"));
    int result = WiaConvertImage(FileName, temp, Info, options);
    if (result == 0) {
        try {
            if (!Bitmap)
                Bitmap = std::make_unique<QImage>();
            // A BMP that Qt cannot load gives 46 even though the conversion succeeded.
            if (!Bitmap->load(QString::fromStdString(temp), "BMP"))
                result = 46;
        } catch (...) {
            result = 46;
        }
        std::error_code ec;
        std::filesystem::remove(temp, ec);
    }
    CloseConvertMessage();
    return result;
}
