/*
 * Implements TMatrix over a flat vector with the column index running fastest, so element (x, y)
 * is at (x−1) + (y−1)·Acol. Zero elements are null pointers: setvalues frees storage on a zero,
 * and getvalues reports null as zero. InvertMatrix adds identity columns, eliminates,
 * back-substitutes, then deletes the original columns. The three products share one routine that
 * differs only in how it indexes its operands.
 */
#include "engine/Matrix.h"

#include <cmath>
#include <utility>

// Negative sizes are clamped to 0.
TMatrix::TMatrix(int x, int y)
    : Acol(x > 0 ? x : 0), Arow(y > 0 ? y : 0),
      AItems(static_cast<std::size_t>(Acol) * static_cast<std::size_t>(Arow)) {}

void TMatrix::getvalues(int x, int y, Tcomplex& value) const
{
    if (!Inside(x, y))
        return;
    const auto& item = AItems[Index(x, y)];
    if (item)
        value = *item;
    else
        ComplexClear(value);
}

void TMatrix::setvalues(int x, int y, const Tcomplex& value)
{
    if (!Inside(x, y))
        return;
    auto& item = AItems[Index(x, y)];
    if (ComplexIsZero(value)) {
        item.reset();
        return;
    }
    if (item)
        *item = value;
    else
        item = std::make_unique<Tcomplex>(value);
}

Tcomplex TMatrix::Items(int x, int y) const
{
    Tcomplex v;
    getvalues(x, y, v);
    return v;
}

bool TMatrix::IsAllocated(int x, int y) const
{
    return Inside(x, y) && AItems[Index(x, y)] != nullptr;
}

void TMatrix::AddCOl()
{
    InsertCols(Acol, 1);
}

// The vector is rebuilt: columns up to x keep their place and later ones move right by ccount.
// Example: with Acol 3, x = 1 and ccount 2, columns 1, 2, 3 move to 1, 4, 5. The new slots are
// null, that is zero. An x outside 0..Acol is ignored.
void TMatrix::InsertCols(int x, int ccount)
{
    if (ccount <= 0 || x < 0 || x > Acol)
        return;
    const int newCols = Acol + ccount;
    std::vector<std::unique_ptr<Tcomplex>> items(static_cast<std::size_t>(newCols) *
                                                 static_cast<std::size_t>(Arow));
    for (int row = 1; row <= Arow; ++row) {
        for (int col = 1; col <= Acol; ++col) {
            const int target = col <= x ? col : col + ccount;
            items[static_cast<std::size_t>(target) + static_cast<std::size_t>(row - 1) * newCols - 1] =
                std::move(AItems[Index(col, row)]);
        }
    }
    AItems = std::move(items);
    Acol = newCols;
}

// Example: with Acol 4, deleting column 2 maps columns 1, 3, 4 to 1, 2, 3.
void TMatrix::DeleteCol(int x)
{
    if (x < 1 || x > Acol)
        return;
    const int newCols = Acol - 1;
    std::vector<std::unique_ptr<Tcomplex>> items(static_cast<std::size_t>(newCols) *
                                                 static_cast<std::size_t>(Arow));
    for (int row = 1; row <= Arow; ++row) {
        for (int col = 1; col <= Acol; ++col) {
            if (col == x)
                continue;
            const int target = col < x ? col : col - 1;
            items[static_cast<std::size_t>(target) + static_cast<std::size_t>(row - 1) * newCols - 1] =
                std::move(AItems[Index(col, row)]);
        }
    }
    AItems = std::move(items);   // the removed column's elements are freed here
    Acol = newCols;
}

void TMatrix::Exchange(int x, int y, int x2, int y2)
{
    if (!Inside(x, y) || !Inside(x2, y2))
        return;
    // Only the pointers are swapped; no element is copied.
    std::swap(AItems[Index(x, y)], AItems[Index(x2, y2)]);
}

