"""Honest inputs: the reader's problems, the physical checks and output files that appear whole.

For the command line and the Pythonic layer alike:

* :func:`read_problem` reads a problem file and returns the reader's list of problems (unknown,
  misplaced and duplicate elements and attributes, values it could not use) with the records;
* :func:`check_problem` runs the physical checks of the records before a solve or a propagation
  and returns their errors and warnings as one-line messages that name the value at fault;
* :func:`summary` makes one line of a list of messages ("first one (and 2 more problems)");
* :func:`staged_outputs` writes output files under a temporary name in their own folder and
  renames them only when the run succeeded, so that a failed or interrupted run leaves none.

Long library calls stop on Ctrl-C: the extension module checks Python's signals while it works and
raises ``KeyboardInterrupt``; ``lowthrust.requestInterrupt()`` stops them from another thread.
"""

import contextlib
import os
from typing import Any, Iterator, List, NamedTuple, Optional, Sequence, Tuple

from .extension import require


class CheckReport(NamedTuple):
    """Findings of :func:`check_problem`: one-line messages, each naming the value at fault."""

    errors: List[str]
    warnings: List[str]


def read_problem(path: str) -> Tuple[Any, Any, List[Any]]:
    """Reads the XML problem file at path: ``(definition, context, problems)``.

    ``problems`` lists the reader's ``ReaderProblem`` records (``file``, ``line``, ``element``,
    ``parent``, ``message``; ``str()`` gives ``"file:line: message"``); it is empty for a file
    read exactly as written.  Raises ``RuntimeError`` for a file that cannot be opened and for an
    unknown orbit or target keyword, as ``readXml`` does.
    """
    definition, context, problems = require().readXmlChecked(path)
    return definition, context, list(problems)


def check_problem(definition: Any, context: Any, *, force: bool = False,
                  need_target: bool = True, trajectory: bool = True) -> CheckReport:
    """Physical checks of a problem before a solve (``need_target``) or the propagation of a guess.

    Errors: an orbit with a ≤ 0, e ≥ 1 or its periapsis below the central body's radius; a mass,
    thrust, Isp, mu or radius that is not a positive finite number; a thrust acceleration above
    1 % of the gravity at the highest apoapsis of the two orbits (orbit averaging does not hold);
    more propellant than the spacecraft carries (Edelbaum estimate); a trajectory (``trajectory``
    and ``context.outputNbOfPoints`` > 0) of more than 10^6 rows or 200 MB.  ``force`` turns the
    last two kinds, except a trajectory of more than 5·10^7 rows, into warnings.  Warnings: a
    transfer over 10 years or 20,000 revolutions, a mass over 100 t.
    """
    findings = require().checkProblem(definition, context, force, need_target, trajectory)
    return CheckReport([f.message for f in findings if f.severity == "error"],
                       [f.message for f in findings if f.severity == "warning"])


def summary(messages: Sequence[Any]) -> Optional[str]:
    """The first message, with how many more there are; None for an empty list."""
    if not messages:
        return None
    first = str(messages[0])
    more = len(messages) - 1
    if more:
        first += f" (and {more} more problem{'s' if more > 1 else ''})"
    return first


def _staged_name(path: str) -> str:
    folder, name = os.path.split(os.path.abspath(path))
    return os.path.join(folder, f".{name}.{os.getpid()}.partial")


@contextlib.contextmanager
def staged_outputs(context: Any, attributes: Sequence[str] = ("outputFilename", "reportFilename")
                   ) -> Iterator[List[Tuple[str, str]]]:
    """Points the context's output file names at temporary names in the same folders for the
    duration of the block; when the block ends normally, each temporary file that was written is
    renamed to its final name and the context gets its names back.  When the block raises
    (KeyboardInterrupt included) the temporary files are removed and no output appears.  Yields
    the list of ``(final, temporary)`` pairs; a caller that decides the run failed calls
    :func:`discard` on it before leaving the block.
    """
    pairs: List[Tuple[str, str]] = []
    renamed: List[Tuple[str, str]] = []  # (attribute, final name)
    for attribute in attributes:
        final = getattr(context, attribute)
        if final:
            staged = _staged_name(final)
            pairs.append((final, staged))
            renamed.append((attribute, final))
            setattr(context, attribute, staged)
    try:
        yield pairs
    except BaseException:
        discard(pairs)
        raise
    finally:
        for attribute, final in renamed:
            setattr(context, attribute, final)
    for final, staged in pairs:
        if os.path.exists(staged):
            os.replace(staged, final)


def discard(pairs: List[Tuple[str, str]]) -> None:
    """Removes the temporary files of :func:`staged_outputs` (a failed run leaves no output)."""
    for _, staged in pairs:
        with contextlib.suppress(OSError):
            os.remove(staged)
    pairs.clear()


def same_file(a: str, b: str) -> bool:
    """True when the two names are one file (links resolved)."""
    return os.path.realpath(a) == os.path.realpath(b)


def check_writable(path: str, what: str) -> Optional[str]:
    """Why path cannot be written (None when it can), creating its folder when it is missing."""
    directory = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(directory):
        try:
            os.makedirs(directory, exist_ok=True)
        except OSError as exc:
            return (f"cannot write the {what} {path}: cannot create the folder {directory}: "
                    f"{exc.strerror}")
    if os.path.isdir(path):
        return f"cannot write the {what} {path}: it is a directory"
    if (os.path.exists(path) and not os.access(path, os.W_OK)) or \
            not os.access(directory, os.W_OK):
        return f"cannot write the {what} {path}: permission denied"
    return None


def write_atomically(path: str, write: Any) -> None:
    """Calls write(temporary) with a temporary name in path's folder, then renames it to path;
    on any failure (KeyboardInterrupt included) the temporary file is removed and path is not
    touched."""
    folder, name = os.path.split(os.path.abspath(path))
    base, extension = os.path.splitext(name)
    temporary = os.path.join(folder, f".{base}.{os.getpid()}.partial{extension}")
    try:
        write(temporary)
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(temporary)
        raise
