/*
 * Evaluates the functions of a two-port network numerically from its node equations and also
 * builds header and netlist text. The matrix code is written once over a number type, instantiated
 * for complex doubles and for residues modulo 2^61 - 1, where arithmetic has no rounding.
 * Evaluating a function numbers the nodes, stamps the elements into a square matrix, completes its
 * last two rows from the function's table row, and takes two determinants. Numerator and
 * denominator are returned undivided, so a singular system appears as a zero denominator.
 */
#include "mna.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace mna {

int terminals(kind k) {
    switch (k) {
    case kind::r: case kind::l: case kind::c: case kind::g: case kind::y: case kind::z:
        return 2;
    default:
        return 4;
    }
}

std::string normalizationsymbol(int normalization) {
    if (normalization == 0) return "Y0";
    if (normalization == 1) return "Z0";
    return "";
}

namespace {

using q = quantity;

// A row reads: name, alternative spelling, letter and port pair for the header, then measured
// quantity, excitation and the quantity held at zero, and the scattering flag. For z21 that is v2
// over i1 with i2 = 0. The equations take their last rows from these columns, so a wrong entry
// changes the computed value as well as the header.
const std::vector<twoportfunction> table = {
    {"g11", "G11", "g", 1, 1, q::i1, q::v1, q::i2, false},
    {"g12", "G12", "g", 1, 2, q::i1, q::i2, q::v1, false},
    {"g21", "G21", "g", 2, 1, q::v2, q::v1, q::i2, false},
    {"g22", "G22", "g", 2, 2, q::v2, q::i2, q::v1, false},
    {"h11", "H11", "h", 1, 1, q::v1, q::i1, q::v2, false},
    {"h12", "H12", "h", 1, 2, q::v1, q::v2, q::i1, false},
    {"h21", "H21", "h", 2, 1, q::i2, q::i1, q::v2, false},
    {"h22", "H22", "h", 2, 2, q::i2, q::v2, q::i1, false},
    {"y11", "Y11", "y", 1, 1, q::i1, q::v1, q::v2, false},
    {"y12", "Y12", "y", 1, 2, q::i1, q::v2, q::v1, false},
    {"y21", "Y21", "y", 2, 1, q::i2, q::v1, q::v2, false},
    {"y22", "Y22", "y", 2, 2, q::i2, q::v2, q::v1, false},
    {"z11", "Z11", "z", 1, 1, q::v1, q::i1, q::i2, false},
    {"z12", "Z12", "z", 1, 2, q::v1, q::i2, q::i1, false},
    {"z21", "Z21", "z", 2, 1, q::v2, q::i1, q::i2, false},
    {"z22", "Z22", "z", 2, 2, q::v2, q::i2, q::i1, false},
    // Chain: port 1 in terms of port 2 with i2 counted out of the network.
    {"A", "A21", "A", 2, 1, q::v1, q::v2, q::i2, false},
    {"B", "B21", "B", 2, 1, q::v1, q::minus_i2, q::v2, false},
    {"C", "C21", "C", 2, 1, q::i1, q::v2, q::i2, false},
    {"D", "D21", "D", 2, 1, q::i1, q::minus_i2, q::v2, false},
    // Reverse chain: port 2 in terms of port 1.
    {"a", "a12", "a", 1, 2, q::v2, q::v1, q::i1, false},
    {"b", "b12", "b", 1, 2, q::v2, q::minus_i1, q::v1, false},
    {"c", "c12", "c", 1, 2, q::i2, q::v1, q::i1, false},
    {"d", "d12", "d", 1, 2, q::i2, q::minus_i1, q::v1, false},
    // S: reflected over incident wave with the other port matched.
    {"s11", "S11", "s", 1, 1, q::b1, q::a1, q::a2, true},
    {"s12", "S12", "s", 1, 2, q::b1, q::a2, q::a1, true},
    {"s21", "S21", "s", 2, 1, q::b2, q::a1, q::a2, true},
    {"s22", "S22", "s", 2, 2, q::b2, q::a2, q::a1, true},
    // F: [b1, a1] = F [a2, b2]; each entry with the other wave of port 2 at zero.
    {"f11", "F11", "F", 1, 1, q::b1, q::a2, q::b2, true},
    {"f12", "F12", "F", 1, 2, q::b1, q::b2, q::a2, true},
    {"f21", "F21", "F", 2, 1, q::a1, q::a2, q::b2, true},
    {"f22", "F22", "F", 2, 2, q::a1, q::b2, q::a2, true},
};

int portof(quantity x) {
    switch (x) {
    case q::v1: case q::i1: case q::minus_i1: case q::a1: case q::b1:
        return 1;
    default:
        return 2;
    }
}

// The waves have no text of their own; headerline doesn't reach the "?" because scattering rows
// take its other branch.
const char* quantitytext(quantity x) {
    switch (x) {
    case q::v1: case q::v2:
        return "v";
    case q::i1: case q::i2:
        return "i";
    case q::minus_i1: case q::minus_i2:
        return "-i";
    default:
        return "?";
    }
}

}  // namespace

