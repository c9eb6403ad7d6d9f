// PSpice's POLY(n) form of E, F, G and H: the words after the output nodes
// read again with parentheses and commas as blanks, as PSpice reads them, a
// value in braces or quotes kept whole.
#include "flattening/spice_polysource.h"

#include <cctype>

namespace spice {

namespace {

// Turns the words after a controlled source's two output nodes into a POLY's dimension,
// controlling quantities and coefficients. ispoly tells from the fourth word whether a line has
// this form; readpoly then rejoins the words, cuts them into tokens and has dimensionof check the
// count, which fixes where the controls end and the coefficients begin. For E1 out 0 POLY(2) (a,0)
// (b,0) 0 1 1 the tokens are POLY 2 a 0 b 0 0 1 1: four node words, then three coefficients.
bool isseparator(char ch) { return ch == ' ' || ch == '\t' || ch == '(' || ch == ')' || ch == ','; }

// A value in braces ends at its matching brace, one in quotes at the next quote.
std::size_t valueend(const std::string& text, std::size_t i) {
    // text[i] must be the opening brace or quote. A value left unclosed runs to the end of the
    // text.
    if (text[i] == '\'') {
        const std::size_t close = text.find('\'', i + 1);
        return close == std::string::npos ? text.size() : close + 1;
    }
    int depth = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return i + 1;
    }
    return text.size();
}

std::vector<std::string> tokens(const card& c) {
    std::string text;
    // Joined first, so that a value in braces spread over several words is whole again before the
    // cut.
    for (std::size_t i = 3; i < c.words.size(); ++i) text += (i > 3 ? " " : "") + c.words[i];
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        if (isseparator(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        if (text[i] == '{' || text[i] == '\'') end = valueend(text, i);
        else
            while (end < text.size() && !isseparator(text[end])) ++end;
        out.push_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// The dimension as written, 1 to maxpolydimensions.
std::size_t dimensionof(const card& c, const std::vector<std::string>& t) {
    const std::string head = lower(c.words[3]);
    if (t.size() < 2 || head.compare(0, 4, "poly") != 0 || (head.size() > 4 && head[4] != '('))
        refuse(c.from, c.words[0] + ": POLY needs the number of its controlling quantities, POLY(n)");
    const std::string& n = t[1];
    // At most nine digits, so stoul cannot overflow; a sign, a point or a name is refused here
    // too.
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
        refuse(c.from, c.words[0] + ": POLY(" + n + ") is no number of controlling quantities: write POLY(1), POLY(2) ...");
    const std::size_t count = std::stoul(n);
    if (count == 0) refuse(c.from, c.words[0] + ": POLY(0) has no controlling quantity: write POLY(1) or more");
    if (count > maxpolydimensions)
        refuse(c.from, c.words[0] + ": POLY(" + n + ") has more controlling quantities than the " +
                           std::to_string(maxpolydimensions) + " quelorn-spice takes");
    return count;
}

}  // namespace

bool ispoly(const card& c) {
    if (c.words.size() < 4) return false;
    // Both POLY(2) and POLY (2) pass, the latter with POLY alone as its word; a node named poly1
    // does not.
    const std::string head = lower(c.words[3]);
    return head.compare(0, 4, "poly") == 0 && (head.size() == 4 || head[4] == '(');
}

polyline readpoly(const card& c, const parameters& params) {
    const std::vector<std::string> t = tokens(c);
    polyline p;
    p.dimensions = dimensionof(c, t);
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(c.words[0][0])));
    const std::size_t perquantity = kind == 'e' || kind == 'g' ? 2 : 1;
    const std::size_t controls = perquantity * p.dimensions;
    // The 2 stands for POLY and its number: an E with POLY(2) needs 2 + 4 + 1 = 7 tokens, an F 2 +
    // 2 + 1 = 5.
    if (t.size() < 2 + controls + 1)
        refuse(c.from, c.words[0] + ": POLY(" + t[1] + ") needs " + std::to_string(controls) +
                           (perquantity == 2 ? " controlling nodes" : " controlling voltage sources") +
                           " and at least one coefficient");
    // Node words keep their case here, source names do not.
    for (std::size_t k = 0; k < controls; ++k) p.controls.push_back(perquantity == 2 ? t[2 + k] : lower(t[2 + k]));
    for (std::size_t k = 2 + controls; k < t.size(); ++k) {
        bool stepped = false;
        p.coefficients.push_back(readvalue(t[k], params, c.from, c.words[0], &stepped));
        // One stepped coefficient marks the whole line.
        p.stepped = p.stepped || stepped;
    }
    // Taken from the words, not the tokens, to keep parentheses and commas.
    for (std::size_t i = 3; i < c.words.size(); ++i) p.text += (i > 3 ? " " : "") + c.words[i];
    return p;
}

}  // namespace spice
