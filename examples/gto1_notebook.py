# %% [markdown]
# # GTO-1 to GEO, built in Python
#
# A transfer built without a problem file: the keyword builder, the cylindrical shadow from a
# start date, a solve without a guess (``lt.optimize`` searches), the problem file written and
# read back, an OEM of the flown trajectory and the steering figure.  Run it as a script
# (``python3 examples/gto1_notebook.py [FOLDER]``) or cell by cell; the files go to FOLDER
# (default ``out/gto1``; the environment variable ``LOWTHRUST_NOTEBOOK_OUT`` when no argument).

# %%
import math
import os
import sys
from datetime import datetime

import matplotlib

matplotlib.use("Agg")  # a script writes its figure to a file; a notebook keeps its own backend

import lowthrust as lt  # noqa: E402

out = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("LOWTHRUST_NOTEBOOK_OUT", "out/gto1")
os.makedirs(out, exist_ok=True)

# %% [markdown]
# ## The problem
#
# GTO-1: 1200 kg, 0.31158 N, Isp 1800 s, from the semi-latus rectum p = 11359.07 km, e = 0.7306
# and i = 28.5 deg (a = p / (1 - e^2)) to GEO, the whole orbit as the target.

# %%
p_m, ecc = 11359.07e3, 0.7306
problem = lt.Problem(
    spacecraft=lt.Spacecraft(mass_kg=1200, thrust_n=0.31158, isp_s=1800, name="GTO-1"),
    orbit=lt.Keplerian(sma_m=p_m / (1 - ecc ** 2), ecc=ecc, inc_deg=28.5),
    target=lt.Equinoctial(sma_m=42164137.0),
    target_kind="ORBIT",
    objective="time",
)
# The Earth's shadow, a cylinder, with the Sun where it stands from the March equinox of 2000.
problem = problem.replace(eclipse="cylindrical", epoch=datetime(2000, 3, 20))
print(problem)

# %% [markdown]
# ## The problem file, written and read back

# %%
xml_path = os.path.join(out, "gto1.xml")
problem.write_xml(xml_path)
reread = lt.load(xml_path)
assert reread.to_xml() == problem.to_xml()
for name in ("mass_kg", "thrust_n", "exhaust_velocity", "mu", "epoch", "eclipse", "objective"):
    assert getattr(reread, name) == getattr(problem, name), name
start, again = problem.definition.state0, reread.definition.state0
assert (start.sma, start.eccentricity, start.inclination) == \
    (again.sma, again.eccentricity, again.inclination)
print(f"{xml_path}: read back, the same records")

# %% [markdown]
# ## The solve: no guess, so a search first

# %%
transfer = lt.optimize(problem)
print(transfer)
print(f"{transfer.duration_days:.3f} days, {transfer.propellant_kg:.3f} kg of propellant, "
      f"dv {transfer.dv:.1f} m/s, {transfer.shadow_days:.2f} days in the shadow")
final = transfer.final_elements
assert math.isclose(final["sma_m"], 42164137.0, rel_tol=1e-8) and final["ecc"] < 1e-6, final

# %% [markdown]
# ## The flown trajectory as an OEM, and the steering

# %%
oem_path = os.path.join(out, "gto1.oem")
lt.export_oem(transfer, oem_path, object_id="GTO-1")
with open(oem_path) as stream:
    head = [next(stream) for _ in range(3)]
print(f"{oem_path}: {head[0].strip()}")

png_path = os.path.join(out, "gto1_steering.png")
ax = transfer.plot(points_per_revolution=20)
ax.set_title("GTO-1 to GEO: thrust direction, cylindrical shadow")
ax.figure.set_size_inches(10, 4.5)
ax.figure.savefig(png_path, dpi=110, bbox_inches="tight")
print(f"{png_path}: written")