const std::vector<twoportfunction>& functions() { return table; }

// Comparison is case-sensitive because "A" and "a" are different functions. The result points into
// the table and must not be freed; an unknown name gives null.
const twoportfunction* findfunction(const std::string& pname) {
    for (const twoportfunction& f : table)
        if (pname == f.name) return &f;
    for (const twoportfunction& f : table)
        if (pname == f.upper) return &f;
    return nullptr;
}

// The port array holds plus and minus of port 1, then plus and minus of port 2. With ports 1 2 3
// 4, B gives " B( 3, 4; 1, 2) = v( 1, 2)/-i( 3, 4) for v( 3, 4)=0". No newline is appended.
std::string headerline(const twoportfunction& f, const network& net) {
    auto plus = [&](int port) { return net.port[port == 1 ? 0 : 2]; };
    auto minus = [&](int port) { return net.port[port == 1 ? 1 : 3]; };
    char line[256];
    if (f.scattering) {
        const std::string symbol = normalizationsymbol(net.normalization);
        std::snprintf(line, sizeof line, " %s( %d, %d; %d, %d) for %s normalization", f.letter, plus(f.first),
                      minus(f.first), plus(f.second), minus(f.second), symbol.empty() ? "unity" : symbol.c_str());
    } else {
        std::snprintf(line, sizeof line, " %s( %d, %d; %d, %d) = %s( %d, %d)/%s( %d, %d) for %s( %d, %d)=0", f.letter,
                      plus(f.first), minus(f.first), plus(f.second), minus(f.second), quantitytext(f.num),
                      plus(portof(f.num)), minus(portof(f.num)), quantitytext(f.den), plus(portof(f.den)),
                      minus(portof(f.den)), quantitytext(f.cond), plus(portof(f.cond)), minus(portof(f.cond)));
    }
    return line;
}

// ---------------------------------------------------------------------------
// Arithmetic modulo 2^61 - 1.

namespace {
using u64 = std::uint64_t;
using u128 = unsigned __int128;
constexpr u64 P = modp::prime;

// Since 2^61 is 1 modulo P, the bits above position 61 are simply added to the low ones: 2^61 + 4
// becomes 1 + 4 = 5. For a product of two residues the first sum stays below 2^62, so a second
// fold leaves at most P, and the final test turns P itself into 0.
u64 reduce(u128 x) {
    u64 r = static_cast<u64>(x & P) + static_cast<u64>(x >> 61);
    r = (r & P) + (r >> 61);
    return r >= P ? r - P : r;
}

// Stores v without reducing it, so the caller must pass a value already below P. Equality with
// zero is tested directly on v elsewhere, which relies on this single representation.
modp raw(u64 v) {
    modp m;
    m.v = v;
    return m;
}

// Square and multiply: r collects the powers of a for the set bits of e, so even the exponent P -
// 2 takes about 61 rounds. An exponent of 0 gives 1.
modp power(modp a, u64 e) {
    modp r = raw(1);
    for (; e; e >>= 1, a = a * a)
        if (e & 1) r = r * a;
    return r;
}
}  // namespace

