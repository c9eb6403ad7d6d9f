// The term stores: allocation, insertion of tree terms in key order, growth.
#include "trees/treebuf.h"

#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/analyze.h"
#include "analysis/edgelist.h"
#include "input/network_tables.h"
#include "input/streams.h"

std::array<treebuf, 8> treebufs{};

namespace {

std::array<int, keywords> expvec{};  // key of the term being added

void printaddress(const char* format, int count, const void* block) {
    std::fprintf(outstream, format, count, reinterpret_cast<std::uintptr_t>(block));
}

bool tracing_resources() { return (testbits & 64) != 0; }

// Reallocates to n elements; on success the array and capacity take the new block.
bool tryrealloc(void*& array, int& capacity, long long n, std::size_t elemsize) {
    if (n > INT_MAX) return false;
    void* block = store_realloc(array, static_cast<std::size_t>(n) * elemsize);
    if (block == nullptr) return false;
    if (tracing_resources())
        printaddress("num of elements =%d, pointer =0x%08" PRIxPTR "\n", static_cast<int>(n), block);
    array = block;
    capacity = static_cast<int>(n);
    return true;
}

int growterms(treebuf& store) {
    int oldcap = store.termcap;
    if (tracing_resources()) std::fprintf(outstream, "resizing termlist ");
    int listcap = oldcap;
    void* list = store.termlist;
    if (growarray(list, listcap, sizeof(termrow)) != 0) return 1;
    store.termlist = static_cast<termrow*>(list);
    if (tracing_resources()) std::fprintf(outstream, "resizing termvalue ");
    int valuecap = oldcap;
    void* values = store.termvalue;
    if (growarray(values, valuecap, sizeof(double)) != 0) return 1;
    store.termvalue = static_cast<double*>(values);
    if (listcap != valuecap) return 1;
    store.termcap = listcap;
    for (int r = oldcap; r < listcap; ++r) {
        store.termlist[r].fill(0);
        store.termvalue[r] = 0.0;
    }
    return 0;
}

// Writes row termcount with the current key; one free row always remains.
int writerow(int treesign, treebuf& store) {
    termrow& row = store.termlist[store.termcount];
    std::copy(expvec.begin(), expvec.end(), row.begin());
    row[coefword] = treesign;
    row[flagword] = 0;
    if (store.termcount + 1 >= store.termcap && growterms(store) != 0) return 1;
    ++store.termcount;
    return 0;
}

// The first key word in which a and b differ, keywords when none does. Two
// words are compared at a time.
int firstdifference(const int* a, const int* b) {
    static_assert(keywords % 2 == 0, "key words come in pairs");
    for (int k = 0; k < keywords; k += 2) {
        std::uint64_t x, y;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        if (x != y) return a[k] != b[k] ? k : k + 1;
    }
    return keywords;
}

// Position at which the key belongs in column spower, or -1 when a row with
// that key exists (the sign is then added to its coefficient).
int findposition(int treesign, int spower, treebuf& store) {
    int n = store.polycount[spower];
    // The search order makes most keys smaller than every key stored so far:
    // one comparison with the last row settles those. A key's place is unique,
    // so the binary search below would find the same.
    termrow& last = store.termlist[store.at(n - 1, spower)];
    int d = firstdifference(last.data(), expvec.data());
    if (d < keywords && last[d] > expvec[d]) return n;
    int lo = 0, hi = n - 1, mid = (n - 1) / 2, pos = 0;
    while (hi >= lo && pos >= 0) {
        termrow& row = store.termlist[store.at(mid, spower)];
        int k = firstdifference(row.data(), expvec.data());
        if (k == keywords) {
            pos = -1;
            row[coefword] += treesign;
        } else if (row[k] < expvec[k]) {
            hi = mid - 1;
            pos = mid;
        } else {
            lo = mid + 1;
            pos = mid + 1;
        }
        mid = (lo + hi) / 2;
    }
    return pos;
}

void printkey(int treesign, int spower, int count, const int* termedges) {
    std::fprintf(outstream, "%2d,%2d,%2d,%2d,%2d,%2d:", netlist_number, formula_serial, 0, 0, spower, treesign);
    for (int i = 0; i < count; ++i) std::fprintf(outstream, ",%3d", termedges[i]);
    std::fprintf(outstream, "\n");
}

}  // namespace

