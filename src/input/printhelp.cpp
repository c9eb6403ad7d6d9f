// The built-in documentation, printed when a statement word begins with h.
#include "input/printhelp.h"

#include <cstdio>
#include <iterator>

#include "analysis/paramtable.h"
#include "input/network_tables.h"
#include "input/streams.h"

namespace {

// Each entry is printed whole with "%s" and carries its own line feeds; an entry
// of several lines is written as adjacent literals, one source line per line.
const char* const help_a[] = {
    // usage and method
    "\n\nhelp:\n",
    "usage:\n"
    "quelorn <inputfile >outputfile\n",
    "\nquelorn: symbolic analysis of linear networks by topological formulas\n",
    "Mayeda's method for active networks is implemented using a\n",
    "modified Chan's implementation of Minty's algorithm for evaluating\n",
    "spanning trees of network graphs. See S. P. Chan, Introductory Topological Analysis of Electrical Networks, Holt, Rinehart and Winston, 1969.\n",
    // the netlist language
    "\nnetlist element definitions, hints, references, and examples follow:\n",
    "\nthe netlist constitutes entries of one- and two- port elements,\n",
    "a port designator entry, optional two-port parameter entries,\n",
    "an optional scattering parameter normalizing entry, an optional test/output\n",
    "bitmap entry, and all this followed by an end terminating entry.\n",
    "the order of these entries is not critical, except for the end entry.\n",
    "multiple netlists are separated by end; each netlist analysis is independent\n",
    "bracketed comments may be inline with other entries, they are not considered to be\n",
    "whitespace.\n",
    "\ncomments are bracketed; and may be nested: {comments... {comments... } ...}\n",
    "\ninput lines may be concatenated when separated by whitespace:\n",
    "space,tab,cr,lf,comma,semicolon\n",
    "\nnode numbers are arbitrary in the range 0 to 999\n",
    "\nnumeric values may be given to elements:\n",
    "This allows combination of terms when otherwise distinct symbolic references have\n",
    "numeric values. Any passive or active element may be assigned a floating point numeric\n",
    "value. The symbolic references are replaced by the numeric values in the output;\n",
    "the first instance of a numeric value for a particular element symbolic reference\n",
    "is assigned to all the instances of that symbolic reference. Numeric values, denoted\n",
    "by v or V, follow the corresponding element declaration, and are separated by whitespace.\n",
    "<one- or two- port element declaration> <whitespace> v <whitespace> <floating point number> <whitespace>\n",
    "\na few examples:\n",
    "\nr23 8 4 v 1e3\n",
    "r3 6 4 V -11\n",
    "L 6 2 v 100\n",
    "GM5 1 3 2 4 v 38.4\n",
    "C 6 3 V 4.7e-12\n",
    // one-port elements
    "\none-port (two-terminal) passive elements:\n",
    "r,l,c,g,y,z (lower case or upper case) prefix, null up to 8 character suffix,\n",
    "whitespace, first node#,whitespace,second node#\n",
    "r<suffix> <n1#> <n2#>\n",
    "l<suffix> <n1#> <n2#>\n",
    "c<suffix> <n1#> <n2#>\n",
    "g<suffix> <n1#> <n2#>\n",
    "y<suffix> <n1#> <n2#>\n",
    "z<suffix> <n1#> <n2#>\n",
    "\nexamples--\n",
    "r 0 4\n",
    "L23a 7 41\n",
    "g2 3 8\n",
    "(gm, gy, and rm are reserved for two-port elements)\n",
    // two-port elements
    "\ntwo-port (four-terminal) active elements:\n",
    "gm,gy,o,u,b,rm,m (lower case or upper case) prefix, null up to 8 character suffix,\n",
    "whitespace, +output node#, whitespace, -output node#, whitespace, +input node#, whitespace, -input node#,\n",
    "gm<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "gy<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "o<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "u<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "b<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "rm<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "m<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "positive current enters +nodes except port 2 in ABCD parameters and port 1 in abcd parameters.\n",
    "gm denotes voltage controlled current source,\n",
    "o denotes ideal op amp,\n",
    "u (mu) denotes voltage controlled voltage source,\n",
    "b (beta) denotes current controlled current source,\n",
    "rm denotes current controlled voltage source,\n",
    "gy denotes a gyrator, and\n",
    "m denotes a mutual inductance\n",
    "\ncontrolled source orientation:\n",
    "      _             _             _             _       \n",
    "     / \\           / \\           / \\           / \\      \n",
    "(+)_/+ -\\_(-);(+)_/+ -\\_(-);(+)_/-->\\_(-);(+)_/-->\\_(-);\n",
    "    \\rm /         \\ u /         \\gm /         \\ b /     \n",
    "     \\_/           \\_/           \\_/           \\_/      \n",
    "examples--\n",
    "gm2 1 2 3 4\n",
    "U3 3 0 7 5\n",
    "o 6 3 2 9\n",
    "O 3 1 3 4\n",
    // port statement
    "\nmandatory port designator-- \n",
    "f (lower case or upper case),\n",
    "whitespace, +port1 node#, whitespace, -port1 node#, whitespace, +port2 node#, whitespace, -port2 node#\n",
    "f <+p1#> <-p1#> <+p2#> <-p2#>\n",
    "for ports expressed as f <i> <j> <k> <l>\n",
    "where <i> <j> <k> <l> are numeric node numbers labeling the port terminals,\n",
    "then port 1 is denoted by (i,j) and port 2 is denoted by (k,l)\n",
    "examples: y(i,j;k,l) == y12\n",
    "g(k,l;i,j) == g21 etc.\n",
    "concrete example: for\n",
    "f 3 7 9 10\n",
    "p g21\n",
    "this would be:\n",
    "g(9, 10; 3, 7) = v(9, 10)/v(3, 7) for i(9, 10) = 0\n",
    "example--\n",
    "f 1 3 2 4\n",
    // parameter, normalization and trace statements
    "\ntwo-port parameter notation:\n",
    "\noptional parameter designator-- may be repeated for multiple parameters;\n",
    "if it is omitted, default is evaluating all 32 parameter functions:\n",
    "p (lower or upper case), whitespace, one of these parameter names:\n",
    "g11 g12 g21 g22 h11 h12 h21 h22 y11 y12 y21 y22 z11 z12 z21 z22\n",
    "A B C D a b c d s11 s12 s21 s22 f11 f12 f21 f22\n",
    "case of letters is sensitive for ABCD and abcd only\n",
    "\ny denotes short circuit admittance parameters,\n",
    "z denotes open  circuit impedance  parameters,\n",
    "h denotes hybrid parameters,\n",
    "g denotes inverse hybrid parameters,\n",
    "A,B,C,D denotes forward chain or transmission parameters,\n",
    "a,b,c,d denotes reverse chain parameters,\n",
    "s denotes scattering parameters,\n",
    "F denotes scattering forward chain parameters,\n",
    "examples--\n"
    "p g21\n",
    "P y11\n",
    "p Y12\n",
    "p a p b p c p d p g21\n",
    "p A\n",
    "\nn # or N # specifies normalization for s and F parameters: 0- Y0, 1- Z0, 2(or greater)- unity\n",
    "if n 0 is omitted, the default is Y0\n",
    "example--\n"
    "n 1\n",
    "\nt # before end line shows intermediate results: 1-input data dump,2-raw tree listing,\n"
    "8-matched trees and permutation listing,16-mixed unit trees,32-admittance trees,64-resource usage\n",
    "example--\n",
    "t 65\n",
    "\ne or end  terminates input\n",
    "example--\n",
    "end\n",
    // hints
    "\nhints:\n",
    "\nfloating or isolated network regions must be avoided-- they\n",
    "exist when only two-port elements connect them to the remainder of the\n",
    "network. a remedy is sharing a common node (preferred, since it reduces the\n",
    "graph complexity), or connecting these regions with single branches\n",
    "these single branches eventually cancel, so they don't appear in the results,\n",
    "but, they take their toll in increasing computation time. a rule of thumb is\n",
    "all nodes must be connected in a single graph, when two-port\n",
    "elements are considered to be two separate one-port elements.\n",
    "ideal opamps have the properties of nullors-- the polarity of their inputs\n",
    "and outputs doesn't affect network expressions. stability of actual opamp\n",
    "networks must be established by alternate models. See L. P. Huelsman and P. E. Allen, Introduction to the Theory and Design of Active Filters, McGraw-Hill, 1980.\n",
    "example networks at the end demonstrate this\n",
    // resources per element kind
    "\nresource burden of input element types:\n",
    "elem prefix, branch name list, node list, passive edges, active edges\n",
    "r,l,c,g,y,z        1           no extra         1             0\n",
    " GM, O             1           no extra         0             1\n",
    " GY                2           no extra         0             2\n",
    "  U, B             3            1 extra         1             2\n",
    " RM                5            2 extra         2             3\n",
    "  M               10            6 extra         4             6\n",
    "any s or F param  12            8 extra         8             4\n",
    " the extra nodes and branches are invisible in the output\n",
    " currently configured resource limits exclusive of requirements\n",
    "for s and F parameters:\n",
};

// Printed right after the limit figures, whose last line ends with a line feed, so the first entry
// leaves a blank line. The list names 32 functions, s and F included, but the formula lines that
// printhelp adds below it leave out the rows for which is_sf_row holds.
const char* const help_b[] = {
    "\n",
    "\nparameter summary:\n",
    "these parameters are directly computed:\n",
    "g11, g12, g21, g22, h11, h12, h21, h22,\n",
    "y11, y12, y21, y22, z11, z12, z21, z22,\n",
    "A, B, C, D, a, b, c, d,\n",
    "s11, s12, s21, s22, F11, F12, F21, F22.\n",
};

// Printed between the formula summary and the references. The first entry is just a line feed and
// sets the notice off from the last formula line. The text itself asks to stay with every copy, so
// it has to go wherever the program goes.
const char* const notice[] = {
    "\n",
    "terms of use:\n",
    "this program and its help text are provided as is, without warranty of any kind,\n",
    "express or implied, including fitness for a particular purpose.\n",
    "the results come from a computer program and may contain errors;\n",
    "check every result independently before relying on it.\n",
    "the author accepts no liability for any loss or damage that arises\n",
    "from the use of this program or of its results.\n",
    "you may use, copy and pass on this program free of charge,\n",
    "provided that this notice stays with every copy.\n",
    "using the program means accepting these terms.\n",
};

// The samples are meant to be pasted as input, so what follows the sample heading is either a
// statement or inside braces. A brace may open in one entry and close in a later one, as in
// circuit 1, opened by the title and closed after lowpass; dropping one half would turn the
// netlist into a comment or a comment into statements. Each netlist closes with end, so several
// can be pasted in a row. Circuits 5, 7, 12 and 15 swap the last two nodes of U (3 5, not 5 3) to
// get the inverting source the introduction mentions.
const char* const help_c[] = {
    // references
    "\n",
    "references:\n",
    "G. Kirchhoff, Ann. Phys. Chem. vol. 72, 1847, pp. 497-508 (tree solution of passive networks).\n",
    "W. Mayeda and S. Seshu, Topological formulas for network functions, Univ. of Illinois Eng. Exp. Sta. Bull. 446, 1957.\n",
    "S. Seshu and M. B. Reed, Linear Graphs and Electrical Networks, Addison-Wesley, 1961.\n",
    "W. Mayeda, Graph Theory, Wiley-Interscience, 1972 (the two-graph method for active networks).\n",
    "G. J. Minty, A simple algorithm for listing all the trees of a graph, IEEE Trans. Circuit Theory CT-12, 1965, p. 120.\n",
    "S. P. Chan, Introductory Topological Analysis of Electrical Networks, Holt, Rinehart and Winston, 1969.\n",
    "P. M. Lin, Symbolic Network Analysis, Elsevier, 1991.\n",
    // sample netlists: the filter catalogue
    "\n",
    "\n",
    "sample netlists-- copy and paste to a file to use as input to see output\n\n",
    "{second-order active RC filters of the non-inverting amplifier (Sallen-Key) type,\n",
    "taken from R. P. Sallen and E. L. Key, A practical method of designing\n",
    "RC active filters, IRE Trans. Circuit Theory CT-2, 1955, pp. 74-85.\n",
    "These are numbered according to the charts\n",
    "in the paper. Most of these use a non-\n",
    "inverting controlled source, which is easy\n",
    "to implement. A few, numbers 5, 7, 12, and\n",
    "15 require an inverting high input impedance\n",
    "amplifier, which generally requires more\n",
    "circuitry.}\n\n",
    // four pieces per filter: title, response, kind, netlist
    "{circuit 1.\n",
    "Vo/Vi = k/(s^2 + d*s +1)\n",
    "lowpass}\n",
    "r1 1 4\n"
    "r2 4 5\n"
    "c1 2 4\n"
    "c2 5 3\n"
    "U 2 3 5 3\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 3.\n",
    "Vo/Vi = k*s^2/(s^2 + d*s +1)\n",
    "highpass}\n",
    "c1 1 4\n"
    "c2 4 5\n"
    "r1 4 2\n"
    "r2 5 3\n"
    "U 2 3 5 3\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 5.\n",
    "Vo/Vi = k*s/(s^2 + d*s +1)\n",
    "bandpass}\n",
    "r1 1 4\n"
    "r2 5 3\n"
    "c1 4 2\n"
    "c2 4 5\n"
    "U 2 3 3 5\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 7.\n",
    "Vo/Vi = k*s/(s^2 + d*s +1)\n",
    "bandpass}\n",
    "c1 1 4\n"
    "c2 5 3\n"
    "r1 4 2\n"
    "r2 4 5\n"
    "U 2 3 3 5\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 10.\n",
    "Vo/Vi = k*(s + b)/(s^2 + d*s +1)\n",
    "asymmetric bandpass}\n",
    "r1 2 4\n"
    "r2 1 5\n"
    "c1 4 3\n"
    "c2 5 4\n"
    "U 2 3 5 3\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 11.\n",
    "Vo/Vi = k*(s + b)/(s^2 + d*s +1)\n",
    "asymmetric bandpass}\n",
    "r1 1 5\n"
    "r2 2 4\n"
    "c1 5 3\n"
    "c2 4 5\n"
    "U 2 3 5 3\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 12.\n",
    "Vo/Vi = k*(s + b)/(s^2 + d*s +1)\n",
    "asymmetric bandpass}\n",
    "r1 1 4\n"
    "r2 1 5\n"
    "c1 2 4\n"
    "c2 4 5\n"
    "U 2 3 3 5\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 13.\n",
    "Vo/Vi = k*s*(s + b)/(s^2 + d*s +1)\n",
    "asymmetric bandpass}\n",
    "r1 3 4\n"
    "r2 4 5\n"
    "c1 2 4\n"
    "c2 1 5\n"
    "U 2 3 5 3\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 14.\n",
    "Vo/Vi = k*s*(s + b)/(s^2 + d*s +1)\n",
    "asymmetric bandpass}\n",
    "r1 5 3\n"
    "r2 2 4\n"
    "c1 1 5\n"
    "c2 4 5\n"
    "U 2 3 5 3\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 15.\n",
    "Vo/Vi = k*s*(s + b)/(s^2 + d*s +1)\n",
    "asymmetric bandpass}\n",
    "r1 2 4\n"
    "r2 4 5\n"
    "c1 1 4\n"
    "c2 1 5\n"
    "U 2 3 3 5\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 16.\n",
    "Vo/Vi = k*(s^2 + b*s +1)/(s^2 + d*s +1)\n",
    "biquad}\n",
    "r1 2 4\n"
    "r2 1 5\n"
    "c1 1 4\n"
    "c2 4 5\n"
    "U 2 3 5 3\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    "{circuit 17.\n",
    "Vo/Vi = k*(s^2 + b*s +1)/(s^2 + d*s +1)\n",
    "biquad}\n",
    "r1 1 4\n"
    "r2 4 5\n"
    "c1 2 4\n"
    "c2 1 5\n"
    "U 2 3 5 3\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    // the twin tee
    "{circuit 18.\n",
    "Vo/Vi = k*(s^2 +1)/(s^2 + d*s +1)\n",
    "biquad}\n",
    "{note twin tee has fixed proportions\n",
    "produced by repeated symbolic values.\n",
    "the result here has a common uncancelled factor in the numerator\n",
    "and the denominator}\n"
    "r1 1 4\n"
    "r1 4 5\n"
    "r1 6 2\n"
    "r1 6 2\n"
    "c1 1 6\n"
    "c1 6 5\n"
    "c1 4 2\n"
    "c1 4 2\n"
    "U 2 3 5 3\n"
    "f 1 3 2 3\n"
    "p g21\n"
    "end\n\n",
    // parameter equivalences and the gyrator
    "\n{examples to show parameter equivalences:}\n",
    "z11 1 3\n"
    "z22 2 4\n"
    "rm12 3 5 6 7\n"
    "rm21 4 6 5 7\n"
    "f 1 7 2 7\n"
    "end\n",
    "\ny11 1 3\n"
    "y22 2 4\n"
    "gm21 2 4 1 3\n"
    "gm12 1 3 2 4\n"
    "gx 3 4\n"
    "f 1 3 2 4\n"
    "end\n",
    "\ny11 1 3\n"
    "y22 2 3\n"
    "gm21 2 3 1 3\n"
    "gm12 1 3 2 3\n"
    "f 1 3 2 3\n"
    "end\n",
    "\n{gyrator of two ideal opamps after A. Antoniou, Proc. IEE vol. 116, 1969, pp. 1838-1850}\n"
    "r1 4 7\n"
    "r1 3 4\n"
    "r1 5 6\n"
    "r1 3 6\n"
    "g1 1 3\n"
    "g1 1 2\n"
    "g1 5 2\n"
    "o 3 7 1 4\n"
    "o 5 7 2 6\n"
    "f 1 7 2 7\n"
    "p z11 p  z12 p z21 p z22\n"
    "p y11\n"
    "p y12\n"
    "p y21\n"
    "p y22\n"
    "end\n",
    "\nc1 1 7\n"
    "c2 2 7\n"
    "r1 4 7\n"
    "r1 3 4\n"
    "r1 5 6\n"
    "r1 3 6\n"
    "g1 1 3\n"
    "g1 1 2\n"
    "g1 5 2\n"
    "o 3 7 1 4\n"
    "o 5 7 2 6\n"
    "f 1 7 2 7\n"
    "p z11\n"
    "p  z22\n"
    "end\n",
    "\n{compare to native gyrator}\n"
    "gy 1 7 2 7\n"
    "f 1 7 2 7\n"
    "p z11 p z12 p z21 p z22\n"
    "p y11\n"
    "p y12\n"
    "p y21\n"
    "p y22\n"
    "end\n\n",
    "\nc1 1 7\n"
    "c2 2 7\n"
    "gy 1 7 2 7\n"
    "f 1 7 2 7\n"
    "p z11 p z22\n"
    "end\n",
    // the nullor ambiguity
    "\n{examples to show ambiguity due to the nullor model of opamps}\n",
    "{ideal opamp, positive feedback}\n",
    "opamp 2 0 3 0\n"
    "rin 1 3\n"
    "rf 2 3\n"
    "f 1 0 2 0\n"
    "p g21\n"
    "end\n\n",
    "{ideal opamp, negative feedback}\n",
    "opamp 2 0 0 3\n"
    "rin 1 3\n"
    "rf 2 3\n"
    "f 1 0 2 0\n"
    "p g21\n"
    "end\n\n",
    "{vcvs, positive feedback}\n",
    "uvcvs 2 0 3 0\n"
    "rin 1 3\n"
    "rf 2 3\n"
    "f 1 0 2 0\n"
    "p g21\n"
    "end\n\n",
    "{vcvs, negative feedback}\n",
    "uvcvs 2 0 0 3\n"
    "rin 1 3\n"
    "rf 2 3\n"
    "f 1 0 2 0\n"
    "p g21\n"
    "end\n\n",
    "{vcis, negative feedback}\n",
    "gmvcis 2 0 3 0\n"
    "rin 1 3\n"
    "rf 2 3\n"
    "f 1 0 2 0\n"
    "p g21\n"
    "end\n\n",
    "{vcis, positive feedback}\n",
    "gmvcis 2 0 0 3\n"
    "rin 1 3\n"
    "rf 2 3\n"
    "f 1 0 2 0\n"
    "p g21\n"
    "end\n\n",
    // numeric value substitution, fully numeric, then with more and more names kept symbolic
    "\n{example demonstrating numeric value substitution}\n",
    "{mixed symbolic and numeric analysis as treated in P. M. Lin, Symbolic Network Analysis, Elsevier, 1991}\n",
    "f 1 2 3 4\n",
    "p z11\n",
    "c1 1 3 v 78.56\n",
    "c2 3 4 v 11.42\n",
    "c3 4 2 v 1.111\n",
    "r1 3 4 v 0.0268\n",
    "r2 4 2 v 0.03446\n",
    "end\n",
    "\nf 1 2 3 4\n",
    "p z11\n",
    "c1 1 3 v 78.56\n",
    "c2 3 4 {v 11.42}\n",
    "c3 4 2 v 1.111\n",
    "r1 3 4 v 0.0268\n",
    "r2 4 2 v 0.03446\n",
    "end\n",
    "\nf 1 2 3 4\n",
    "p z11\n",
    "c1 1 3 {v 78.56}\n",
    "c2 3 4 {v 11.42}\n",
    "c3 4 2 {v 1.111}\n",
    "r1 3 4 {v 0.0268}\n",
    "r2 4 2 {v 0.03446}\n",
    "end\n",
};

// The counts are of array entries, not of printed lines, because adjacent literals merge into one.
// A comma lost between two entries would otherwise compile and join them; here it fails the build,
// as does an added or removed entry until the number is changed. The resource table inside help_a
// is plain text that no check ties to the step tables of the expansion: its U row of 3 names, 1
// node, 1 passive and 2 active edges matches u_steps and must be edited with it.
static_assert(std::size(help_a) == 146, "help text: first part");
static_assert(std::size(help_b) == 7, "help text: summary heading");
static_assert(std::size(notice) == 11, "help text: terms of use");
// One more filter in the four-piece layout would raise this to 128. Circuit 18 is the exception
// with seven entries: its note adds three, and the note's last line shares an entry with the
// netlist, having no comma after it.
static_assert(std::size(help_c) == 124, "help text: references and samples");

// Taking the array by reference keeps its length in the type, so N is deduced and the loop needs
// neither a count nor an end marker. A plain pointer to the entries would not compile here. As far
// as printing goes an array may grow freely; it is the asserts above that need its new size.
template <std::size_t N>
void printpieces(const char* const (&pieces)[N]) {
    // The text is an argument and not the format, so a percent sign in it would print as itself.
    // Nothing is put between entries: one without a final line feed would run into the next.
    for (const char* piece : pieces) std::fprintf(outstream, "%s", piece);
}

// Ports are named by their first terminal index: the f statement types port 1
// as terminals 0 and 1, port 2 as terminals 2 and 3.
int portdigit(const portpair& p) { return p.first < 2 ? 1 : 2; }

}  // namespace

// Writes the help in a fixed order that the texts depend on: help_a ends with the heading of the
// limit lines, and help_b with the list above the formula lines. It reads constants and the
// parameter tables, not the netlist being parsed, so it can run in the middle of one. The parser
// calls it for a word starting with h or H and then stops, so the statements after h are not
// carried out.
void printhelp() {
    // The four figures that follow keep the column order of the resource table in this part:
    // names, nodes, passive edges, active edges. A reader can add up the table rows of a netlist
    // and hold the sums against them, so both orders should change together.
    printpieces(help_a);
    // The limits come from the same constants the parser checks, so the help
    // cannot drift from what the program enforces.
    std::fprintf(outstream, "branch name list %d\n", name_limit);
    // Prints 35, the count at which the parser refuses, so 34 is the most it accepts. The count
    // covers distinct typed labels, generated nodes and the one extra node of the port element,
    // which leaves 33 for the first two kinds together. An rm statement uses 2 of those and an m
    // statement 6, besides their typed labels.
    std::fprintf(outstream, "node list %d\n", node_limit);
    // 60 is likewise the first refused count. Edge 1 is the port element, so 58 typed one-ports
    // fit and the 59th makes 60. The embedding for s and F comes on top: the resource table gives
    // it 8 passive edges, and 59 + 8 = 67 is passivecap, the last index of the edge table. Raising
    // passive_limit alone would break that sum.
    std::fprintf(outstream, "passive edges %d\n", passive_limit);
    // Controlled sources, op amps, gyrators and mutual inductances count here, at the rates of the
    // resource table. Four m statements make 24 active edges and are accepted; a fifth makes 30
    // and is refused. With U the last accepted number is 14, for 28 edges. The edge table holds
    // 35, which is 29 plus the 6 that one m can add before the check.
    std::fprintf(outstream, "active edges %d\n", active_limit);
    printpieces(help_b);
    // The s and F rows have no quantities of their own to show; their tree sums
    // belong to the embedded network, so the summary leaves them out.
    for (const paramdef& row : paramtable) {
        // Drops the row before its num_topofun and den_topofun are used as indexes into
        // topofunname and before portdigit looks at its ports, so nothing here depends on what
        // such a row holds there.
        if (is_sf_row(row)) continue;
        // Each line gives the function, the quotient that defines it and the quantity held at
        // zero. portdigit looks at the first terminal, so letter g with port_a starting at 2 and
        // port_b starting at 0 prints g21. The digits are port numbers, not node labels: with f 3
        // 7 9 10, port 2 is nodes 9 and 10. A negative sign prints a minus and any other a blank,
        // which keeps the formula the same distance from the colon. The arguments must follow the
        // order of the format, since a string passed for a number is undefined behaviour.
        std::fprintf(outstream,
                     " %s%1d%1d = %s%1d/%s%1d for %s%1d = 0; topological formula: %c%s/%s\n",
                     row.letter, portdigit(row.port_a), portdigit(row.port_b), row.num_q,
                     portdigit(row.num_port), row.den_q, portdigit(row.den_port), row.cond_q,
                     portdigit(row.cond_port), row.sign < 0 ? '-' : ' ',
                     topofunname[row.num_topofun], topofunname[row.den_topofun]);
    }
    // Comes after the last line built from a table, so the rest of the help is fixed text.
    printpieces(notice);
    // Must stay last: the text from the sample heading to the end can then be copied as one block
    // of input, with nothing after it that the parser would refuse. The samples must also fit the
    // limits printed above. Circuit 1 ends with 8 names, 7 nodes, 6 passive and 2 active edges:
    // its labels 1 to 5 make five nodes, U adds one and the port element another.
    printpieces(help_c);
}
