/*
 * Maps an element's raw "Type" to itself when it falls in one of the listed ranges, and to 255
 * otherwise: 20 gives 255, while 35 stays 35.
 */
#include "cadlink/model/MstnElementType.h"

#include <cstdint>

namespace {

bool KnownElementType(std::int64_t t)
{
    struct TRange {
        int low, high;
    };
    static constexpr TRange known[] = {{1, 19},  {21, 28},  {33, 39},   {44, 44},   {66, 66},
                                       {87, 88}, {90, 91},  {95, 103},  {105, 105}, {108, 108},
                                       {110, 111}};
    for (const TRange& r : known)
        if (t >= r.low && t <= r.high)
            return true;
    return false;
}

} // namespace

int MstnElementTypeCode(TAutoObject& element)
{
    std::int64_t t = element.Get("Type").AsInt64();
    // The range test runs on the 64-bit value, so the cast only ever sees values from 1 to 111.
    return KnownElementType(t) ? static_cast<int>(t) : mstUnknown;
}
