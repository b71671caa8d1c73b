#pragma once
// Rasters placed in the drawing and their world files.
#include "cadlink/model/OwnedList.h"
#include "platform/Automation.h"

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

// Raster file properties; -1 = not known / take it from the source.
struct TIMG_FILE_INFO {
    double Xdpi = 0;
    double Ydpi = 0;
    std::int32_t Compression = 0;
    std::int32_t JPEGQuality = 0;
};

// One raster placed in the drawing. x is the northing (the drawing's y),
// y the easting; dimx runs along the image's height, dimy along its width.
struct TRas {
    long double sc0x = 0, sc0y = 0, sc1x = 0, sc1y = 0;
    bool enabled = false, transparent = false, inverted = false;
    std::int32_t color = 0, id = 0;
    long double x = 0, y = 0;
    long double dimx = 0, dimy = 0;
    long double Rotation = 0;
    long double Afinity = 0;
    std::unique_ptr<QImage> Image0, Image1;
    std::string AcHandle;
    TVariant VmHandle;
    std::int32_t Height = 0, Width = 0;
    std::string FilePath;
    std::string SavedFilePath;
    TIMG_FILE_INFO fileinfo;
    std::string LogicalName;
    bool PresentInDrawing = false;
    std::string uFile;
    long double ux = 0, uy = 0, udimx = 0, udimy = 0, uRotation = 0;
    TIMG_FILE_INFO ufileinfo;
};

using TRasList = TOwnedList<TRas>;

// Frees the record with its bitmaps and clears the variable; never fails.
void DisposeRaster(std::unique_ptr<TRas>& Ras);
// Frees the records from the last to the first, then the list.
void DisposeRasterList(std::unique_ptr<TRasList>& List);
// x, y, Width, Height, dimx, dimy, Rotation, Afinity.
void CopyRasterPlacement(const TRas& Source, TRas& Dest);
// The caller's list takes the new one: a record of the caller matching a
// new one by FilePath and AcHandle stays (with the new placement), the
// others are disposed. NewList is consumed.
void MergeRasterList(std::unique_ptr<TRasList>& List, std::unique_ptr<TRasList> NewList);

// The world file beside the raster ("photo.JpEg" gives "photo.jgw", or an
// existing "PHOTO.JGW": a file of that name in any letter case is the one);
// empty for an extension without one.
std::string WorldFileName(const std::string& RasterPath);
// 1 written, 2 already correct and left alone, 0 failed (also for a Width
// or Height below 1, before any file is touched).
int WriteRasterWorldFile(const TRas& Ras);
// Placement from the world file; the pixel size from the record, its
// bitmap, the file header or a decode.
bool ReadRasterWorldFile(TRas& Ras);
bool SameRasterPlacement(const TRas& InDrawing, const TRas& FromFile);
