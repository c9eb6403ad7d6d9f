// Unit correction over one store: exponents of ohm-unit names turned around,
// rows moved to their new power of s, equal rows merged.
#include "evaluation/units.h"

#include <cstring>

#include "input/namemaps.h"
#include "input/network_tables.h"

namespace {

bool samekey(const termrow& a, const termrow& b) {
    for (int l = 0; l < keywords; ++l)
        if (a[l] != b[l]) return false;
    return true;
}

void removeat(treebuf& store, int p, int k) {
    int* column = store.column(p);
    std::memmove(column + k, column + k + 1, sizeof(int) * (store.polycount[p] - k - 1));
    --store.polycount[p];
}

// Lists row r in column q, merged into an equal corrected row if there is one.
int movetocolumn(treebuf& store, int r, int q) {
    // Only a row with coefficient 0 can get a power outside the table; it is dropped.
    if (q < 0 || q >= powercolumns) return 0;
    if (store.polycount[q] == 0) {
        store.at(0, q) = r;
        store.polycount[q] = 1;
        return 0;
    }
    for (int k = 0; k < store.polycount[q]; ++k) {
        termrow& r2 = store.termlist[store.at(k, q)];
        if (r2[flagword] == 0 || !samekey(r2, store.termlist[r])) continue;
        r2[coefword] += store.termlist[r][coefword];
        return 0;
    }
    if (store.polycount[q] + 1 >= store.polycap && growpoly(store) != 0) return 1;
    store.at(store.polycount[q], q) = r;
    ++store.polycount[q];
    return 0;
}

// Turns the row's ohm-unit exponents around; returns its new power of s.
int correctrow(termrow& row) {
    row[flagword] = 1;
    for (int x = 0; x < keywords; ++x)
        if (unitexp[x] != 0) row[x] = unitexp[x] - row[x];
    int q = 0;
    for (int l = 0; l < keywords; ++l)
        if (powermap[l] != 0) q += row[l];
    return q;
}

int correctcolumn(treebuf& store, int p) {
    int k = 0;
    while (k < store.polycount[p]) {
        int r = store.at(k, p);
        termrow& row = store.termlist[r];
        if (row[flagword] == 1) {
            ++k;
            continue;
        }
        int q = correctrow(row);
        if (q == p) {
            ++k;
            continue;
        }
        if (movetocolumn(store, r, q) != 0) return 1;
        removeat(store, p, k);
    }
    return 0;
}

// The probes of a binary search over positions 0..k-1 for a row equal to the
// one at k, as if the column were still in descending key order.
void mergeposition(treebuf& store, int p, int k) {
    termrow& row = store.termlist[store.at(k, p)];
    if (row[flagword] != 1) return;
    int lo = 0, hi = k - 1, mid = (k - 1) / 2;
    while (lo <= hi) {
        termrow& r2 = store.termlist[store.at(mid, p)];
        int l = 0;
        while (l < keywords && r2[l] == row[l]) ++l;
        if (l == keywords) {
            r2[coefword] += row[coefword];
            removeat(store, p, k);
            return;
        }
        if (r2[l] > row[l])
            lo = mid + 1;
        else
            hi = mid - 1;
        mid = (lo + hi) / 2;
    }
}

}  // namespace

void eval_branchtag(treebuf& store) {
    for (int p = 0; p < powercolumns; ++p) {
        for (int k = 0; k < store.polycount[p]; ++k) {
            const termrow& row = store.termlist[store.at(k, p)];
            if (row[coefword] == 0) continue;
            for (int i = 0; i < ohmcount; ++i) {
                int x = ohmlist[i];
                if (row[x] > unitexp[x]) unitexp[x] = row[x];
            }
        }
    }
}

int correctunits(treebuf& store) {
    for (int p = 0; p < powercolumns; ++p)
        if (correctcolumn(store, p) != 0) return 1;
    for (int p = 0; p < powercolumns; ++p)
        for (int k = store.polycount[p] - 1; k >= 0; --k) mergeposition(store, p, k);
    return 0;
}
