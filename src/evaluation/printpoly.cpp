// The polynomial printer. Term lines are formatted into a buffer that goes to
// the output stream in large blocks.
#include "evaluation/printpoly.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "evaluation/cancellation.h"
#include "evaluation/numformat.h"
#include "evaluation/ratio.h"
#include "input/network_tables.h"
#include "input/streams.h"

namespace {

class linebuffer {
public:
    ~linebuffer() { flush(); }
    // Room for one more piece of at most 64 bytes.
    void reserve() {
        if (used > sizeof text - 64) flush();
    }
    void put(const char* s, std::size_t n) {
        if (used + n > sizeof text) flush();
        if (n > sizeof text) {
            std::fwrite(s, 1, n, outstream);
            return;
        }
        std::memcpy(text + used, s, n);
        used += n;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    // Room for n more bytes without a check per piece.
    void reserve(std::size_t n) {
        if (used + n > sizeof text) flush();
    }
    // After reserve: appends a piece of a fixed-size field without a check; a
    // copy of constant size needs no library call.
    template <std::size_t N>
    void appendpiece(const char (&field)[N], std::size_t n) {
        std::memcpy(text + used, field, N);
        used += n;
    }
    // After reserve: appends without a check.
    void append(const char* s, std::size_t n) {
        std::memcpy(text + used, s, n);
        used += n;
    }
    void number(double v) {
        reserve();
        used += formatg(v, text + used);
    }
    void flush() {
        if (used > 0) std::fwrite(text, 1, used, outstream);
        used = 0;
    }

private:
    char text[1 << 14];
    std::size_t used = 0;
};

linebuffer out;

// " name   ", as a symbol with exponent 1 prints, for every slot.
struct piece {
    char text[namelen + 8];
    std::size_t length;
};
std::array<piece, keywords> unitpieces;

void makepieces() {
    for (int l = 0; l < keywords; ++l) {
        piece& p = unitpieces[l];
        std::size_t n = std::strlen(namelist[l].data());
        p.text[0] = ' ';
        std::memcpy(p.text + 1, namelist[l].data(), n);
        std::memcpy(p.text + 1 + n, "   ", 3);
        p.length = n + 4;
    }
}

// The longest term line: nine blanks, a number, and every slot with an exponent.
constexpr std::size_t longestline = 9 + 32 + keywords * (namelen + 16) + 1 + sizeof(piece::text);

// " name   " for exponent 1, " name^e" with e left-justified in two columns.
void putsymbol(int slot, int e) {
    out.put(" ");
    out.put(namelist[slot].data());
    if (e == 1) {
        out.put("   ");
        return;
    }
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "^%-2d", e);
    out.put(digits, static_cast<std::size_t>(n));
}

bool printable(const treebuf& store, int p) {
    for (int k = 0; k < store.polycount[p]; ++k)
        if (store.termvalue[store.at(k, p)] != 0.0) return true;
    return false;
}

// The exponent a symbol prints with: after evaluateliterals, the exponent less
// the common minimum, for the symbolic slots; before, the exponent itself.
struct printing {
    bool evaluated = false;
    bool narrowonly = false;  // every printed narrow exponent is 1 and only its slots print
    slotset shown;            // narrowonly: the slots a narrow row prints where it has them
};

printing makeprinting(const treebuf& store) {
    printing w;
    w.evaluated = store.evaluated;
    if (!w.evaluated) {
        w.narrowonly = true;
        w.shown = allslots;
        return w;
    }
    w.narrowonly = true;
    for (int l = 0; l < keywords; ++l) {
        if (namevalue[l] != 0.0) continue;
        if (cancellist[l] == 0) w.shown.set(l);
        if (cancellist[l] < 0) w.narrowonly = false;  // an absent slot would print
    }
    return w;
}

int printedexponent(const treebuf& store, const termrow& row, int l, const printing& w) {
    return w.evaluated ? evaluatedexponent(store, row, l) : exponent(store, row, l);
}

void printterm(const treebuf& store, int r, const printing& w) {
    out.reserve(longestline);
    out.append("         ", 9);
    out.number(store.termvalue[r]);
    const termrow& row = store.termlist[r];
    if (row.wide == 0 && w.narrowonly) {
        forslots(row.occurs & w.shown, [](int l) { out.appendpiece(unitpieces[l].text, unitpieces[l].length); });
    } else {
        for (int l = 0; l < keywords; ++l) {
            int e = printedexponent(store, row, l, w);
            if (e > 0) putsymbol(l, e);
        }
    }
    out.put("\n");
}

}  // namespace

void printsymbol(int slot, int exponent) {
    if (exponent == 1)
        std::fprintf(outstream, " %s   ", namelist[slot].data());
    else
        std::fprintf(outstream, " %s^%-2d", namelist[slot].data(), exponent);
}

void printpoly(const treebuf& store) {
    printing w = makeprinting(store);
    makepieces();
    int printed = 0;
    for (int p = 0; p < powercolumns; ++p) {
        if (store.polycount[p] == 0 || !printable(store, p)) continue;
        ++printed;
        char head[32];
        int n = std::snprintf(head, sizeof head, "\n + s^%-2d (\n", p - minpower);
        out.put(head, static_cast<std::size_t>(n));
        for (int k = 0; k < store.polycount[p]; ++k) {
            int r = store.at(k, p);
            if (store.termvalue[r] != 0.0) printterm(store, r, w);
        }
        out.put("\n");
        out.put("        )");
    }
    if (printed == 0) out.put("        0");
    out.put("\n");
    out.flush();
}
