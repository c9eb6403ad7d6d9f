// Common factors over numerator and denominator, numeric values, and the merge
// of terms that numeric values have made equal.
#include "evaluation/cancellation.h"

#include <algorithm>
#include <climits>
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
        if (store.termlist[store.at(k, p)][coefword] != 0) return true;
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

void collect(const termrow& row) {
    int c = row[coefword];
    for (int l = 0; l < keywords; ++l)
        if (row[l] < cancellist[l]) cancellist[l] = row[l];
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

void evaluaterow(treebuf& store, int r) {
    termrow& row = store.termlist[r];
    long long scaled = static_cast<long long>(row[coefword]) * commonsign / commongcd;
    double v = static_cast<double>(static_cast<int>(scaled));
    for (int l = 0; l < keywords; ++l) {
        long long e = row[l];
        long long excess = e - cancellist[l];
        double factor = namevalue[l] != 0.0 ? namevalue[l] : 1.0;
        for (long long i = 0; i < excess; ++i) v *= factor;
        row[l] = (excess == 0 || namevalue[l] != 0.0) ? 0 : static_cast<int>(excess);
    }
    store.termvalue[r] = v;
}

// -1 when row a sorts before row b on the symbolic slots, 1 after, 0 equal.
int compare(const termrow& a, const termrow& b) {
    for (int l = 0; l < keywords; ++l) {
        if (namevalue[l] != 0.0) continue;
        if (a[l] < b[l]) return 1;
        if (a[l] > b[l]) return -1;
    }
    return 0;
}

// Rebuilds the column as its distinct rows in descending order of their symbolic
// exponents, each holding the sum of the values of its equals in column order.
// That is what inserting the rows one by one at their bisected place gives; a
// sort that breaks ties by position gets there without moving the column once
// per row. The flag words, no longer needed, hold the positions meanwhile.
void mergecolumn(treebuf& store, int p) {
    int* column = store.column(p);
    int count = store.polycount[p];
    for (int k = 0; k < count; ++k) store.termlist[column[k]][flagword] = k;
    std::sort(column, column + count, [&store](int a, int b) {
        int order = compare(store.termlist[a], store.termlist[b]);
        return order != 0 ? order < 0 : store.termlist[a][flagword] < store.termlist[b][flagword];
    });
    for (int k = 0; k < count; ++k) store.termlist[column[k]][flagword] = 1;
    int n = 1;
    for (int k = 1; k < count; ++k) {
        int r = column[k];
        if (compare(store.termlist[r], store.termlist[column[n - 1]]) == 0)
            store.termvalue[column[n - 1]] += store.termvalue[r];
        else
            column[n++] = r;
    }
    store.polycount[p] = n;
}

}  // namespace

void makecancellationlist(treebuf& store) {
    for (int p = 0; p < powercolumns; ++p) {
        if (!hasnonzero(store, p)) continue;
        if (p < minpower) minpower = p;
        for (int k = 0; k < store.polycount[p]; ++k) {
            const termrow& row = store.termlist[store.at(k, p)];
            if (row[coefword] != 0) collect(row);
        }
    }
}

void evaluateliterals(treebuf& store) {
    if (commongcd == 0) commongcd = 1;
    if (testbits & 32) printreport();
    for (int p = 0; p < powercolumns; ++p) {
        if (!hasnonzero(store, p)) continue;
        for (int k = 0; k < store.polycount[p]; ++k) evaluaterow(store, store.at(k, p));
    }
    for (int p = 0; p < powercolumns; ++p)
        if (store.polycount[p] > 1) mergecolumn(store, p);
}
