// Arithmetic in SPICE values, read as ngspice's parameter expressions read it:
// ** and ^ raise |x| to a power, left to right; unary minus binds below them.
#include "expressions/spice_expr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "spicenumber.h"

namespace spice {

namespace {

// Deeper than any written expression: nesting as the parser reads it, which
// keeps a hostile one off the stack's end, and chains such as 1+1+...+1.
constexpr int maxdepth = 200;
constexpr int maxtree = 2000;
// .func calls nested in one another: far past any deck's, and what ends a
// definition that calls itself.
constexpr std::size_t maxcalls = 50;
// For all the values of one deck: the operations evaluated (some 15 ns each),
// and those of the .func bodies kept parsed (some 150 bytes each). Real decks,
// foundry libraries of thousands of parameters among them, stay far below;
// f calling g twice, g calling h twice ... over a long body is refused in
// about two seconds, not run for hours.
#ifdef QUELORN_SPICE_WORK_CAP
constexpr long maxwork = QUELORN_SPICE_WORK_CAP;
#else
constexpr long maxwork = 100000000;
#endif
constexpr std::size_t maxbodies = 1000000;

struct node {
    char op = 'n';  // n number, p name, a argument of a .func, f call, s signal, + - * / ^,
                    // u unary minus, ! not, c comparison or logic (name: == != < <= > >= && ||), ? choice
    double number = 0.0;
    std::string name;  // p, a, f: lower case; s: v or i
    std::vector<int> kids;
    signal sig;
    int height = 1;
    int arg = 0;  // a: its position among the arguments
};

// A value or a .func body as parsed.
struct tree {
    std::vector<node> nodes;
    int root = 0;
};

struct syntaxerror {
    std::string why;
};

bool isnamestart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isnamechar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class parser {
public:
    explicit parser(const std::string& text) : text_(text) {}

    tree parse() {
        tree t;
        t.root = choice();
        blanks();
        if (pos_ < text_.size()) throw syntaxerror{"unexpected '" + text_.substr(pos_, 1) + "'"};
        t.nodes = std::move(nodes_);
        return t;
    }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::vector<node> nodes_;

    void blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool take(const char* token) {
        blanks();
        if (text_.compare(pos_, std::strlen(token), token) != 0) return false;
        pos_ += std::strlen(token);
        return true;
    }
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
        const int yes = choice();
        if (!take(":")) throw syntaxerror{"a ':' is missing after '?'"};
        n.kids = {condition, yes, choice()};
        return add(n);
    }
    int logic(int level) {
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
                    n.name = std::string(*op) == "<>" ? "!=" : *op;
                    n.kids = {left, logic(level + 1)};
                    left = add(n);
                }
            // < and > alone, after <= >= <> were tried.
            if (!found && level == 2 && (take("<") || take(">"))) {
                found = true;
                node n;
                n.op = 'c';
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
            if (take("*")) left = binary('*', left, unary());
            else if (take("/")) left = binary('/', left, unary());
            else return left;
        }
    }
    int unary() {
        deeper guard(depth_);
        if (take("-")) {
            node n;
            n.op = 'u';
            n.kids = {unary()};
            return add(n);
        }
        if (take("+")) return unary();
        if (text_.compare(pos_, 2, "!=") != 0 && take("!")) {
            node n;
            n.op = '!';
            n.kids = {unary()};
            return add(n);
        }
        return power();
    }
    int power() {
        int left = primary();
        while (take("**") || take("^")) left = binary('^', left, exponent());
        return left;
    }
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
        if (names.size() > (kind == "v" ? 2u : 1u)) throw syntaxerror{kind + "() with too many names"};
        node n;
        n.op = 's';
        n.sig.kind = kind[0];
        n.sig.a = names[0];
        if (names.size() > 1) n.sig.b = names[1];
        return add(n);
    }
};

struct nonlinear {
    std::string why;
};

}  // namespace

struct evaluation {
    long work = 0;           // nodes evaluated
    std::size_t parsed = 0;  // nodes of the bodies below
    std::map<const function*, tree> bodies;
};

namespace {

evaluation& costof(const scope& names) {
    const scope* s = &names;
    while (s->parent) s = s->parent;
    if (!s->shared) s->shared = std::make_shared<evaluation>();
    return *s->shared;
}

// Evaluates on a stack of its own, not the machine's: .func calls nest
// maxcalls deep into bodies maxtree operations tall, and a machine frame for
// each of those would not fit in it (under AddressSanitizer, not even one
// expression maxtree tall would).
class evaluator {
public:
    evaluator(const scope& names, bool signals) : names_(names), cost_(costof(names)), signals_(signals) {}

    bool stepped = false;

