"""The functions of a run as SymPy: exactly the expressions of quelorn-export's script."""
import pytest
import sympy

import quelorn
from conftest import GOLDEN, golden_netlist, sympy_script

# The golden netlists whose run stops before its input ends: refused statements, limits,
# no port statement, help, the input ending inside a statement.
STOPPED = {
    "help_first_word", "help_mid_netlist", "limit_active_over", "limit_generated_over", "limit_nodes_over_at_end",
    "limit_nodes_refused_label", "limit_passive_over", "stop_eof_in_statement", "stop_error_after_netlist",
    "stop_no_port", "stop_second_port", "stop_unrecognized_prefix",
}


def golden_names():
    return sorted(p.stem for p in GOLDEN.glob("*.net"))


@pytest.mark.parametrize("name", golden_names())
def test_expr_equals_the_export_script(name):
    text = (GOLDEN / (name + ".out")).read_bytes().decode("utf-8", "surrogateescape")
    if name in STOPPED:
        with pytest.raises(quelorn.QuelornError) as refused:
            quelorn.Run(text)
        last = [line for line in text.split("{elapsed")[0].splitlines() if line.strip()][-1]
        assert last.strip() in refused.value.message
        return
    run = quelorn.Run(text)
    assert run.text == text
    script = sympy_script(text)
    assert len(script) == len(run.netlists)
    for net, expected in zip(run.netlists, script):
        assert list(net.functions) == list(expected)
        for fname, f in net.functions.items():
            if expected[fname] is None:
                assert f.missing
                continue
            assert f.expr == expected[fname], (name, fname)
            assert sympy.srepr(f.expr) == sympy.srepr(expected[fname])
            assert (f.numerator, f.denominator) == sympy.fraction(expected[fname])
            assert f.symbols == sorted(str(x) for x in expected[fname].free_symbols if str(x) != "s")


def test_run_structure_of_two_netlists():
    run = quelorn.analyze(golden_netlist("two_netlists"))
    assert [n.number for n in run.netlists] == [1, 2]
    first = run.netlists[0]
    name = next(iter(first.functions))
    assert run[name] is first.functions[name]
    assert all(isinstance(p, tuple) and len(p) == 2 for p in first.ports)
    with pytest.raises(KeyError):
        run["F22"] if "F22" not in first.functions else run["nothing"]


def test_ports_normalization_and_header():
    run = quelorn.analyze("{T attenuator}\nr1 1 3\nr1 3 2\nr2 3 0\nf 1 0 2 0\nn 1\np s21 p g21\nend\n")
    net = run.netlists[0]
    assert (net.number, net.ports, net.normalization) == (1, ((1, 0), (2, 0)), "Z0")
    assert list(net.functions) == ["g21", "s21"]
    assert run["g21"].header == "g( 2, 0; 1, 0) = v( 2, 0)/v( 1, 0) for i( 2, 0)=0"
    assert run["s21"].symbols == ["Z0", "r1", "r2"]
    assert run.netlists[0].mapping == {}


def test_latex_shows_the_formula(lowpass_text):
    f = quelorn.analyze(lowpass_text)["g21"]
    latex = f._repr_latex_()
    assert latex.startswith("$g_{21} = \\frac{") and latex.endswith("$")
    for symbol in ("r_{1}", "c_{2}", "U"):
        assert symbol in latex


def test_mapping_comments_of_both_forms():
    netlist = ("{converted from x.cir by quelorn-spice: a -> b}\n{node in = 1}\n{V1 -> port 1, removed}\n"
               "{R1 -> r1}\n{X1.R2 -> r_x1_2}\n{M1 gm -> gm_m1 = 0.000425945}\n{M1 op: id = 2.1e-05}\n"
               "r1 1 2\nr_x1_2 2 0\ngm_m1 2 0 1 0\nf 1 0 2 0\np g21\nend\n")
    net = quelorn.analyze(netlist).netlists[0]
    assert net.mapping == {"r1": ("R1", None), "r_x1_2": ("X1.R2", None), "gm_m1": ("M1 gm", 0.000425945)}


def test_a_comment_holding_the_heading_starts_no_netlist():
    run = quelorn.analyze("{a\ninput data:\n}r1 1 0\nf 1 0 1 0\np z11\nend\n"
                          "{R2 -> r2}\nr2 1 0\nf 1 0 1 0\np z11\nend\n")
    assert [n.number for n in run.netlists] == [1, 2]
    assert run.netlists[1].mapping == {"r2": ("R2", None)} and run.netlists[0].mapping == {}
    assert run.netlists[1].functions["z11"].freqresp([1.0], {"r2": 3}) == pytest.approx([3.0])
