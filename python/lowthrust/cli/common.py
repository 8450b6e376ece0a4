"""What the commands share: exit codes, the console, reading a problem file, output files and the
options and help texts common to several commands."""

import argparse
import contextlib
import json
import logging
import os
import sys
import time
from typing import Any, ContextManager, Dict, Iterator, List, Optional, Sequence, Tuple

from .. import checks, core, log
from ..core import InputError
from ..log import one_line

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_BAD_INPUT = 2
EXIT_INTERRUPTED = 130

PROG = "lowthrust"

# Print level of the Newton solver's monitor at which it shows one line per iteration.
NEWTON_ITERATION_MONITOR = 2

# Rows per revolution of a trajectory file when the problem file gives no <density>.
DEFAULT_DENSITY = 100

EXIT_CODES = ("exit status: 0 success, 1 no transfer found (or an output could not be written), "
              "2 bad input, 130 interrupted (no output file is left)")

__all__ = ["InputError", "one_line"]


def epilog(prog: str, examples: Sequence[str], exit_codes: str = EXIT_CODES) -> str:
    """The end of a command's --help: examples, then the exit status."""
    return ("examples:\n" + "".join(f"  {prog} {e}\n" for e in examples) + "\n" + exit_codes)


class ConsoleHandler(log.ConsoleHandler):
    """The command line's console: the library's messages as they come, except that the standard
    error messages of a library call are held back until the call returns, and dropped when it
    raises, since the exception's message then says what went wrong and the library's own
    diagnostic lines (such as "cause: ...") would only clutter the one error line."""

    def __init__(self) -> None:
        super().__init__(fallback=False)
        self._held: Optional[List[logging.LogRecord]] = None

    def emit(self, record: logging.LogRecord) -> None:
        if self._held is not None and getattr(record, "lowthrust_stream", None) == log.STDERR:
            self._held.append(record)
        else:
            super().emit(record)

    @contextlib.contextmanager
    def holding_stderr(self) -> Iterator[None]:
        self._held = []
        returned = False
        try:
            yield
            returned = True
        finally:
            held, self._held = self._held, None
            if returned:
                for record in held:
                    super().emit(record)


CONSOLE = ConsoleHandler()


def library_call() -> ContextManager[None]:
    """Runs a library call with its standard error messages held back (see ConsoleHandler)."""
    return CONSOLE.holding_stderr()


@contextlib.contextmanager
def library_output(quiet: bool, verbose: bool) -> Iterator[None]:
    """Shows the library's messages through the command line's console, at the level the options
    chose: none (quiet), warnings (default) or everything (verbose: the library's progress lines,
    its echo of the file and the Newton monitor).  The logger, its handlers and the library's
    threshold are as before afterwards."""
    had_console = log.CONSOLE_HANDLER in log.logger.handlers
    log.logger.removeHandler(log.CONSOLE_HANDLER)
    log.logger.addHandler(CONSOLE)
    try:
        with contextlib.ExitStack() as stack:
            if quiet:
                stack.enter_context(log.quiet())
            else:
                stack.enter_context(log.log_level(logging.DEBUG if verbose else logging.WARNING))
            yield
    finally:
        log.logger.removeHandler(CONSOLE)
        if had_console:
            log.logger.addHandler(log.CONSOLE_HANDLER)


def error(message: str) -> None:
    """Prints the one error line of a command (after everything printed before it)."""
    sys.stdout.flush()
    print(f"{PROG}: error: {message}", file=sys.stderr)


def read_problem(args: argparse.Namespace, need_target: bool = True,
                 trajectory: bool = True, physical: bool = True) -> core.Problem:
    """Reads and checks the command's problem file by the one reading rule (lowthrust.core.read):
    --lenient reads past the reader's findings, --force accepts what is only implausible,
    --density sets the trajectory's rows per revolution before the checks.  Prints the checks'
    warnings (unless -q)."""
    density = getattr(args, "density", None)
    if density is not None and density < 1:
        raise InputError(f"--density must be at least 1 row per revolution, got {density}")
    with library_call():
        problem = core.read(args.problem, need_target=need_target,
                            lenient=getattr(args, "lenient", False),
                            force=getattr(args, "force", False), trajectory=trajectory,
                            physical=physical, density=density)
    if not getattr(args, "quiet", False):
        for warning in problem.warnings:
            print(f"{PROG}: warning: {warning}", file=sys.stderr)
    return problem


