// Arithmetic in SPICE values, read as ngspice's parameter expressions read it:
// ** and ^ raise |x| to a power, left to right; unary minus binds below them.
#include "spice_expr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "spicenumber.h"

namespace spice {

namespace {

// Deeper than any written expression; keeps a hostile one off the stack's end
// (nesting as the parser reads it, and chains such as 1+1+...+1 as evaluated).
constexpr int maxdepth = 200;
// Bounds node::height, which grows by one for each operator in a chain like 1+1+1 although the
// parser loops there without nesting. The evaluator recurses once per level of height, so this
// limit also protects its stack.
constexpr int maxtree = 2000;
// .func calls: nested, and in all for one value (f calling g twice, g calling h twice ...).
constexpr int maxcalls = 50;
// The nesting limit alone would not stop doubling: in a chain where each function calls the next
// twice, 17 levels already make 2^17 - 1 = 131071 calls.
constexpr long maxtotalcalls = 100000;

// One operation of a parsed expression. The nodes of an expression lie in one vector and refer to
// each other by index, so the vector may grow while parsing without breaking a link.
struct node {
    char op = 'n';  // n number, p name, f call, s signal, + - * / ^, u unary minus, ! not,
                    // c comparison or logic (name: == != < <= > >= && ||), ? choice
    double number = 0.0;
    std::string name;  // p, f: lower case; s: v or i
    // Indices into the same vector, in the order the evaluator expects: left then right, arguments
    // as written, or condition, yes, no for a choice.
    std::vector<int> kids;
    signal sig;
    // Levels in the subtree, a leaf being 1; parser::add raises it above the tallest kid.
    int height = 1;
};

// Thrown for text that cannot be read and for values that cannot be worked out, such as an
// undefined parameter. The run function below turns it into a message with the device's origin.
struct syntaxerror {
    std::string why;
};

// The cast matters: std::isalpha is undefined for negative values, which a plain char holds for
// bytes from 0x80 up where char is signed.
bool isnamestart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isnamechar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Recursive descent, one method per precedence level from choice (loosest) through logic, sum,
// product, unary and power to primary. Each method returns the index of the node it built. The
// text is held by reference and must outlive the parser.
class parser {
public:
    explicit parser(const std::string& text) : text_(text) {}

    // Good for one call per parser, as the nodes are moved out. root receives the index of the top
    // node. Text left over after a full expression is an error, so "1 2" is refused rather than
    // read as 1.
    std::vector<node> parse(int& root) {
        root = choice();
        blanks();
        if (pos_ < text_.size()) throw syntaxerror{"unexpected '" + text_.substr(pos_, 1) + "'"};
        return std::move(nodes_);
    }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::vector<node> nodes_;

    void blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    // Matches a prefix only, so where one operator begins another the longer one has to be tried
    // first. Blanks are skipped even when the token does not match, which unary relies on.
    bool take(const char* token) {
        blanks();
        if (text_.compare(pos_, std::strlen(token), token) != 0) return false;
        pos_ += std::strlen(token);
        return true;
    }
    // The kids have to be in nodes_ already, since their heights are read here. The height is
    // checked before the node is stored, so no tree taller than maxtree reaches the evaluator.
    int add(node n) {
        for (int kid : n.kids) n.height = std::max(n.height, nodes_[kid].height + 1);
        if (n.height > maxtree) throw syntaxerror{"more than " + std::to_string(maxtree) + " operations deep"};
        nodes_.push_back(std::move(n));
        return static_cast<int>(nodes_.size()) - 1;
    }
    int binary(char op, int a, int b) {
        node n;
        n.op = op;
        n.kids = {a, b};
        return add(n);
    }
    // Counts the recursion for as long as the guard lives. One pair of parentheses passes four
    // guards (primary, choice, sum, unary), so 49 nested pairs around a number fit within 200 and
    // 50 do not.
    struct deeper {
        int& depth;
        explicit deeper(int& d) : depth(d) {
            if (++depth > maxdepth) throw syntaxerror{"nested more than " + std::to_string(maxdepth) + " deep"};
        }
        ~deeper() { --depth; }
    };

