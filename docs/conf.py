"""Sphinx configuration of the lowthrust user guide (built by scripts/docs.sh into build/docs).

The guide documents the package as built: ``lowthrust`` must be importable (PYTHONPATH holding
build/python), since the API pages come from its docstrings and the command-line reference from
its argument parsers.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "_ext"))

import lowthrust  # noqa: E402

project = "lowthrust"
author = "the lowthrust developers"
copyright = "the lowthrust developers"
release = lowthrust.__version__
version = release

extensions = [
    "myst_parser",           # the pages are Markdown (MyST), as the derivation notes always were
    "sphinx.ext.autodoc",    # the Python API from the docstrings
    "lowthrust_cli",         # the command-line reference from lowthrust.cli's parsers
    "lowthrust_layout",      # the problem file's elements from the reader's own table
]
# Options are written --search, not with an en dash; quotes stay as typed.
smartquotes = False
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
exclude_patterns = ["_ext"]
# Links to headings of other pages, [text](page.md#heading-anchor), as on a repository's viewer.
myst_heading_anchors = 3

autodoc_member_order = "bysource"
autodoc_typehints = "signature"  # the docstrings describe the arguments in prose

html_theme = "alabaster"
html_title = f"lowthrust {release}"
html_theme_options = {
    "description": "Low-thrust orbit transfers for electric propulsion",
    "fixed_sidebar": True,
    "page_width": "1240px",
    "body_max_width": "none",
    "sidebar_width": "230px",
}
html_sidebars = {"**": ["about.html", "navigation.html", "searchbox.html"]}
