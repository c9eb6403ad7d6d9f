"""cmake --install under a user's ~/.local puts the package where that user's Python imports
it; pip installs it into a virtual environment."""
import os
import shutil
import subprocess
import sys

import pytest


def test_install_to_the_user_prefix(tmp_path):
    build = os.environ.get("QUELORN_BUILD")
    if not build:
        pytest.skip("QUELORN_BUILD (the build folder) is set by ctest")
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ, HOME=str(home))
    env.pop("PYTHONPATH", None)
    subprocess.run(["cmake", "--install", build, "--prefix", str(home / ".local")], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    where = subprocess.run([sys.executable, "-c", "import quelorn; print(quelorn.__file__)"], env=env, cwd=str(tmp_path),
                           stdout=subprocess.PIPE, check=True, text=True).stdout.strip()
    assert where.startswith(str(home / ".local" / "lib"))
    assert (home / ".local" / "bin" / "quelorn-export").exists()


def test_pip_install_into_a_virtual_environment(tmp_path):
    """pip installs the package from its own folder into a fresh environment that sees the
    system's NumPy and SymPy; the programs are found on PATH there."""
    build = os.environ.get("QUELORN_BUILD")
    if not build:
        pytest.skip("QUELORN_BUILD (the build folder) is set by ctest")
    source = tmp_path / "source"
    shutil.copytree(os.path.join(os.path.dirname(__file__), ".."), source,
                    ignore=shutil.ignore_patterns("tests", "__pycache__", "*.egg-info", "build"))
    env = dict(os.environ, HOME=str(tmp_path), PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    for name in ("PYTHONPATH", "QUELORN_BIN"):
        env.pop(name, None)
    venv = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], env=env, check=True)
    subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", str(source)],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    env["PATH"] = os.path.dirname(os.path.join(build, "quelorn")) + os.pathsep + env.get("PATH", "")
    script = ("import quelorn; run = quelorn.analyze('r1 1 2\\nc1 2 0\\nf 1 0 2 0\\np g21\\nend\\n'); "
              "print(quelorn.__version__, quelorn.__file__, run['g21'].expr)")
    out = subprocess.run([str(venv / "bin" / "python"), "-c", script], env=env, cwd=str(tmp_path),
                         stdout=subprocess.PIPE, check=True, text=True).stdout.split()
    version, where = out[0], out[1]
    assert version == quelorn_version() and where.startswith(str(venv))
    assert "r1" in " ".join(out[2:]) and "c1" in " ".join(out[2:])


def quelorn_version():
    import quelorn
    return quelorn.__version__
