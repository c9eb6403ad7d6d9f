"""cmake --install under a user's ~/.local puts the package where that user's Python imports it."""
import os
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
