"""examples/quelorn.ipynb runs from top to bottom in a kernel of this Python."""
import json
import os
import sys
from pathlib import Path

import quelorn
from conftest import EXAMPLES


def test_notebook_runs_without_an_error(tmp_path, monkeypatch):
    import nbclient
    import nbformat
    nb = nbformat.read(str(EXAMPLES / "quelorn.ipynb"), as_version=4)
    code = [cell for cell in nb.cells if cell.cell_type == "code"]
    assert all(not cell.outputs and cell.execution_count is None for cell in code), "stored with outputs"
    # A kernel of our own, so that the kernel is this interpreter (with the packages)
    # whatever python3 is first on PATH; nothing is written to the home folder.
    kernel = tmp_path / "jupyter" / "kernels" / "quelorn-test"
    kernel.mkdir(parents=True)
    (kernel / "kernel.json").write_text(json.dumps({
        "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
        "display_name": "quelorn test", "language": "python"}))
    monkeypatch.setenv("JUPYTER_PATH", str(tmp_path / "jupyter"))
    monkeypatch.setenv("JUPYTER_RUNTIME_DIR", str(tmp_path / "runtime"))
    monkeypatch.setenv("IPYTHONDIR", str(tmp_path / "ipython"))
    monkeypatch.setenv("PYDEVD_DISABLE_FILE_VALIDATION", "1")
    package = str(Path(quelorn.__file__).resolve().parents[1])  # the kernel imports the quelorn tested here
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(filter(None, [package, os.environ.get("PYTHONPATH")])))
    client = nbclient.NotebookClient(nb, kernel_name="quelorn-test", timeout=300,
                                     resources={"metadata": {"path": str(tmp_path)}})
    client.execute()  # CellExecutionError when a cell raises
    kinds = {kind for cell in code for out in cell.outputs for kind in out.get("data", {})}
    assert {"text/latex", "image/png"} <= kinds
    assert not list(tmp_path.glob("*.s2p"))
