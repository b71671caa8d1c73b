#pragma once
// The rasters placed in the open drawing, and the answers they come in.
#include "cadlink/rasters/Rasters.h"

#include <memory>
#include <string>
#include <vector>

// 1 listed (the list may be empty), 0 nothing could be listed (the
// caller's list untouched), -100 the platform has no raster listing. The
// caller's list takes the listing (MergeRasterList). A missing VBA answer
// raises EDorvikError. A raster whose placement cannot be read is left out;
// LeftOut (when given) receives its file path (empty when unknown).
int ListDrawingRasters(std::unique_ptr<TRasList>& List, std::vector<std::string>* LeftOut = nullptr);

// One image of the AutoLISP listing: the one-pixel vectors along the
// width (u) and the height (v), and the size in pixels.
struct TLispRaster {
    std::string handle;
    long double ux = 0, uy = 0, vx = 0, vy = 0, width = 0, height = 0;
};

// The AutoLISP program writing the listing to ListFile, then "OK" to
// DoneFile (both as AutoLISP string texts, vmLispPathText); lines ended by CR.
std::string LispRasterProgram(const std::string& ListFile, const std::string& DoneFile);
// The listing's records; one with an empty handle is left out, and an
// answer cut short ends with its last whole record.
std::vector<TLispRaster> ParseLispRasterList(const std::string& Text);
// Completes a record through the drawing's objects and appends it; false
// (nothing appended) when any step fails. Listed is the count so far. When
// only the placement (Origin) could not be read, Unplaced gets the file.
bool AddAcadRaster(TRasList& List, const TLispRaster& Record, const TVariant& Document, int Listed,
                   std::string* Unplaced = nullptr);

// The VBA macro's answer, seven lines a raster; raises EDorvikError when
// the file is missing.
std::unique_ptr<TRasList> ReadVbaRasterAnswer(const std::string& FileName);
// One raster of MicroStation's raster collection, Index from 1.
std::unique_ptr<TRas> ReadMstnRaster(const TAutoObjectPtr& Raster, int Index);
