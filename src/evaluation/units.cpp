// Unit correction over one store: exponents of ohm-unit names turned around,
// rows moved to their new power of s, equal rows merged.
#include "evaluation/units.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/namemaps.h"
#include "input/network_tables.h"

namespace {

// The slots whose exponents the correction turns around, and the reactive ones.
struct correction {
    slotset turned;  // unitexp not 0
    slotset flips;   // unitexp 1: a narrow key stays narrow, the slot's bit flips
    slotset reactive;
    bool narrowonly = false;  // every turned slot flips
};

correction makecorrection() {
    correction c;
    for (int x = 0; x < keywords; ++x) {
        if (unitexp[x] != 0) c.turned.set(x);
        if (unitexp[x] == 1) c.flips.set(x);
        if (powermap[x] != 0) c.reactive.set(x);
    }
    c.narrowonly = c.turned == c.flips;
    return c;
}

// Turns the row's ohm-unit exponents around. 1 when a wide key found no room.
int correctkey(treebuf& store, termrow& row, const correction& c) {
    if (row.wide == 0 && c.narrowonly) {
        row.occurs = row.occurs ^ c.flips;
        return 0;
    }
    int key[keywords];
    densekey(store, row, key);
    forslots(c.turned, [&](int x) { key[x] = unitexp[x] - key[x]; });
    return setkey(store, row, key);
}

// The power of s of a corrected row: the sum of its reactive exponents.
int rowpower(const treebuf& store, const termrow& row, const correction& c) {
    if (row.wide == 0) return (row.occurs & c.reactive).count();
    int q = 0;
    forslots(row.occurs & c.reactive, [&](int l) { q += exponent(store, row, l); });
    return q;
}

// The corrected rows listed so far, by key: for each key the row that a look
// through its column, in position order, would meet first. A corrected key
// decides its power, so equal keys stand in one column. Rows that stay in their
// column come before every row appended to it; a row that stays and equals an
// appended one makes its column hold two equal keys.
class correctedrows {
public:
    ~correctedrows() { std::free(table); }
    // Room for the given number of rows. 1 when memory runs out.
    int init(int rows) {
        std::size_t size = 16;
        while (size < 2 * static_cast<std::size_t>(rows) + 2) size *= 2;
        table = static_cast<entry*>(std::malloc(size * sizeof(entry)));
        if (table == nullptr) return 1;
        for (std::size_t i = 0; i < size; ++i) table[i] = {-1, false};
        mask = size - 1;
        return 0;
    }
    // The listed row with the key of row r, or -1.
    int find(const treebuf& store, int r) const { return table[slot(store, r)].row; }
    // Row r appended to its column: no equal key was listed.
    void appended(const treebuf& store, int r) { table[slot(store, r)] = {r, false}; }
    // Row r stayed in its column. Returns whether an equal key was listed.
    bool stayed(const treebuf& store, int r) {
        entry& e = table[slot(store, r)];
        bool equal = e.row >= 0;
        if (!equal || !e.stayed) e = {r, true};
        return equal;
    }

private:
    struct entry {
        int row;
        bool stayed;
    };
    entry* table = nullptr;
    std::size_t mask = 0;
    std::size_t slot(const treebuf& store, int r) const {
        const termrow& row = store.termlist[r];
        std::size_t i = keyhash(store, row) & mask;
        while (table[i].row >= 0 && !samekey(store, store.termlist[table[i].row], row)) i = (i + 1) & mask;
        return i;
    }
};

// Lists row r at the end of column q, merged into the first equal corrected
// row there if there is one.
int movetocolumn(treebuf& store, int r, int q, correctedrows& listed) {
    // Only a row with coefficient 0 can get a power outside the table; it is dropped.
    if (q < 0 || q >= powercolumns) return 0;
    if (store.polycount[q] == 0) {
        store.at(0, q) = r;
        store.polycount[q] = 1;
        listed.appended(store, r);
        return 0;
    }
    int r2 = listed.find(store, r);
    if (r2 >= 0) {
        store.termlist[r2].coefficient += store.termlist[r].coefficient;
        return 0;
    }
    if (store.polycount[q] + 1 >= store.polycap && growpoly(store) != 0) return 1;
    store.at(store.polycount[q], q) = r;
    ++store.polycount[q];
    listed.appended(store, r);
    return 0;
}

// Corrects the rows of column p that are not corrected yet and moves those
// whose power changed. The rows that stay are packed to the front in one pass;
// a move appends to another column only, so the column does not grow meanwhile.
int correctcolumn(treebuf& store, int p, const correction& c, correctedrows* listed, std::vector<bool>& twice) {
    int kept = 0;
    int n = store.polycount[p];
    for (int k = 0; k < n; ++k) {
        int r = store.at(k, p);
        termrow& row = store.termlist[r];
        if (row.flag == 0) {
            row.flag = 1;
            if (correctkey(store, row, c) != 0) return 1;
            int q = rowpower(store, row, c);
            if (q != p) {
                if (movetocolumn(store, r, q, *listed) != 0) return 1;
                continue;
            }
            if (listed != nullptr && listed->stayed(store, r)) twice[p] = true;
        }
        store.at(kept++, p) = r;
    }
    store.polycount[p] = kept;
    return 0;
}

// Whether some row's corrected power differs from its column.
bool anymove(const treebuf& store, const correction& c) {
    for (int p = 0; p < powercolumns; ++p)
        for (int k = 0; k < store.polycount[p]; ++k) {
            termrow row = store.termlist[store.at(k, p)];
            if (row.flag != 0) continue;
            if (row.wide == 0 && c.narrowonly) {
                row.occurs = row.occurs ^ c.flips;
                if (rowpower(store, row, c) != p) return true;
                continue;
            }
            int key[keywords];
            densekey(store, row, key);
            int q = 0;
            for (int l = 0; l < keywords; ++l) {
                int e = c.turned.has(l) ? unitexp[l] - key[l] : key[l];
                if (c.reactive.has(l)) q += e;
            }
            if (q != p) return true;
        }
    return false;
}

void removeat(treebuf& store, int p, int k) {
    int* column = store.column(p);
    std::memmove(column + k, column + k + 1, sizeof(int) * (store.polycount[p] - k - 1));
    --store.polycount[p];
}

// The probes of a binary search over positions 0..k-1 for a row equal to the
// one at k, as if the column were still in descending key order.
void mergeposition(treebuf& store, int p, int k) {
    termrow& row = store.termlist[store.at(k, p)];
    if (row.flag != 1) return;
    int lo = 0, hi = k - 1, mid = (k - 1) / 2;
    while (lo <= hi) {
        termrow& r2 = store.termlist[store.at(mid, p)];
        int order = keyorder(store, r2, row, allslots);
        if (order == 0) {
            r2.coefficient += row.coefficient;
            removeat(store, p, k);
            return;
        }
        if (order > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
        mid = (lo + hi) / 2;
    }
}

}  // namespace

void eval_branchtag(treebuf& store) {
    slotset narrow;  // slots with exponent 1 in some narrow row
    for (int p = 0; p < powercolumns; ++p) {
        for (int k = 0; k < store.polycount[p]; ++k) {
            const termrow& row = store.termlist[store.at(k, p)];
            if (row.coefficient == 0) continue;
            if (row.wide == 0) {
                narrow = narrow | row.occurs;
                continue;
            }
            for (int i = 0; i < ohmcount; ++i) {
                int x = ohmlist[i];
                if (x >= keywords) continue;  // no key holds a slot past the last word
                int e = exponent(store, row, x);
                if (e > unitexp[x]) unitexp[x] = e;
            }
        }
    }
    for (int i = 0; i < ohmcount; ++i) {
        int x = ohmlist[i];
        if (narrow.has(x) && unitexp[x] < 1) unitexp[x] = 1;
    }
}

// The second pass merges only where a column may hold equal keys: a store
// whose columns were not known to be distinct, or a column in which a row that
// stayed equals one moved in before it.
int correctunits(treebuf& store) {
    correction c = makecorrection();
    bool moves = anymove(store, c);
    std::vector<bool> twice(powercolumns, !store.keysdistinct);
    if (moves) {
        correctedrows listed;
        if (listed.init(store.termcount) != 0) return 1;
        for (int p = 0; p < powercolumns; ++p)
            if (correctcolumn(store, p, c, &listed, twice) != 0) return 1;
    } else {
        for (int p = 0; p < powercolumns; ++p)
            if (correctcolumn(store, p, c, nullptr, twice) != 0) return 1;
    }
    for (int p = 0; p < powercolumns; ++p) {
        if (!twice[p]) continue;
        for (int k = store.polycount[p] - 1; k >= 0; --k) mergeposition(store, p, k);
    }
    store.keysdistinct = false;  // after the probes, equal keys may remain
    return 0;
}
