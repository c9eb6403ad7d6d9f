// Term stores: one polynomial in s per store, as term rows (exponents of the
// canonical names and an integer coefficient) indexed by power of s.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

constexpr int keywords = 102;     // exponent slots 0..101, one per canonical name slot
constexpr int powercolumns = 128; // powers of s 0..127
#ifdef QUELORN_SMALL_STORES
// The fuzz build starts its stores small: less to clear per run, more growth.
constexpr int initialterms = 64;
constexpr int initialpolyrows = 8;
#else
constexpr int initialterms = 4386;
constexpr int initialpolyrows = 102;
#endif

// A set of name slots, bit l of word l / 64 for slot l.
struct slotset {
    std::uint64_t w[2] = {0, 0};
    bool operator==(const slotset& o) const { return w[0] == o.w[0] && w[1] == o.w[1]; }
    bool operator!=(const slotset& o) const { return !(*this == o); }
    bool has(int l) const { return (w[l >> 6] >> (l & 63)) & 1; }
    void set(int l) { w[l >> 6] |= std::uint64_t{1} << (l & 63); }
    void clear(int l) { w[l >> 6] &= ~(std::uint64_t{1} << (l & 63)); }
    bool empty() const { return (w[0] | w[1]) == 0; }
    int count() const { return popcount(w[0]) + popcount(w[1]); }
    // Without a target flag the builtin is a library call; this is a few instructions.
    static int popcount(std::uint64_t x) {
        x = x - ((x >> 1) & 0x5555555555555555ULL);
        x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
        x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
        return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
    }
    slotset operator&(const slotset& o) const { return {{w[0] & o.w[0], w[1] & o.w[1]}}; }
    slotset operator|(const slotset& o) const { return {{w[0] | o.w[0], w[1] | o.w[1]}}; }
    slotset operator^(const slotset& o) const { return {{w[0] ^ o.w[0], w[1] ^ o.w[1]}}; }
    slotset operator~() const { return {{~w[0], ~w[1]}}; }
};

// Calls f(l) for every slot l of the set, lowest first.
template <class F>
void forslots(const slotset& s, F f) {
    for (int i = 0; i < 2; ++i)
        for (std::uint64_t b = s.w[i]; b != 0; b &= b - 1) f(64 * i + __builtin_ctzll(b));
}

// A term row. Its key, the exponent of every canonical name slot, is kept
// sparse: in the common case every exponent is 0 or 1 and the key is the set
// of slots with exponent 1. A key with any other exponent is wide: its
// exponents stand in the store's wide table, and occurs holds the slots whose
// exponent is not 0. A key is narrow whenever it can be, so equal keys have
// equal forms.
struct termrow {
    slotset occurs;
    std::int32_t coefficient;  // the sum of the signs of the trees of this key and power
    std::uint32_t flag : 1;    // 0 when the row is created; the unit correction marks its rows
    std::uint32_t wide : 31;   // 0: narrow; else 1 + the key's entry in the wide table
};
static_assert(sizeof(termrow) == 24, "a term row is three words");

using wideentry = std::array<std::int16_t, keywords>;
constexpr std::size_t polyrowbytes = sizeof(int) * powercolumns;  // one position in every column

struct treebuf {
    termrow* termlist = nullptr;   // rows 0..termcount-1 in order of creation
    double* termvalue = nullptr;   // numeric value per row
    // polycap positions of every power column, stored column after column so
    // that a column's positions lie side by side: inserting moves one block.
    int* poly = nullptr;
    std::array<int, powercolumns> polycount{};
    int termcap = 0;
    int polycap = 0;
    int termcount = 0;
    // Exponents of the wide keys; entries are never reused, as rows are not.
    wideentry* widelist = nullptr;
    int widecount = 0;
    int widecap = 0;
    // True while the keys of each column are known to be pairwise different,
    // as addterm and the copies keep them.
    bool keysdistinct = false;
    // True once evaluateliterals has run: the printed exponent of a symbolic
    // slot is then the key's exponent less the common minimum in cancellist.
    bool evaluated = false;

    // Position k of column p: the row number of the k-th term with s to the power p.
    int& at(int k, int p) { return poly[static_cast<std::size_t>(p) * polycap + k]; }
    int at(int k, int p) const { return poly[static_cast<std::size_t>(p) * polycap + k]; }
    int* column(int p) { return poly + static_cast<std::size_t>(p) * polycap; }
    const int* column(int p) const { return poly + static_cast<std::size_t>(p) * polycap; }
};

// Slots 0..5 hold the tree sums by topofun, 6 the numerator, 7 the denominator.
extern std::array<treebuf, 8> treebufs;

// A fresh, empty store. 1 when memory runs out; nothing is then held.
int inittreebuf(treebuf& store);
// Adds the term of one common tree. 1 when the store could not grow.
int addterm(int treesign, int spower, int count, const int* termedges, treebuf& store);
// Grows a heap array: doubling, then smaller increments. 1 on failure, the
// array and its capacity unchanged.
int growarray(void*& array, int& capacity, std::size_t elemsize);
// Grows the store's poly table, keeping the positions in use. 1 on failure.
int growpoly(treebuf& store);
void freetreebuf(treebuf& store);
// Frees the stores of every tree sum computed in the current pass.
void freetreebufs();

// Keys. A dense key is keywords exponents by slot.
// The exponent of slot l in the row's key.
int exponent(const treebuf& store, const termrow& row, int l);
// The whole key, dense.
void densekey(const treebuf& store, const termrow& row, int* key);
// Gives the row the dense key. 1 when the wide table could not grow; the row
// is then unchanged.
int setkey(treebuf& store, termrow& row, const int* key);
// Whether two rows of one store have the same key.
bool samekey(const treebuf& store, const termrow& a, const termrow& b);
// The first slot l where the keys differ, comparing slot 0 first, with the sign
// of a's exponent less b's there: 0 when the keys are equal, else +-(l + 1).
// Only the slots of among take part.
int keyorderwide(const treebuf& store, const termrow& a, const termrow& b, const slotset& among);
inline int keyorder(const treebuf& store, const termrow& a, const termrow& b, const slotset& among) {
    if ((a.wide | b.wide) != 0) return keyorderwide(store, a, b, among);
    slotset d = (a.occurs ^ b.occurs) & among;
    if (d.empty()) return 0;
    int l = d.w[0] != 0 ? __builtin_ctzll(d.w[0]) : 64 + __builtin_ctzll(d.w[1]);
    return a.occurs.has(l) ? l + 1 : -(l + 1);
}
// A hash of the row's key, equal for equal keys.
std::uint64_t keyhash(const treebuf& store, const termrow& row);
// Appends a copy of src's wide table to dst's, which must be empty. 1 when
// memory runs out; dst holds no table then.
int copywidelist(treebuf& dst, const treebuf& src);
// Every slot.
constexpr slotset allslots{{~std::uint64_t{0}, (std::uint64_t{1} << (keywords - 64)) - 1}};

// The heap as the stores use it. Tests set storefail to make the at-th call
// from the last reset fail (and every later call as well when sticky); the
// program leaves it alone.
struct allocseam {
    long at = 0;
    bool sticky = false;
    long calls = 0;
};
extern allocseam storefail;
// The wide tables of the keys grow through a seam of their own, so that the
// calls of the three arrays stay where they are.
extern allocseam widefail;
void* store_malloc(std::size_t size);
void* store_calloc(std::size_t count, std::size_t size);  // all bytes 0, as 0 and 0.0 are here
void* store_realloc(void* block, std::size_t size);
void* wide_malloc(std::size_t size);
void* wide_realloc(void* block, std::size_t size);
