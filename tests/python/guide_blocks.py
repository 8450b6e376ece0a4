"""The user guide's code blocks, run against the build tree, so that the guide cannot drift from
the code (docs/developing.md, "The guide", says what each kind of block does).  scripts/docs.sh
runs them where it builds the guide; the name keeps them out of the whole suite of
scripts/test.sh, so that CI runs them once.

Each page runs as one test, its blocks in order, in a fresh folder holding a copy of examples/:
``sh`` blocks run their ``python3 -m lowthrust`` lines and expect exit status 0, ``console``
blocks compare what each ``$`` line prints with the lines below it (``...`` standing for anything),
``python`` blocks run as scripts and ``pycon`` blocks as doctests in one namespace per page, and a
complete problem file in an ``xml`` block must read without a problem.  A block after a line
``% skip: why`` is not run, but its command lines are parsed by the command line's own parser and
its Python is compiled.
"""
import doctest
import os
import re
import shlex
import shutil
import subprocess
import sys
from dataclasses import dataclass
from typing import Dict, List, Optional

import pytest

from conftest import EXAMPLES, PACKAGE_PARENT, REPO

GUIDE = os.path.join(REPO, "docs")
PROGRAM = ["python3", "-m", "lowthrust"]
FENCE = re.compile(r"^(`{3,})\s*([^`\s]*)")
SKIP = re.compile(r"^%\s*skip:\s*(.*\S)")
# A command may run a whole minimum-propellant solve on a machine busy with other builds.
COMMAND_TIMEOUT_S = 600


@dataclass
class Block:
    page: str
    line: int         # of the opening fence, 1-based
    lang: str
    text: str
    skip: Optional[str]

    @property
    def where(self) -> str:
        return f"{self.page}:{self.line}"


def read_blocks(path: str) -> List[Block]:
    """The fenced blocks of a Markdown page, with the ``% skip:`` reason of each."""
    page = os.path.relpath(path, REPO)
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    blocks: List[Block] = []
    skip: Optional[str] = None
    skip_line = 0
    i = 0
    while i < len(lines):
        marker = SKIP.match(lines[i])
        fence = FENCE.match(lines[i])
        if marker:
            skip, skip_line = marker.group(1), i + 1
        elif fence:
            ticks, lang = fence.groups()
            end = next((j for j in range(i + 1, len(lines)) if lines[j].strip() == ticks), None)
            if end is None:
                raise AssertionError(f"{page}:{i + 1}: the block is never closed")
            if skip is not None and skip_line != i:
                raise AssertionError(f"{page}:{skip_line}: '% skip:' must be the line just "
                                     "above the block it skips")
            if not lang.startswith("{"):  # a directive ({toctree}, {note}) is not code
                blocks.append(Block(page, i + 1, lang, "\n".join(lines[i + 1:end]) + "\n", skip))
            skip = None
            i = end
        elif lines[i].strip() and skip is not None:
            raise AssertionError(f"{page}:{skip_line}: '% skip:' must be the line just above "
                                 "the block it skips")
        i += 1
    if skip is not None:
        raise AssertionError(f"{page}:{skip_line}: '% skip:' is not followed by a block")
    return blocks


def pages() -> List[str]:
    """The guide's pages, and the README, whose tour is the first thing a newcomer runs."""
    found = [os.path.join(REPO, "README.md")]
    for folder, dirs, files in os.walk(GUIDE):
        dirs[:] = sorted(d for d in dirs if not d.startswith(("_", ".")))
        found += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".md")]
    return found


def shell_commands(text: str) -> List[List[str]]:
    """The ``python3 -m lowthrust`` lines of a shell block as argument lists (continuation lines
    joined, comments dropped); ``$ `` prompts are taken off."""
    joined = re.sub(r"\\\n\s*", " ", text)
    commands = []
    for line in joined.splitlines():
        line = line.strip()
        if line.startswith("$ "):
            line = line[2:]
        words = shlex.split(line, comments=True)
        if words[:3] == PROGRAM:
            commands.append(words)
    return commands


def console_steps(text: str) -> List[tuple]:
    """(command, expected output) of each ``$`` line of a console block."""
    steps: List[tuple] = []
    for line in text.splitlines():
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
        elif line.strip():
            raise AssertionError(f"output before the first '$' line: {line!r}")
    return [(command, "\n".join(want) + "\n") for command, want in steps]


def run_command(words: List[str], cwd: str) -> subprocess.CompletedProcess:
    env = dict(os.environ)
    env["PYTHONPATH"] = PACKAGE_PARENT + os.pathsep + env.get("PYTHONPATH", "")
    env["MPLBACKEND"] = "Agg"
    env["PYTHONUNBUFFERED"] = "1"  # the summary and the error lines in the order they are written
    return subprocess.run([sys.executable, *words[1:]], cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=COMMAND_TIMEOUT_S)


def check_parses(words: List[str]) -> None:
    """The command line's parser accepts the command (a renamed option fails here)."""
    from lowthrust import cli

    try:
        cli.build_parser().parse_args(words[3:])
    except SystemExit as exc:
        raise AssertionError(f"'{' '.join(words)}' is refused by the parser") from exc


ELLIPSIS = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE


