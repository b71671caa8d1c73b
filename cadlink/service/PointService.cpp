/*
 * Encodes and decodes the point service's byte records by hand, byte by byte in little-endian
 * order, so the layout does not depend on struct packing or on the host's byte order. Doubles
 * travel as their 64-bit patterns through memcpy. A failed point travels as NaN in both
 * coordinates, which the decoders turn into a false result or into Transformed false. A single
 * point uses the request and reply pair of routines. A batch runs EncodePointBatchRequest, then
 * DecodePointBatchRequest and AnswerPointBatch on the answering side, then DecodePointBatchReply
 * on the requester's side.
 */
#include "cadlink/service/PointService.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>

namespace {

void PutLe(std::string& out, std::size_t at, std::uint64_t v, std::size_t bytes)
{
    // Writes the low bytes of v, lowest first; out must already hold at + bytes characters, as
    // operator[] does not grow it.
    for (std::size_t i = 0; i < bytes; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t GetLe(const unsigned char* p, std::size_t bytes)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

void PutDouble(std::string& out, std::size_t at, double d)
{
    std::uint64_t bits = 0;
    // memcpy keeps the exact bit pattern, NaN included, which a numeric conversion would not.
    std::memcpy(&bits, &d, sizeof bits);
    PutLe(out, at, bits, 8);
}

double GetDouble(const unsigned char* p)
{
    const std::uint64_t bits = GetLe(p, 8);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

} // namespace

std::string EncodePointRequest(const TPointServiceData& request)
{
    // 25 bytes: the window fills bytes 16 to 23, and the last byte stays zero as the spare byte.
    std::string out(PointRequestSize64, '\0');
    PutDouble(out, 0, request.X);
    PutDouble(out, 8, request.Y);
    PutLe(out, 16, request.ReplyWindow, 8);
    return out;
}

std::string EncodePointReply(double x, double y, bool ok)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 21 bytes, of which only the first 16 carry the point; the rest stay zero.
    std::string out(PointReplySize, '\0');
    PutDouble(out, 0, ok ? x : nan);
    PutDouble(out, 8, ok ? y : nan);
    return out;
}

bool DecodePointRequest(const void* data, std::size_t size, TPointServiceData& request)
{
    if (!data || size < PointRequestMinSize)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    request.X = GetDouble(p);
    request.Y = GetDouble(p + 8);
    // A record of 20 to 23 bytes is read as coming from a 32-bit sender, so only 4 window bytes
    // are taken; 24 or more, such as the 25-byte record above, give all 8.
    request.ReplyWindow = static_cast<TWindowHandle>(GetLe(p + 16, size >= 24 ? 8 : 4));
    return true;
}

bool DecodePointReply(const void* data, std::size_t size, double& x, double& y)
{
    if (!data || size < PointReplyMinSize)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    const double rx = GetDouble(p);
    const double ry = GetDouble(p + 8);
    // A NaN or an infinity counts as no point, and x and y keep their earlier values.
    if (!std::isfinite(rx) || !std::isfinite(ry))
        return false;
    x = rx;
    y = ry;
    return true;
}

std::string EncodePointBatchRequest(TWindowHandle ReplyWindow, const std::vector<double>& XY)
{
    const std::size_t count = XY.size() / 2;
    // E.g. 6 values give count 3 and 12 + 48 = 60 bytes; 5 values, or more than 8192, give "".
    if (XY.size() % 2 != 0 || count == 0 || count > PointBatchMax)
        return std::string();
    std::string out(PointBatchHeaderSize + 8 * XY.size(), '\0');
    PutLe(out, 0, count, 4);
    PutLe(out, 4, ReplyWindow, 8);
    for (std::size_t k = 0; k < XY.size(); ++k)
        PutDouble(out, PointBatchHeaderSize + 8 * k, XY[k]);
    return out;
}

bool DecodePointBatchRequest(const void* data, std::size_t size, TWindowHandle& ReplyWindow, std::vector<double>& XY)
{
    if (!data || size < PointBatchHeaderSize)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t count = GetLe(p, 4);
    // The size must match exactly: count 3 needs 60 bytes, and both extra and missing bytes refuse
    // the batch.
    if (count == 0 || count > PointBatchMax || size != PointBatchHeaderSize + 16 * count)
        return false;
    ReplyWindow = static_cast<TWindowHandle>(GetLe(p + 4, 8));
    XY.resize(2 * count);
    for (std::size_t k = 0; k < XY.size(); ++k)
        XY[k] = GetDouble(p + PointBatchHeaderSize + 8 * k);
    return true;
}

std::string AnswerPointBatch(const std::vector<double>& XY,
                             const std::function<bool(double X, double Y, double& NewX, double& NewY)>& Transform,
                             int& Answered, int& Failed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t count = XY.size() / 2;
    // The reply carries no window, so its results start at offset 4, not at PointBatchHeaderSize.
    std::string out(4 + 16 * count, '\0');
    PutLe(out, 0, count, 4);
    for (std::size_t k = 0; k < count; ++k) {
        double x = 0, y = 0;
        bool ok = false;
        try {
            ok = Transform(XY[2 * k], XY[2 * k + 1], x, y);
        } catch (const std::exception&) {
            ok = false;
        }
        // The counters are added to and never reset, so callers start them at 0.
        ++(ok ? Answered : Failed);
        PutDouble(out, 4 + 16 * k, ok ? x : nan);
        PutDouble(out, 12 + 16 * k, ok ? y : nan);
    }
    return out;
}

bool DecodePointBatchReply(const void* data, std::size_t size, std::size_t Count, std::vector<double>& XY,
                           bool& Transformed)
{
    // Count is the caller's own request count, so a reply of another size or count is refused.
    if (!data || size != 4 + 16 * Count)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    if (GetLe(p, 4) != Count)
        return false;
    XY.resize(2 * Count);
    Transformed = true;
    for (std::size_t k = 0; k < XY.size(); ++k) {
        XY[k] = GetDouble(p + 4 + 8 * k);
        // One non-finite value anywhere makes the whole batch untransformed, though every value is
        // still copied into XY.
        Transformed = Transformed && std::isfinite(XY[k]);
    }
    return true;
}
