/*
 * Checks how MstnElementTypeCode reads an element's "Type" property through late binding. Listed
 * codes pass through unchanged, and every other integer becomes 255. A double converts to its
 * integer, a value wider than 32 bits counts as unknown even when its low bits match a known code,
 * a string raises EAutoError, and the error from a missing property reaches the caller.
 */
#include "cadlink/model/MstnElementType.h"

#include <gtest/gtest.h>

namespace {

// An element whose "Type" property gives a fixed value.
class TElement : public TAutoDispatch {
public:
    explicit TElement(TVariant type)
    {
        Property("Type", [type](TAutoArgs&) { return type; });
    }
};

TEST(MstnElementTypeCode, KnownTypesPassUnknownGive255)
{
    const int known[] = {1,  2,  3,  6,  19, 21, 28,  33,  37,  39,  44,
                         66, 87, 88, 90, 91, 95, 103, 105, 108, 110, 111};
    for (int t : known) {
        TElement e{TVariant(t)};
        EXPECT_EQ(MstnElementTypeCode(e), t) << t;
    }
    const int unknown[] = {0, -1, 20, 29, 32, 40, 43, 45, 65, 67, 86, 89, 92, 94, 104, 106, 107, 109, 112, 255};
    for (int t : unknown) {
        TElement e{TVariant(t)};
        EXPECT_EQ(MstnElementTypeCode(e), 255) << t;
    }
}

TEST(MstnElementTypeCode, ReadsTheTypeAsLateBindingConvertsIt)
{
    TElement asDouble{TVariant(17.0)};
    EXPECT_EQ(MstnElementTypeCode(asDouble), 17);
    // A type beyond 32 bits whose low bits name a known type is unknown.
    TElement wide{TVariant(std::int64_t{0x100000003})};
    EXPECT_EQ(MstnElementTypeCode(wide), 255);
    TElement text{TVariant("x")};
    EXPECT_THROW(MstnElementTypeCode(text), EAutoError);
}

TEST(MstnElementTypeCode, AFailedReadReachesTheCaller)
{
    // No "Type" property is registered, so the read fails with aeUnknownName instead of yielding
    // 255.
    class TNoType : public TAutoDispatch {};
    TNoType e;
    try {
        MstnElementTypeCode(e);
        FAIL();
    } catch (const EAutoError& err) {
        EXPECT_EQ(err.Code(), aeUnknownName);
    }
}

} // namespace
