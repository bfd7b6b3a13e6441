/*
 * Solves by in-place Gauss-Jordan elimination on a private copy of the inputs, with the right-hand
 * side taking part as one more row. Each step moves the largest remaining element to the diagonal
 * by a row and a column swap and eliminates with it. The last row thus turns into the solution, in
 * an order the row labels record. The two entry points differ only in how they find a row of A and
 * in their pivot floor.
 */
#include "numeric/linear_solver.h"

#include <cmath>
#include <memory>
#include <new>

namespace verrin {
namespace {

// Systems up to this size work on the stack; larger ones on the heap.
constexpr int inlineSize = 8;

// The working array W: rows 0 to n-1 hold A, row n holds b.
template <typename RowOf>
bool gaussJordan(RowOf rowOfA, const double* b, double* x, int n, double floor) {
    if (n <= 0) return true;

    // One block holds W and then the two pivot copies: for n = 2, 6 + 3 + 2 = 11 entries, with
    // pivotColumn at 6 and pivotRow at 9.
    double inlineWork[(inlineSize + 1) * inlineSize + 2 * inlineSize + 1];
    int inlineLabels[inlineSize];
    std::unique_ptr<double[]> heapWork;
    std::unique_ptr<int[]> heapLabels;
    double* work = inlineWork;
    int* rowLabel = inlineLabels;
    if (n > inlineSize) {
        const auto size = static_cast<std::size_t>(n);
        heapWork.reset(new (std::nothrow) double[(size + 1) * size + 2 * size + 1]);
        heapLabels.reset(new (std::nothrow) int[size]);
        if (!heapWork || !heapLabels) return false;
        work = heapWork.get();
        rowLabel = heapLabels.get();
    }
    const auto at = [work, n](int row, int column) -> double& { return work[row * n + column]; };
    double* pivotColumn = work + (n + 1) * n;  // n + 1 entries
    double* pivotRow = pivotColumn + n + 1;    // n entries

    for (int r = 0; r < n; ++r) {
        const double* row = rowOfA(r);
        for (int c = 0; c < n; ++c) at(r, c) = row[c];
        rowLabel[r] = r;
    }
    for (int c = 0; c < n; ++c) at(n, c) = b[c];

    for (int i = 0; i < n; ++i) {
        // Among equal magnitudes the element visited last wins.
        double largest = 0.0;
        int pivotR = n - 1;
        int pivotC = n - 1;
        for (int c = i; c < n; ++c) {
            for (int r = i; r < n; ++r) {
                const double magnitude = std::fabs(at(r, c));
                if (!(largest > magnitude)) {
                    largest = magnitude;
                    pivotR = r;
                    pivotC = c;
                }
            }
        }
        // Negated so that a NaN pivot fails too; x is still untouched here.
        if (!(largest >= floor)) return false;

        if (pivotR != i) {
            for (int c = 0; c < n; ++c) {
                const double t = at(pivotR, c);
                at(pivotR, c) = at(i, c);
                at(i, c) = t;
            }
            // A row swap reorders the unknowns, so the label moves along. A column swap reorders
            // the equations and takes b with it, so it needs no label.
            const int label = rowLabel[pivotR];
            rowLabel[pivotR] = rowLabel[i];
            rowLabel[i] = label;
        }
        if (pivotC != i) {
            for (int r = 0; r <= n; ++r) {
                const double t = at(r, pivotC);
                at(r, pivotC) = at(r, i);
                at(r, i) = t;
            }
        }

        const double p = at(i, i);
        // Copied first, because the elimination overwrites row i and column i while other elements
        // still need their old values.
        for (int r = 0; r <= n; ++r) pivotColumn[r] = at(r, i);
        for (int c = 0; c < n; ++c) pivotRow[c] = at(i, c);
        for (int r = 0; r <= n; ++r) {
            for (int c = 0; c < n; ++c) at(r, c) = at(r, c) - (pivotRow[c] * pivotColumn[r]) / p;
        }
        for (int m = 0; m < n; ++m) {
            at(i, m) = -pivotRow[m] / p;
            at(m, i) = pivotColumn[m] / p;
        }
        at(n, i) = pivotColumn[n] / p;
        // Must come last: the loop above also wrote this element.
        at(i, i) = 1 / p;
    }

    // With rows (0, 2), (4, 0) and b = (6, 8), pivot 4 swaps the rows, the labels become 1, 0 and
    // row n ends as 1.5, 4, so x = (4, 1.5).
    for (int c = 0; c < n; ++c) x[rowLabel[c]] = at(n, c);
    return true;
}

}  // namespace

bool solveLinearSystem(const double* const* a, const double* b, double* x, int n) {
    return gaussJordan([a](int r) { return a[r]; }, b, x, n, 1e-24);
}

bool solveFitSystem(const double* a, const double* b, double* x, int n) {
    return gaussJordan([a, n](int r) { return a + r * n; }, b, x, n, 1e-25);
}

}  // namespace verrin