    // As ngspice reads them: c ? x : y below ||, below &&, below the comparisons.
    int choice() {
        deeper guard(depth_);
        const int condition = logic(0);
        if (!take("?")) return condition;
        node n;
        n.op = '?';
        // Both arms are full choices, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
        const int yes = choice();
        if (!take(":")) throw syntaxerror{"a ':' is missing after '?'"};
        n.kids = {condition, yes, choice()};
        return add(n);
    }
    // Levels 0, 1 and 2 are the rows of the table, loosest first, and level 3 hands over to sum.
    // Operators of one level group to the left: 3 > 2 > 1 is (3 > 2) > 1, that is 1 > 1, which
    // gives 0.
    int logic(int level) {
        // The null entries end the scan of a row; the first two rows get theirs from
        // zero-initialization, so a row may hold at most five operators.
        static const char* const operators[][6] = {{"||"}, {"&&"}, {"==", "!=", "<>", "<=", ">=", nullptr}};
        if (level == 3) return sum();
        int left = logic(level + 1);
        for (bool found = true; found;) {
            found = false;
            for (const char* const* op = operators[level]; *op && !found; ++op)
                if (take(*op)) {
                    found = true;
                    node n;
                    n.op = 'c';
                    // Both spellings of "not equal" become one name, so the evaluator has a single
                    // case for them.
                    n.name = std::string(*op) == "<>" ? "!=" : *op;
                    n.kids = {left, logic(level + 1)};
                    left = add(n);
                }
            // < and > alone, after <= >= <> were tried.
            if (!found && level == 2 && (take("<") || take(">"))) {
                found = true;
                node n;
                n.op = 'c';
                // take has just moved past the one-character operator, so the character before
                // pos_ is the one that matched.
                n.name = text_[pos_ - 1];
                n.kids = {left, logic(level + 1)};
                left = add(n);
            }
        }
        return left;
    }
    int sum() {
        deeper guard(depth_);
        int left = product();
        for (;;) {
            if (take("+")) left = binary('+', left, product());
            else if (take("-")) left = binary('-', left, product());
            else return left;
        }
    }
    int product() {
        int left = unary();
        for (;;) {
            // A single * cannot be half of a ** here: power, called through unary, has already
            // consumed each ** that follows an operand.
            if (take("*")) left = binary('*', left, unary());
            else if (take("/")) left = binary('/', left, unary());
            else return left;
        }
    }
    // The sign is applied to a whole power, so -2^2 is -(2^2) = -4. A sign may also follow another
    // operator, as in 3*-2.
    int unary() {
        deeper guard(depth_);
        if (take("-")) {
            node n;
            n.op = 'u';
            n.kids = {unary()};
            return add(n);
        }
        if (take("+")) return unary();
        // Keeps the ! of a misplaced != from being read as "not"; primary then reports it as
        // unexpected. The comparison at pos_ works because the failed takes above have skipped the
        // blanks.
        if (text_.compare(pos_, 2, "!=") != 0 && take("!")) {
            node n;
            n.op = '!';
            n.kids = {unary()};
            return add(n);
        }
        return power();
    }
    // Loops instead of recursing so that powers group to the left: 2^3^2 is (2^3)^2 = 64, not 2^9
    // = 512.
    int power() {
        int left = primary();
        while (take("**") || take("^")) left = binary('^', left, exponent());
        return left;
    }
    // Lets a sign stand directly after ^ without taking in a following power: 2^-1^2 is (2^(-1))^2
    // = 0.25.
    int exponent() {
        deeper guard(depth_);
        if (take("-")) {
            node n;
            n.op = 'u';
            n.kids = {exponent()};
            return add(n);
        }
        if (take("+")) return exponent();
        return primary();
    }
    int primary() {
        deeper guard(depth_);
        blanks();
        if (pos_ >= text_.size()) throw syntaxerror{"a value is missing at the end"};
        const char c = text_[pos_];
        // Braces group as parentheses do: {a}*{b}, {rx/1k}*V(out).
        if (c == '(' || c == '{') {
            ++pos_;
            // The inside starts again at the loosest level, and the closing character must be of
            // the same kind as the opening one.
            const int inside = choice();
            if (take(c == '(' ? ")" : "}")) return inside;
            // Something other than an operator this reads, or the end: {5 % 2}, {(1+2}.
            if (pos_ < text_.size() && text_[pos_] != ')' && text_[pos_] != '}')
                throw syntaxerror{"unexpected '" + std::string(1, text_[pos_]) + "'"};
            throw syntaxerror{std::string("a '") + (c == '(' ? ')' : '}') + "' is missing"};
        }
        if (c == ')' || c == '}') throw syntaxerror{std::string("a value is missing before '") + c + "'"};
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number();
        if (isnamestart(c)) return name();
        throw syntaxerror{"unexpected '" + std::string(1, c) + "'"};
    }
    // Digits, an exponent, then scale and unit letters: 4.7k, 1e-9, 10uF.
    int number() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
            ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            std::size_t e = pos_ + 1;
            if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
            // An e counts as an exponent only when a digit follows it, with or without a sign. In
            // 1e-9 the minus belongs to the number; in 1e-x the word ends as 1e and the minus is
            // left as a subtraction.
            if (e < text_.size() && std::isdigit(static_cast<unsigned char>(text_[e]))) {
                pos_ = e;
                while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            }
        }
        while (pos_ < text_.size() && (isnamechar(text_[pos_]) || static_cast<unsigned char>(text_[pos_]) >= 0x80))
            ++pos_;
        const std::string word = text_.substr(start, pos_ - start);
        node n;
        if (!spicenumber::readspicenumber(word, n.number)) throw syntaxerror{spicenumber::spicenumberproblem(word)};
        return add(n);
    }
    // A name followed by "(", even after blanks, is a call or a signal, otherwise a parameter. As
    // v and i are taken as signals first, a .func of either name is never reached from an
    // expression.
    int name() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isnamechar(text_[pos_])) ++pos_;
        node n;
        n.name = lower(text_.substr(start, pos_ - start));
        blanks();
        if (pos_ >= text_.size() || text_[pos_] != '(') {
            n.op = 'p';
            return add(n);
        }
        ++pos_;
        if (n.name == "v" || n.name == "i") return signalof(n.name);
        n.op = 'f';
        // An empty list f() is allowed here; whether the number of arguments fits is checked at
        // evaluation.
        if (!take(")")) {
            do n.kids.push_back(choice());
            while (take(","));
            if (!take(")")) throw syntaxerror{"a ')' is missing after the arguments of " + n.name};
        }
        return add(n);
    }
    // v(a), v(a,b), i(vx): node and source names as written, up to , and ).
    int signalof(const std::string& kind) {
        std::vector<std::string> names;
        for (;;) {
            blanks();
            const std::size_t start = pos_;
            while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ')' && text_[pos_] != ' ') ++pos_;
            names.push_back(lower(text_.substr(start, pos_ - start)));
            if (names.back().empty()) throw syntaxerror{"a name is missing in " + kind + "()"};
            blanks();
            if (take(")")) break;
            if (!take(",")) throw syntaxerror{"a ')' is missing after " + kind + "("};
        }
        // A voltage may be taken between two nodes, but a current has exactly one source name.
        if (names.size() > (kind == "v" ? 2u : 1u)) throw syntaxerror{kind + "() with too many names"};
        node n;
        n.op = 's';
        n.sig.kind = kind[0];
        n.sig.a = names[0];
        if (names.size() > 1) n.sig.b = names[1];
        return add(n);
    }
};

