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

// The largest bitmap a loader decodes into, in bytes.
constexpr std::uint64_t MaxDecodedImageBytes = std::uint64_t{1} << 30;
// Whether a header's claim of Width x Height pixels of BytesPerPixel may be
// decoded: at least one pixel, at most MaxDecodedImageBytes, and no more
// pixels than FileBytes can encode at PixelsPerFileByte (the format's
// densest coding), so no file takes memory out of proportion to itself.
bool DecodedImageFits(std::int64_t Width, std::int64_t Height, std::uint64_t BytesPerPixel, std::uint64_t FileBytes,
                      std::uint64_t PixelsPerFileByte);

// The extension without its dot, in upper case ("" when there is none).
std::string UpperFileExt(const std::string& FileName);
