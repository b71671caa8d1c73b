#pragma once
// Pixel sizes read from raster file headers.
#include <cstdint>
#include <string>

// By extension (TIF/TIFF, JPG/JPEG, PNG, GIF, BMP, any case); false for
// any other, on a read failure and for a size below 1.
bool GetImageSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height);

bool ReadTiffSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height);
// Baseline and extended sequential frames only (C0, C1).
bool ReadJpegSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height);
bool ReadPngSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height);
// The first image's size, found by walking the blocks.
bool ReadGifSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height);
bool ReadBmpSize(const std::string& FileName, std::int32_t& Width, std::int32_t& Height);

// The extension without its dot, in upper case ("" when there is none).
std::string UpperFileExt(const std::string& FileName);