    linearform run(const tree& top) {
        todo_.push_back({&top, top.root, 0});
        while (!todo_.empty()) next();
        return std::move(values_.back());
    }

private:
    // A node to evaluate; stage counts its kids whose values are on the value
    // stack (for a call, one more: its body is running).
    struct step {
        const tree* t;
        int node;
        int stage;
    };
    // A .func call whose body is running: its arguments begin at args.
    struct call {
        const function* f;
        std::size_t args;
    };

    const scope& names_;
    evaluation& cost_;
    bool signals_;
    std::vector<step> todo_;
    std::vector<linearform> values_;
    std::vector<double> args_;
    std::vector<call> calls_;

    static linearform constant(double v) {
        linearform f;
        f.constant = v;
        return f;
    }
    static void scale(linearform& f, double k) {
        f.constant *= k;
        for (auto& t : f.terms) t.second *= k;
    }
    // The kid of the step on top next, the step's stage one further on.
    void descend(int kid) {
        step& s = todo_.back();
        ++s.stage;
        const tree* t = s.t;
        todo_.push_back({t, kid, 0});
    }
    void finish(linearform f) {
        todo_.pop_back();
        values_.push_back(std::move(f));
    }

    void next() {
        const step s = todo_.back();
        const node& n = s.t->nodes[s.node];
        if (s.stage == 0 && ++cost_.work > maxwork)
            throw syntaxerror{"the values of the deck take more than " + std::to_string(maxwork) +
                              " operations to evaluate"};
        // Each kid's value is checked as it comes, before the next kid runs.
        if (s.stage > 0 && s.stage <= static_cast<int>(n.kids.size()) && !values_.back().terms.empty()) {
            if (n.op == '!' || n.op == '^') throw nonlinear{std::string("a signal in ") + n.op};
            if (n.op == '?') throw nonlinear{"a signal in a condition"};
            if (n.op == 'c') throw nonlinear{"a signal in " + n.name};
            if (n.op == 'f') throw nonlinear{"a signal in " + n.name + "()"};
        }
        switch (n.op) {
        case 'n': return finish(constant(n.number));
        case 'p': return finish(constant(lookup(n.name)));
        case 'a': return finish(constant(args_[calls_.back().args + n.arg]));
        case 's': {
            if (!signals_ || !calls_.empty())
                throw syntaxerror{"it uses " + std::string(1, n.sig.kind) + "(" + n.sig.a + ")"};
            linearform f;
            f.terms[n.sig] = 1.0;
            return finish(std::move(f));
        }
        case 'f': return callstep(n, s.stage);
        case '?': {
            if (s.stage == 0) return descend(n.kids[0]);
            const bool yes = values_.back().constant != 0.0;
            values_.pop_back();
            todo_.back() = {s.t, n.kids[yes ? 1 : 2], 0};
            return;
        }
        default: break;
        }
        if (s.stage < static_cast<int>(n.kids.size())) return descend(n.kids[s.stage]);
        todo_.pop_back();
        if (n.op == 'u') return scale(values_.back(), -1.0);
        if (n.op == '!') {
            values_.back().constant = values_.back().constant == 0.0 ? 1.0 : 0.0;
            return;
        }
        linearform b = std::move(values_.back());
        values_.pop_back();
        linearform& a = values_.back();
        switch (n.op) {
        case '+': case '-': {
            const double sign = n.op == '+' ? 1.0 : -1.0;
            a.constant += sign * b.constant;
            for (const auto& t : b.terms) a.terms[t.first] += sign * t.second;
            return;
        }
        case '*':
            if (a.terms.empty()) {
                const double k = a.constant;
                a = std::move(b);
                return scale(a, k);
            }
            if (b.terms.empty()) return scale(a, b.constant);
            throw nonlinear{"a product of two signals"};
        case '/':
            if (!b.terms.empty()) throw nonlinear{"a division by a signal"};
            return scale(a, 1.0 / b.constant);
        case '^': a.constant = std::pow(std::fabs(a.constant), b.constant); return;
        default: {
            const double x = a.constant, y = b.constant;
            const std::string& o = n.name;
            const bool r = o == "==" ? x == y : o == "!=" ? x != y : o == "<" ? x < y : o == "<=" ? x <= y
                         : o == ">" ? x > y : o == ">=" ? x >= y : o == "&&" ? (x != 0.0 && y != 0.0)
                                                                             : (x != 0.0 || y != 0.0);
            a.constant = r ? 1.0 : 0.0;
        }
        }
    }

    double lookup(const std::string& name) {
        bool isstepped = false;
        if (const double* value = names_.find(name, isstepped)) {
            stepped = stepped || isstepped;
            return *value;
        }
        if (name == "pi") return M_PI;
        throw syntaxerror{"no parameter " + name + " is defined: add .param " + name + "=VALUE"};
    }