// Separate from syntaxerror because the expression was readable: run reports it as a source that
// cannot be converted, not as a bad value.
struct nonlinear {
    std::string why;
};

// Walks the tree and returns each value as a linear form: a constant plus a coefficient per
// signal. An operation that would leave this form throws nonlinear. It keeps references to the
// nodes, the scope and the call counter, which must all outlive it.
class evaluator {
public:
    evaluator(const std::vector<node>& nodes, const scope& names, bool signals, long& calls)
        : nodes_(nodes), names_(names), signals_(signals), totalcalls_(calls) {}

    // Set once a parameter that the scope marks as stepped is looked up, here or in a called
    // .func. Arms of a choice that are not evaluated do not count.
    bool stepped = false;

    // locals holds the arguments of the .func being evaluated and is null at the top level; calls
    // is how many .func bodies enclose this one.
    linearform run(int root, const std::map<std::string, double>* locals, int calls) {
        const node& n = nodes_[root];
        switch (n.op) {
        case 'n': return constant(n.number);
        case 'p': return constant(lookup(n.name, locals));
        case 's': {
            if (!signals_) throw syntaxerror{"it uses " + std::string(1, n.sig.kind) + "(" + n.sig.a + ")"};
            linearform f;
            f.terms[n.sig] = 1.0;
            return f;
        }
        case 'u': return scaled(run(n.kids[0], locals, calls), -1.0);
        case '!': return constant(plain(run(n.kids[0], locals, calls), "!") == 0.0 ? 1.0 : 0.0);
        case '?': {
            const bool yes = plain(run(n.kids[0], locals, calls), "a condition") != 0.0;
            // Only the chosen arm is evaluated, so an undefined name or a product of signals in
            // the other one raises no error. The condition must be free of signals, the arm need
            // not be.
            return run(n.kids[yes ? 1 : 2], locals, calls);
        }
        case 'c': {
            // Both sides are evaluated for && and || too, without short circuit: 0 && x still
            // needs x to be defined.
            const double a = plain(run(n.kids[0], locals, calls), n.name);
            const double b = plain(run(n.kids[1], locals, calls), n.name);
            const std::string& o = n.name;
            const bool r = o == "==" ? a == b : o == "!=" ? a != b : o == "<" ? a < b : o == "<=" ? a <= b
                         : o == ">" ? a > b : o == ">=" ? a >= b : o == "&&" ? (a != 0.0 && b != 0.0)
                                                                             : (a != 0.0 || b != 0.0);
            return constant(r ? 1.0 : 0.0);
        }
        case '+': case '-': {
            linearform a = run(n.kids[0], locals, calls);
            const linearform b = run(n.kids[1], locals, calls);
            const double sign = n.op == '+' ? 1.0 : -1.0;
            a.constant += sign * b.constant;
            // Like signals are merged by adding coefficients. A coefficient that cancels to 0
            // stays in the map, so V(a)-V(a) still counts as a signal when it is multiplied by
            // another.
            for (const auto& t : b.terms) a.terms[t.first] += sign * t.second;
            return a;
        }
        case '*': {
            const linearform a = run(n.kids[0], locals, calls), b = run(n.kids[1], locals, calls);
            if (a.terms.empty()) return scaled(b, a.constant);
            if (b.terms.empty()) return scaled(a, b.constant);
            throw nonlinear{"a product of two signals"};
        }
        case '/': {
            const linearform a = run(n.kids[0], locals, calls), b = run(n.kids[1], locals, calls);
            if (!b.terms.empty()) throw nonlinear{"a division by a signal"};
            // Dividing by zero throws nothing here; an infinity or NaN that reaches the final
            // result is refused in run.
            return scaled(a, 1.0 / b.constant);
        }
        case '^': {
            const double a = plain(run(n.kids[0], locals, calls), "^");
            const double b = plain(run(n.kids[1], locals, calls), "^");
            // The sign of the base is dropped, so (-2)^3 is 8, while the function pow(-2,3) gives
            // -8.
            return constant(std::pow(std::fabs(a), b));
        }
        default: return call(n, locals, calls);
        }
    }

private:
    const std::vector<node>& nodes_;
    const scope& names_;
    bool signals_;
    // Shared by the nested evaluators of one value, so the total holds across all its .func calls
    // and not per body.
    long& totalcalls_;

