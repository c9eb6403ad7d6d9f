"""Finding quelorn's programs and running them as child processes, without a shell."""
import os
import shutil
import subprocess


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
        done = subprocess.run(command, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except UnicodeEncodeError as error:  # a lone surrogate that stands for no byte
        raise QuelornError(program + ": an argument holds %r, a character that no byte stands for"
                           % error.object[error.start], program) from None
    except (OSError, ValueError) as error:  # ValueError: a NUL byte in an argument
        raise QuelornError(program + " could not be started: " + str(error), program) from None
    if done.returncode != 0:
        message = done.stderr.decode("utf-8", "replace").strip()
        if not message:
            message = program + " ended with status " + str(done.returncode)
        raise QuelornError(message, program)
    return done.stdout, done.stderr.decode("utf-8", "replace").splitlines()
