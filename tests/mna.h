// Two-port parameters of a netlist by modified nodal analysis, straight from what
// each element does to the node voltages and currents. It shares nothing with the
// program's graph code, so it can judge the printed network functions: complex
// doubles to compare values, arithmetic modulo a prime to decide exactly whether
// a numerator vanishes or the equations are singular.
#pragma once
#include <array>
#include <cstddef>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mna {

enum class kind { r, l, c, g, y, z, gm, o, u, b, rm, gy, m };

// 2 for the one-ports, 4 for the two-ports.
int terminals(kind k);

struct element {
    kind type = kind::r;
    std::string name;         // as typed: its first letters give the kind
    std::vector<int> labels;  // node labels in the typed order
    double value = 0.0;       // 0: the name stays a symbol
    std::string valuetext;    // what follows v in the netlist ("2.5", "1e3"); empty: no v
};

struct network {
    std::vector<element> elements;
    std::array<int, 4> port{};  // +port 1, -port 1, +port 2, -port 2
    std::size_t portline = 0;   // elements written before the f statement
    int normalization = 0;      // as the n statement sets it
};

// The symbol the s and F rows carry for the reference resistance, "" for unity.
std::string normalizationsymbol(int normalization);

// Port quantities a function can be a quotient of. The waves drop their common
// factor 1/(2 sqrt R), which every quotient of two of them cancels.
enum class quantity {
    v1, i1, v2, i2,
    minus_i1, minus_i2,  // the current leaving the + terminal
    a1, b1, a2, b2,      // incident and reflected waves v + R i, v - R i
};

struct twoportfunction {
    const char* name;   // as the p statement selects it (lower-case table)
    const char* upper;  // the alternative name
    const char* letter;
    int first, second;  // ports of the two subscripts
    quantity num, den, cond;  // num/den while cond = 0
    bool scattering;          // printed with the normalization header
};

// All 32, in the order the program prints them.
const std::vector<twoportfunction>& functions();
const twoportfunction* findfunction(const std::string& pname);

// Header line the program prints under " Function:" (without the line end).
std::string headerline(const twoportfunction& f, const network& net);

// Arithmetic modulo the prime 2^61 - 1: the exact one of the two fields the
// evaluation runs in (the other is complexd).
struct modp {
    static constexpr std::uint64_t prime = (std::uint64_t{1} << 61) - 1;
    std::uint64_t v = 0;
    modp() = default;
    explicit modp(std::int64_t x);
    static modp fromdouble(double x);  // exact: every double is a dyadic rational
};
modp operator+(modp a, modp b);
modp operator-(modp a, modp b);
modp operator-(modp a);
modp operator*(modp a, modp b);
modp operator/(modp a, modp b);
inline bool operator==(modp a, modp b) { return a.v == b.v; }
inline bool operator!=(modp a, modp b) { return a.v != b.v; }

using complexd = std::complex<double>;

template <typename T>
struct point {
    T s{};
    std::map<std::string, T> symbols;  // every symbolic name, and Y0 or Z0
};

// num/den is the function; den is the determinant of the network's equations
// with the function's condition and its excitation, num the determinant of the
// same system bordered by the measured quantity. Both are polynomials in the
// element values, up to factors that cannot vanish, so den = 0 exactly when the
// function is undefined (the equations are singular) and num = 0 exactly when
// the measured quantity vanishes.
template <typename T>
struct ratio {
    T num{};
    T den{};
};

// admittancereading: every r, z and rm value (and Z0) is read as its reciprocal,
// which is how the functions print when the ohm-unit factors are not applied.
template <typename T>
ratio<T> evaluate(const network& net, const twoportfunction& f, const point<T>& x,
                  bool admittancereading = false);

// The netlist text of net with the given p statements (none: all functions) and
// the t statement's bits (0: no t statement); nstatement false omits the n statement.
std::string netlisttext(const network& net, const std::vector<std::string>& pnames, unsigned testbits,
                        bool nstatement);

}  // namespace mna
