"""Oracles for the package's tests: the programs themselves, run directly, and SymPy
scripts and CSV that quelorn-export writes."""
import csv
import io
import subprocess
from pathlib import Path

import numpy as np
import pytest

from quelorn import programs

ROOT = Path(__file__).resolve().parents[2]
GOLDEN = ROOT / "tests" / "golden"
EXAMPLES = ROOT / "examples"

LOWPASS_VALUES = {"r1": "1k", "r2": "22k", "c1": "100n", "c2": "1n", "U": 1}


def raw(program, args, data):
    done = subprocess.run([programs.find(program)] + list(args), input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=True)
    return done.stdout


def golden_netlist(name):
    """A golden .net file without its leading # lines, which describe the case."""
    lines = (GOLDEN / (name + ".net")).read_bytes().split(b"\n")
    while lines and lines[0].startswith(b"#"):
        lines.pop(0)
    return b"\n".join(lines)


def quelorn_text(netlist):
    data = netlist if isinstance(netlist, bytes) else netlist.encode()
    return raw("quelorn", [], data).decode("utf-8", "surrogateescape")


def export(args, text):
    return raw("quelorn-export", args, text.encode("utf-8", "surrogateescape")).decode("utf-8", "surrogateescape")


def set_args(values):
    args = []
    for name, value in values.items():
        args += ["--set", "%s=%s" % (name, value)]
    return args


def sympy_script(text, args=()):
    """The netlists list of quelorn-export's SymPy script for a run."""
    namespace = {}
    exec(compile(export(["--format", "sympy"] + list(args), text), "<quelorn-export>", "exec"), namespace)
    return namespace["netlists"]


def csv_rows(output):
    """The rows of a CSV, without the comment lines (#) of --poles."""
    return list(csv.DictReader(line for line in io.StringIO(output) if not line.startswith("#")))


def export_sweep(text, values, band):
    """{(netlist, function): (frequency, complex response, magnitude_db, phase_deg)}."""
    rows = {}
    for row in csv_rows(export(set_args(values) + ["--sweep", band], text)):
        rows.setdefault((int(row["netlist"]), row["function"]), []).append(row)

    def column(rs, name):
        return np.array([float(r[name]) if r[name] else np.nan for r in rs])

    return {key: (column(rs, "frequency"), column(rs, "real") + 1j * column(rs, "imag"),
                  column(rs, "magnitude_db"), column(rs, "phase_deg")) for key, rs in rows.items()}


def export_roots(text, values):
    """{(netlist, function, kind): complex roots in rad/s}, in the export's order."""
    out = {}
    for row in csv_rows(export(set_args(values) + ["--poles"], text)):
        key = (int(row["netlist"]), row["function"], row["kind"])
        if row["kind"] in ("zero", "pole"):
            out.setdefault(key, []).append(complex(float(row["real"]), float(row["imag"])))
        elif row["kind"] == "infinite":
            out[key] = []
    return out


def commands(script, command):
    """What follows command ("set yrange ") on each line of a gnuplot script that starts with it."""
    return [line[len(command):] for line in script.splitlines() if line.startswith(command)]


def gnuplot_script(args, text, folder):
    """The script quelorn-export --plot hands gnuplot (a stand-in first on PATH keeps it),
    with its data blocks as {name: rows of floats}."""
    import os
    import stat
    keeper = Path(folder) / "gnuplot-keeper"
    keeper.mkdir(exist_ok=True)
    kept = keeper / "script.gp"
    program = keeper / "gnuplot"
    program.write_text("#!/bin/sh\ncat > '%s'\nprintf '<svg/>'\n" % kept)
    program.chmod(program.stat().st_mode | stat.S_IXUSR)
    done = subprocess.run([programs.find("quelorn-export")] + list(args) + ["--plot", str(Path(folder) / "x.svg")],
                          input=text.encode("utf-8", "surrogateescape"), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=True,
                          env=dict(os.environ, PATH=str(keeper) + os.pathsep + os.environ.get("PATH", "")))
    assert done.stdout == b"" or "--approx" in args
    script = kept.read_text(encoding="utf-8", errors="surrogateescape")
    blocks, name = {}, None
    for line in script.splitlines():
        if name is None and line.endswith(" << EOD"):
            name = line[:-len(" << EOD")]
            blocks[name] = []
        elif line == "EOD":
            name = None
        elif name is not None:
            blocks[name].append([float(x) for x in line.split()])
    return script, {k: np.array(rows) for k, rows in blocks.items()}


def stand_in_quelorn(folder, monkeypatch, before=""):
    """A folder for QUELORN_BIN whose quelorn keeps each input it is given, in order, in
    folder/inputs, runs the shell lines before first and then the real quelorn; the other
    programs are the real ones."""
    import os
    import stat
    real = {name: programs.find(name) for name in ("quelorn", "quelorn-spice", "quelorn-export")}
    folder = Path(folder)
    (folder / "inputs").mkdir(parents=True)
    script = folder / "quelorn"
    script.write_text("#!/bin/sh\nn=$(ls '%s' | wc -l)\nkept='%s'/$(printf %%04d $n)\ncat > \"$kept\"\n%s\n"
                      "exec '%s' < \"$kept\"\n" % (folder / "inputs", folder / "inputs", before, real["quelorn"]))
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    for name in ("quelorn-spice", "quelorn-export"):
        os.symlink(real[name], folder / name)
    monkeypatch.setenv("QUELORN_BIN", str(folder))
    return lambda: [path.read_bytes() for path in sorted((folder / "inputs").iterdir())]


@pytest.fixture
def lowpass_text():
    return (EXAMPLES / "lowpass.net").read_text()