modp::modp(std::int64_t x) {
    // Negating as unsigned keeps the lowest int64 value well defined; its magnitude 2^63 reduces
    // to 4. A negative multiple of P must stay 0, not become P, hence the extra test below.
    const u64 magnitude = x < 0 ? u64(0) - static_cast<u64>(x) : static_cast<u64>(x);
    v = magnitude % P;
    if (x < 0 && v != 0) v = P - v;
}

// Maps the exact binary value of x, not its decimal spelling, to a residue. For 0.5 the integer is
// 2^52 and the exponent -53, giving 1/2, which is 2^60 because twice that is 2^61 = 1. Zero maps
// to 0; x must be finite, as infinities and NaN have no integer mantissa to convert.
modp modp::fromdouble(double x) {
    int exponent = 0;
    const double mantissa = std::frexp(x, &exponent);  // x = mantissa 2^exponent, |mantissa| in [0.5, 1)
    const auto integer = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
    exponent -= 53;
    modp r(integer);
    const modp two(2);
    if (exponent >= 0) return r * power(two, static_cast<u64>(exponent));
    return r / power(two, static_cast<u64>(-exponent));
}

modp operator+(modp a, modp b) { return raw(a.v + b.v >= P ? a.v + b.v - P : a.v + b.v); }
// P is added before b is subtracted, so the unsigned value never wraps below zero; a.v + P is
// under 2^62.
modp operator-(modp a, modp b) { return raw(a.v >= b.v ? a.v - b.v : a.v + P - b.v); }
modp operator-(modp a) { return raw(a.v == 0 ? 0 : P - a.v); }
modp operator*(modp a, modp b) { return raw(reduce(static_cast<u128>(a.v) * b.v)); }
modp operator/(modp a, modp b) {
    if (b.v == 0) throw std::domain_error("division by zero modulo p");
    // By Fermat's little theorem b^(P-2) is the inverse of a nonzero b, as P is prime.
    return a * power(b, P - 2);
}

// ---------------------------------------------------------------------------
// The equations.

namespace {

double magnitude(const complexd& x) { return std::abs(x); }
// Residues have no size, so any nonzero one is an equally good pivot; the determinant then takes
// the first it finds, whereas for complex numbers it takes the largest.
double magnitude(const modp& x) { return x.v != 0 ? 1.0 : 0.0; }

// The unused pointer picks the overload for T, since a return type alone cannot.
complexd constant(double x, complexd*) { return complexd(x, 0.0); }
modp constant(double x, modp*) { return modp::fromdouble(x); }

template <typename T>
using matrix = std::vector<std::vector<T>>;

// Gaussian elimination on its own copy of the matrix: the result is the product of the pivots,
// negated once per row swap. For [[0, 1], [1, 0]] one swap gives -1. A column without a nonzero
// pivot ends it with 0, before anything is divided by that pivot.
template <typename T>
T determinant(matrix<T> a) {
    const std::size_t n = a.size();
    T det = constant(1.0, static_cast<T*>(nullptr));
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (magnitude(a[r][c]) > magnitude(a[pivot][c])) pivot = r;
        if (magnitude(a[pivot][c]) == 0.0) return constant(0.0, static_cast<T*>(nullptr));
        if (pivot != c) {
            std::swap(a[pivot], a[c]);
            det = -det;
        }
        det = det * a[c][c];
        for (std::size_t r = c + 1; r < n; ++r) {
            if (magnitude(a[r][c]) == 0.0) continue;
            const T factor = a[r][c] / a[c][c];
            for (std::size_t k = c; k < n; ++k) a[r][k] = a[r][k] - factor * a[c][k];
        }
    }
    return det;
}

// These counts size the matrix before stamping, so they must equal the number of constraint()
// calls stamp makes for the same kind. A mismatch would shift later rows into the port rows or
// leave an empty one.
int auxiliaries(kind k) {
    switch (k) {
    case kind::o: case kind::u: case kind::b:
        return 1;
    case kind::rm: case kind::m:
        return 2;
    default:
        return 0;
    }
}

