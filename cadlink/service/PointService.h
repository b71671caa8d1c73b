#pragma once
// TPointServiceData: the record of the point service's WM_COPYDATA between
// a requester (the in-host library, the VBA macro) and Dorvik's main
// window. Packed, little-endian: X (8), Y (8), ReplyWindow (4 from a 32-bit
// sender, 8 from a 64-bit one), one spare byte.
//
// Beside it the in-host library asks for many points in one exchange
// (dwData PointBatchServiceCode): Count (4), ReplyWindow (8), then Count
// pairs X, Y (8 each), nothing after them; the reply, under the same code,
// is Count (4) and the Count results in order, a point the point routine
// could not transform as NaN, NaN. Count is 1 to PointBatchMax; a request
// of another size or count is refused (result 0, no reply). A requester
// whose batch is refused may ask point by point.
#include "platform/Windows.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

constexpr std::uintptr_t PointBatchServiceCode = 3;
constexpr std::size_t PointBatchMax = 4096;
constexpr std::size_t PointBatchHeaderSize = 12;

// XY holds the pairs (X0, Y0, X1, Y1, ...); an odd size or a count out of
// bounds gives "".
std::string EncodePointBatchRequest(TWindowHandle ReplyWindow, const std::vector<double>& XY);
// False unless the record is exactly as above.
bool DecodePointBatchRequest(const void* data, std::size_t size, TWindowHandle& ReplyWindow, std::vector<double>& XY);
// The reply to XY: each pair through Transform (false or an exception: NaN,
// NaN); Answered and Failed count the points.
std::string AnswerPointBatch(const std::vector<double>& XY,
                             const std::function<bool(double X, double Y, double& NewX, double& NewY)>& Transform,
                             int& Answered, int& Failed);
// False unless the reply holds exactly Count results; XY gets them.
// Transformed is false when one of them is no point.
bool DecodePointBatchReply(const void* data, std::size_t size, std::size_t Count, std::vector<double>& XY,
                           bool& Transformed);
