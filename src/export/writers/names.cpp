// Names as quelorn prints them made safe for each output language.
#include "writers/names.h"

#include <cstdio>
#include <sstream>

namespace qexport {

namespace {

// The length of the valid UTF-8 sequence at pos (Python's strict rules: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 if there is none.
std::size_t sequence(const std::string& s, std::size_t pos, char32_t& cp) {
    // pos must lie inside s, as the loops of decodename and jsonstring ensure. cp can be left half
    // built when the result is 0, so it may be read only after a non-zero length.
    const unsigned char b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t n;
    char32_t lo;
    // The lead byte fixes the length, the smallest code point that needs that length, and the
    // first payload bits. 0x80 to 0xbf are continuation bytes and 0xc0 and 0xc1 could only start
    // overlong forms, so they end in the last else, as do 0xf5 and above.
    if (b0 >= 0xc2 && b0 <= 0xdf) n = 2, lo = 0x80, cp = b0 & 0x1f;
    else if (b0 >= 0xe0 && b0 <= 0xef) n = 3, lo = 0x800, cp = b0 & 0x0f;
    else if (b0 >= 0xf0 && b0 <= 0xf4) n = 4, lo = 0x10000, cp = b0 & 0x07;
    else return 0;
    // A sequence cut off by the end of the string counts as none; pos + n equal to s.size() is
    // still complete.
    if (pos + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xc0) != 0x80) return 0;
        // Each continuation byte adds six bits: for e2 82 ac, cp goes 0x2, 0x82, 0x20ac.
        cp = (cp << 6) | (b & 0x3f);
    }
    // Well-formed bytes can still give a forbidden value: e0 80 80 gives 0, below lo, ed a0 80
    // gives 0xd800 and f4 90 80 80 gives 0x110000. Refusing surrogates keeps those that decodename
    // makes for stray bytes unmistakable: an encoded U+DC80 in the input counts as three stray
    // bytes, not as the stray byte 80.
    if (cp < lo || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

// Two lowercase hex digits, zero padded: 0x0a gives 0a. The parameter is unsigned because a
// negative char would widen to a number of eight digits.
std::string hex2(unsigned char b) {
    char piece[8];
    std::snprintf(piece, sizeof piece, "%02x", b);
    return piece;
}

// Plain ASCII comparisons: unlike isalpha they do not depend on the locale, and bytes above 0x7f
// match neither letter nor digit.
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The names that SymPy's parse_expr reads as something of SymPy's (a function,
// a class, a constant such as E or I, an assumption key) rather than as a
// symbol: those of SymPy 1.11's "from sympy import *" that are callable, types
// or SymPy objects, and Python's keywords. The tests derive the list from the
// installed SymPy and compare.
const char* const sympynames =
        "Abs AccumBounds Add Adjoint AlgebraicField AlgebraicNumber And AppliedPredicate Array "
        "AssumptionsContext Atom AtomicExpr BasePolynomialError Basic BlockDiagMatrix BlockMatrix CC CRootOf "
        "Catalan Chi Ci Circle CoercionFailed Complement ComplexField ComplexRegion ComplexRootOf Complexes "
        "ComputationFailed ConditionSet Contains CosineTransform Curve DeferredVector DenseNDimArray Derivative "
        "Determinant DiagMatrix DiagonalMatrix DiagonalOf Dict DiracDelta DisjointUnion Domain DomainError "
        "DotProduct Dummy E E1 EPath EX EXRAW Ei Eijk Ellipse EmptySequence EmptySet Eq Equality Equivalent "
        "EulerGamma EvaluationFailed ExactQuotientFailed Expr ExpressionDomain ExtraneousFactors FF FF_gmpy "
        "FF_python FallingFactorial False FiniteField FiniteSet FlagError Float FourierTransform FractionField "
        "Function FunctionClass FunctionMatrix GF GMPYFiniteField GMPYIntegerRing GMPYRationalField Ge "
        "GeneratorsError GeneratorsNeeded GeometryError GoldenRatio GramSchmidt GreaterThan GroebnerBasis Gt "
        "HadamardPower HadamardProduct HankelTransform Heaviside HeuristicGCDFailed HomomorphismFailed I ITE Id "
        "Identity Idx ImageSet ImmutableDenseMatrix ImmutableDenseNDimArray ImmutableMatrix "
        "ImmutableSparseMatrix ImmutableSparseNDimArray Implies Indexed IndexedBase Integer IntegerRing Integers "
        "Integral Intersection Interval Inverse InverseCosineTransform InverseFourierTransform "
        "InverseHankelTransform InverseLaplaceTransform InverseMellinTransform InverseSineTransform "
        "IsomorphismFailed KroneckerDelta KroneckerProduct LC LM LT Lambda LambertW LaplaceTransform Le LessThan "
        "LeviCivita Li Limit Line Line2D Line3D Lt MatAdd MatMul MatPow Matrix MatrixBase MatrixExpr "
        "MatrixPermute MatrixSlice MatrixSymbol Max MellinTransform Min Mod Monomial Mul "
        "MultivariatePolynomialError MutableDenseMatrix MutableDenseNDimArray MutableMatrix MutableSparseMatrix "
        "MutableSparseNDimArray N NDimArray Nand Naturals Naturals0 Ne NonSquareMatrixError None Nor Not "
        "NotAlgebraic NotInvertible NotReversible Number NumberSymbol O OmegaPower OneMatrix "
        "OperationNotSupported OptionError Options Or Order Ordinal POSform Parabola Permanent PermutationMatrix "
        "Piecewise Plane Point Point2D Point3D PoleError PolificationFailed Poly Polygon "
        "PolynomialDivisionFailed PolynomialError PolynomialRing Pow PowerSet PrecisionExhausted Predicate "
        "Product ProductSet PurePoly PythonFiniteField PythonIntegerRing PythonRational Q QQ QQ_I QQ_gmpy "
        "QQ_python Quaternion RR Range Rational RationalField Rationals Ray Ray2D Ray3D RealField RealNumber "
        "Reals RefinementFailed RegularPolygon Rel Rem RisingFactorial RootOf RootSum S SOPform Segment "
        "Segment2D Segment3D SeqAdd SeqFormula SeqMul SeqPer Set ShapeError Shi Si Sieve SineTransform "
        "SingularityFunction SparseMatrix SparseNDimArray StrPrinter StrictGreaterThan StrictLessThan Subs Sum "
        "Symbol SymmetricDifference SympifyError TableForm Trace Transpose Triangle TribonacciConstant True "
        "Tuple Unequality UnevaluatedExpr UnificationFailed Union UnivariatePolynomialError UniversalSet Wild "
        "WildFunction Xor Ynm Ynm_c ZZ ZZ_I ZZ_gmpy ZZ_python ZeroMatrix Znm abs abundance acos acosh acot acoth "
        "acsc acsch adjoint airyai airyaiprime airybi airybiprime aiter all and anext any apart apart_list "
        "appellf1 apply_finite_diff approximants are_similar arg arity as ascii asec asech asin asinh ask "
        "assemble_partfrac_list assert assoc_laguerre assoc_legendre assuming async atan atan2 atanh await "
        "banded bell bernoulli besseli besselj besselk besselsimp bessely beta betainc betainc_regularized bin "
        "binomial binomial_coefficients binomial_coefficients_list block_collapse blockcut bool_map bottom_up "
        "break breakpoint bspline_basis bspline_basis_set cacheit callable cancel capture carmichael cartes "
        "casoratian catalan cbrt ccode ceiling centroid chebyshevt chebyshevt_poly chebyshevt_root chebyshevu "
        "chebyshevu_poly chebyshevu_root check_assumptions checkodesol checkpdesol checksol chr class "
        "classify_ode classify_pde closest_points cofactors collect collect_const combsimp comp compile compose "
        "composite compositepi conjugate construct_domain content continue continued_fraction "
        "continued_fraction_convergents continued_fraction_iterator continued_fraction_periodic "
        "continued_fraction_reduce convex_hull convolution cos cosh cosine_transform cot coth count_ops "
        "count_roots covering_product csc csch cse cxxcode cycle_length cyclotomic_poly decompogen decompose def "
        "default_sort_key deg degree degree_list del delattr denom derive_by_array det det_quick diag "
        "diagonalize_vector dict_merge diff difference_delta differentiate_finite digamma diophantine dir "
        "dirichlet_eta discrete_log discriminant div divisor_count divisor_sigma divisors divmod doctest "
        "dotprint dsolve egyptian_fraction elif elliptic_e elliptic_f elliptic_k elliptic_pi else epath erf erf2 "
        "erf2inv erfc erfcinv erfi erfinv euler euler_equations eval evaluate except exec exp exp_polar expand "
        "expand_complex expand_func expand_log expand_mul expand_multinomial expand_power_base expand_power_exp "
        "expand_trig expint exptrigsimp exquo eye factor factor_list factor_nc factor_terms factorial factorial2 "
        "factorint factorrat failing_assumptions false farthest_points fcode ff fft fibonacci field "
        "field_isomorphism filldedent finally finite_diff_weights flatten floor for format fourier_series "
        "fourier_transform fps frac fraction fresnelc fresnels from fu fwht gamma gammasimp gcd gcd_list "
        "gcd_terms gcdex gegenbauer genocchi get_contraction_structure get_indices getattr gff gff_list global "
        "globals glsl_code grevlex grlex groebner ground_roots group gruntz hadamard_product half_gcdex hankel1 "
        "hankel2 hankel_transform harmonic has_dups has_variety hasattr hash hermite hermite_poly hessian hex "
        "hn1 hn2 homogeneous_order horner hyper hyperexpand hypersimilar hypersimp id idiff if ifft ifwht igcd "
        "igrevlex igrlex ilcm ilex im imageset import in init_printing init_session input integer_log "
        "integer_nthroot integrate interactive_traversal interpolate interpolating_poly interpolating_spline "
        "intersecting_product intersection intervals intt inv_quick inverse_cosine_transform "
        "inverse_fourier_transform inverse_hankel_transform inverse_laplace_transform inverse_mellin_transform "
        "inverse_mobius_transform inverse_sine_transform invert is is_abundant is_amicable is_convex "
        "is_decreasing is_deficient is_increasing is_mersenne_prime is_monotonic is_nthpow_residue is_perfect "
        "is_primitive_root is_quad_residue is_strictly_decreasing is_strictly_increasing is_zero_dimensional "
        "isinstance isolate isprime issubclass iter itermonomials jacobi jacobi_normalized jacobi_poly "
        "jacobi_symbol jn jn_zeros jordan_cell jscode julia_code kronecker_product kroneckersimp laguerre "
        "laguerre_poly lambda lambdify laplace_transform latex lcm lcm_list legendre legendre_poly "
        "legendre_symbol len lerchphi lex li limit limit_seq line_integrate linear_eq_to_matrix linsolve "
        "list2numpy ln locals log logcombine loggamma lowergamma lucas maple_code marcumq mathematica_code "
        "mathieuc mathieucprime mathieus mathieusprime mathml matrix2numpy matrix_multiply_elementwise "
        "matrix_symbols max maximum meijerg mellin_transform memoize_property mersenne_prime_exponent min "
        "minimal_polynomial minimum minpoly mobius mobius_transform mod_inverse monic motzkin multigamma "
        "multiline_latex multinomial_coefficients multiplicity n_order nan next nextprime nfloat nonlinsolve "
        "nonlocal not not_empty_in npartitions nroots nsimplify nsolve nth_power_roots_poly nthroot_mod ntt "
        "numbered_symbols numer oct octave_code ode_order ones oo open or ord ord0 ordered pager_print "
        "parallel_poly_from_expr parse_expr partition pass pde_separate pde_separate_add pde_separate_mul pdiv "
        "pdsolve per perfect_power periodic_argument periodicity permutedims pexquo pi piecewise_exclusive "
        "piecewise_fold plot plot_implicit plot_parametric polar_lift polarify pollard_pm1 pollard_rho poly "
        "poly_from_expr polygamma polylog posify postfixes postorder_traversal pow powdenest powsimp pprint "
        "pprint_try_use_unicode pprint_use_unicode pquo prefixes prem preorder_traversal pretty pretty_print "
        "preview prevprime prime prime_decomp prime_valuation primefactors primenu primeomega primepi primerange "
        "primitive primitive_element primitive_root primorial principal_branch print print_ccode print_fcode "
        "print_glsl print_gtk print_jscode print_latex print_maple_code print_mathml print_python print_rcode "
        "print_tree prod product proper_divisor_count proper_divisors public pycode python quadratic_congruence "
        "quadratic_residues quo rad radsimp raise randMatrix random_poly randprime rational_interpolate ratsimp "
        "ratsimpmodprime rcode rcollect re real_root real_roots reduce_abs_inequalities reduce_abs_inequality "
        "reduce_inequalities reduced reduced_totient refine refine_root register_handler rem remove_handler repr "
        "reshape residue resultant return rf riemann_xi ring root rootof roots rot_axis1 rot_axis2 rot_axis3 "
        "rotations round round_two rsolve rsolve_hyper rsolve_poly rsolve_ratio rust_code satisfiable sec sech "
        "separatevars sequence series setattr seterr sfield shape sift sign signsimp simplify simplify_logic sin "
        "sinc sine_transform singularities singularityintegrate sinh solve solve_linear solve_linear_system "
        "solve_linear_system_LU solve_poly_inequality solve_poly_system solve_rational_inequalities "
        "solve_triangulated solve_undetermined_coeffs solve_univariate_inequality solveset sorted source sqf "
        "sqf_list sqf_norm sqf_part sqrt sqrt_mod sqrt_mod_iter sqrtdenest srepr sring sstr sstrrepr "
        "stationary_points stieltjes sturm subfactorial subresultants subsets substitution sum summation "
        "swinnerton_dyer_poly symarray symbols symmetric_poly symmetrize sympify take tan tanh tensorcontraction "
        "tensordiagonal tensorproduct terms_gcd test textplot threaded timed to_cnf to_dnf to_nnf "
        "to_number_field together topological_sort total_degree totient trace trailing transpose tribonacci "
        "trigamma trigsimp true trunc try unbranched_argument unflatten unpolarify uppergamma use var variations "
        "vars vectorize vfield viete vring while with wronskian xfield xring xthreaded yield yn zeros zeta zoo ";

// The words identifiers may not hand out in lang. The sets are built once, on the first call, so
// the returned reference stays good for later calls. python has to be initialised before text,
// which starts as a copy of it.
const std::set<std::string>& reserved(language lang) {
    // Beyond the keywords proper this holds match, case and type, which Python treats as keywords
    // only in some places, and the plain names sympy, s and netlists.
    static const std::set<std::string> python = {
        "False", "None",  "True",   "and",      "as",    "assert", "async", "await",  "break",  "class",
        "continue", "def", "del",   "elif",     "else",  "except", "finally", "for",  "from",   "global",
        "if",    "import", "in",    "is",       "lambda", "nonlocal", "not", "or",    "pass",   "raise",
        "return", "try",  "while",  "with",     "yield", "match",  "case",  "type",   "sympy",  "s",
        "netlists"};
    // Matching is exact and case-sensitive: end is refused, End keeps its name.
    static const std::set<std::string> octave = {
        "__FILE__", "__LINE__", "arguments", "break", "case", "catch", "classdef", "continue", "do", "else",
        "elseif", "end", "end_try_catch", "end_unwind_protect", "endarguments", "endclassdef",
        "endenumeration", "endevents", "endfor", "endfunction", "endif", "endmethods", "endparfor",
        "endproperties", "endspmd", "endswitch", "endwhile", "enumeration", "events", "for", "function",
        "global", "if", "methods", "otherwise", "parfor", "persistent", "properties", "return", "spmd",
        "switch", "try", "until", "unwind_protect", "unwind_protect_cleanup", "while"};
    // Text is read by Maxima and by SymPy's parser: neither's words may stand as a name.
    static const std::set<std::string> text = [] {
        std::set<std::string> words = python;
        for (const char* w : {"then", "unless", "step", "thru", "do"}) words.insert(w);
        // In text these two may stand as names again, while s, copied from python, stays reserved
        // and becomes s_1.
        words.erase("sympy");
        words.erase("netlists");
        std::istringstream sympy(sympynames);
        // Words are split at whitespace, so each line of the literal but the last must end in a
        // space; without it two neighbouring words would merge and neither would be reserved.
        for (std::string w; sympy >> w;) words.insert(w);
        return words;
    }();
    // sympy gets only the Python set, without SymPy's own names: gamma stays gamma there but
    // becomes gamma_1 in text. Any value other than text and sympy falls to octave, so a new
    // language needs its own case here.
    return lang == language::text ? text : lang == language::sympy ? python : octave;
}

// Whether a name can stand unchanged as far as its characters go; identifiers checks reserved
// words separately. The one rule serves all the languages and is narrower than some of them: a
// leading underscore fails, though Python and Octave would take it.
bool identifier(const std::string& name) {
    if (name.empty() || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !digit(c) && c != '_') return false;
    return true;
}

// Letters and digits kept, every other byte as _xHH.
std::string sanitized(const std::string& name) {
    // The prefix gives the result a leading letter, so that it passes identifier: 2N3 becomes
    // n_2N3, and the empty name becomes n_.
    std::string out = name.empty() || !letter(name[0]) ? "n_" : "";
    // An underscore is escaped as well: a-b gives a_x2db and a_b gives a_x5fb. The result can
    // still equal another name that stands unchanged, such as a_x2db itself, so identifiers has to
    // check it against those in use.
    for (char c : name) out += letter(c) || digit(c) ? std::string(1, c) : "_x" + hex2(static_cast<unsigned char>(c));
    return out;
}

// One byte of a name in math mode. The commands made of letters end in a brace group, so that a
// following letter of the name cannot run into the command: \sim before an a would otherwise read
// as \sima.
std::string latexcharacter(char c) {
    switch (c) {
    case '_': case '#': case '$': case '%': case '&': case '{': case '}':
        return std::string("\\") + c;
    case '\\':
        return "\\backslash{}";
    // A bare caret would start a superscript, so it goes out as a hat over an empty group.
    case '^':
        return "\\hat{}";
    case '~':
        return "\\sim{}";
    default:
        break;
    }
    const unsigned char b = static_cast<unsigned char>(c);
    // This goes by bytes, not characters: the two-byte sequence c3 a9 appears as two bracketed
    // pairs, c3 and a9.
    if (b < 0x20 || b >= 0x7f) return "\\langle\\mathrm{" + hex2(b) + "}\\rangle{}";
    return std::string(1, c);
}

}  // namespace

// Reads from the left, each step consuming one whole sequence or one stray byte, so the loop ends
// and no byte is dropped: 41 ff c3 a9 gives U+0041, U+DCFF, U+00E9.
std::u32string decodename(const std::string& raw) {
    std::u32string out;
    for (std::size_t pos = 0; pos < raw.size();) {
        char32_t cp = 0;
        const std::size_t n = sequence(raw, pos, cp);
        if (n == 0) {
            // Only bytes from 0x80 up get here, since sequence accepts every byte below that, so
            // the sum stays within U+DC80 to U+DCFF.
            out += char32_t(0xdc00 + static_cast<unsigned char>(raw[pos]));
            // Only the lead byte is given up, not the length it promised, so the bytes after it
            // can still start a sequence: in e2 41 the A survives.
            ++pos;
        } else {
            out += cp;
            pos += n;
        }
    }
    return out;
}

// Encodes each code point in the shortest form for its range, with no test for surrogates. It does
// not undo decodename for stray bytes: ff decodes to U+DCFF, which is written here as ed b3 bf.
std::string utf8of(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            // The first byte takes the bits above the low six: U+00E9 gives 0xc0 | 0x03 and 0x80 |
            // 0x29, that is c3 a9.
            out += char(0xc0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += char(0xe0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        } else {
            out += char(0xf0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3f));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        }
    }
    return out;
}

std::string jsonstring(const std::string& raw) {
    std::string out = "\"";
    // The longest escape is a backslash, u and four digits, seven bytes with the terminating zero;
    // the values printed stay at or below 0xdcff.
    char piece[8];
    for (std::size_t pos = 0; pos < raw.size();) {
        char32_t cp = 0;
        const std::size_t n = sequence(raw, pos, cp);
        // A multi-byte character is copied from raw as it stands. What goes on from here is one
        // ASCII byte (n is 1) or one stray byte (n is 0), and either way one byte is consumed.
        if (n > 1) {
            out.append(raw, pos, n);
            pos += n;
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(raw[pos++]);
        switch (n == 0 ? 0 : b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // 0x7f is not below 0x20 and goes out unescaped, which JSON allows.
            if (n == 0 || b < 0x20) {
                std::snprintf(piece, sizeof piece, "\\u%04x", n == 0 ? 0xdc00u + b : unsigned(b));
                out += piece;
            } else {
                out += static_cast<char>(b);
            }
        }
    }
    return out + "\"";
}

std::string pythonliteral(const std::string& raw) {
    std::string out = "'";
    char piece[16];
    for (char32_t cp : decodename(raw)) {
        // A double quote needs no escape inside single quotes. Without the doubled backslash, a
        // name holding a backslash and an n would read back as a newline.
        if (cp == '\'' || cp == '\\') {
            out += '\\';
            out += char(cp);
        } else if (cp >= 0x20 && cp < 0x7f) {
            out += char(cp);
        } else {
            // Python reads exactly two, four or eight digits after x, u and U, so the zero padding
            // is needed: a digit that follows in the name is then not taken into the escape.
            if (cp < 0x100) std::snprintf(piece, sizeof piece, "\\x%02x", unsigned(cp));
            else if (cp < 0x10000) std::snprintf(piece, sizeof piece, "\\u%04x", unsigned(cp));
            else std::snprintf(piece, sizeof piece, "\\U%08x", unsigned(cp));
            out += piece;
        }
    }
    return out + "'";
}

std::string displayname(const std::string& raw) {
    std::string out;
    for (char c : raw) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Doubling keeps the text unambiguous: the byte ff shows as \xff, the four characters \xff
        // as \\xff. A newline shows as \x0a, so a name cannot break out of its comment line.
        // csvfield builds its quoted fields from this text, so a change here changes them too.
        if (c == '\\') out += "\\\\";
        else if (b >= 0x20 && b < 0x7f) out += c;
        else out += "\\x" + hex2(b);
    }
    return out;
}

std::string latexname(const std::string& raw) {
    // cut is where the trailing digits start, but never less than 1 for a non-empty name, so that
    // a base is left to carry the subscript: 123 splits into 1 and 23.
    std::size_t cut = raw.size();
    while (cut > 1 && digit(raw[cut - 1])) --cut;
    std::string base;
    for (std::size_t k = 0; k < cut; ++k) base += latexcharacter(raw[k]);
    // A single letter stands bare, anything else is set as one word: R12 becomes R_{12}, Vin2
    // becomes \mathit{Vin}_{2}. cut is tested first, so raw[0] is looked at only when there is
    // such a character; an empty name gives \mathit{}.
    std::string out = cut == 1 && letter(raw[0]) ? base : "\\mathit{" + base + "}";
    // The subscript holds nothing but digits, so it needs no escaping.
    if (cut < raw.size()) out += "_{" + raw.substr(cut) + "}";
    return out;
}

std::map<std::string, std::string> identifiers(const std::set<std::string>& names, language lang,
                                               const std::set<std::string>& taken) {
    // Two passes: names that can stand unchanged claim themselves first, then the others get
    // made-up identifiers. With a-b and a_x2db in names, the second keeps its name and a-b becomes
    // a_x2db_1; in a single pass a-b, which sorts first, would take a_x2db away from it. Both
    // passes follow the set's order, so equal input gives equal output.
    const std::set<std::string>& words = reserved(lang);
    std::map<std::string, std::string> out;
    // Holds taken and every identifier handed out so far; the test against it is what keeps two
    // results from being equal.
    std::set<std::string> used = taken;
    for (const std::string& name : names)
        if (identifier(name) && !words.count(name) && !taken.count(name)) {
            // No look at used is needed for this: names is a set, so no two names claiming
            // themselves can be equal.
            out[name] = name;
            used.insert(name);
        }
    for (const std::string& name : names) {
        if (out.count(name)) continue;
        // Valid identifiers that are reserved or taken come here too, and their underscores are
        // escaped: Octave's end_try_catch becomes end_x5ftry_x5fcatch.
        const std::string base = sanitized(name);
        std::string candidate = base;
        // The number is always put on base, not on the last candidate. For Octave, end becomes
        // end_1, or end_2 if end_1 is itself in names. Both sets are finite, so a free candidate
        // turns up.
        for (int k = 1; words.count(candidate) || used.count(candidate); ++k)
            candidate = base + "_" + std::to_string(k);
        out[name] = candidate;
        used.insert(candidate);
    }
    return out;
}

}  // namespace qexport
