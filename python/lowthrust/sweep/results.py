"""The results file of a sweep: one CSV row per point, appended and flushed as each completes.

The columns are the varied parameters, then :data:`RESULT_COLUMNS`; a resumed sweep reads the
rows already written back with the types of a row just solved (:func:`parse_row`).
"""

import csv
import io
import os
from typing import Any, Dict, Iterable, List, Mapping, Optional, Sequence, TextIO

from .parameters import RESULT_COLUMNS, ResultsWriteError, Row, SweepError, text_value, value_text


def _csv_text(value: Any) -> str:
    if value is None:
        return ""
    if isinstance(value, float):
        return repr(value)  # shortest text that reads back as the same number
    return str(value)


class ResultsFile:
    """The CSV file of a sweep: one row per point, appended and flushed as each completes."""

    def __init__(self, path: str, names: Sequence[str]) -> None:
        self.path = path
        self.header = list(names) + RESULT_COLUMNS
        self.names = list(names)
        self._stream: Optional[TextIO] = None
        self._fresh = False

    def read(self) -> List[Dict[str, str]]:
        """The rows already in the file (a last line cut by a crash is dropped from the file)."""
        try:
            with open(self.path, newline="") as stream:
                text = stream.read()
        except FileNotFoundError:
            return []
        except OSError as exc:
            raise SweepError(f"cannot read the results file {self.path}: {exc.strerror}") from None
        if not text:
            return []
        if not text.endswith("\n"):  # the last row was being written when the sweep died
            text = text[:text.rfind("\n") + 1]
            self._rewrite_text(text)
        reader = csv.reader(text.splitlines())
        header = next(reader, None)
        if header != self.header and header and header[:len(self.names)] == self.names:
            raise SweepError(f"the results file {self.path} has the columns of another version "
                             f"of lowthrust: --overwrite replaces it")
        if header != self.header:
            found = ", ".join(header[:header.index("code")] if header and "code" in header
                              else header or [])
            raise SweepError(f"the results file {self.path} holds another sweep (parameters: "
                             f"{found or 'none'}; this one varies {', '.join(self.names)})")
        rows = []
        for line in reader:
            if len(line) != len(self.header):
                raise SweepError(f"the results file {self.path} has a row of {len(line)} fields "
                                 f"instead of {len(self.header)}")
            rows.append(dict(zip(self.header, line)))
        return rows

    def _rewrite_text(self, text: str) -> None:
        partial = f"{self.path}.partial"
        try:
            with open(partial, "w", newline="") as stream:
                stream.write(text)
            os.replace(partial, self.path)
        except OSError as exc:
            raise SweepError(f"cannot write the results file {self.path}: {exc.strerror}") \
                from None

    def rewrite(self, rows: Iterable[Mapping[str, str]]) -> None:
        """Replaces the file's rows (the header stays)."""
        lines = [self.header] + [[r[c] for c in self.header] for r in rows]
        self._rewrite_text("".join(_csv_line(line) for line in lines))

    def open(self, fresh: bool) -> None:
        """Prepares the file for appending (fresh: replacing it).  Nothing is written before the
        first row, so that a sweep that ends before (an engine it cannot reach) leaves no file
        behind, or the file as it was."""
        self._fresh = fresh

    def _start(self) -> TextIO:
        try:
            exists = not self._fresh and os.path.exists(self.path) and \
                os.path.getsize(self.path) > 0
            stream = open(self.path, "a" if exists else "w", newline="")
            if not exists:
                stream.write(_csv_line(self.header))
                stream.flush()
        except OSError as exc:
            raise ResultsWriteError(f"cannot write the results file {self.path}: "
                                    f"{exc.strerror}") from None
        return stream

    def append(self, row: Row) -> None:
        if self._stream is None:
            self._stream = self._start()
        try:
            self._stream.write(_csv_line([value_text(c, row[c]) if c in self.names
                                          else _csv_text(row.get(c)) for c in self.header]))
            self._stream.flush()
        except OSError as exc:
            raise ResultsWriteError(f"cannot write the results file {self.path}: "
                                    f"{exc.strerror}; the rows before are in it") from None

    def close(self) -> None:
        if self._stream is not None:
            self._stream.close()
            self._stream = None


def _csv_line(fields: Sequence[str]) -> str:
    buffer = io.StringIO()
    csv.writer(buffer, lineterminator="\n").writerow(fields)
    return buffer.getvalue()


def parse_row(names: Sequence[str], text: Mapping[str, str]) -> Row:
    """A row read from the file, with the types of a row just solved."""
    row: Row = {}
    for column in names:
        row[column] = text_value(column, text[column])
    for column in RESULT_COLUMNS:
        value = text[column]
        if column in ("start", "error", "objective"):
            row[column] = value
        elif column in ("code", "evaluations", "eclipse_revolutions"):
            row[column] = int(value) if value else None
        else:
            row[column] = float(value) if value else None
    return row
