/*
 * Turns printed function blocks back into numbers and evaluates them. readblocks cuts the output
 * at fixed headings and hands the text under the numerator and denominator headings to
 * readpolynomial, which walks the columns and passes their term lines to readterm. Column and term
 * lines are parsed, printed again and compared, so a change of layout shows up as an error and not
 * as a wrong value. Failures come back as false with a message in error. evaluate works on the
 * parsed polynomials alone.
 */
#include "output_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace output_reader {

namespace {

const std::string functionmark = " Function:\n";
// These three marks begin with the line end in front of the heading, so the text cut out between
// two of them still holds the polynomial's own final line end.
const std::string numeratormark = "\n Numerator:\n";
const std::string denominatormark = "\n Denominator:\n";
const std::string endmark = "\n End:\n\n";
const std::string zeropolynomial = "        0\n";

// The power is left-justified in two places: 3 is followed by two blanks before the parenthesis,
// 12 by one.
std::string columnline(int power) {
    char line[64];
    std::snprintf(line, sizeof line, "\n + s^%-2d (\n", power);
    return line;
}

// A factor has the same width with and without an exponent: after r1 come three blanks, or ^2 and
// one blank. The trailing blanks count in readterm's comparison.
std::string termline(const term& t) {
    std::string line = "         " + t.valuetext;
    char piece[160];
    for (const auto& [name, exponent] : t.symbols) {
        if (exponent == 1)
            std::snprintf(piece, sizeof piece, " %s   ", name.c_str());
        else
            std::snprintf(piece, sizeof piece, " %s^%-2d", name.c_str(), exponent);
        line += piece;
    }
    return line;
}

// The line is taken apart loosely and then printed again the way the program
// prints a term: only a line that comes out identical is accepted.
bool readterm(const std::string& line, term& t, std::string& error) {
    if (line.compare(0, 9, "         ") != 0 || line.size() <= 9 || line[9] == ' ') {
        error = "term line without its nine blanks: '" + line + "'";
        return false;
    }
    std::size_t pos = 9;
    std::size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    t.valuetext = line.substr(pos, end - pos);
    char* stop = nullptr;
    t.value = std::strtod(t.valuetext.c_str(), &stop);
    // strtod has to use up the whole token: for 1.5x it stops at the x and the line is refused.
    if (stop == t.valuetext.c_str() || *stop != '\0') {
        error = "term value is not a number: '" + line + "'";
        return false;
    }
    pos = end;
    while (pos < line.size()) {
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        const std::string token = line.substr(pos, end - pos);
        const std::size_t caret = token.find('^');
        if (caret == std::string::npos) {
            // Factors are appended, so t must arrive with an empty symbol list; readpolynomial
            // declares a fresh term for each line.
            t.symbols.emplace_back(token, 1);
        } else {
            const std::string digits = token.substr(caret + 1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
                error = "bad exponent in term line: '" + line + "'";
                return false;
            }
            t.symbols.emplace_back(token.substr(0, caret), std::atoi(digits.c_str()));
        }
        pos = end;
    }
    // Catches what the loose split lets through, such as r1^1, which is read as exponent 1 and
    // printed back without a caret, or wrong spacing between factors.
    if (termline(t) != line) {
        error = "term line not in the printed form: '" + line + "'";
        return false;
    }
    return true;
}

// Next line of text from pos (without its line end); pos moves past the line end.
bool nextline(const std::string& text, std::size_t& pos, std::string& line) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;
    line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

}  // namespace

