#pragma once
// TPointServiceData: the record of the point service's WM_COPYDATA between
// a requester (the in-host library, the VBA macro) and Dorvik's main
// window. Packed, little-endian: X (8), Y (8), ReplyWindow (4 from a 32-bit
// sender, 8 from a 64-bit one), one spare byte.
#include "platform/Windows.h"

#include <cstddef>
#include <string>

constexpr std::uintptr_t PointServiceCode = 1;
// The requests from a 64-bit sender and the replies.
constexpr std::size_t PointRequestSize64 = 25;
constexpr std::size_t PointReplySize = 21;
// Shorter requests are not read.
constexpr std::size_t PointRequestMinSize = 20;
// A reply shorter than this carries no point.
constexpr std::size_t PointReplyMinSize = 16;

struct TPointServiceData {
    double X = 0;
    double Y = 0;
    TWindowHandle ReplyWindow = 0;
};

std::string EncodePointRequest(const TPointServiceData& request);
// A point the point routine could not transform travels as X = Y = NaN.
std::string EncodePointReply(double x, double y, bool ok);
// False when fewer than PointRequestMinSize bytes; ReplyWindow is read
// from 8 bytes when the record holds them, else from 4.
bool DecodePointRequest(const void* data, std::size_t size, TPointServiceData& request);
// False when shorter than PointReplyMinSize or the reply reports a failure.
bool DecodePointReply(const void* data, std::size_t size, double& x, double& y);
