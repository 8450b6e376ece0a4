"""The engines of a sweep: a local pool of worker processes, or the workers of a Dask cluster.

Both take the ready points of a :class:`~lowthrust.sweep.plan.Plan` and hand each completed row
back to it; a point whose worker dies or whose task fails becomes a row with code ``LOST``.
"""

import importlib
import logging
import os
import signal
import time
import warnings
from typing import TYPE_CHECKING, Any, Callable, Dict, Iterable

from ..log import one_line
from .parameters import LOST, Row, SweepError
from .plan import Plan
from .point import Task, failed_row

# The engines' modules are imported when a sweep runs: importing lowthrust stays quick.
if TYPE_CHECKING:  # pragma: no cover
    import concurrent.futures


def _lost(task: Task, reason: str) -> Row:
    return failed_row(task, LOST, reason)


def run_local(plan: Plan, jobs: int, on_row: Callable[[Row], None],
              task_function: Callable[[Task], Row]) -> None:
    """Runs the plan on a pool of jobs worker processes; a point whose worker dies is a lost row."""
    import concurrent.futures
    import multiprocessing
    from concurrent.futures.process import BrokenProcessPool

    context = multiprocessing.get_context("forkserver")
    context.set_forkserver_preload(["lowthrust"])

    def new_pool(workers: int) -> "concurrent.futures.ProcessPoolExecutor":
        return concurrent.futures.ProcessPoolExecutor(workers, mp_context=context,
                                                      initializer=_ignore_sigint)

    pool = new_pool(jobs)
    in_flight: "Dict[concurrent.futures.Future, Task]" = {}
    try:
        while plan.remaining():
            for task in plan.ready(jobs - len(in_flight)):
                in_flight[pool.submit(task_function, task)] = task
            done, _ = concurrent.futures.wait(in_flight,
                                              return_when=concurrent.futures.FIRST_COMPLETED)
            suspects = []
            for future in done:
                task = in_flight.pop(future)
                try:
                    row = future.result()
                except BrokenProcessPool:
                    suspects.append(task)
                    continue
                except Exception as exc:  # a fault of the task itself: that point only
                    row = _lost(task, f"the worker failed: {one_line(exc)}")
                for final in plan.complete(task.point, row):
                    on_row(final)
            if suspects:
                # A worker died and took the pool with it: every point it held is suspect. Each
                # runs again alone; the one that kills its worker again is lost.
                suspects += list(in_flight.values())
                in_flight.clear()
                pool.shutdown(wait=False)
                for task in sorted(suspects, key=lambda t: t.point):
                    alone = new_pool(1)
                    try:
                        row = alone.submit(task_function, task).result()
                    except BrokenProcessPool:
                        row = _lost(task, "the worker process died while solving this point")
                    except Exception as exc:
                        row = _lost(task, f"the worker failed: {one_line(exc)}")
                    finally:
                        alone.shutdown(wait=True)
                    for final in plan.complete(task.point, row):
                        on_row(final)
                pool = new_pool(jobs)
    except KeyboardInterrupt:
        # Keep what the running points finish within a moment, then stop the workers.
        done, _ = concurrent.futures.wait(in_flight, timeout=1.0)
        for future in done:
            task = in_flight[future]
            if future.exception() is None:
                # A failed row held for its retry is dropped: --resume runs that point again.
                for final in plan.complete(task.point, future.result()):
                    on_row(final)
        _stop(pool, in_flight)
        raise
    except BaseException:
        _stop(pool, in_flight)
        raise
    pool.shutdown(wait=True)


def _stop(pool: "concurrent.futures.ProcessPoolExecutor",
          in_flight: "Iterable[concurrent.futures.Future]") -> None:
    """Stops the pool now: no queued task starts, the running ones are ended with their worker."""
    workers = list(dict(getattr(pool, "_processes", None) or {}).values())
    for future in in_flight:
        future.cancel()
    pool.shutdown(wait=False)
    for process in workers:
        if process.is_alive():
            process.terminate()
    for process in workers:
        process.join(1.0)


def run_dask(plan: Plan, address: str, on_row: Callable[[Row], None],
             task_function: Callable[[Task], Row]) -> None:
    """Runs the plan on the workers of a Dask distributed scheduler."""
    for name in ("distributed", "distributed.client", "distributed.worker"):
        logging.getLogger(name).setLevel(logging.ERROR)
    try:
        # Imported by name: Debian's Dask is written for newer interpreters than the type check's.
        distributed = importlib.import_module("distributed")
        Client, as_completed = distributed.Client, distributed.as_completed
        KilledWorker = importlib.import_module("distributed.scheduler").KilledWorker
    except ImportError as exc:
        raise SweepError(f"--scheduler needs Dask distributed (python3-distributed): {exc}") \
            from None
    try:
        with warnings.catch_warnings():  # Debian's tornado and distributed disagree on versions
            warnings.simplefilter("ignore", DeprecationWarning)
            client = Client(address, timeout=10, set_as_default=False)
    except (OSError, TimeoutError, ValueError) as exc:
        raise SweepError(f"cannot reach the Dask scheduler {address}: {one_line(exc)}") from None
    futures: Dict[Any, Task] = {}
    try:
        running = as_completed(loop=client.loop)

        def submit() -> None:
            for task in plan.ready(len(plan.todo)):
                future = client.submit(task_function, task, pure=False,
                                       key=f"lowthrust-sweep-{os.getpid()}-{task.point}-"
                                           f"{time.monotonic_ns()}")
                futures[future] = task
                running.add(future)

        submit()
        for future in running:
            task = futures.pop(future)
            try:
                row = future.result()
            except KilledWorker:
                row = _lost(task, "the Dask worker died while solving this point")
            except Exception as exc:
                row = _lost(task, f"the Dask task failed: {one_line(exc)}")
            for final in plan.complete(task.point, row):
                on_row(final)
            submit()
    finally:
        if futures:
            client.cancel(list(futures))
        client.close()


def _ignore_sigint() -> None:
    """Worker initializer: Ctrl-C reaches the whole process group; the parent alone handles it."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