bool TMatrix::InvertMatrix()
{
    if (Acol != Arow)
        throw EMathError("Matrix Not Square.");
    const int n = Arow;
    // Columns n+1..2n receive the identity, so elimination turns them into the inverse.
    InsertCols(Acol, n);
    const Tcomplex one{1.0, 0.0};
    for (int a = 1; a <= n; ++a)
        setvalues(n + a, a, one);

    bool zeroPivot = false;
    Tcomplex pivot, v, w, p;
    for (int i = 1; i <= n; ++i) {
        // The pivot is the entry of largest absolute real part in column i, from row i down.
        // Imaginary parts are not compared.
        getvalues(i, i, pivot);
        int pivotRow = i;
        for (int e = i + 1; e <= n; ++e) {
            getvalues(i, e, v);
            if (std::fabs(v.r) > std::fabs(pivot.r)) {
                pivot = v;
                pivotRow = e;
            }
        }
        if (ComplexIsZero(pivot)) {
            zeroPivot = true;
            break;
        }
        // Columns before i are no longer read, so only columns i..2n are swapped.
        if (pivotRow != i)
            for (int c = i; c <= 2 * n; ++c)
                Exchange(c, i, c, pivotRow);
        // Row i is divided by the pivot from column i+1 on. Column i itself is never divided or
        // cleared: later steps read only entries right of the diagonal, treating it as 1 on the
        // diagonal and 0 below.
        for (int c = i + 1; c <= 2 * n; ++c) {
            getvalues(c, i, v);
            ComplexDiv(v, pivot, w);
            setvalues(c, i, w);
        }
        // The factor times row i is subtracted from each lower row.
        for (int e = i + 1; e <= n; ++e) {
            Tcomplex factor;
            getvalues(i, e, factor);
            for (int c = i + 1; c <= 2 * n; ++c) {
                getvalues(c, i, v);
                ComplexMul(factor, v, p);
                getvalues(c, e, w);
                ComplexSub(w, p, w);
                setvalues(c, e, w);
            }
        }
    }

    // Back substitution runs on the right-hand columns only, from row n−1 upward; row n is already
    // final.
    if (!zeroPivot) {
        for (int c = n + 1; c <= 2 * n; ++c) {
            for (int r = n - 1; r >= 1; --r) {
                for (int k = r + 1; k <= n; ++k) {
                    getvalues(k, r, v);
                    getvalues(c, k, w);
                    ComplexMul(v, w, p);
                    getvalues(c, r, w);
                    ComplexSub(w, p, w);
                    setvalues(c, r, w);
                }
            }
        }
    }

    // Deleting column 1 n times removes the left half. This also happens after a zero pivot, so
    // the matrix regains its size but holds partial values.
    for (int a = 1; a <= n; ++a)
        DeleteCol(1);
    return !zeroPivot;
}

namespace {

enum class TProduct { Plain, FirstTransposed, SecondTransposed };

// The result has `rows` rows and `cols` columns. Example: for Plain, A with 3 rows and 2 columns
// times B with 2 rows and 4 columns gives 3 by 4. Sums accumulate in the result's own elements,
// which start as zero.
std::unique_ptr<TMatrix> Multiply(const TMatrix& A, const TMatrix& B, TProduct kind)
{
    int rows = 0, cols = 0, inner = 0;
    switch (kind) {
    case TProduct::Plain:
        if (A.ColCount() != B.RowCount())
            throw EMathError("Operation can't complete because first matrix column count not "
                             "equal second matrix row count.");
        rows = A.RowCount(); cols = B.ColCount(); inner = A.ColCount();
        break;
    case TProduct::FirstTransposed:
        if (A.RowCount() != B.RowCount())
            throw EMathError("Operation can't complete because first trn matrix column count "
                             "not equal second matrix row count.");
        rows = A.ColCount(); cols = B.ColCount(); inner = A.RowCount();
        break;
    case TProduct::SecondTransposed:
        if (A.ColCount() != B.ColCount())
            throw EMathError("Operation can't complete because first matrix column count not "
                             "equal second trn matrix row count.");
        rows = A.RowCount(); cols = B.RowCount(); inner = A.ColCount();
        break;
    }
    auto result = std::make_unique<TMatrix>(cols, rows);
    Tcomplex a, b, p, sum;
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j) {
            for (int k = 1; k <= inner; ++k) {
                switch (kind) {
                case TProduct::Plain:            A.getvalues(k, i, a); B.getvalues(j, k, b); break;
                case TProduct::FirstTransposed:  A.getvalues(i, k, a); B.getvalues(j, k, b); break;
                case TProduct::SecondTransposed: A.getvalues(k, i, a); B.getvalues(k, j, b); break;
                }
                ComplexMul(a, b, p);
                result->getvalues(j, i, sum);
                ComplexAdd(sum, p, sum);
                result->setvalues(j, i, sum);
            }
        }
    }
    return result;
}

}  // namespace

std::unique_ptr<TMatrix> TMatrix::MultiplyMatrices(const TMatrix& A, const TMatrix& B)
{
    return Multiply(A, B, TProduct::Plain);
}

std::unique_ptr<TMatrix> TMatrix::MultiplyTransposedMatrix(const TMatrix& A, const TMatrix& B)
{
    return Multiply(A, B, TProduct::FirstTransposed);
}

std::unique_ptr<TMatrix> TMatrix::MultiplyByTransposedMatrix(const TMatrix& A, const TMatrix& B)
{
    return Multiply(A, B, TProduct::SecondTransposed);
}
