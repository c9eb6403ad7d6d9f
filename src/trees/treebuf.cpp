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

// The key of the term being added: its form in probe, and when wide its
// exponents in expvec.
std::array<int, keywords> expvec{};
termrow probe{};

void printaddress(const char* format, int count, const void* block) {
    std::fprintf(outstream, format, count, reinterpret_cast<std::uintptr_t>(block));
}

bool tracing_resources() { return (testbits & 64) != 0; }

// A poly table of n positions per column, with the positions in use of the
// store's old table, whose columns stand oldcap apart, at their new places.
// A reallocation would copy every column in full and then move them apart
// again; this touches only what is in use. nullptr on failure, the old table
// then unchanged.
void* movepoly(const treebuf& store, void* old, int oldcap, long long n) {
    void* block = store_malloc(static_cast<std::size_t>(n) * polyrowbytes);
    if (block == nullptr) return nullptr;
    for (int p = 0; p < powercolumns; ++p)
        std::memcpy(static_cast<int*>(block) + static_cast<std::size_t>(p) * n,
                    static_cast<const int*>(old) + static_cast<std::size_t>(p) * oldcap,
                    sizeof(int) * store.polycount[p]);
    std::free(old);
    return block;
}

// Reallocates to n elements; on success the array and capacity take the new
// block. With a store, the array is that store's poly table.
bool tryrealloc(void*& array, int& capacity, long long n, std::size_t elemsize, const treebuf* poly) {
    if (n > INT_MAX) return false;
    void* block = poly != nullptr ? movepoly(*poly, array, capacity, n)
                                  : store_realloc(array, static_cast<std::size_t>(n) * elemsize);
    if (block == nullptr) return false;
    if (tracing_resources())
        printaddress("num of elements =%d, pointer =0x%08" PRIxPTR "\n", static_cast<int>(n), block);
    array = block;
    capacity = static_cast<int>(n);
    return true;
}

int grow(void*& array, int& capacity, std::size_t elemsize, const treebuf* poly) {
    if (tracing_resources()) printaddress("orig size =%d, orig ptr =0x%08" PRIxPTR "\n", capacity, array);
    long long n = 2LL * capacity;
    if (tryrealloc(array, capacity, n, elemsize, poly)) return 0;
    n = (capacity + n) / 2;
    if (n <= capacity) {
        std::fprintf(outstream, "resize failed for insufficient memory\n");
        return 1;
    }
    while (n > capacity) {
        if (tryrealloc(array, capacity, n, elemsize, poly)) return 0;
        n = (capacity + n) / 2;
        if (n == capacity) {
            if (tracing_resources()) std::fprintf(outstream, "resize failed for insufficient memory\n");
            return 1;
        }
    }
    return 1;
}

// Rows past termcount are written before they are read, so the new rows are
// left as the heap gives them: in a large block they are not even touched.
// The values are computed only in the copies of a store, never in the store.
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
    return 0;
}

// One more entry in the wide table. The table is the rows' own memory and not
// one of the store's three arrays; a failure takes the path of any other
// growth of the store. -1 on failure.
int newwideentry(treebuf& store) {
    if (store.widecount == store.widecap) {
        long long cap = store.widecap == 0 ? 16 : 2LL * store.widecap;
        if (cap > INT_MAX / 2) return -1;
        void* block = wide_realloc(store.widelist, static_cast<std::size_t>(cap) * sizeof(wideentry));
        if (block == nullptr) return -1;
        store.widelist = static_cast<wideentry*>(block);
        store.widecap = static_cast<int>(cap);
    }
    return store.widecount++;
}

// Writes row termcount with the probe's key; one free row always remains.
int writerow(int treesign, treebuf& store) {
    termrow& row = store.termlist[store.termcount];
    row = probe;
    row.coefficient = treesign;
    row.flag = 0;
    if (store.termcount + 1 >= store.termcap && growterms(store) != 0) return 1;
    ++store.termcount;
    return 0;
}

// The sign of the row's key less the probe's at their first difference.
int probeorder(const treebuf& store, const termrow& row) {
    if (row.wide == 0 && probe.wide == 0) {
        slotset d = row.occurs ^ probe.occurs;
        if (d.empty()) return 0;
        int l = d.w[0] != 0 ? __builtin_ctzll(d.w[0]) : 64 + __builtin_ctzll(d.w[1]);
        return row.occurs.has(l) ? 1 : -1;
    }
    for (int l = 0; l < keywords; ++l) {
        int e = exponent(store, row, l);
        int f = probe.wide != 0 ? expvec[l] : probe.occurs.has(l);
        if (e != f) return e > f ? 1 : -1;
    }
    return 0;
}

