#pragma once
// A matrix of Tcomplex elements kept sparse: one pointer per element, null
// for zero. Element (x, y): x the column from 1, y the row from 1.
#include "engine/Complex.h"
#include <memory>
#include <vector>

class TMatrix {
public:
    // x columns, y rows, all elements zero.
    TMatrix(int x, int y);
    TMatrix(const TMatrix&) = delete;
    TMatrix& operator=(const TMatrix&) = delete;

    int ColCount() const { return Acol; }
    int RowCount() const { return Arow; }
    // Zero for an empty element; a position outside leaves value unchanged.
    void getvalues(int x, int y, Tcomplex& value) const;
    // Storing zero frees the element; a position outside is ignored.
    void setvalues(int x, int y, const Tcomplex& value);
    Tcomplex Items(int x, int y) const;
    // Whether the element holds storage (false for zero).
    bool IsAllocated(int x, int y) const;

    void AddCOl();
    // Inserts ccount zero columns after column x (0: in front).
    void InsertCols(int x, int ccount);
    // Removes column x, freeing its elements.
    void DeleteCol(int x);
    void Exchange(int x, int y, int x2, int y2);

    // Gauss elimination with partial pivoting. Raises EMathError for a
    // matrix that is not square. False when a pivot was exactly zero:
    // the content is then meaningless.
    bool InvertMatrix();

    // A·B, Aᵀ·B and A·Bᵀ; EMathError when the sizes do not fit.
    static std::unique_ptr<TMatrix> MultiplyMatrices(const TMatrix& A, const TMatrix& B);
    static std::unique_ptr<TMatrix> MultiplyTransposedMatrix(const TMatrix& A, const TMatrix& B);
    static std::unique_ptr<TMatrix> MultiplyByTransposedMatrix(const TMatrix& A, const TMatrix& B);

private:
    bool Inside(int x, int y) const { return x >= 1 && x <= Acol && y >= 1 && y <= Arow; }
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(x) + static_cast<std::size_t>(y - 1) * Acol - 1;
    }

    int Acol = 0;
    int Arow = 0;
    std::vector<std::unique_ptr<Tcomplex>> AItems;
};