bool readpolynomial(const std::string& text, polynomial& poly, std::string& error) {
    poly.columns.clear();
    if (text == zeropolynomial) return true;
    std::size_t pos = 0;
    // Stops with one character left, which the check after the loop requires to be the final line
    // end.
    while (pos + 1 < text.size()) {
        if (text.compare(pos, 6, "\n + s^") != 0) {
            error = "expected a column at: '" + text.substr(pos, 40) + "'";
            return false;
        }
        column col;
        char* stop = nullptr;
        col.power = static_cast<int>(std::strtol(text.c_str() + pos + 6, &stop, 10));
        const std::string expected = columnline(col.power);
        if (text.compare(pos, expected.size(), expected) != 0) {
            error = "column line not in the printed form: '" + text.substr(pos, 40) + "'";
            return false;
        }
        pos += expected.size();
        std::string line;
        for (;;) {
            if (!nextline(text, pos, line)) {
                error = "column without its closing line";
                return false;
            }
            // An empty line ends the terms. The closing line is then matched without its line end,
            // because that character opens the next column or ends the polynomial.
            if (line.empty()) break;
            term t;
            if (!readterm(line, t, error)) return false;
            col.terms.push_back(t);
        }
        if (text.compare(pos, 9, "        )") != 0) {
            error = "expected the closing line at: '" + text.substr(pos, 40) + "'";
            return false;
        }
        pos += 9;
        if (col.terms.empty()) {
            error = "a printed column without terms";
            return false;
        }
        // Demanding strictly rising powers also rules out two columns of the same power.
        if (!poly.columns.empty() && col.power <= poly.columns.back().power) {
            error = "columns out of order";
            return false;
        }
        poly.columns.push_back(col);
    }
    if (pos + 1 != text.size() || text[pos] != '\n') {
        error = "polynomial does not end with its line end";
        return false;
    }
    return true;
}

bool readblocks(const std::string& output, std::vector<functionblock>& blocks, std::string& error) {
    blocks.clear();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = output.find(functionmark, pos);
        if (start == std::string::npos) return true;
        functionblock block;
        const std::size_t headerstart = start + functionmark.size();
        const std::size_t headerend = output.find('\n', headerstart);
        const std::size_t num = output.find(numeratormark, headerstart);
        // A failed search passes npos on, so the one test of end below covers a missing heading of
        // all three kinds.
        const std::size_t den = num == std::string::npos ? num : output.find(denominatormark, num);
        const std::size_t end = den == std::string::npos ? den : output.find(endmark, den);
        const std::size_t next = output.find(functionmark, headerstart);
        // Without the comparison with next, a block cut short would borrow the headings of the
        // block after it. Blocks read before the failure stay in blocks.
        if (end == std::string::npos || (next != std::string::npos && next < end)) {
            error = "function block " + std::to_string(blocks.size() + 1) + " is incomplete";
            return false;
        }
        block.header = output.substr(headerstart, headerend - headerstart);
        block.traces = output.substr(headerend + 1, num - headerend - 1);
        const std::string numtext = output.substr(num + numeratormark.size(), den - num - numeratormark.size());
        const std::string dentext = output.substr(den + denominatormark.size(), end - den - denominatormark.size());
        if (!readpolynomial(numtext, block.numerator, error) || !readpolynomial(dentext, block.denominator, error)) {
            error = "function block " + std::to_string(blocks.size() + 1) + " (" + block.header + "): " + error;
            return false;
        }
        blocks.push_back(block);
        pos = end + endmark.size();
    }
}

namespace {

std::complex<double> ipow(std::complex<double> x, int e) {
    std::complex<double> r = 1.0;
    for (int k = 0; k < e; ++k) r *= x;
    return r;
}

// %g prints 123456 in full but 1234567 as 1.23457e+06, so digits without a point or an exponent
// have lost nothing.
bool printedinteger(const std::string& text) { return text.find_first_of(".eE") == std::string::npos; }

}  // namespace

evaluation evaluate(const polynomial& poly, std::complex<double> s,
                    const std::map<std::string, std::complex<double>>& symbols, bool exactintegers) {
    evaluation result;
    result.value = 0.0;
    for (const column& col : poly.columns) {
        const std::complex<double> sp = ipow(s, col.power);
        for (const term& t : col.terms) {
            std::complex<double> monomial = sp;
            for (const auto& [name, exponent] : t.symbols) {
                auto it = symbols.find(name);
                if (it == symbols.end()) {
                    // The product goes on without this factor; with several unknown symbols the
                    // last one met is reported.
                    result.unknown = name;
                    continue;
                }
                monomial *= ipow(it->second, exponent);
            }
            result.value += t.value * monomial;
            result.absolute += std::abs(t.value) * std::abs(monomial);
            if (!(exactintegers && printedinteger(t.valuetext)) && t.value != 0.0) {
                // %g keeps six significant digits: half a unit of the sixth.
                const double decade = std::floor(std::log10(std::abs(t.value)));
                // For 1234.57 the decade is 3, which gives 0.5 * 10^-2 = 0.005, scaled by the size
                // of the monomial. Zero is skipped above because its logarithm is not finite.
                result.rounding += 0.5 * std::pow(10.0, decade - 5) * std::abs(monomial);
            }
        }
    }
    return result;
}

}  // namespace output_reader