// Unknowns: the voltages of all nodes but the first (the reference), then the
// auxiliary currents of the elements, then the port currents i1 and i2. Rows:
// Kirchhoff's current law at each non-reference node (current leaving through
// the elements equals current fed in through the ports), then one constraint per
// auxiliary current, then the function's condition and its excitation.
template <typename T>
class equations {
public:
    // Nodes and auxiliaries are counted before any stamping because the matrix has a fixed size
    // from then on. The last two rows stay zero here for solve to fill. The network and the point
    // are held by reference and must outlive the object.
    equations(const network& net, const point<T>& x, bool admittancereading)
        : net_(net), x_(x), admittancereading_(admittancereading) {
        auto addnode = [&](int label) {
            if (!nodes_.count(label)) {
                // Taken before the insertion, which would itself raise the size. The label met
                // first becomes the reference, whatever its number: for "r1 1 0", label 1 gets -1
                // and label 0 gets column 0.
                const int index = static_cast<int>(nodes_.size()) - 1;  // the first is the reference: -1
                nodes_[label] = index;
            }
        };
        for (const element& e : net.elements)
            for (int label : e.labels) addnode(label);
        for (int label : net.port) addnode(label);
        const int voltages = static_cast<int>(nodes_.size()) - 1;
        int aux = 0;
        for (const element& e : net.elements) aux += auxiliaries(e.type);
        size_ = voltages + aux + 2;
        a_.assign(size_, std::vector<T>(size_, zero()));
        nextaux_ = voltages;
        i1_ = voltages + aux;
        i2_ = i1_ + 1;
        for (const element& e : net.elements) stamp(e);
        // Port current enters at the plus terminal and returns at the minus one. Moved to the side
        // of the leaving currents, it has coefficient -1 at plus and +1 at minus.
        node(net.port[0], i1_, -one());
        node(net.port[1], i1_, one());
        node(net.port[2], i2_, -one());
        node(net.port[3], i2_, one());
    }

    // Works on a copy, leaving the stamped matrix reusable. The two last rows say condition = 0
    // and excitation = 1. For z11 of a resistor with admittance Y, as "r1 1 0" and ports 1 0 1 0,
    // the rows are [Y, 1, 1], [0, 0, 1] and [0, 1, 0]; den is -Y, num is -1, and the ratio is 1/Y.
    ratio<T> solve(const twoportfunction& f) {
        matrix<T> a = a_;
        a[size_ - 2] = functional(f.cond);
        a[size_ - 1] = functional(f.den);
        ratio<T> result;
        result.den = determinant(a);
        // num/den = c^T A^-1 e = -det [[A, e], [c^T, 0]] / det A, e the excitation.
        for (auto& row : a) row.push_back(zero());
        // The appended column is the right-hand side, whose single 1 stands in the excitation row.
        a[size_ - 1][size_] = one();
        std::vector<T> measured = functional(f.num);
        measured.push_back(zero());
        a.push_back(measured);
        result.num = -determinant(a);
        return result;
    }

private:
    static T zero() { return constant(0.0, static_cast<T*>(nullptr)); }
    static T one() { return constant(1.0, static_cast<T*>(nullptr)); }

    T symbol(const std::string& name) const {
        auto it = x_.symbols.find(name);
        if (it == x_.symbols.end()) throw std::out_of_range("no value for symbol " + name);
        return it->second;
    }
    // A stored value of zero means the element is symbolic: its value is looked up under its name,
    // and a missing one throws out_of_range.
    T value(const element& e) const { return e.value != 0.0 ? constant(e.value, static_cast<T*>(nullptr)) : symbol(e.name); }

    int column(int label) const { return nodes_.at(label); }

    // Entry (row of node label, column col) += v; the reference row is dropped.
    void node(int label, int col, T v) {
        const int row = column(label);
        if (row >= 0) a_[row][col] = a_[row][col] + v;
    }
    // Current v (V(c) - V(d)) leaving node label.
    void controlled(int label, int c, int d, T v) {
        const int row = column(label);
        if (row < 0) return;
        if (column(c) >= 0) a_[row][column(c)] = a_[row][column(c)] + v;
        if (column(d) >= 0) a_[row][column(d)] = a_[row][column(d)] - v;
    }
    // Current through the auxiliary unknown j from node p to node n.
    void branch(int p, int n, int j, T v) {
        node(p, j, v);
        node(n, j, -v);
    }
    // Row: coefficient k on V(p) - V(n).
    void voltage(std::vector<T>& row, int p, int n, T k) const {
        if (column(p) >= 0) row[column(p)] = row[column(p)] + k;
        if (column(n) >= 0) row[column(n)] = row[column(n)] - k;
    }
    // Hands out the row with the same index as the next auxiliary current, then advances. Stamps
    // must therefore read nextaux_ before calling this. The returned reference stays valid because
    // the matrix isn't resized while stamping.
    std::vector<T>& constraint() { return a_[nextaux_++]; }

