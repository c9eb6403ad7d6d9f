"""quelorn from Python: network functions of quelorn runs as SymPy, NumPy, Matplotlib and
scikit-rf objects. The programs quelorn, quelorn-spice and quelorn-export do the work; they
are found in the folder QUELORN_BIN, or on PATH."""
__version__ = "1.0.0"

from . import loop
from .function import Function
from .loop import Loop, Margins
from .noise import Noise, NoiseFormulas, NoiseSource, NoiseTotal
from .numerics import sweep
from .programs import QuelornError
from .run import Netlist, Run, analyze, from_spice

__all__ = ["__version__", "analyze", "from_spice", "sweep", "Run", "Netlist", "Function", "Loop", "Margins", "Noise",
           "NoiseSource", "NoiseTotal", "NoiseFormulas", "QuelornError"]