// Position at which the key belongs in column spower, or -1 when a row with
// that key exists (the sign is then added to its coefficient).
int findposition(int treesign, int spower, treebuf& store) {
    int n = store.polycount[spower];
    // The search order makes most keys smaller than every key stored so far:
    // one comparison with the last row settles those. A key's place is unique,
    // so the binary search below would find the same.
    if (probeorder(store, store.termlist[store.at(n - 1, spower)]) > 0) return n;
    int lo = 0, hi = n - 1, mid = (n - 1) / 2, pos = 0;
    while (hi >= lo && pos >= 0) {
        termrow& row = store.termlist[store.at(mid, spower)];
        int order = probeorder(store, row);
        if (order == 0) {
            pos = -1;
            row.coefficient += treesign;
        } else if (order < 0) {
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

// The probe from the term's edges: narrow unless an edge repeats a name.
void makeprobe(int count, const int* termedges) {
    probe.occurs = slotset{};
    probe.wide = 0;
    bool repeated = false;
    for (int i = 0; i < count; ++i) {
        int l = dbranchmap[termedges[i]];
        repeated |= probe.occurs.has(l);
        probe.occurs.set(l);
    }
    if (!repeated) return;
    expvec.fill(0);
    for (int i = 0; i < count; ++i) ++expvec[dbranchmap[termedges[i]]];
    probe.wide = 1;  // a wide table entry is taken only when the row is new
}

// Gives a new wide probe its entry in the wide table. 1 on failure.
int placeprobe(treebuf& store) {
    if (probe.wide == 0) return 0;
    int w = newwideentry(store);
    if (w < 0) return 1;
    for (int l = 0; l < keywords; ++l) store.widelist[w][l] = static_cast<std::int16_t>(expvec[l]);
    probe.wide = static_cast<std::uint32_t>(w) + 1;
    return 0;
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
    // No row, value or position is read before it is written, so the blocks
    // are left as the heap gives them.
    store.termlist = static_cast<termrow*>(store_malloc(sizeof(termrow) * initialterms));
    store.termvalue = static_cast<double*>(store_malloc(sizeof(double) * initialterms));
    store.poly = static_cast<int*>(store_malloc(polyrowbytes * initialpolyrows));
    if (store.termlist == nullptr || store.termvalue == nullptr || store.poly == nullptr) {
        freetreebuf(store);
        return 1;
    }
    store.polycount.fill(0);
    store.termcount = 0;
    store.keysdistinct = true;
    store.evaluated = false;
    return 0;
}

int addterm(int treesign, int spower, int count, const int* termedges, treebuf& store) {
    if (testbits & 256) printkey(treesign, spower, count, termedges);
    // A term that is not stored needs no key.
    if (testbits & 512) return 0;
    makeprobe(count, termedges);
    int n = store.polycount[spower];
    if (n == 0) {
        if (placeprobe(store) != 0) return 1;
        store.at(0, spower) = store.termcount;
        if (writerow(treesign, store) != 0) return 1;
        store.polycount[spower] = 1;
        return 0;
    }
    int pos = findposition(treesign, spower, store);
    if (pos < 0) return 0;
    if (placeprobe(store) != 0) return 1;
    int* column = store.column(spower);
    std::memmove(column + pos + 1, column + pos, sizeof(int) * (n - pos));
    store.at(pos, spower) = store.termcount;
    if (writerow(treesign, store) != 0) return 1;
    ++store.polycount[spower];
    if (store.polycount[spower] + 1 >= store.polycap) return growpoly(store);
    return 0;
}

int growarray(void*& array, int& capacity, std::size_t elemsize) { return grow(array, capacity, elemsize, nullptr); }

int growpoly(treebuf& store) {
    if (tracing_resources()) std::fprintf(outstream, "resizing poly ");
    void* poly = store.poly;
    int cap = store.polycap;
    if (grow(poly, cap, polyrowbytes, &store) != 0) return 1;
    store.poly = static_cast<int*>(poly);
    store.polycap = cap;
    return 0;
}

void freetreebuf(treebuf& store) {
    std::free(store.termlist);
    std::free(store.poly);
    std::free(store.termvalue);
    std::free(store.widelist);
    store.termlist = nullptr;
    store.poly = nullptr;
    store.termvalue = nullptr;
    store.widelist = nullptr;
    store.widecount = store.widecap = 0;
}

int exponent(const treebuf& store, const termrow& row, int l) {
    if (row.wide != 0) return store.widelist[row.wide - 1][l];
    return row.occurs.has(l) ? 1 : 0;
}

void densekey(const treebuf& store, const termrow& row, int* key) {
    for (int l = 0; l < keywords; ++l) key[l] = exponent(store, row, l);
}

int setkey(treebuf& store, termrow& row, const int* key) {
    slotset occurs;
    bool narrow = true;
    for (int l = 0; l < keywords; ++l) {
        if (key[l] != 0) occurs.set(l);
        narrow &= key[l] == 0 || key[l] == 1;
    }
    if (narrow) {
        row.occurs = occurs;
        row.wide = 0;
        return 0;
    }
    int w = newwideentry(store);
    if (w < 0) return 1;
    for (int l = 0; l < keywords; ++l) store.widelist[w][l] = static_cast<std::int16_t>(key[l]);
    row.occurs = occurs;
    row.wide = static_cast<std::uint32_t>(w) + 1;
    return 0;
}

bool samekey(const treebuf& store, const termrow& a, const termrow& b) {
    if (a.occurs != b.occurs || (a.wide == 0) != (b.wide == 0)) return false;
    if (a.wide == 0) return true;
    const wideentry& x = store.widelist[a.wide - 1];
    const wideentry& y = store.widelist[b.wide - 1];
    bool same = true;
    forslots(a.occurs, [&](int l) { same &= x[l] == y[l]; });
    return same;
}

int keyorderwide(const treebuf& store, const termrow& a, const termrow& b, const slotset& among) {
    // Only a slot where one of the two has an exponent can differ.
    slotset candidates = (a.occurs | b.occurs) & among;
    for (int i = 0; i < 2; ++i)
        for (std::uint64_t bits = candidates.w[i]; bits != 0; bits &= bits - 1) {
            int l = 64 * i + __builtin_ctzll(bits);
            int x = exponent(store, a, l), y = exponent(store, b, l);
            if (x != y) return x > y ? l + 1 : -(l + 1);
        }
    return 0;
}

std::uint64_t keyhash(const treebuf& store, const termrow& row) {
    std::uint64_t h = row.occurs.w[0] * 0x9e3779b97f4a7c15ULL ^ (row.occurs.w[1] + 0x632be59bd9b4e019ULL);
    if (row.wide != 0) {
        const wideentry& x = store.widelist[row.wide - 1];
        forslots(row.occurs, [&](int l) { h = (h ^ static_cast<std::uint16_t>(x[l])) * 0x100000001b3ULL; });
    }
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 32);
}

int copywidelist(treebuf& dst, const treebuf& src) {
    dst.widelist = nullptr;
    dst.widecount = dst.widecap = 0;
    if (src.widecount == 0) return 0;
    void* block = wide_malloc(sizeof(wideentry) * static_cast<std::size_t>(src.widecount));
    if (block == nullptr) return 1;
    std::memcpy(block, src.widelist, sizeof(wideentry) * static_cast<std::size_t>(src.widecount));
    dst.widelist = static_cast<wideentry*>(block);
    dst.widecount = dst.widecap = src.widecount;
    return 0;
}

void freetreebufs() {
    for (int topofun = 0; topofun < topofuncount; ++topofun)
        if (topofun_done[topofun]) freetreebuf(treebufs[topofun]);
}

allocseam storefail;
allocseam widefail;

namespace {
bool seamfails(allocseam& seam) {
    ++seam.calls;
    if (seam.at <= 0) return false;
    return seam.calls == seam.at || (seam.sticky && seam.calls > seam.at);
}
}  // namespace

void* store_malloc(std::size_t size) { return seamfails(storefail) ? nullptr : std::malloc(size); }
void* store_calloc(std::size_t count, std::size_t size) {
    return seamfails(storefail) ? nullptr : std::calloc(count, size);
}
void* store_realloc(void* block, std::size_t size) { return seamfails(storefail) ? nullptr : std::realloc(block, size); }
void* wide_malloc(std::size_t size) { return seamfails(widefail) ? nullptr : std::malloc(size); }
void* wide_realloc(void* block, std::size_t size) { return seamfails(widefail) ? nullptr : std::realloc(block, size); }
