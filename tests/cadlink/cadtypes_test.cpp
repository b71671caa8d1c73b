/*
 * Tests for the point helpers and TPointList: the strict tolerance of PointsEqual, heap copies
 * from NewPointCopy, and the list's indexed access, ownership on Delete, range errors and copy and
 * move behaviour.
 */
#include "cadlink/model/CadTypes.h"
#include "foundation/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

TEST(PointsEqual, ToleranceIsStrictInEveryCoordinate)
{
    const TCadPoint3D p{100.0, 200.0, 3.0};
    struct TCase {
        TCadPoint3D q;
        bool equal;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Moving one coordinate by 0.0002 makes the points unequal, while moving all three by 0.00009
    // keeps them equal, so the tolerance applies to each coordinate separately. A NaN coordinate
    // never compares equal.
    const TCase cases[] = {
        {{100.0002, 200.0, 3.0}, false},
        {{100.0, 199.9998, 3.0}, false},
        {{100.0, 200.0, 3.0002}, false},
        {{100.00009, 200.00009, 3.00009}, true},
        {{99.99991, 199.99991, 2.99991}, true},
        {{100.0, 200.0, 3.0}, true},
        {{nan, 200.0, 3.0}, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(PointsEqual(p, c.q), c.equal) << c.q.X << " " << c.q.Y << " " << c.q.Z;
        // The same case is checked with the arguments swapped, so PointsEqual must give the same
        // answer in both orders.
        EXPECT_EQ(PointsEqual(c.q, p), c.equal);
    }
    // A difference of exactly the tolerance is not equal.
    EXPECT_FALSE(PointsEqual({0, 0, 0}, {0.0001, 0, 0}));
}

TEST(NewPointCopy, IsAnIndependentHeapPoint)
{
    TCadPoint3D p{1, 2, 3};
    std::unique_ptr<TCadPoint3D> copy = NewPointCopy(p);
    p.X = 9;
    EXPECT_EQ(copy->X, 1);
    EXPECT_EQ(copy->Y, 2);
    EXPECT_EQ(copy->Z, 3);
}

TEST(TPointList, IndexedCoordinatesReadAndWrite)
{
    TPointList l;
    l.AddPoint(1, 2, 3);
    l.Add(NewPointCopy({4, 5, 6}));
    // Inserting at 0 shifts the earlier points, so the order becomes (7,8,9), (1,2,3), (4,5,6).
    l.Insert(0, TCadPoint3D{7, 8, 9});
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.X(0), 7);
    EXPECT_EQ(l.Y(1), 2);
    EXPECT_EQ(l.Z(2), 6);
    l.X(1) = 10;
    l.Item(2).Y = 11;
    l[0].Z = 12;
    EXPECT_EQ(l.Item(1).X, 10);
    EXPECT_EQ(l.Y(2), 11);
    EXPECT_EQ(l.Last().Y, 11);
    EXPECT_EQ(l.Z(0), 12);
}

TEST(TPointList, DeleteHandsThePointToTheCaller)
{
    TPointList l;
    l.AddPoint(1, 1, 1);
    l.AddPoint(2, 2, 2);
    // The address is taken before Delete so that the test can show the remaining point is the same
    // object, not a moved copy.
    TCadPoint3D* second = &l[1];
    std::unique_ptr<TCadPoint3D> removed = l.Delete(0);
    EXPECT_EQ(removed->X, 1);
    EXPECT_EQ(l.Count(), 1);
    // The other point stays where it was.
    EXPECT_EQ(&l[0], second);
    removed->X = 5; // still alive: the list did not free it
    EXPECT_EQ(removed->X, 5);
}

TEST(TPointList, IndexOutsideTheListRaises)
{
    TPointList l;
    EXPECT_THROW(l.Last(), EListError);
    EXPECT_THROW(l.Delete(0), EListError);
    l.AddPoint(1, 2, 3);
    EXPECT_THROW(l.X(1), EListError);
    EXPECT_THROW(l.X(-1), EListError);
    // With one point, only index 0 or 1 is a valid insert position. A null pointer passed to Add
    // also raises, and the count check that follows shows no failed call changed the list.
    EXPECT_THROW(l.Insert(2, TCadPoint3D{}), EListError);
    EXPECT_THROW(l.Add(std::unique_ptr<TCadPoint3D>()), EListError);
    EXPECT_EQ(l.Count(), 1);
}

TEST(TPointList, CopiesAreDeepAndMovesTakeThePoints)
{
    TPointList a;
    a.AddPoint(1, 2, 3);
    a.AddPoint(4, 5, 6);
    TPointList b = a;
    b.X(0) = 100;
    EXPECT_EQ(a.X(0), 1);
    // Different addresses show the copy holds new point objects.
    EXPECT_NE(&a[0], &b[0]);

    a = b;
    EXPECT_EQ(a.X(0), 100);
    b.X(0) = 7;
    EXPECT_EQ(a.X(0), 100);

    TCadPoint3D* first = &a[0];
    TPointList c = std::move(a);
    // After a move, the new list holds the same point objects as the old one.
    EXPECT_EQ(&c[0], first);
    EXPECT_EQ(c.Count(), 2);

    c.Clear();
    EXPECT_EQ(c.Count(), 0);
    static_assert(std::is_copy_constructible_v<TPointList>);
}

} // namespace