    // The arguments one by one, then a built-in function of them, or the body
    // of a .func, whose value left on the stack is the call's.
    void callstep(const node& n, int stage) {
        const int count = static_cast<int>(n.kids.size());
        if (stage < count) return descend(n.kids[stage]);
        if (stage > count) {  // the body has run
            args_.resize(calls_.back().args);
            calls_.pop_back();
            todo_.pop_back();
            return;
        }
        const std::size_t first = args_.size();
        for (auto it = values_.end() - count; it != values_.end(); ++it) args_.push_back(it->constant);
        values_.resize(values_.size() - count);
        const function* f = nullptr;
        if (names_.functions) {
            auto user = names_.functions->find(n.name);
            if (user != names_.functions->end()) f = &user->second;
        }
        if (!f) {
            const double v = builtin(n.name, args_.data() + first, args_.size() - first);
            args_.resize(first);
            return finish(constant(v));
        }
        if (f->args.size() != static_cast<std::size_t>(count) || calls_.size() >= maxcalls) refusecall(n, *f);
        auto known = cost_.bodies.find(f);
        const tree& body = known != cost_.bodies.end() ? known->second : parsebody(*f);
        calls_.push_back({f, first});
        todo_.back().stage = count + 1;
        todo_.push_back({&body, body.root, 0});
    }

    // The rare paths are out of line: under AddressSanitizer, every call of a
    // function pays for the whole of its frame.
    [[noreturn, gnu::noinline]] void refusecall(const node& n, const function& f) const {
        if (f.args.size() != n.kids.size())
            throw syntaxerror{n.name + "() takes " + std::to_string(f.args.size()) + " arguments"};
        for (const call& c : calls_)
            if (c.f == &f) throw syntaxerror{".func " + n.name + " calls itself"};
        throw syntaxerror{"calls of .func definitions nested more than " + std::to_string(maxcalls) + " deep"};
    }

    // Parsed on its first call, for every later one in the deck; its own
    // arguments read by position, the other names from the scope.
    [[gnu::noinline]] const tree& parsebody(const function& f) {
        tree t = parser(f.body).parse();
        cost_.parsed += t.nodes.size();
        if (cost_.parsed > maxbodies)
            throw syntaxerror{"the .func bodies it calls are more than " + std::to_string(maxbodies) +
                              " operations long"};
        std::map<std::string, int> position;
        for (std::size_t k = 0; k < f.args.size(); ++k) position[f.args[k]] = static_cast<int>(k);  // the last counts
        for (node& n : t.nodes) {
            if (n.op != 'p') continue;
            auto arg = position.find(n.name);
            if (arg == position.end()) continue;
            n.op = 'a';
            n.arg = arg->second;
        }
        return cost_.bodies.emplace(&f, std::move(t)).first->second;
    }

    [[gnu::noinline]] static double builtin(const std::string& name, const double* x, std::size_t count) {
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
        for (const auto& f : one)
            if (name == f.name) {
                if (count != 1) throw syntaxerror{name + "() takes one argument"};
                return f.f(x[0]);
            }
        if (name == "pow" || name == "pwr" || name == "min" || name == "max") {
            if (count != 2) throw syntaxerror{name + "() takes two arguments"};
            if (name == "pow") return std::pow(x[0], x[1]);
            if (name == "pwr") return std::pow(std::fabs(x[0]), x[1]);
            return name == "min" ? std::fmin(x[0], x[1]) : std::fmax(x[0], x[1]);
        }
        throw syntaxerror{"no function " + name + "() is known (.func defines one)"};
    }
};

std::string inner(const std::string& text) {
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return text.substr(1, text.size() - 2);
    return text;
}

// A value as a message quotes it: a hostile one may be a megabyte long.
std::string brief(const std::string& text) { return text.size() <= 80 ? text : text.substr(0, 72) + " [...]"; }

linearform run(const std::string& whole, const scope& names, const origin& from, const std::string& what,
               bool signals, bool* stepped) {
    const std::string body = inner(whole);
    const std::string text = brief(whole);
    try {
        const tree t = parser(body).parse();
        evaluator e(names, signals);
        const linearform f = e.run(t);
        if (stepped) *stepped = e.stepped;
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

}  // namespace

double evaluate(const std::string& text, const scope& names, const origin& from, const std::string& what,
                bool* stepped) {
    return run(text, names, from, what, false, stepped).constant;
}

linearform evaluatelinear(const std::string& text, const scope& names, const origin& from, const std::string& what,
                          bool* stepped) {
    return run(text, names, from, what, true, stepped);
}

std::vector<std::string> namesused(const std::string& text) {
    std::vector<std::string> out;
    try {
        const std::string body = inner(text);
        for (const node& n : parser(body).parse().nodes)
            if (n.op == 'p') out.push_back(n.name);
    } catch (const syntaxerror&) {
        out.clear();
    }
    return out;
}

}  // namespace spice
