// Common factors over numerator and denominator, numeric values, and the merge
// of terms that numeric values have made equal.
#include "evaluation/cancellation.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "evaluation/printpoly.h"
#include "evaluation/ratio.h"
#include "input/network_tables.h"
#include "input/streams.h"

namespace {

bool hasnonzero(const treebuf& store, int p) {
    for (int k = 0; k < store.polycount[p]; ++k)
        if (store.termlist[store.at(k, p)].coefficient != 0) return true;
    return false;
}

int gcd(int a, int b) {
    while (b != 0) {
        int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The sign and gcd of a row with a non-zero coefficient; its exponents are
// collected by the caller.
void collectcoefficient(int c) {
    if (c > 0) commonsign = 1;
    int x = static_cast<int>(std::llabs(static_cast<long long>(c)));
    if (commongcd > 0 && x != commongcd)
        commongcd = gcd(commongcd, x);
    else
        commongcd = x;
}

void printreport() {
    std::fprintf(outstream, "common factors to cancel in all terms of both num and denom:\n");
    std::fprintf(outstream, "%s%d ", commonsign > 0 ? "+" : "-", commongcd);
    // With no term of non-zero coefficient nothing is common to list.
    if (minpower != INT_MAX)
        for (int l = 0; l < keywords; ++l)
            if (cancellist[l] > 0) printsymbol(l, cancellist[l]);
    std::fprintf(outstream, "\n");
}

// The slots with a numeric value, and those whose common minimum is at most 0.
struct literals {
    slotset valued;
    slotset atmostzero;
    bool negative = false;  // a valued slot's minimum is below 0: absent slots count too
};

literals makeliterals() {
    literals s;
    for (int l = 0; l < keywords; ++l) {
        if (namevalue[l] != 0.0) s.valued.set(l);
        if (cancellist[l] <= 0) s.atmostzero.set(l);
        if (namevalue[l] != 0.0 && cancellist[l] < 0) s.negative = true;
    }
    return s;
}

// The row's coefficient over the common sign and gcd, times each numeric value
// to the power by which the row's exponent exceeds the common minimum, by
// repeated multiplication in slot order. A symbolic slot multiplies by 1.0,
// which changes no value, so only the valued slots are visited. The exponents
// stay: the printer and the merge read them less the minimum.
void evaluaterow(treebuf& store, int r, const literals& s) {
    const termrow& row = store.termlist[r];
    long long scaled = static_cast<long long>(row.coefficient) * commonsign / commongcd;
    double v = static_cast<double>(static_cast<int>(scaled));
    if (row.wide == 0 && !s.negative) {
        // An exponent of 1 exceeds a minimum of at most 0 by 1 - minimum.
        forslots(row.occurs & s.valued & s.atmostzero, [&](int l) {
            for (long long i = 0; i < 1LL - cancellist[l]; ++i) v *= namevalue[l];
        });
    } else {
        forslots(s.valued, [&](int l) {
            long long excess = static_cast<long long>(exponent(store, row, l)) - cancellist[l];
            for (long long i = 0; i < excess; ++i) v *= namevalue[l];
        });
    }
    store.termvalue[r] = v;
}

// A narrow key as one 128-bit number, hi and lo, that is larger for the larger
// key: slot 0 is its highest bit.
struct sortkey {
    std::uint64_t hi, lo;
    int row, position;
};

std::uint64_t reversebits(std::uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    x = ((x >> 4) & 0x0f0f0f0f0f0f0f0fULL) | ((x & 0x0f0f0f0f0f0f0f0fULL) << 4);
    return __builtin_bswap64(x);
}

// The stable sort of a column of narrow rows, on their keys as numbers. false
// when there is no memory for the keys; the column is then as it was.
bool sortnarrow(treebuf& store, int* column, int count, const slotset& symbolic) {
    sortkey* keys = static_cast<sortkey*>(std::malloc(sizeof(sortkey) * static_cast<std::size_t>(count)));
    if (keys == nullptr) return false;
    for (int k = 0; k < count; ++k) {
        slotset s = store.termlist[column[k]].occurs & symbolic;
        keys[k] = {reversebits(s.w[0]), reversebits(s.w[1]), column[k], k};
    }
    std::sort(keys, keys + count, [](const sortkey& a, const sortkey& b) {
        if (a.hi != b.hi) return a.hi > b.hi;
        if (a.lo != b.lo) return a.lo > b.lo;
        return a.position < b.position;
    });
    for (int k = 0; k < count; ++k) column[k] = keys[k].row;
    std::free(keys);
    return true;
}

// Rebuilds the column as its distinct rows in descending order of their symbolic
// exponents, each holding the sum of the values of its equals in column order.
// That is what inserting the rows one by one at their bisected place gives; a
// stable sort gets there without moving the column once per row. A column
// already strictly in order, either way round, holds no equal rows. The
// exponents less the common minimum order as the exponents themselves.
void mergecolumn(treebuf& store, int p, const slotset& symbolic) {
    int* column = store.column(p);
    int count = store.polycount[p];
    auto order = [&](int a, int b) { return keyorder(store, store.termlist[a], store.termlist[b], symbolic); };
    bool descending = true, ascending = true, narrow = store.termlist[column[0]].wide == 0;
    for (int k = 1; k < count && (descending || ascending); ++k) {
        int o = order(column[k - 1], column[k]);
        descending &= o > 0;
        ascending &= o < 0;
    }
    if (descending) return;
    if (ascending) {
        std::reverse(column, column + count);
        return;
    }
    for (int k = 1; k < count && narrow; ++k) narrow = store.termlist[column[k]].wide == 0;
    // Without memory for a buffer the stable sort merges in place, slower.
    if (!narrow || !sortnarrow(store, column, count, symbolic))
        std::stable_sort(column, column + count, [&](int a, int b) { return order(a, b) > 0; });
    int n = 1;
    for (int k = 1; k < count; ++k) {
        int r = column[k];
        if (order(r, column[n - 1]) == 0)
            store.termvalue[column[n - 1]] += store.termvalue[r];
        else
            column[n++] = r;
    }
    store.polycount[p] = n;
}

}  // namespace

int evaluatedexponent(const treebuf& store, const termrow& row, int l) {
    if (namevalue[l] != 0.0) return 0;
    long long excess = static_cast<long long>(exponent(store, row, l)) - cancellist[l];
    return excess > 0 ? static_cast<int>(excess) : 0;
}

void makecancellationlist(treebuf& store) {
    slotset everynarrow = allslots;  // slots with exponent 1 in every narrow row counted
    bool narrowrows = false;
    for (int p = 0; p < powercolumns; ++p) {
        if (!hasnonzero(store, p)) continue;
        if (p < minpower) minpower = p;
        for (int k = 0; k < store.polycount[p]; ++k) {
            const termrow& row = store.termlist[store.at(k, p)];
            if (row.coefficient == 0) continue;
            if (row.wide == 0) {
                everynarrow = everynarrow & row.occurs;
                narrowrows = true;
            } else {
                for (int l = 0; l < keywords; ++l) {
                    int e = exponent(store, row, l);
                    if (e < cancellist[l]) cancellist[l] = e;
                }
            }
            collectcoefficient(row.coefficient);
        }
    }
    if (!narrowrows) return;
    for (int l = 0; l < keywords; ++l) {
        int e = everynarrow.has(l) ? 1 : 0;
        if (e < cancellist[l]) cancellist[l] = e;
    }
}

void evaluateliterals(treebuf& store) {
    if (commongcd == 0) commongcd = 1;
    if (testbits & 32) printreport();
    literals s = makeliterals();
    for (int p = 0; p < powercolumns; ++p) {
        bool evaluate = hasnonzero(store, p);
        for (int k = 0; k < store.polycount[p]; ++k) {
            int r = store.at(k, p);
            if (evaluate)
                evaluaterow(store, r, s);
            else
                store.termvalue[r] = 0.0;  // every coefficient is 0
        }
    }
    store.evaluated = true;
    slotset symbolic = allslots & ~s.valued;
    for (int p = 0; p < powercolumns; ++p)
        if (store.polycount[p] > 1) mergecolumn(store, p, symbolic);
}
