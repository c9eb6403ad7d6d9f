// Term stores: one polynomial in s per store, as term rows (exponents of the
// canonical names and an integer coefficient) indexed by power of s.
#pragma once
#include <array>
#include <cstddef>

constexpr int keywords = 102;     // exponent words 0..101, one per canonical name slot
constexpr int coefword = 102;
constexpr int flagword = 103;
constexpr int rowwords = 104;
constexpr int powercolumns = 128; // powers of s 0..127
#ifdef QUELORN_SMALL_STORES
// The fuzz build starts its stores small: less to clear per run, more growth.
constexpr int initialterms = 64;
constexpr int initialpolyrows = 8;
#else
constexpr int initialterms = 4386;
constexpr int initialpolyrows = 102;
#endif

using termrow = std::array<int, rowwords>;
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

    // Position k of column p: the row number of the k-th term with s to the power p.
    int& at(int k, int p) { return poly[static_cast<std::size_t>(p) * polycap + k]; }
    int at(int k, int p) const { return poly[static_cast<std::size_t>(p) * polycap + k]; }
    int* column(int p) { return poly + static_cast<std::size_t>(p) * polycap; }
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

// The heap as the stores use it. Tests set storefail to make the at-th call
// from the last reset fail (and every later call as well when sticky); the
// program leaves it alone.
struct allocseam {
    long at = 0;
    bool sticky = false;
    long calls = 0;
};
extern allocseam storefail;
void* store_malloc(std::size_t size);
void* store_calloc(std::size_t count, std::size_t size);  // all bytes 0, as 0 and 0.0 are here
void* store_realloc(void* block, std::size_t size);
