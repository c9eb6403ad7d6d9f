"""What a long quelorn run shows: a bar of the netlists done where Python's standard error is
no terminal (a notebook), once the run has gone on past a threshold; quelorn's own line on a
terminal. Clocks and thresholds are the tests' own, never the machine's speed."""
import os
import sys

import pytest

import quelorn
from conftest import EXAMPLES, quelorn_text, stand_in_quelorn
from quelorn import programs

HEADING = b"\ninput data:\n"


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class Bar:
    """Records what tqdm would be asked."""
    made = []

    def __init__(self, total, initial, **options):
        self.total, self.n, self.options, self.closed = total, initial, options, False
        self.initial = initial
        Bar.made.append(self)

    def update(self, k):
        assert k > 0
        self.n += k

    def close(self):
        self.closed = True


@pytest.fixture
def bars():
    Bar.made = []
    return Bar.made


def test_the_bar_shows_after_the_threshold_and_counts_finished_netlists(bars):
    clock = Clock()
    progress = programs.NetlistProgress(3, after=1.0, clock=clock, bar=Bar)
    output = bytearray(b"{program file name quelorn}\n" + HEADING + b"r1 1 0 {a comment echoed:" + HEADING +
                       b"}\nf 1 0 1 0\n")
    progress.feed(output)
    clock.now += 1.0
    output += b"z11 = r1\n" + HEADING + b"r2 1 0"
    progress.feed(output)
    assert progress.done == 1 and bars == []        # at the threshold, not past it
    clock.now += 0.01
    progress.tick()
    bar, = bars
    assert (bar.total, bar.initial, bar.options["unit"]) == (3, 1, "netlist")
    # A heading cut between two reads counts once, when its end has come.
    output += HEADING[:5]
    progress.feed(output)
    assert bar.n == 1
    output += HEADING[5:] + b"c1 {" + HEADING[:7]
    progress.feed(output)
    assert bar.n == 2
    output += HEADING[7:] + b"} 1 0" + HEADING + b"\n{elapsed time: 3/1000 sec.}\n"
    progress.feed(output)
    assert bar.n == 3 and progress.headings == 4
    progress.close()
    assert bar.closed and len(bars) == 1


def test_a_short_run_or_no_tqdm_shows_no_bar(bars, monkeypatch):
    clock = Clock()
    progress = programs.NetlistProgress(2, after=1.0, clock=clock, bar=Bar)
    output = bytearray(HEADING + b"r1 1 0" + HEADING + b"r2 1 0" + HEADING)
    progress.feed(output)
    clock.now += 0.5
    progress.tick()
    progress.close()
    assert bars == [] and progress.done == 2
    # Where tqdm cannot be imported, a long run goes as well, without a bar.
    monkeypatch.setitem(sys.modules, "tqdm", None)
    monkeypatch.setitem(sys.modules, "tqdm.auto", None)
    monkeypatch.setattr(programs, "PROGRESS_AFTER", -1.0)
    without = programs.NetlistProgress(2, clock=clock)
    clock.now += 10
    without.feed(output)
    without.close()
    assert without.bar is None and without.done == 2
    assert "g21" in quelorn.analyze((EXAMPLES / "lowpass.net").read_text()).netlists[0].functions


@pytest.mark.parametrize("text,count", [
    ("r1 1 0\nf 1 0 1 0\np z11\nend\n", 1),
    ("r1 1 0 f 1 0 1 0 p z11 e\nr2 1 0,f 1 0 1 0;p z11;END\n", 2),
    ("{end} {an {end nested} end}\nr1 1 0\nf 1 0 1 0\np z11\nend", 1),
    ("r1 1 0\nf 1 0 1 0\n", 0),
])
def test_netlists_are_counted_by_their_end_statements(text, count):
    assert programs.netlists_in(text.encode()) == count


def test_a_run_through_quelorn_moves_the_bar_to_its_netlists(bars, monkeypatch):
    lowpass = (EXAMPLES / "lowpass.net").read_bytes()
    text = lowpass + b"\n{a second one}\n" + lowpass + b"\n" + lowpass
    monkeypatch.setattr(programs, "_tqdm", lambda: Bar)
    monkeypatch.setattr(programs, "PROGRESS_AFTER", 1e9)
    run = quelorn.analyze(text)
    assert bars == []
    monkeypatch.setattr(programs, "PROGRESS_AFTER", -1.0)  # past it from the start
    again = quelorn.analyze(text)
    bar, = bars
    assert (bar.total, bar.n, bar.closed) == (3, 3, True)
    assert [n.number for n in again.netlists] == [1, 2, 3]
    for output in (run.text, again.text):   # all of quelorn's output, as read without the bar
        assert output.split("{elapsed")[0] == quelorn_text(text).split("{elapsed")[0]


def test_standard_error_reaches_a_terminal_and_is_kept_elsewhere(tmp_path, monkeypatch, bars):
    monkeypatch.setattr(programs, "_tqdm", lambda: Bar)
    monkeypatch.setattr(programs, "PROGRESS_AFTER", -1.0)
    stand_in_quelorn(tmp_path / "bin", monkeypatch,
                     "if [ -t 2 ]; then echo 'quelorn on a terminal' >&2; else echo 'quelorn on no terminal' >&2; fi")
    netlist = (EXAMPLES / "lowpass.net").read_text()
    master, slave = os.openpty()
    terminal = os.fdopen(slave, "w")
    kept = sys.stderr
    try:
        sys.stderr = terminal
        run = quelorn.analyze(netlist)
        sys.stderr = kept
        os.set_blocking(master, False)
        shown = os.read(master, 4096)
    finally:
        sys.stderr = kept
        terminal.close()
        os.close(master)
    assert b"quelorn on a terminal" in shown and bars == []   # quelorn draws its own line there
    assert "g21" in run.netlists[0].functions
    stand_in_quelorn(tmp_path / "bin2", monkeypatch, "echo 'quelorn on no terminal' >&2; exit 3")
    with pytest.raises(quelorn.QuelornError) as failed:
        quelorn.analyze(netlist)
    assert failed.value.message == "quelorn on no terminal" and failed.value.program == "quelorn"