    static linearform constant(double v) {
        linearform f;
        f.constant = v;
        return f;
    }
    static linearform scaled(linearform f, double k) {
        f.constant *= k;
        for (auto& t : f.terms) t.second *= k;
        return f;
    }
    static double plain(const linearform& f, const std::string& where) {
        if (!f.terms.empty()) throw nonlinear{"a signal in " + where};
        return f.constant;
    }
    // Arguments hide parameters of the same name, and a parameter called pi hides the constant.
    double lookup(const std::string& name, const std::map<std::string, double>* locals) {
        if (locals) {
            auto it = locals->find(name);
            if (it != locals->end()) return it->second;
        }
        bool isstepped = false;
        if (const double* value = names_.find(name, isstepped)) {
            stepped = stepped || isstepped;
            return *value;
        }
        if (name == "pi") return M_PI;
        throw syntaxerror{"no parameter " + name + " is defined: add .param " + name + "=VALUE"};
    }

    // Arguments are reduced to plain numbers before the call, so a signal among them is refused as
    // nonlinear even if the function would be linear in it. User functions are looked up first and
    // may replace a built-in one.
    linearform call(const node& n, const std::map<std::string, double>* locals, int calls) {
        std::vector<double> x;
        for (int kid : n.kids) x.push_back(plain(run(kid, locals, calls), n.name + "()"));
        if (names_.functions) {
            auto user = names_.functions->find(n.name);
            if (user != names_.functions->end()) return constant(define(user->second, n.name, x, calls));
        }
        return constant(builtin(n.name, x));
    }

