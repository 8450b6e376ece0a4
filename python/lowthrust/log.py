"""The library's messages in Python's :mod:`logging`.

Every message of the C++ library (reader diagnostics, solver progress, the Newton monitor) becomes a
record of the logger ``"lowthrust"``:

===========  ==================
library      logging
===========  ==================
error        ``logging.ERROR``
warning      ``logging.WARNING``
info         ``logging.INFO``
monitor      ``logging.DEBUG``
===========  ==================

The record's message is the library's text without its final newline; the record also carries
``lowthrust_stream`` (:data:`STDOUT` or :data:`STDERR`, where the console would show it) and
``lowthrust_newline`` (whether the text ended with a newline).

The logger's level is ``INFO`` unless the application set one (the Newton monitor, at
``DEBUG``, is asked for with :func:`set_log_level`), and the package's one handler,
:data:`CONSOLE_HANDLER`, is a fallback: it writes each text unchanged on ``sys.stdout`` or
``sys.stderr`` only while the application has configured no logging of its own.  Once there is
a handler on the ``"lowthrust"`` logger or on the root logger (``logging.basicConfig``), the
records go there only, once, and nothing is also printed.  The console handler can be removed::

    logging.getLogger("lowthrust").removeHandler(lowthrust.log.CONSOLE_HANDLER)

:func:`quiet` silences the library for a block of code, :func:`set_log_level` chooses how much it
says.
"""

import contextlib
import logging
import re
import sys
from typing import Iterator, List, Optional, Sequence, Tuple, Union

from .extension import module as _main

LOGGER_NAME = "lowthrust"
logger = logging.getLogger(LOGGER_NAME)

# Streams of the library's messages.
STDOUT = 1
STDERR = 2

# The library's levels (its threshold values) and their logging counterparts.
SILENT, ERROR, WARNING, INFO, MONITOR = -1, 0, 1, 2, 3
_TO_LOGGING = {ERROR: logging.ERROR, WARNING: logging.WARNING, INFO: logging.INFO,
               MONITOR: logging.DEBUG}


def application_handles() -> bool:
    """True when the application configured logging: a handler of its own on the ``"lowthrust"``
    logger, or (the records propagating) any handler on the root logger."""
    if any(not isinstance(h, ConsoleHandler) for h in logger.handlers):
        return True
    return logger.propagate and bool(logging.getLogger().handlers)


class ConsoleHandler(logging.Handler):
    """Writes a library message's exact text on ``sys.stdout`` or ``sys.stderr`` by its stream.

    The streams are looked up at each record, so redirections of ``sys.stdout`` apply.  Records that
    do not come from the library (other code logging under ``"lowthrust"``) are formatted as usual
    and go to ``sys.stderr``.  A fallback handler (the package's :data:`CONSOLE_HANDLER`) writes
    nothing once the application has configured logging (:func:`application_handles`); a command
    line, which is the application, uses one that always writes.
    """

    def __init__(self, fallback: bool = False) -> None:
        super().__init__()
        self.fallback = fallback

    def emit(self, record: logging.LogRecord) -> None:
        try:
            if self.fallback and application_handles():
                return
            stream_id = getattr(record, "lowthrust_stream", None)
            if stream_id is None:
                text = self.format(record) + "\n"
                stream = sys.stderr
            else:
                text = record.getMessage()
                if getattr(record, "lowthrust_newline", True):
                    text += "\n"
                stream = sys.stderr if stream_id == STDERR else sys.stdout
            if stream is None:  # no console at all (pythonw)
                return
            stream.write(text)
            # Flushed at once, as the library's console output is, so that the two streams and the
            # output of code that writes to the file descriptors keep their order.
            stream.flush()
        except Exception:
            self.handleError(record)


CONSOLE_HANDLER = ConsoleHandler(fallback=True)


def one_line(exc: BaseException) -> str:
    """An exception's message on one line (its type's name when it has none)."""
    return " ".join(str(exc).split()) or type(exc).__name__


# A library message: its level, its stream and its text.
Message = Tuple[int, int, str]

# The messages held back by held(), None when none are.
_held: Optional[List[Message]] = None


# The Newton solver's own diagnostics (its fragments), and what each means to a user: the sentence
# is said at the message's level, the raw text at the debug level only.
NEWTON_MEANINGS = (
    ("No quadratic or superlinear convergence",
     "the Newton iteration ended before its convergence became fast: the solution may be less "
     "accurate than the tolerance asked; check its residual"),
    ("Monotonicity test failed",
     "the Newton iteration stalled: the Jacobian may be inaccurate; try --search"),
    ("quadratic convergence slowed down",
     "the Newton iteration slowed down: the tolerance <rtol> may be too strict"),
    ("Damping factor has become too small",
     "the Newton iteration stalled (its damping factor became too small): the guess may be far "
     "from a solution or the Jacobian inaccurate; try --search"),
    ("Iteration terminates due to singular jacobian",
     "the Newton iteration stopped at a singular Jacobian: try another guess or --search"),
)


# What a failed solve's last Newton solver code means.
NEWTON_CODES = {
    1: "the Jacobian became singular",
    2: "the iteration limit <max_iter> was reached",
    3: "the Newton iteration stalled (its damping factor became too small): the start may be far "
       "from a solution",
    4: "the Newton iteration ended before its convergence became fast",
}
_CODE = re.compile(r"\(last Newton solver code (\d+)\)")