int inittreebuf(treebuf& store) {
    store.termcap = initialterms;
    store.polycap = initialpolyrows;
    // Zeroed blocks: where the heap hands out fresh pages, they are zero
    // without being written.
    store.termlist = static_cast<termrow*>(store_calloc(initialterms, sizeof(termrow)));
    store.termvalue = static_cast<double*>(store_calloc(initialterms, sizeof(double)));
    store.poly = static_cast<int*>(store_calloc(initialpolyrows, polyrowbytes));
    if (store.termlist == nullptr || store.termvalue == nullptr || store.poly == nullptr) {
        freetreebuf(store);
        return 1;
    }
    store.polycount.fill(0);
    store.termcount = 0;
    return 0;
}

int addterm(int treesign, int spower, int count, const int* termedges, treebuf& store) {
    if (testbits & 256) printkey(treesign, spower, count, termedges);
    // A term that is not stored needs no key.
    if (testbits & 512) return 0;
    expvec.fill(0);
    for (int i = 0; i < count; ++i) ++expvec[dbranchmap[termedges[i]]];
    int n = store.polycount[spower];
    if (n == 0) {
        store.at(0, spower) = store.termcount;
        if (writerow(treesign, store) != 0) return 1;
        store.polycount[spower] = 1;
        return 0;
    }
    int pos = findposition(treesign, spower, store);
    if (pos < 0) return 0;
    int* column = store.column(spower);
    std::memmove(column + pos + 1, column + pos, sizeof(int) * (n - pos));
    store.at(pos, spower) = store.termcount;
    if (writerow(treesign, store) != 0) return 1;
    ++store.polycount[spower];
    if (store.polycount[spower] + 1 >= store.polycap) return growpoly(store);
    return 0;
}

int growarray(void*& array, int& capacity, std::size_t elemsize) {
    if (tracing_resources()) printaddress("orig size =%d, orig ptr =0x%08" PRIxPTR "\n", capacity, array);
    long long n = 2LL * capacity;
    if (tryrealloc(array, capacity, n, elemsize)) return 0;
    n = (capacity + n) / 2;
    if (n <= capacity) {
        std::fprintf(outstream, "resize failed for insufficient memory\n");
        return 1;
    }
    while (n > capacity) {
        if (tryrealloc(array, capacity, n, elemsize)) return 0;
        n = (capacity + n) / 2;
        if (n == capacity) {
            if (tracing_resources()) std::fprintf(outstream, "resize failed for insufficient memory\n");
            return 1;
        }
    }
    return 1;
}

int growpoly(treebuf& store) {
    int oldcap = store.polycap;
    if (tracing_resources()) std::fprintf(outstream, "resizing poly ");
    void* poly = store.poly;
    if (growarray(poly, store.polycap, polyrowbytes) != 0) return 1;
    store.poly = static_cast<int*>(poly);
    // The block keeps the old spacing of the columns: spread them out, last
    // first. Only the positions in use move; no position past a column's count
    // is ever read, so the rest of the block is left as the heap gives it and,
    // in a large block, is not even touched.
    for (int p = powercolumns - 1; p >= 0; --p) {
        int* from = store.poly + static_cast<std::size_t>(p) * oldcap;
        std::memmove(store.column(p), from, sizeof(int) * store.polycount[p]);
    }
    return 0;
}

void freetreebuf(treebuf& store) {
    std::free(store.termlist);
    std::free(store.poly);
    std::free(store.termvalue);
    store.termlist = nullptr;
    store.poly = nullptr;
    store.termvalue = nullptr;
}

void freetreebufs() {
    for (int topofun = 0; topofun < topofuncount; ++topofun)
        if (topofun_done[topofun]) freetreebuf(treebufs[topofun]);
}

allocseam storefail;

namespace {
bool seamfails() {
    ++storefail.calls;
    if (storefail.at <= 0) return false;
    return storefail.calls == storefail.at || (storefail.sticky && storefail.calls > storefail.at);
}
}  // namespace

void* store_malloc(std::size_t size) { return seamfails() ? nullptr : std::malloc(size); }
void* store_calloc(std::size_t count, std::size_t size) { return seamfails() ? nullptr : std::calloc(count, size); }
void* store_realloc(void* block, std::size_t size) { return seamfails() ? nullptr : std::realloc(block, size); }