    // Binds the arguments, then parses the body and runs it in an evaluator of its own. The body
    // sees its own arguments and the scope's parameters, but not the locals of its caller.
    double define(const function& f, const std::string& name, const std::vector<double>& x, int calls) {
        if (x.size() != f.args.size())
            throw syntaxerror{name + "() takes " + std::to_string(f.args.size()) + " arguments"};
        if (calls >= maxcalls) throw syntaxerror{".func " + name + " calls itself"};
        if (++totalcalls_ > maxtotalcalls)
            throw syntaxerror{"more than " + std::to_string(maxtotalcalls) + " calls of .func definitions"};
        std::map<std::string, double> bound;
        for (std::size_t k = 0; k < x.size(); ++k) bound[f.args[k]] = x[k];
        int root = 0;
        const std::vector<node> body = parser(f.body).parse(root);
        // Signals are switched off inside a body, so the result has no terms and its constant is
        // the whole value.
        evaluator inner(body, names_, false, totalcalls_);
        const double v = inner.run(root, &bound, calls + 1).constant;
        stepped = stepped || inner.stepped;
        return v;
    }

    static double builtin(const std::string& name, const std::vector<double>& x) {
        static const struct {
            const char* name;
            double (*f)(double);
        } one[] = {{"sqrt", [](double a) { return std::sqrt(a); }},   {"exp", [](double a) { return std::exp(a); }},
                   {"log", [](double a) { return std::log(a); }},     {"ln", [](double a) { return std::log(a); }},
                   {"log10", [](double a) { return std::log10(a); }}, {"abs", [](double a) { return std::fabs(a); }},
                   {"sin", [](double a) { return std::sin(a); }},     {"cos", [](double a) { return std::cos(a); }},
                   {"tan", [](double a) { return std::tan(a); }},     {"atan", [](double a) { return std::atan(a); }},
                   {"asin", [](double a) { return std::asin(a); }},   {"acos", [](double a) { return std::acos(a); }},
                   {"sinh", [](double a) { return std::sinh(a); }},   {"cosh", [](double a) { return std::cosh(a); }},
                   {"tanh", [](double a) { return std::tanh(a); }},   {"floor", [](double a) { return std::floor(a); }},
                   {"ceil", [](double a) { return std::ceil(a); }},   {"int", [](double a) { return std::trunc(a); }},
                   {"nint", [](double a) { return std::nearbyint(a); }}};
        // Both log and ln are natural. int cuts toward zero, so int(-1.5) is -1 where floor gives
        // -2; nint follows the current rounding mode, by default ties to even, so nint(2.5) is 2.
        for (const auto& f : one)
            if (name == f.name) {
                if (x.size() != 1) throw syntaxerror{name + "() takes one argument"};
                return f.f(x[0]);
            }
        if (name == "pow" || name == "pwr" || name == "min" || name == "max") {
            if (x.size() != 2) throw syntaxerror{name + "() takes two arguments"};
            if (name == "pow") return std::pow(x[0], x[1]);
            if (name == "pwr") return std::pow(std::fabs(x[0]), x[1]);
            return name == "min" ? std::fmin(x[0], x[1]) : std::fmax(x[0], x[1]);
        }
        throw syntaxerror{"no function " + name + "() is known (.func defines one)"};
    }
};

