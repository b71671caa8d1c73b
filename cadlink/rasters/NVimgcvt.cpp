/*
 * Routes a raster file to the loader its extension calls for, passes on that loader's result code,
 * and fills in missing resolution from the screen. UseWia is decided once in NVimgcvtStartup and
 * read by LoadThroughWia, so startup must run before any loading that relies on the automation
 * path. LoadImageToBitmap resets Info to -1 before dispatch, which lets the WIA path fill the
 * resolution, and it frees a bitmap it created when loading fails. The convert-message helpers
 * bracket slow loaders and do nothing off the main thread.
 */
#include "cadlink/rasters/NVimgcvt.h"

#include "cadlink/rasters/ImageSize.h"
#include "cadlink/rasters/PCX.h"
#include "cadlink/rasters/imaging/Imaging.h"
#include "foundation/GWindows.h"
#include "foundation/NvLang.h"
#include "foundation/gui/SmallMessage.h"
#include "platform/Windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <fstream>

bool UseWia = false;

namespace {

bool OnMainThread()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A non-GUI core application, or none at all, counts as not the main thread, so the message is
    // never shown from a console run.
    return app && QThread::currentThread() == app->thread();
}

bool WiaSystem()
{
    const TOsVersion v = GetOsVersion();
    // Version 5.1 and later count as having the automation. Older versions fall back to matching
    // the registry's product name, which is upper-cased first so the marks match any case.
    if (v.major > 5 || (v.major == 5 && v.minor >= 1))
        return true;
    std::string product =
        RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName");
    for (char& c : product)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The leading spaces keep " 8" and " 10" from matching digits inside another number.
    for (const char* mark : {"XP", "VISTA", "2003", "2008", "2010", " 8", " 10", ".NET"})
        if (product.find(mark) != std::string::npos)
            return true;
    return false;
}

void ScreenDpi(double& x, double& y)
{
    // The value 96 stays when there is no GUI application or no primary screen.
    x = y = 96;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            x = s->logicalDotsPerInchX();
            y = s->logicalDotsPerInchY();
        }
}

// The bitmap of a loader: the caller's, or a new one.
QImage& Target(std::unique_ptr<QImage>& Bitmap)
{
    if (!Bitmap)
        Bitmap = std::make_unique<QImage>();
    return *Bitmap;
}

} // namespace

void NVimgcvtStartup()
{
    UseWia = WiaSystem();
    ImagingStartup();
}

void NVimgcvtShutdown()
{
    ImagingShutdown();
}

// Any code not listed, such as 1 or 255 from CompressionCodeFromTiff, names no compression.
std::string CompressionName(int Code)
{
    switch (Code) {
    case 2: return "CCITT3";
    case 3:
    case 4: return "RLE";
    case 5:
    case 6:
    case 8: return "CCITT4";
    case 9: return "LZW";
    default: return "Uncompressed";
    }
}

// For example, "4" gives 5, which CompressionName calls "CCITT4", and "32773" gives 4, called
// "RLE"; an unknown value gives 255.
int CompressionCodeFromTiff(const std::string& Value)
{
    const std::string v = Value;
    if (v == "1")
        return 1;
    if (v == "2" || v == "32773")
        return 4;
    if (v == "3")
        return 2;
    if (v == "4")
        return 5;
    if (v == "5")
        return 9;
    return 255;
}

void ShowConvertMessage()
{
    if (OnMainThread())
        ShowSmallMessage(GetTranslatedMessage("NvImgCvtMsg1", "Proszę czekać, trwa konwersja obrazu..."));
}

void CloseConvertMessage()
{
    if (OnMainThread())
        CloseSmallMessage();
}

int LoadBmpFile(std::unique_ptr<QImage>& Bitmap, const std::string& FileName, TIMG_FILE_INFO& Info)
{
    try {
        QImage& image = Target(Bitmap);
        if (!image.load(QString::fromStdString(FileName), "BMP"))
            return 12;
        std::ifstream in(FileName, std::ios::binary);
        unsigned char h[44];
        in.read(reinterpret_cast<char*>(h), sizeof h);
        if (in.gcount() != sizeof h)
            return 12;
        // Read only after Qt has accepted the file, so a file that cannot be loaded fails before
        // Info changes. Each value is built from little-endian bytes 38-39 and 42-43.
        Info.Xdpi = std::round((h[38] | (h[39] << 8)) / 39.370079);
        Info.Ydpi = std::round((h[42] | (h[43] << 8)) / 39.370079);
        // A decoded image with a zero side still counts as a failure.
        return image.height() != 0 && image.width() != 0 ? 0 : 12;
    } catch (...) {
        return 12;
    }
}

int LoadPcxFile(std::unique_ptr<QImage>& Bitmap, const std::string& FileName)
{
    ShowConvertMessage();
    // 52 stays unless the decoder succeeds, including when it throws.
    int result = 52;
    try {
        if (LoadPcxToBitmap(FileName, Target(Bitmap)))
            result = 0;
    } catch (...) {
    }
    CloseConvertMessage();
    return result;
}

int LoadImageToBitmap(std::unique_ptr<QImage>& Bitmap, const std::string& FileName, TIMG_FILE_INFO& Info)
{
    const std::string ext = UpperFileExt(FileName);
    std::error_code ec;
    // A missing file or a folder gives 2 before Info or the bitmap is touched.
    if (!std::filesystem::is_regular_file(FileName, ec))
        return 2;
    // Both resolutions at -1 let WiaConvertImage fill them from the file.
    Info = TIMG_FILE_INFO{-1, -1, -1, -1};
    // Remembered so that a failed load frees only a bitmap this call made, never the caller's.
    const bool created = !Bitmap;
    int result = 100;
    if (ext == "BMP")
        result = LoadBmpFile(Bitmap, FileName, Info);
    else if (ext == "JPG" || ext == "JPEG")
        result = LoadJpegFile(Bitmap, FileName, Info);
    else if (ext == "CIT")
        result = CitToBmp(Bitmap, FileName);
    else if (ext == "TIF" || ext == "TIFF")
        result = LoadThroughWia(Bitmap, FileName, Info);
    else {
        // For example, a .png with UseWia off ends at 100, and a .gif that WIA fails on ends with
        // WIA's code.
        if (ext == "PCX")
            result = LoadPcxFile(Bitmap, FileName);
        // A converter that does not act (100) leaves the PCX code.
        if (result != 0) {
            const int wia = LoadThroughWia(Bitmap, FileName, Info);
            if (wia != 100)
                result = wia;
        }
    }
    if (result == 0) {
        double x, y;
        ScreenDpi(x, y);
        // The negated test replaces NaN as well as -1 and 0.
        if (!(Info.Xdpi > 0))
            Info.Xdpi = x;
        if (!(Info.Ydpi > 0))
            Info.Ydpi = y;
    } else if (created) {
        Bitmap.reset();
    }
    return result;
}

// The resolution and compression details are discarded.
int LoadImageToBitmap(std::unique_ptr<QImage>& Bitmap, const std::string& FileName)
{
    TIMG_FILE_INFO info;
    return LoadImageToBitmap(Bitmap, FileName, info);
}
