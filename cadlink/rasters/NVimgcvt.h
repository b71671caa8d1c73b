#pragma once
// Decoding raster files into bitmaps: BMP directly, JPEG with libjpeg, CIT
// through the outside converter library, PCX with its own decoder, the
// rest through the system's image automation objects (WIA).
#include "cadlink/rasters/Rasters.h"

#include <QImage>
#include <memory>
#include <string>
#include <vector>

// On when the system has the image automation (set by NVimgcvtStartup).
extern bool UseWia;

// Sets UseWia and registers the image automation stand-ins.
void NVimgcvtStartup();
void NVimgcvtShutdown();

// 0 decoded, else a code: 2 no file, 12 BMP, 32 JPEG, 40-46 WIA, 52 PCX,
// 80-82 CIT, 100 no loader took the file. The bitmap is created when the
// variable holds none and freed again on failure when this call made it.
int LoadImageToBitmap(std::unique_ptr<QImage>& Bitmap, const std::string& FileName, TIMG_FILE_INFO& Info);
int LoadImageToBitmap(std::unique_ptr<QImage>& Bitmap, const std::string& FileName);

int LoadBmpFile(std::unique_ptr<QImage>& Bitmap, const std::string& FileName, TIMG_FILE_INFO& Info);
// libjpeg gives no quality: Info.JPEGQuality is left as it is.
int LoadJpegFile(std::unique_ptr<QImage>& Bitmap, const std::string& FileName, TIMG_FILE_INFO& Info);
int LoadPcxFile(std::unique_ptr<QImage>& Bitmap, const std::string& FileName);
int CitToBmp(std::unique_ptr<QImage>& Bitmap, const std::string& FileName);
// 100 when it does not act (UseWia off or an extension it does not convert).
int LoadThroughWia(std::unique_ptr<QImage>& Bitmap, const std::string& FileName, TIMG_FILE_INFO& Info);
int WiaConvertImage(const std::string& Source, const std::string& Dest, TIMG_FILE_INFO& Info,
                    TIMG_FILE_INFO& Options);
// Starts the registration program on the automation library (hidden, not
// waited for) when the library's file is in the system folder.
void RegisterImagingLibrary();

// The CIT converter: of the program folder's and the roots' "cit2bmp.so",
// the last that exists; empty when none.
std::string FindCitConverter();
// The roots after the program folder ("/opt/cgeo/bin/", ...); tests put
// others in place, an empty list restores them.
void SetCitConverterRoots(std::vector<std::string> roots);
// Milliseconds waited after starting the registration (4000; tests less).
void SetWiaRegisterWaitMs(int ms);

// WIA compression names and the code of a TIFF "Compression" value.
std::string CompressionName(int Code);
int CompressionCodeFromTiff(const std::string& Value);

// The small message "NvImgCvtMsg1", only on the program's main thread.
void ShowConvertMessage();
void CloseConvertMessage();