    // Adds y on the diagonal at p and n and -y at the two crossings. With p equal to n the
    // contributions cancel, so a shorted element has no effect.
    void admittance(int p, int n, T y) {
        controlled(p, p, n, y);
        controlled(n, p, n, -y);
    }

    void stamp(const element& e) {
        const std::vector<int>& t = e.labels;
        const T s = x_.s;
        switch (e.type) {
        case kind::r: case kind::z:
            // Under the admittance reading the value of r and z is itself the admittance: a value
            // of 4 stamps 4 instead of 1/4. The rm value and Z0 are inverted under the same flag,
            // while the other kinds ignore it.
            admittance(t[0], t[1], admittancereading_ ? value(e) : one() / value(e));
            break;
        case kind::l:
            admittance(t[0], t[1], one() / (s * value(e)));
            break;
        case kind::c:
            admittance(t[0], t[1], s * value(e));
            break;
        case kind::g: case kind::y:
            admittance(t[0], t[1], value(e));
            break;
        case kind::gm: {
            const T gm = value(e);
            // The current flows from the first to the second terminal. Nothing is stamped at the
            // controlling pair, which therefore draws no current.
            controlled(t[0], t[2], t[3], gm);
            controlled(t[1], t[2], t[3], -gm);
            break;
        }
        case kind::gy: {
            const T g = value(e);
            controlled(t[0], t[2], t[3], g);
            controlled(t[1], t[2], t[3], -g);
            // The second side carries the opposite sign, so the powers g V(a,b) V(c,d) of the two
            // sides cancel and the element neither absorbs nor delivers any.
            controlled(t[2], t[0], t[1], -g);
            controlled(t[3], t[0], t[1], g);
            break;
        }
        case kind::o: {  // norator (a, b), nullator (c, d)
            const int j = nextaux_;
            // The output current is left free, and the constraint instead forces the input voltage
            // to zero. No current is stamped at c or d.
            branch(t[0], t[1], j, one());
            voltage(constraint(), t[2], t[3], one());
            break;
        }
        case kind::u: {
            const int j = nextaux_;
            branch(t[0], t[1], j, one());
            std::vector<T>& row = constraint();
            voltage(row, t[0], t[1], one());
            // Together with the line above, the row reads V(a) - V(b) - value (V(c) - V(d)) = 0.
            voltage(row, t[2], t[3], -value(e));
            break;
        }
        case kind::b: {  // i through the shorted input from c to d
            const int i = nextaux_;
            branch(t[2], t[3], i, one());
            // The output current is a fixed multiple of the input current, so one unknown serves
            // both branches.
            branch(t[0], t[1], i, value(e));
            voltage(constraint(), t[2], t[3], one());
            break;
        }
        case kind::rm: {
            const int i = nextaux_;
            const int j = nextaux_ + 1;
            branch(t[2], t[3], i, one());
            branch(t[0], t[1], j, one());
            voltage(constraint(), t[2], t[3], one());
            // The first constraint shorted the input; this second row sets the output voltage to
            // the transfer value times the input current i.
            std::vector<T>& row = constraint();
            voltage(row, t[0], t[1], one());
            row[i] = row[i] - (admittancereading_ ? one() / value(e) : value(e));
            break;
        }
        case kind::m: {  // v1 = s M i2, v2 = s M i1
            // Both indices are taken before the first constraint() call moves nextaux_. Each row
            // couples a side's voltage to the other side's current, with no self-inductance term.
            const int i1 = nextaux_;
            const int i2 = nextaux_ + 1;
            branch(t[0], t[1], i1, one());
            branch(t[2], t[3], i2, one());
            const T sm = s * value(e);
            std::vector<T>& first = constraint();
            voltage(first, t[0], t[1], one());
            first[i2] = first[i2] - sm;
            std::vector<T>& second = constraint();
            voltage(second, t[2], t[3], one());
            second[i1] = second[i1] - sm;
            break;
        }
        }
    }

