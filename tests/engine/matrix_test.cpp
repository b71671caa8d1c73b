/*
 * Tests TMatrix: its element storage, in which storing zero releases an element and positions
 * outside the size are ignored, plus column insertion and deletion, the three products and
 * inversion. FromRows builds matrices from row lists and ExpectRows checks them, both addressing
 * elements as (column, row) counted from 1. Each test builds its own matrices, so no state passes
 * between tests.
 */
#include "engine/Matrix.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Rows = std::vector<std::vector<double>>;

// The constructor takes the column count first, then the row count. The width comes from rows[0],
// so rows must be nonempty.
std::unique_ptr<TMatrix> FromRows(const Rows& rows)
{
    auto m = std::make_unique<TMatrix>(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            m->setvalues(static_cast<int>(x + 1), static_cast<int>(y + 1), Tcomplex{rows[y][x], 0});
    return m;
}

// The size is asserted first so the element loop never reads past the matrix. Each element must
// match its real part within tol and have a zero imaginary part.
void ExpectRows(const TMatrix& m, const Rows& rows, double tol)
{
    ASSERT_EQ(m.RowCount(), static_cast<int>(rows.size()));
    ASSERT_EQ(m.ColCount(), static_cast<int>(rows[0].size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const Tcomplex v = m.Items(static_cast<int>(x + 1), static_cast<int>(y + 1));
            EXPECT_NEAR(v.r, rows[y][x], tol) << "column " << x + 1 << " row " << y + 1;
            EXPECT_EQ(v.i, 0);
        }
}

TEST(MatrixStorage, ZeroFreesTheElement)
{
    TMatrix m(3, 2);
    EXPECT_FALSE(m.IsAllocated(2, 2));
    m.setvalues(2, 2, Tcomplex{0, 5});
    EXPECT_TRUE(m.IsAllocated(2, 2));
    m.setvalues(2, 2, Tcomplex{0, 0});
    EXPECT_FALSE(m.IsAllocated(2, 2));
    Tcomplex v{9, 9};
    m.getvalues(2, 2, v);
    EXPECT_TRUE(ComplexIsZero(v));
    // -0 counts as zero too.
    m.setvalues(1, 1, Tcomplex{-0.0, 0});
    EXPECT_FALSE(m.IsAllocated(1, 1));
}

TEST(MatrixStorage, PositionsOutsideAreIgnored)
{
    TMatrix m(2, 3);
    // Column 0, row 0, one past each bound and a negative pair. None may be stored, and none may
    // change the value handed to getvalues.
    const int outside[][2] = {{0, 1}, {1, 0}, {3, 1}, {1, 4}, {-1, -1}};
    for (const auto& p : outside) {
        m.setvalues(p[0], p[1], Tcomplex{1, 1});
        Tcomplex v{7, 8};
        m.getvalues(p[0], p[1], v);
        EXPECT_EQ(v.r, 7);
        EXPECT_EQ(v.i, 8);
    }
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 2; ++x)
            EXPECT_FALSE(m.IsAllocated(x, y));
}

TEST(MatrixStorage, ColumnsInsertedAndDeletedKeepTheOthers)
{
    auto m = FromRows({{1, 2, 3}, {4, 5, 6}});
    m->AddCOl();
    ExpectRows(*m, {{1, 2, 3, 0}, {4, 5, 6, 0}}, 0);
    // InsertCols(1, 2) puts two zero columns after column 1. With index 0, the next call puts one
    // column before the first.
    m->InsertCols(1, 2);
    ExpectRows(*m, {{1, 0, 0, 2, 3, 0}, {4, 0, 0, 5, 6, 0}}, 0);
    m->InsertCols(0, 1);
    ExpectRows(*m, {{0, 1, 0, 0, 2, 3, 0}, {0, 4, 0, 0, 5, 6, 0}}, 0);
    // Trace: deleting column 1 gives 1 0 0 2 3 0, deleting column 2 twice gives 1 2 3 0, and
    // deleting column 4 drops the appended last column.
    m->DeleteCol(1);
    m->DeleteCol(2);
    m->DeleteCol(2);
    m->DeleteCol(4);
    ExpectRows(*m, {{1, 2, 3}, {4, 5, 6}}, 0);
    m->DeleteCol(9);   // no such column
    EXPECT_EQ(m->ColCount(), 3);
    // Exchange swaps the element at column 1 row 1 with the one at column 3 row 2, so 1 and 6
    // trade places.
    m->Exchange(1, 1, 3, 2);
    ExpectRows(*m, {{6, 2, 3}, {4, 5, 1}}, 0);
}

struct ProductCase {
    const char* name;
    Rows a, b, expected;
    int kind;   // 0 A·B, 1 Aᵀ·B, 2 A·Bᵀ
};

TEST(MatrixProducts, PlainAndTransposed)
{
    // Worked entries: 1·7 + 2·9 + 3·11 = 58. The first column of A dotted with the first of B
    // gives 1 + 0 + 5 = 6. The one row of A dotted with the rows of B gives 32 and 1 − 3 = −2.
    const ProductCase cases[] = {
        {"A.B", {{1, 2, 3}, {4, 5, 6}}, {{7, 8}, {9, 10}, {11, 12}}, {{58, 64}, {139, 154}}, 0},
        {"At.B", {{1, 2}, {3, 4}, {5, 6}}, {{1, 0}, {0, 1}, {1, 1}}, {{6, 8}, {8, 10}}, 1},
        {"A.Bt", {{1, 2, 3}}, {{4, 5, 6}, {1, 0, -1}}, {{32, -2}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = FromRows(c.a);
        auto b = FromRows(c.b);
        std::unique_ptr<TMatrix> r;
        if (c.kind == 0) r = TMatrix::MultiplyMatrices(*a, *b);
        if (c.kind == 1) r = TMatrix::MultiplyTransposedMatrix(*a, *b);
        if (c.kind == 2) r = TMatrix::MultiplyByTransposedMatrix(*a, *b);
        ExpectRows(*r, c.expected, 0);
    }
}

TEST(MatrixProducts, ComplexElementsMultiplyAsComplex)
{
    TMatrix a(1, 1), b(1, 1);
    a.setvalues(1, 1, Tcomplex{1, 2});
    b.setvalues(1, 1, Tcomplex{3, -1});
    // (1+2i)(3−i) = 3 − i + 6i − 2i² = 5 + 5i, so the product must combine both parts, not only
    // the real ones.
    auto r = TMatrix::MultiplyMatrices(a, b);
    EXPECT_EQ(r->Items(1, 1).r, 5);
    EXPECT_EQ(r->Items(1, 1).i, 5);
}

TEST(MatrixProducts, SizeMismatchTexts)
{
    // a has 2 columns and 3 rows, and b has 3 columns and 2 rows. So a·a needs 2 = 3, aᵀ·c needs 3
    // = 2 and a·bᵀ needs 2 = 3, and each kind throws.
    TMatrix a(2, 3), b(3, 2);
    struct Case { int kind; const char* text; };
    const Case cases[] = {
        {0, "Operation can't complete because first matrix column count not equal second matrix row count."},
        {1, "Operation can't complete because first trn matrix column count not equal second matrix row count."},
        {2, "Operation can't complete because first matrix column count not equal second trn matrix row count."},
    };
    TMatrix c(2, 2);
    for (const auto& k : cases) {
        try {
            if (k.kind == 0) TMatrix::MultiplyMatrices(a, a);
            if (k.kind == 1) TMatrix::MultiplyTransposedMatrix(a, c);
            if (k.kind == 2) TMatrix::MultiplyByTransposedMatrix(a, b);
            ADD_FAILURE() << "no exception for kind " << k.kind;
        } catch (const EMathError& e) {
            EXPECT_STREQ(e.what(), k.text);
        }
    }
}

TEST(MatrixInvert, ProductWithTheOriginalIsTheIdentity)
{
    const Rows matrices[] = {
        {{4, 7}, {2, 6}},
        {{0, 1, 2}, {1, 0, 3}, {4, -3, 8}},              // zero on the diagonal: needs a swap
        {{2, -1, 0, 0}, {-1, 2, -1, 0}, {0, -1, 2, -1}, {0, 0, -1, 2}},
        {{1e-3, 5, 0}, {3, 1e6, 2}, {0, 2, 7e-4}},       // far apart magnitudes
        {{5}},
    };
    for (const auto& rows : matrices) {
        auto m = FromRows(rows);
        // The inversion runs on a copy so the original stays for the product. The 1e-9 tolerance
        // covers rounding, including the matrix whose values span 1e-3 to 1e6.
        auto inv = FromRows(rows);
        ASSERT_TRUE(inv->InvertMatrix());
        ASSERT_EQ(inv->ColCount(), m->ColCount());
        auto p = TMatrix::MultiplyMatrices(*m, *inv);
        Rows identity(rows.size(), std::vector<double>(rows.size(), 0));
        for (std::size_t k = 0; k < rows.size(); ++k)
            identity[k][k] = 1;
        ExpectRows(*p, identity, 1e-9);
    }
}

TEST(MatrixInvert, KnownInverse)
{
    auto m = FromRows({{4, 7}, {2, 6}});
    ASSERT_TRUE(m->InvertMatrix());
    // det = 4·6 − 7·2 = 10, so the inverse is [[6, −7], [−2, 4]] / 10.
    ExpectRows(*m, {{0.6, -0.7}, {-0.2, 0.4}}, 1e-15);
}

TEST(MatrixInvert, ZeroPivotIsReported)
{
    const Rows singular[] = {
        {{1, 2}, {2, 4}},
        {{0, 0}, {0, 1}},
        {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const auto& rows : singular) {
        auto m = FromRows(rows);
        // A singular matrix is reported by false, not by an exception, and its size is kept.
        EXPECT_FALSE(m->InvertMatrix());
        EXPECT_EQ(m->ColCount(), static_cast<int>(rows.size()));
    }
}

TEST(MatrixInvert, NotSquareRaises)
{
    TMatrix m(3, 2);
    try {
        m.InvertMatrix();
        FAIL() << "no exception";
    } catch (const EMathError& e) {
        EXPECT_STREQ(e.what(), "Matrix Not Square.");
    }
    // The size is checked after the throw, so a refused inversion must leave the matrix's shape as
    // it was.
    EXPECT_EQ(m.ColCount(), 3);
}

}  // namespace