def explain_failure(reason: str) -> str:
    """A failed solve's reason with the meaning of its last Newton solver code and what may help
    (``--search``, ``--retry-failed``); the reason as it is when it names no known code."""
    def meaning(match: "re.Match[str]") -> str:
        said = NEWTON_CODES.get(int(match.group(1)))
        return match.group(0) if said is None else f"{match.group(0)}: {said}"
    explained = _CODE.sub(meaning, reason)
    if explained == reason:
        return reason
    return explained + "; --search or --retry-failed may find it"


def newton_meaning(text: str) -> Optional[str]:
    """The sentence that says what one of the Newton solver's raw diagnostics means, or None for
    another text."""
    for fragment, meaning in NEWTON_MEANINGS:
        if fragment in text:
            return meaning
    return None


def _forward(level: int, stream: int, text: str) -> None:
    """The library's sink: one message as one record of the "lowthrust" logger (the Newton
    solver's raw diagnostics as the sentence of :data:`NEWTON_MEANINGS`, raw at debug)."""
    if _held is not None:
        _held.append((level, stream, text))
        return
    meaning = newton_meaning(text) if level != MONITOR else None
    if meaning is not None:
        _emit(MONITOR, stream, text)
        _emit(level, stream, meaning + "\n")
        return
    _emit(level, stream, text)


def _emit(level: int, stream: int, text: str) -> None:
    py_level = _TO_LOGGING.get(level, logging.INFO)
    if not logger.isEnabledFor(py_level):
        return
    newline = text.endswith("\n")
    logger.log(py_level, text[:-1] if newline else text,
               extra={"lowthrust_stream": stream, "lowthrust_newline": newline})


def _threshold(level: int) -> int:
    """The library threshold that lets through the messages logged at level or above."""
    for threshold in (MONITOR, INFO, WARNING, ERROR):
        if _TO_LOGGING[threshold] >= level:
            return threshold
    return SILENT


def _logging_level(level: Union[int, str]) -> int:
    if isinstance(level, bool) or not isinstance(level, (int, str)):
        raise TypeError(f"the log level must be a logging level or its name, got {level!r}")
    if isinstance(level, str):
        value = logging.getLevelName(level.upper())
        if not isinstance(value, int):
            raise ValueError(f"unknown log level name {level!r}; expected one of DEBUG, INFO, "
                             f"WARNING, ERROR, CRITICAL")
        return value
    if level < 0:
        raise ValueError(f"a log level cannot be negative, got {level}")
    return level


def set_log_level(level: Union[int, str]) -> None:
    """Sets how much the library says: a logging level (``logging.INFO``) or its name (``"info"``).

    Sets both the level of the ``"lowthrust"`` logger and the library's own threshold, so that
    messages below the level are not even formatted.  ``DEBUG`` shows everything, the Newton
    monitor included; ``INFO`` the progress messages; ``CRITICAL`` nothing (the library never logs
    at that level).
    """
    value = _logging_level(level)
    if _main is not None:
        _main.setLogLevel(_threshold(value))
    logger.setLevel(value)


@contextlib.contextmanager
def log_level(level: Union[int, str]) -> Iterator[None]:
    """:func:`set_log_level` for the ``with`` block only: the logger's level and the library's
    threshold come back afterwards, also when the block raises."""
    saved_level = logger.level
    saved_threshold = _main.getLogLevel() if _main is not None else None
    try:
        set_log_level(level)
        yield
    finally:
        logger.setLevel(saved_level)
        if _main is not None and saved_threshold is not None:
            _main.setLogLevel(saved_threshold)


@contextlib.contextmanager
def quiet() -> Iterator[None]:
    """Silences the library inside the ``with`` block: no message is formatted or written.  The
    previous threshold comes back afterwards, also when the block raises.  Exceptions still carry
    their messages."""
    if _main is None:  # no library, nothing to silence
        yield
        return
    previous = _main.getLogLevel()
    _main.setLogLevel(SILENT)
    try:
        yield
    finally:
        _main.setLogLevel(previous)


@contextlib.contextmanager
def held() -> Iterator[List[Message]]:
    """Holds the library's messages of the ``with`` block back, in the list it yields, for the
    caller to pass on with :func:`replay` once it knows what they are worth (the messages of an
    attempt that failed and was followed by another, for example)."""
    global _held
    saved, _held = _held, []
    try:
        yield _held
    finally:
        _held = saved


def replay(messages: Sequence[Message], level: Optional[int] = None,
           warnings_only: bool = False) -> None:
    """Passes messages held by :func:`held` on to the logger, at their own level or at the
    library's ``level`` (``MONITOR``: the debug level); with ``warnings_only`` the informative
    ones at the debug level only (a call that succeeded says nothing more)."""
    for own, stream, text in messages:
        if level is not None:
            own = level
        elif warnings_only and own > WARNING:
            own = MONITOR
        _forward(own, stream, text)


def install() -> None:
    """Sends the library's messages to the "lowthrust" logger (done when the package is imported).

    ``lowthrust._main.setLogSink(None)`` sends them straight to the console again.
    """
    if _main is None:
        raise ImportError("lowthrust.log.install needs the extension module lowthrust._main, "
                          "which could not be imported")
    _main.setLogSink(_forward)


logger.addHandler(CONSOLE_HANDLER)
if logger.level == logging.NOTSET:  # unless the application configured it first
    # The library's progress texts (info), not its monitor (debug): the Pythonic calls hold their
    # info texts back on success, the extension module's own functions say what they always said.
    logger.setLevel(logging.INFO)
if _main is not None:
    install()