    // R of the waves; only the s and F rows have a value for Y0 or Z0.
    T reference() const {
        // Y0 is an admittance and is inverted under either reading; Z0 is inverted under the
        // admittance reading alone. Any normalization other than 0 or 1 means R = 1 and needs no
        // symbol.
        if (net_.normalization == 0) return one() / symbol("Y0");
        if (net_.normalization == 1) return admittancereading_ ? one() / symbol("Z0") : symbol("Z0");
        return one();
    }

    // Expresses a quantity as coefficients on the unknowns, so the same row can serve as
    // condition, excitation or measurement. Waves are a = v + R i and b = v - R i without the
    // usual scale factor, which would cancel in b/a as both ports share R. A resistance of 3 with
    // R = 1 gives s11 = (3 - 1)/(3 + 1) = 0.5.
    std::vector<T> functional(quantity qty) const {
        std::vector<T> row(size_, zero());
        const int port = portof(qty);
        const int p = net_.port[port == 1 ? 0 : 2];
        const int n = net_.port[port == 1 ? 1 : 3];
        const int current = port == 1 ? i1_ : i2_;
        switch (qty) {
        case q::v1: case q::v2:
            voltage(row, p, n, one());
            break;
        case q::i1: case q::i2:
            row[current] = one();
            break;
        case q::minus_i1: case q::minus_i2:
            row[current] = -one();
            break;
        case q::a1: case q::a2:
            voltage(row, p, n, one());
            row[current] = reference();
            break;
        case q::b1: case q::b2:
            voltage(row, p, n, one());
            row[current] = -reference();
            break;
        }
        return row;
    }

    const network& net_;
    const point<T>& x_;
    bool admittancereading_;
    // Label to voltage column, which is also the index of the node's current-law row; -1 marks the
    // reference, which has neither.
    std::map<int, int> nodes_;
    int size_ = 0;
    int nextaux_ = 0;
    int i1_ = 0, i2_ = 0;
    matrix<T> a_;
};

}  // namespace

template <typename T>
ratio<T> evaluate(const network& net, const twoportfunction& f, const point<T>& x, bool admittancereading) {
    equations<T> eq(net, x, admittancereading);
    return eq.solve(f);
}

// The template is defined in this source file, so other files can link against these two number
// types alone.
template ratio<complexd> evaluate(const network&, const twoportfunction&, const point<complexd>&, bool);
template ratio<modp> evaluate(const network&, const twoportfunction&, const point<modp>&, bool);

// Writes the network back as input text. The f statement goes before the element at index
// portline: one element "r1 1 0" without value text, portline 1, ports 1 0 1 0 and z11 give the
// lines "r1 1 0", "f 1 0 1 0", "p z11" and "end".
std::string netlisttext(const network& net, const std::vector<std::string>& pnames, unsigned testbits,
                        bool nstatement) {
    std::string text;
    auto portstatement = [&] {
        text += "f";
        for (int label : net.port) text += " " + std::to_string(label);
        text += "\n";
    };
    for (std::size_t k = 0; k < net.elements.size(); ++k) {
        if (k == net.portline) portstatement();
        const element& e = net.elements[k];
        text += e.name;
        for (int label : e.labels) text += " " + std::to_string(label);
        if (!e.valuetext.empty()) text += " v " + e.valuetext;
        text += "\n";
    }
    // Covers a port statement placed after the last element, and a network without elements, where
    // the loop never runs.
    if (net.portline >= net.elements.size()) portstatement();
    if (nstatement) text += "n " + std::to_string(net.normalization) + "\n";
    if (testbits != 0) text += "t " + std::to_string(testbits) + "\n";
    for (const std::string& name : pnames) text += "p " + name + "\n";
    return text + "end\n";
}

}  // namespace mna