def run_block(block: Block, namespace: Dict, cwd: str, lt) -> None:
    if block.lang in ("sh", "console"):
        commands = shell_commands(block.text)
        if block.skip:
            for words in commands:
                check_parses(words)
            return
        if block.lang == "sh":
            for words in commands:
                done = run_command(words, cwd)
                assert done.returncode == 0, \
                    f"{block.where}: '{' '.join(words)}' exited {done.returncode}:\n{done.stdout}"
            return
        for command, want in console_steps(block.text):
            words = shlex.split(command)
            assert words[:3] == PROGRAM, f"{block.where}: not a lowthrust command: {command}"
            got = run_command(words, cwd).stdout
            assert doctest.OutputChecker().check_output(want, got, ELLIPSIS), \
                f"{block.where}: '{command}' printed\n{got}\nwhere the guide shows\n{want}"
    elif block.lang == "python":
        code = compile(block.text, block.where, "exec")
        if not block.skip:
            exec(code, namespace)
    elif block.lang == "pycon":
        test = doctest.DocTestParser().get_doctest(block.text, namespace, block.where,
                                                   block.where, block.line)
        if block.skip:
            for example in test.examples:
                compile(example.source, block.where, "single")
            return
        runner = doctest.DocTestRunner(optionflags=ELLIPSIS)
        report: List[str] = []
        runner.run(test, out=report.append, clear_globs=False)
        assert not runner.failures, "".join(report)
    elif block.lang == "xml" and block.text.lstrip().startswith("<?xml") and not block.skip:
        path = os.path.join(cwd, "guide_problem.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(block.text)
        problems = lt.readXmlChecked(path)[2]
        assert not problems, f"{block.where}: the reader finds " + "; ".join(map(str, problems))


@pytest.mark.parametrize("path", pages(), ids=lambda p: os.path.relpath(p, REPO))
def test_page_blocks_run(path, lt, tmp_path, monkeypatch):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("MPLBACKEND", "Agg")
    namespace: Dict = {"__name__": "__guide__"}
    skipped = []
    for block in read_blocks(path):
        run_block(block, namespace, str(tmp_path), lt)
        if block.skip:
            skipped.append(f"{block.where}: {block.skip}")
    if skipped:
        print("not run (parsed only):\n  " + "\n  ".join(skipped))


def test_problem_file_table_names_every_element_of_the_complete_file():
    """The field table of the problem-file reference covers the complete file shown above it, and
    the reader (test above) accepts that file: together, the table names only what the reader
    knows and leaves none of the file's elements unexplained."""
    import xml.etree.ElementTree as ET

    path = os.path.join(GUIDE, "reference", "problem-file.md")
    complete = next(b for b in read_blocks(path) if b.lang == "xml")
    with open(path, encoding="utf-8") as f:
        table = "\n".join(line for line in f.read().splitlines() if line.startswith("| `"))
    named = set(re.findall(r"(?<=[`<\s])[A-Za-z_][A-Za-z_0-9]*(?=[>`,\s])", table))
    for element in ET.fromstring(complete.text.split("?>", 1)[1]).iter():
        assert element.tag == "problem" or element.tag in named, element.tag
        for attribute in element.attrib:
            assert attribute in named, f"<{element.tag} {attribute}>"


def test_problem_file_table_describes_every_element_the_reader_knows(lt):
    """The reader's own layout table (the one source the page's generated table renders): every
    element and attribute it knows has its description in the field table."""
    path = os.path.join(GUIDE, "reference", "problem-file.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert "```{lowthrust-layout}" in text
    table = "\n".join(line for line in text.splitlines() if line.startswith("| `"))
    named = set(re.findall(r"(?<=[`<\s])[A-Za-z_][A-Za-z_0-9]*(?=[>`,\s])", table))
    for section, attributes, children in lt.problemFileLayout():
        for name in [*attributes, *children]:
            assert name in named, f"<{section or 'problem'}>: {name} is not described"


@pytest.mark.parametrize("text, message", [
    ("% skip: slow\n\nprose\n```sh\nx\n```\n", "must be the line just above"),
    ("```sh\nx\n", "never closed"),
    ("text\n% skip: nothing follows\n", "not followed by a block"),
])
def test_block_reader_refuses_a_misplaced_marker_or_an_open_block(tmp_path, text, message):
    # A block the reader lost would silently go untested.
    page = tmp_path / "page.md"
    page.write_text(text)
    with pytest.raises(AssertionError, match=message):
        read_blocks(str(page))


@pytest.mark.parametrize("lang, text, skip, message", [
    ("console", "$ python3 -m lowthrust --version\nlowthrust 0.0.0-not-this\n", None, "printed"),
    ("sh", "python3 -m lowthrust solve examples/missing.xml\n", None, "exited 2"),
    ("sh", "python3 -m lowthrust sweep examples/gto_geo.xml --vary-all thrust=1\n", "slow",
     "refused by the parser"),
    ("pycon", ">>> 1 + 1\n3\n", None, "Expected"),
    ("xml", '<?xml version="1.0"?>\n<problem><spacecraft><J2>0</J2></spacecraft></problem>\n',
     None, "the reader finds"),
])
def test_a_block_that_no_longer_matches_the_code_fails(lt, tmp_path, lang, text, skip, message):
    # The runner itself must not let a drifted block pass: a wrong output, a failing command, an
    # option the parser no longer has (even in a block that is not run), an unknown element.
    with pytest.raises(AssertionError, match=message):
        run_block(Block("page.md", 1, lang, text, skip), {}, str(tmp_path), lt)
