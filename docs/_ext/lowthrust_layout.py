"""The directive ``lowthrust-layout``: the problem file's elements, read from the reader's table.

It renders ``lowthrust._main.problemFileLayout()`` (the table the reader checks every file
against) as one table: each section with its attributes and its child elements, then the elements
of ``<orbit>`` and ``<target>`` by their ``type``.  An element added to the reader appears here
without an edit, and a test holds the field-by-field descriptions to the same table.
"""
from typing import List

from docutils import nodes
from sphinx.application import Sphinx
from sphinx.util.docutils import SphinxDirective


def _literals(names: List[str], wrap: str) -> nodes.paragraph:
    paragraph = nodes.paragraph()
    for k, name in enumerate(names):
        if k:
            paragraph += nodes.Text(", ")
        paragraph += nodes.literal(text=wrap.format(name))
    return paragraph


class LayoutDirective(SphinxDirective):
    has_content = False

    def run(self) -> List[nodes.Node]:
        import lowthrust._main as main

        table = nodes.table()
        group = nodes.tgroup(cols=3)
        table += group
        for width in (25, 25, 50):
            group += nodes.colspec(colwidth=width)
        head = nodes.thead()
        group += head
        body = nodes.tbody()
        group += body
        row = nodes.row()
        for title in ("element", "attributes", "child elements"):
            row += nodes.entry("", nodes.paragraph(text=title))
        head += row
        for name, attributes, children in main.problemFileLayout():
            if name.startswith("orbit "):
                kind = name.split()[1]
                label = f'<orbit type="{kind}">, <target type="{kind}">'
            else:
                label = f"<{name or 'problem'}>"
            row = nodes.row()
            row += nodes.entry("", nodes.paragraph("", "", nodes.literal(text=label)))
            row += nodes.entry("", _literals(list(attributes), "{}"))
            row += nodes.entry("", _literals(list(children), "<{}>"))
            body += row
        return [table]


def setup(app: Sphinx) -> dict:
    app.add_directive("lowthrust-layout", LayoutDirective)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
