"""Finding quelorn's programs and running them as child processes, without a shell."""
import os
import re
import selectors
import shutil
import subprocess
import sys
import threading
import time
import warnings


class QuelornError(ValueError):
    """Input refused by one of quelorn's programs; the message is the program's."""

    def __init__(self, message, program=None):
        super().__init__(message)
        self.message = message
        self.program = program


INSTALL_HINT = ("build and install quelorn (cmake -S . -B build && cmake --build build && "
                "cmake --install build --prefix ~/.local, with ~/.local/bin on PATH), "
                "or set QUELORN_BIN to the folder that holds quelorn, quelorn-spice and quelorn-export")


def find(program):
    """The path of program: in the folder QUELORN_BIN when it is set, else on PATH."""
    folder = os.environ.get("QUELORN_BIN")
    if folder:
        found, where = shutil.which(program, path=folder), "in QUELORN_BIN (" + folder + ")"
    else:
        found, where = shutil.which(program), "on PATH"
    if found is None:
        raise QuelornError(program + " is not " + where + ": " + INSTALL_HINT, program)
    return found


def run(program, args, data=b""):
    """Runs program with the argument list args and data on its standard input; its
    standard output as bytes, or QuelornError with its message when it refuses."""
    return run_with_notes(program, args, data)[0]


def run_with_notes(program, args, data=b""):
    """As run, with the lines the program wrote on standard error beside an output it
    made (quelorn-export's notes: where quelorn stopped, what it skipped)."""
    path = find(program)
    try:
        command = [path] + [os.fsencode(a) if isinstance(a, str) else a for a in args]
        if program == "quelorn":
            returncode, stdout, stderr = _run_quelorn(command, data)
        else:
            done = subprocess.run(command, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
            returncode, stdout, stderr = done.returncode, done.stdout, done.stderr
    except UnicodeEncodeError as error:  # a lone surrogate that stands for no byte
        raise QuelornError(program + ": an argument holds %r, a character that no byte stands for"
                           % error.object[error.start], program) from None
    except (OSError, ValueError) as error:  # ValueError: a NUL byte in an argument
        raise QuelornError(program + " could not be started: " + str(error), program) from None
    if returncode != 0:
        message = stderr.decode("utf-8", "replace").strip()
        if not message:
            message = program + " ended with status " + str(returncode)
        raise QuelornError(message, program)
    return stdout, stderr.decode("utf-8", "replace").splitlines()


# Seconds a quelorn run goes before its bar shows, as the programs wait before their
# progress lines, and the clock it goes by (the tests put their own in).
PROGRESS_AFTER = 1.0
progress_clock = time.monotonic

_HEADING = b"\ninput data:\n"
_COMMENT_OR_WORD = re.compile(rb"[{}]|[^\s,;{}]+")


def netlists_in(data):
    """The netlists of quelorn's input: its end statements, the words outside comments that
    start with e (comments nest, and no number or name of a statement's arguments starts so)."""
    count, depth = 0, 0
    for found in _COMMENT_OR_WORD.finditer(data):
        word = found.group()
        if word == b"{":
            depth += 1
        elif word == b"}":
            depth = max(0, depth - 1)
        elif depth == 0 and word[:1] in (b"e", b"E"):
            count += 1
    return count


def _tqdm():
    """tqdm's bar for the place Python runs in (a notebook's widget where ipywidgets is
    there, text otherwise), or None without tqdm: the run then goes without one."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # tqdm.auto warns in a notebook without ipywidgets
            from tqdm.auto import tqdm
    except ImportError:
        return None
    return tqdm


class NetlistProgress:
    """The netlists quelorn has finished, from its output as it streams: quelorn prints its
    heading (outside braces, as the echo of a comment may hold the same line) before it reads
    each netlist and once more where its input ends, so that every heading after the first
    is a netlist done. The bar shows only once the run has gone on for after seconds."""

    def __init__(self, total, after=None, clock=None, bar=None):
        self.total = total
        self.after = PROGRESS_AFTER if after is None else after
        self.clock = clock or progress_clock
        self.started = self.clock()
        self.make_bar = bar if bar is not None else _tqdm()
        self.bar = None
        self.headings = 0
        self._depth = 0
        self._scanned = 0

    @property
    def done(self):
        return min(self.total, max(0, self.headings - 1))

    def feed(self, output):
        """output: all quelorn has printed so far. Scans only what is new, by bytes.find and
        count, which pass over the megabytes of terms between the braces many times faster than
        a regular expression; a heading cut at the end is counted once the rest has come."""
        at = self._scanned
        while True:
            opening, closing = output.find(b"{", at), output.find(b"}", at)
            brace = min((x for x in (opening, closing) if x >= 0), default=-1)
            if self._depth == 0:
                self.headings += output.count(_HEADING, at, len(output) if brace < 0 else brace)
            if brace < 0:
                break
            self._depth = self._depth + 1 if brace == opening else max(0, self._depth - 1)
            at = brace + 1
        self._scanned = max(at, len(output) - len(_HEADING) + 1)
        self.tick()

    def tick(self):
        if self.bar is None:
            if self.make_bar is None or self.clock() - self.started <= self.after:
                return
            self.bar = self.make_bar(total=self.total, initial=self.done, unit="netlist", desc="quelorn",
                                     leave=False)
        elif self.bar.n != self.done:
            self.bar.update(self.done - self.bar.n)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def _stderr_terminal():
    """The descriptor of Python's standard error where it is a terminal, else None (a
    notebook's stream, a file, a pipe)."""
    try:
        if sys.stderr is not None and sys.stderr.isatty():
            sys.stderr.flush()
            return sys.stderr.fileno()
    except (AttributeError, OSError, ValueError):
        pass
    return None


def _run_quelorn(command, data):
    """quelorn's status, output and standard error. On a terminal quelorn's own progress line
    shows: its standard error goes there (quelorn reports its errors in its output, not there);
    elsewhere a bar counts the netlists it has finished."""
    terminal = _stderr_terminal()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE if terminal is None else terminal)
    progress = None if terminal is not None else NetlistProgress(netlists_in(data))

    def write():
        try:
            process.stdin.write(data)
        except (BrokenPipeError, OSError):
            pass  # quelorn stopped reading: its output says why
        finally:
            try:
                process.stdin.close()
            except OSError:
                pass

    writer = threading.Thread(target=write, daemon=True)
    output, errors = bytearray(), bytearray()
    streams = {process.stdout.fileno(): output}
    if process.stderr is not None:
        streams[process.stderr.fileno()] = errors
    try:
        writer.start()
        with selectors.DefaultSelector() as selector:
            for fd in streams:
                selector.register(fd, selectors.EVENT_READ)
            while selector.get_map():
                # A netlist may take minutes with no output: the clock is looked at meanwhile.
                for key, _ in selector.select(timeout=0.25):
                    chunk = os.read(key.fd, 1 << 20)
                    if not chunk:
                        selector.unregister(key.fd)
                    else:
                        streams[key.fd] += chunk
                        if progress is not None and streams[key.fd] is output:
                            progress.feed(output)
                if progress is not None:
                    progress.tick()
        writer.join()
        process.wait()
    finally:
        if process.poll() is None:  # interrupted: no quelorn left running on its own
            process.kill()
            process.wait()
        for stream in (process.stdout, process.stderr):
            if stream is not None:
                stream.close()
        if progress is not None:
            progress.close()
    return process.returncode, bytes(output), bytes(errors)
