"""Installs the lowthrust package with its extension module _main (``pip install .``).

The C++ library and the module are built by CMake into the build tree ``build/`` of this source
tree (or ``$LOWTHRUST_BUILD_DIR``), the same one ``scripts/build.sh`` uses, so an existing build is
reused and only brought up to date.  ``LOWTHRUST_MAIN=/path/to/_main...so`` skips CMake and installs
that module as it is.

Building needs no network: setuptools only, no build requirements to fetch.  There is deliberately
no pyproject.toml, whose presence would make pip build in an isolated environment that it fills
from the package index.
"""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


def _version():
    with open(os.path.join(HERE, "python", "lowthrust", "version.py")) as stream:
        return re.search(r'^__version__ = "([^"]+)"', stream.read(), re.M).group(1)


def _interpreter_option(build_dir):
    """The -DPython3_EXECUTABLE option, or none when the build tree already uses this interpreter
    (so that pip does not reconfigure a tree that scripts/build.sh configured)."""
    # Inside a virtual environment, CMake must still see the base interpreter's headers; the
    # module's ABI is the same.
    ours = getattr(sys, "_base_executable", None) or sys.executable
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as stream:
            cached = re.search(r"^Python3_EXECUTABLE:\w+=(.*)$", stream.read(), re.M)
        if cached and os.path.realpath(cached.group(1)) == os.path.realpath(ours):
            return []
    except OSError:
        pass
    return [f"-DPython3_EXECUTABLE={ours}"]


def _built_module():
    prebuilt = os.environ.get("LOWTHRUST_MAIN")
    if prebuilt:
        if not os.path.isfile(prebuilt):
            sys.exit(f"lowthrust: LOWTHRUST_MAIN={prebuilt} is not a file")
        return prebuilt
    build_dir = os.path.abspath(os.environ.get("LOWTHRUST_BUILD_DIR", os.path.join(HERE, "build")))
    if shutil.which("cmake") is None:
        sys.exit("lowthrust: building the extension module needs cmake (bash scripts/setup.sh "
                 "installs it), or LOWTHRUST_MAIN set to an already built module")
    jobs = str(os.cpu_count() or 1)
    subprocess.check_call(["cmake", "-S", HERE, "-B", build_dir, *_interpreter_option(build_dir)])
    subprocess.check_call(["cmake", "--build", build_dir, "--target", "_main", "-j", jobs])
    found = glob.glob(os.path.join(build_dir, "python", "lowthrust", "_main*.so"))
    if not found:
        sys.exit(f"lowthrust: the build in {build_dir} produced no _main module")
    return max(found, key=os.path.getmtime)


class BuildPyWithModule(build_py):
    """Copies the pure-Python files, then the extension module built by CMake, into the wheel."""

    def run(self):
        super().run()
        module = _built_module()
        target = os.path.join(self.build_lib, "lowthrust")
        os.makedirs(target, exist_ok=True)
        shutil.copy2(module, os.path.join(target, os.path.basename(module)))


class BinaryDistribution(Distribution):
    """The wheel holds a compiled module: tag it for this interpreter and platform."""

    def has_ext_modules(self):
        return True


setup(
    name="lowthrust",
    version=_version(),
    description="Minimum-time and minimum-propellant low-thrust orbit transfers in orbit-averaged "
                "equinoctial elements",
    packages=["lowthrust", "lowthrust.cli", "lowthrust.sweep"],
    package_data={"lowthrust": ["py.typed"]},
    package_dir={"": "python"},
    python_requires=">=3.8",
    extras_require={"plot": ["numpy", "matplotlib"]},
    entry_points={"console_scripts": ["lowthrust = lowthrust.cli:main"]},
    cmdclass={"build_py": BuildPyWithModule},
    # setuptools' own scratch space, apart from the CMake build tree build/.
    options={"build": {"build_base": "build-setuptools"}, "egg_info": {"egg_base": "."}},
    distclass=BinaryDistribution,
    zip_safe=False,
)
