"""The errors of the front doors: a problem that cannot be read, a solve that found nothing.

Both carry a one-line message; the command line turns them into one ``lowthrust: error:`` line
and its exit status.
"""

from typing import Optional, Sequence


class InputError(Exception):
    """A problem file that cannot be used; the message names the file and the problem.

    ``warnings`` are the warnings of the checks that ran.  ``lenient_would_read`` is True when
    the reader's findings alone refused the file: reading it regardless of them
    (``read(..., lenient=True)``, the command line's ``--lenient``) would pass every other check.
    """

    def __init__(self, message: str, lenient_would_read: bool = False,
                 warnings: Sequence[str] = ()) -> None:
        super().__init__(message)
        self.lenient_would_read = lenient_would_read
        self.warnings = list(warnings)  # of the checks that ran before the refusal


class SolveError(RuntimeError):
    """A solve that found no transfer.

    ``code`` is the last Newton solver code (0 or 4 when the Newton method converged but what
    followed failed, for example the propagation of the solution; None when no Newton code
    applies, the message is then the reason alone), ``reason`` says what failed.
    """

    def __init__(self, reason: str, code: Optional[int]) -> None:
        said = f"(last Newton solver code {code})"
        super().__init__(reason if code is None or said in reason else f"{reason} {said}")
        self.reason = reason
        self.code = code