def written_since(path: str, started: float) -> bool:
    """True when path was written by the call that started at started (a time.time() value)."""
    try:
        return os.path.getmtime(path) >= started - 2.0  # file systems with coarse time stamps
    except OSError:
        return False


def check_writable(path: str, what: str) -> None:
    """Refuses (InputError) an output that cannot be written; creates its folder."""
    why = checks.check_writable(path, what)
    if why:
        raise InputError(why)


def check_outputs(outputs: List[Tuple[str, str]], problem: str) -> None:
    """Refuses outputs (file name, what it is) that would overwrite the problem file or each
    other, or that cannot be written."""
    for k, (name, what) in enumerate(outputs):
        if checks.same_file(name, problem):
            raise InputError(f"the {what} {name} is the problem file: it would be overwritten")
        for other, other_what in outputs[:k]:
            if checks.same_file(name, other):
                raise InputError(f"the {other_what} and the {what} are the same file {name}")
    for name, what in outputs:
        check_writable(name, what)


def apply_output_options(args: argparse.Namespace, context: Any) -> None:
    """--trajectory and --report override the file's names; the outputs are checked."""
    if getattr(args, "trajectory", None):
        context.outputFilename = args.trajectory
    if getattr(args, "report", None):
        context.reportFilename = args.report
    outputs = [(name, what) for name, what in (
        (context.outputFilename, "trajectory file"), (context.reportFilename, "report file"),
        (getattr(args, "json", None) or "", "JSON file")) if name and name != "-"]
    check_outputs(outputs, args.problem)


def files_written(context: Any, json_file: Optional[str] = None) -> List[Tuple[str, str]]:
    """The files a solve wrote, (what, name): the report, the trajectory, the JSON file."""
    return [(what, name) for what, name in (("report", context.reportFilename),
                                            ("trajectory", context.outputFilename),
                                            ("JSON", json_file if json_file != "-" else ""))
            if name]


def check_written(context: Any, started: float) -> bool:
    """Prints the error line and returns False when a file the context names was not written."""
    for name, what in ((context.reportFilename, "report"),
                       (context.outputFilename, "trajectory file")):
        if name and not written_since(name, started):
            error(f"the {what} {name} was not written")
            return False
    return True


def say_files(args: argparse.Namespace, files: List[Tuple[str, str]]) -> None:
    """Says which files were written: in the summary, or on standard error when the JSON on
    standard output is the whole output."""
    if args.json == "-":
        if files and not args.explicitly_quiet:
            print(f"{PROG}: wrote " + ", ".join(f"the {what} {name}" for what, name in files),
                  file=sys.stderr)
        return
    if not args.quiet:
        for what, name in files:
            print(f"   {what:15} {name}")


def write_json(name: str, figures: Dict[str, Any]) -> bool:
    """Writes the figures as JSON to the file name ('-': standard output); False after printing
    the error line when the file cannot be written."""
    text = json.dumps(figures, indent=2) + "\n"
    if name == "-":
        sys.stdout.write(text)
        return True
    try:
        checks.write_atomically(name, lambda path: _write_text(path, text))
    except OSError as exc:
        error(f"cannot write the JSON file {name}: {exc.strerror}")
        return False
    return True


def _write_text(path: str, text: str) -> None:
    with open(path, "w") as stream:
        stream.write(text)


def no_guess(problem: str, context: Any, instead: str) -> InputError:
    """The error of a command that needs the file's guess on a file that gives none (or one
    without a positive transfer length)."""
    theta = context.initguess_duration
    if theta == 0 and not any(list(context.initguess)[:6]):
        return InputError(f"{problem} gives no guess (<initguess> with the six costates and the "
                          f"transfer length <nrev>): {instead}")
    return InputError(f"{problem}: the transfer length <initguess>/<nrev> of the guess must be "
                      f"positive, got {theta:g}")


