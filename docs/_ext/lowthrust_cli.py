"""The directive ``lowthrust-cli``: the command-line reference, read from the argument parsers.

It walks ``lowthrust.cli.build_parser()`` and writes, for the program and then for each command
in the order ``--help`` lists them, a section with the usage line, the description, every
argument group with each option's spellings and help text (``%(default)s`` expanded as argparse
expands it) and the epilog (the examples and the exit statuses).  The page therefore says what
``--help`` says, and a new option appears in the guide without an edit.
"""
import argparse
import sys
from typing import Iterator, List, Tuple

from docutils import nodes
from sphinx.application import Sphinx
from sphinx.util.docutils import SphinxDirective

# argparse's own spellings of an option and of its help, so that the page matches --help.
# NOTE: these are argparse's private helpers (stable since Python 3.2); a change there shows up
# as a failed guide build, not as a wrong page.


def _invocation(parser: argparse.ArgumentParser, action: argparse.Action) -> str:
    return parser._get_formatter()._format_action_invocation(action)


def _help(parser: argparse.ArgumentParser, action: argparse.Action) -> str:
    return parser._get_formatter()._expand_help(action) if action.help else ""


def _commands(parser: argparse.ArgumentParser
              ) -> Iterator[Tuple[str, str, argparse.ArgumentParser]]:
    """(name, one-line help, parser) of each command, in the order of --help."""
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction):
            helps = {choice.dest: choice.help or "" for choice in action._choices_actions}
            for name, command in action.choices.items():
                yield name, helps.get(name, ""), command


def build_parser() -> argparse.ArgumentParser:
    """The program's parser, named as a person runs it from the build tree."""
    from lowthrust import cli

    # The program name comes from sys.argv[0]; under sphinx-build it would read "sphinx-build".
    saved = sys.argv[0] if sys.argv else None
    try:
        if sys.argv:
            sys.argv[0] = "__main__.py"
        else:
            sys.argv.append("__main__.py")
        return cli.build_parser()
    finally:
        if saved is None:
            sys.argv.pop()
        else:
            sys.argv[0] = saved


class CommandLineDirective(SphinxDirective):
    """``.. lowthrust-cli::``: one section per command of ``python3 -m lowthrust``."""

    has_content = False

    def run(self) -> List[nodes.Node]:
        parser = build_parser()
        out: List[nodes.Node] = [self._section("The program", "", parser, "program")]
        for name, summary, command in _commands(parser):
            out.append(self._section(name, summary, command, f"command-{name}"))
        return out

    def _section(self, title: str, summary: str, parser: argparse.ArgumentParser,
                 anchor: str) -> nodes.section:
        section = nodes.section(ids=[nodes.make_id(f"cli-{anchor}")])
        section += nodes.title(text=title)
        if summary:
            section += nodes.paragraph(text=summary[0].upper() + summary[1:] + ".")
        section += nodes.literal_block(text=parser.format_usage().strip(), language="text")
        if parser.description:
            section += nodes.paragraph(text=parser.description)
        for group in parser._action_groups:
            rows = [(action, _invocation(parser, action)) for action in group._group_actions
                    if action.help != argparse.SUPPRESS
                    and not isinstance(action, argparse._SubParsersAction)]
            if not rows:
                continue
            section += nodes.rubric(text=(group.title or "options").capitalize())
            terms = nodes.definition_list()
            for action, invocation in rows:
                item = nodes.definition_list_item()
                item += nodes.term("", "", nodes.literal(text=invocation))
                item += nodes.definition("", nodes.paragraph(text=_help(parser, action)))
                terms += item
            section += terms
        if parser.epilog:
            section += nodes.literal_block(text=parser.epilog.strip(), language="text")
        self.state.document.note_implicit_target(section)
        return section


def setup(app: Sphinx) -> dict:
    app.add_directive("lowthrust-cli", CommandLineDirective)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