// Strips one pair of enclosing quotes. The size check keeps a lone quote, which is both front and
// back, from counting as a pair. Braces stay, because {a}*{b} begins and ends with braces that do
// not belong together; primary reads them.
std::string inner(const std::string& text) {
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return text.substr(1, text.size() - 2);
    return text;
}

// A value as a message quotes it: a hostile one may be a megabyte long.
std::string brief(const std::string& text) { return text.size() <= 80 ? text : text.substr(0, 72) + " [...]"; }

// Common path of evaluate and evaluatelinear: parse, evaluate, check, and turn both kinds of
// exception into a refusal that names the device and quotes the value. The call counter starts at
// zero for each value.
linearform run(const std::string& whole, const scope& names, const origin& from, const std::string& what,
               bool signals, bool* stepped) {
    const std::string body = inner(whole);
    const std::string text = brief(whole);
    try {
        int root = 0;
        const std::vector<node> nodes = parser(body).parse(root);
        long calls = 0;
        evaluator e(nodes, names, signals, calls);
        const linearform f = e.run(root, nullptr, 0);
        if (stepped) *stepped = e.stepped;
        // Coefficients are checked as well as the constant: V(a)/0 has an infinite coefficient.
        bool finite = std::isfinite(f.constant);
        for (const auto& t : f.terms) finite = finite && std::isfinite(t.second);
        if (!finite) refuse(from, what + ": the value " + text + " is not a finite number");
        return f;
    } catch (const syntaxerror& e) {
        refuse(from, what + ": cannot read the value " + text + ": " + e.why);
    } catch (const nonlinear& e) {
        refuse(from, what + " is nonlinear (" + e.why + " in " + text +
                         "); quelorn-spice converts sources linear in node voltages and branch currents only");
    }
}

void collect(const std::vector<node>& nodes, std::vector<std::string>& out) {
    for (const node& n : nodes)
        if (n.op == 'p') out.push_back(n.name);
}

}  // namespace

// With signals off, a v() or i() that is evaluated is refused, so the constant is the complete
// result.
double evaluate(const std::string& text, const scope& names, const origin& from, const std::string& what,
                bool* stepped) {
    return run(text, names, from, what, false, stepped).constant;
}

linearform evaluatelinear(const std::string& text, const scope& names, const origin& from, const std::string& what,
                          bool* stepped) {
    return run(text, names, from, what, true, stepped);
}

// Lists parameter names in the order read, with repeats, and including those in arms a choice
// would not take. Names inside called .func bodies are not followed. Text that cannot be parsed
// gives an empty list instead of an error.
std::vector<std::string> namesused(const std::string& text) {
    std::vector<std::string> out;
    try {
        int root = 0;
        const std::string body = inner(text);
        collect(parser(body).parse(root), out);
    } catch (const syntaxerror&) {
        out.clear();
    }
    return out;
}

}  // namespace spice