def search_options(args: argparse.Namespace) -> Any:
    """The search's options from --jobs, --starts, --time-limit and --seed (and --jacobian
    where the command has it)."""
    try:
        options = core.search_options(jobs=args.jobs, starts=args.starts,
                                      time_limit=args.time_limit, seed=args.seed)
        method = core.jacobian_method(getattr(args, "jacobian", None))
        if method is not None:
            options.jacobian = method
        return options
    except ValueError as exc:
        for name, option in (("jobs", "--jobs"), ("starts", "--starts"),
                             ("the time limit", "--time-limit"), ("the seed", "--seed")):
            if str(exc).startswith(name):
                raise InputError(option + str(exc)[len(name):]) from None
        raise InputError(str(exc)) from None


def minimum_time(args: argparse.Namespace, problem: core.Problem,
                 failure: str = "") -> Optional[Dict[str, Any]]:
    """The minimum-time transfer of problem: searched (--search, or a problem without a guess)
    or solved from its guess; its figures, or None after printing why there is none (failure
    before the reason)."""
    if args.search or not core.has_guess(problem.context):
        return search(args, problem)
    try:
        with library_call():
            solved = core.solve_guess(problem.definition, problem.context, args.verbose)
    except RuntimeError as exc:
        raise InputError(f"{args.problem}: {one_line(exc)}") from None
    if solved.figures is None:
        error(f"{args.problem}: {failure}{solved.reason}")
        return None
    return solved.figures


def search(args: argparse.Namespace, problem: core.Problem) -> Optional[Dict[str, Any]]:
    """The search for the best transfer: the figures of the transfer found, or None after
    printing why there is none."""
    options = search_options(args)
    try:
        with library_call():
            figures, _, failure, _, _ = core.search_transfer(problem.definition, problem.context,
                                                             options, verbose=args.verbose)
    except RuntimeError as exc:
        raise InputError(f"{args.problem}: {one_line(exc)}") from None
    if figures is None:
        error(f"{args.problem}: {failure}")
    return figures


def add_search_options(command: argparse.ArgumentParser) -> None:
    group = command.add_argument_group(
        "search", "solve without a guess: many starts, the shortest transfer found (the "
        "default when the file gives no costates and no transfer length)")
    group.add_argument("--search", action="store_true",
                       help="search even when the file gives a guess")
    group.add_argument("--jobs", type=int, default=0, metavar="N",
                       help="worker threads (default 0: one per core)")
    group.add_argument("--starts", type=int, default=48, metavar="N",
                       help="start budget (default %(default)s)")
    group.add_argument("--time-limit", type=float, default=0.0, metavar="SECONDS",
                       help="wall time budget (default 0: none)")
    group.add_argument("--seed", type=int, default=1, metavar="N",
                       help="seed of the starts (default %(default)s)")


def add_density_option(command: argparse.ArgumentParser) -> None:
    command.add_argument("--density", type=int, metavar="N",
                         help="rows of the trajectory file per revolution (default: the file's "
                              f"<output>/<density>, {DEFAULT_DENSITY} when it gives none)")


def add_output_options(command: argparse.ArgumentParser, newton: bool) -> None:
    shown = command.add_mutually_exclusive_group()
    shown.add_argument("-q", "--quiet", action="store_true",
                       help="print nothing but errors: no warnings, no summary")
    verbose_help = ("also print the library's own messages: its echo of the file, its progress "
                    "lines and its monitor")
    if newton:
        verbose_help += (", among them the Newton solver's iterations (its print level "
                         f"<solver>/<verbose> raised to at least {NEWTON_ITERATION_MONITOR})")
    shown.add_argument("-v", "--verbose", action="store_true", help=verbose_help)
    command.add_argument("--lenient", action="store_true",
                         help="read a problem file even when the reader reports unknown, "
                              "misplaced or duplicate elements or values it cannot use")
    command.add_argument("--force", action="store_true",
                         help="run what is only implausible: a thrust beyond orbit averaging, a "
                              "trajectory of more than 10^6 rows or 200 MB")


def started() -> float:
    return time.time()
