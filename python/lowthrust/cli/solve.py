"""``lowthrust solve``: solve the transfer of a problem file, from its guess or by a search."""

import argparse
import math
import sys
from typing import Any, Callable, Dict, Optional

from .. import checks, core
from .common import (EXIT_FAILED, EXIT_OK, NEWTON_ITERATION_MONITOR, PROG, InputError,
                     add_density_option, add_output_options, add_search_options,
                     apply_output_options, check_written, epilog, error, files_written,
                     library_call, minimum_time, one_line, read_problem, say_files, search,
                     started, write_json)


def add_parser(commands: Any, prog: str) -> None:
    parser = commands.add_parser(
        "solve", help="solve the transfer problem of an XML file",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Solve the transfer problem of an XML problem file (by a search when the "
        "file gives no guess, or with --search), print a summary and write the report and "
        "trajectory files the file names (where it names them) or the options give. A file "
        "whose objective is MIN PROPELLANT (or --objective propellant) solves the minimum-time "
        "transfer first, then the transfer of the given duration that leaves the most mass.",
        epilog=epilog(prog, ["solve examples/gto_geo.xml",
                             "solve problem.xml --report r.xml --trajectory t.txt --density 20",
                             "solve problem.xml --json -",
                             "solve problem.xml --search --jobs 2 --time-limit 30",
                             "solve examples/gto_geo_propellant.xml",
                             "solve examples/gto_geo.xml --objective propellant --duration 130"]
                      ))
    parser.add_argument("problem", metavar="FILE.xml", help="XML problem file")
    parser.add_argument("--report", metavar="FILE", help="solution report (overrides the file's)")
    parser.add_argument("--trajectory", metavar="FILE",
                        help="trajectory file (overrides the file's)")
    add_density_option(parser)
    parser.add_argument("--json", metavar="FILE",
                        help="also write the report's figures as JSON ('-': standard output, "
                             "which then holds nothing else)")
    parser.add_argument("--objective", choices=core.OBJECTIVES,
                        help="minimum transfer time, or the least propellant for a duration "
                             "(default: the file's <ocp objective=...>)")
    parser.add_argument("--duration", type=float, metavar="DAYS",
                        help="duration of the minimum-propellant transfer, in days (overrides "
                             "the file's <ocp>/<duration>; implies --objective propellant)")
    parser.add_argument("--jacobian", choices=core.JACOBIANS,
                        help="how the Newton iterations differentiate the residuals: the "
                             "derivative of the propagation's own steps, or forward differences "
                             "(default: integrated for the minimum time and the search, "
                             "difference for the minimum-propellant continuation)")
    add_output_options(parser, newton=True)
    add_search_options(parser)
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    problem = read_problem(args)
    context = problem.context
    try:
        duration = core.propellant_duration(problem.definition, args.objective, args.duration)
    except ValueError as exc:
        message = str(exc).replace("objective='propellant'", "--objective propellant")
        message = message.replace("duration_days", "--duration")
        raise InputError(f"{args.problem}: {message}") from None
    apply_output_options(args, context)
    if args.jacobian is not None:
        context.differenceJacobian = args.jacobian == "difference"
    if args.verbose:
        context.verbose = max(context.verbose, NEWTON_ITERATION_MONITOR)
    if duration is not None:
        return _run_propellant(args, problem, duration)
    began = started()
    # The outputs appear under their names only when the run succeeded (not on Ctrl-C).
    if args.search or not core.has_guess(context):
        with checks.staged_outputs(context) as staged:
            figures = search(args, problem)
            if figures is None:
                checks.discard(staged)
        if figures is None:
            return EXIT_FAILED
    else:
        try:
            with library_call(), checks.staged_outputs(context) as staged:
                solved = core.solve_guess(problem.definition, context, args.verbose)
                if solved.figures is None:
                    checks.discard(staged)
        except RuntimeError as exc:
            raise InputError(f"{args.problem}: {one_line(exc)}") from None
        if solved.figures is None:
            error(f"{args.problem}: {solved.reason}")
            return EXIT_FAILED
        figures = solved.figures
    power = core.power_figures(problem.definition)
    if power is not None:
        figures["power"] = power
    if args.json and not write_json(args.json, figures):
        return EXIT_FAILED
    if not args.quiet:
        _print_summary(args.problem, problem.definition, figures)
    say_files(args, files_written(context, args.json))
    return EXIT_OK if check_written(context, began) else EXIT_FAILED


def _print_summary(path: str, definition: Any, figures: Dict[str, Any]) -> None:
    x = figures["unknowns"]
    spacecraft = definition.spacecraft
    dv = figures["dv_m_s"]
    search_figures = figures.get("search")
    if search_figures is not None:
        extremals = search_figures["extremals"]
        times = ", ".join(f"{e['days']:.3f}" for e in extremals[:8])
        more = len(extremals) - 8
        stop = (" (time limit reached)" if search_figures["timed_out"] else
                " (stopped: no new extremal)" if search_figures["stopped_early"] else "")
        print(f"{PROG}: solved {path} by a search ({search_figures['route']} route)")
        print(f"   search          {search_figures['starts']} starts on {search_figures['jobs']} "
              f"threads, {search_figures['converged']} converged, {len(extremals)} distinct "
              f"extremals in {search_figures['seconds']:.2f} s{stop}")
        print(f"   extremals       {times}{f' and {more} more' if more > 0 else ''} days")
    else:
        print(f"{PROG}: solved {path}")
    print(f"   unknowns        {' '.join(f'{v:.8g}' for v in x[:6])}, theta={x[6]:.8g}")
    if search_figures is None:
        print(f"   final longitude {figures['longitude_rad']:.3f} rad "
              f"({figures['revolutions']:.1f} revolutions)")
    print(f"   transfer time   {figures['duration_days']:.3f} days")
    print(f"   delta-v         {dv:.3f} m/s")
    propellant = spacecraft.mass * -math.expm1(-dv / spacecraft.propulsion.g0Isp)
    if search_figures is not None:
        propellant = figures["propellant_kg"]
    print(f"   propellant      {propellant:.3f} kg of {spacecraft.mass:g} kg")
    power = figures.get("power")
    if power is not None:
        print(f"   power           {power['array_kw']:g} kW at 1 AU, {power['distance_law']}, "
              f"{power['degradation_pct_yr']:g} %/yr, bus {power['bus_kw']:g} kW, margin "
              f"{power['margin']:g}; {power['thrusters']} x {power['thruster']}, reference "
              f"{1e3 * power['reference_thrust_n']:.2f} mN at Isp {power['reference_isp_s']:.0f} s")
    _print_miss(figures.get("convergence", {}).get("terminal_miss"))
    sys.stdout.flush()


def _print_miss(miss: Optional[Dict[str, float]]) -> None:
    """The final orbit against the target: the figures the target kind fixes."""
    if not miss:
        return
    parts = [f"a {miss['sma_m']:.3g} m"]
    if "ecc" in miss:
        parts.append(f"e {miss['ecc']:.2g}")
    if "plane_deg" in miss:
        parts.append(f"plane {miss['plane_deg']:.2g} deg")
    if "aop_deg" in miss:
        parts.append(f"aop {miss['aop_deg']:.2g} deg")
    print(f"   terminal miss   {', '.join(parts)}")


def _run_propellant(args: argparse.Namespace, problem: core.Problem, duration: float) -> int:
    """The minimum-propellant transfer of duration days: the minimum-time transfer (its files not
    written), then the continuation to the duration; writes the files of the solution."""
    context = problem.context
    fastest_context = core.copy_context(context)
    fastest_context.outputFilename = ""
    fastest_context.reportFilename = ""
    fastest = minimum_time(args, core.Problem(problem.definition, fastest_context, problem.path),
                           "the minimum-time transfer: ")
    if fastest is None:
        return EXIT_FAILED
    try:
        with library_call():
            figures, failure, xml = core.solve_propellant(
                problem.definition, context, fastest, duration, verbose=args.verbose,
                jacobian=core.jacobian_method(args.jacobian))
    except RuntimeError as exc:
        raise InputError(f"{args.problem}: {one_line(exc)}") from None
    if figures is None:
        error(f"{args.problem}: {failure}")
        return EXIT_FAILED
    return _finish_propellant(args, problem, figures, xml)


def _finish_propellant(args: argparse.Namespace, problem: core.Problem,
                       figures: Dict[str, Any], xml: str) -> int:
    """Writes the files of a solved minimum-propellant transfer (by the library's writers) and
    prints its summary."""
    context = problem.context
    transfer = core.PropellantTransfer(problem, figures, xml)
    if context.outputFilename and not _write(
            context.outputFilename, "trajectory file", transfer.write_trajectory):
        return EXIT_FAILED
    if context.reportFilename and not _write(
            context.reportFilename, "report", transfer.write_report):
        return EXIT_FAILED
    if args.json and not write_json(args.json, figures):
        return EXIT_FAILED
    if not args.quiet:
        _print_propellant(args.problem, problem.definition, figures)
    say_files(args, files_written(context, args.json))
    return EXIT_OK


def _write(name: str, what: str, writer: Callable[[str], None]) -> bool:
    """writer(name) (each writes under a temporary name and renames); False after saying why."""
    try:
        writer(name)
    except OSError as exc:
        error(f"cannot write the {what} {name}: {exc.strerror}")
        return False
    except core.SolveError as exc:
        error(f"cannot write the {what} {name}: {exc.reason}")
        return False
    return True


def _print_propellant(path: str, definition: Any, figures: Dict[str, Any]) -> None:
    x = figures["unknowns"]
    duration = figures["duration_days"]
    print(f"{PROG}: solved {path} (minimum propellant)")
    print(f"   objective       minimum propellant in {duration:.3f} days")
    print(f"   unknowns        {' '.join(f'{v:.8g}' for v in x[:6])}, theta={x[6]:.8g}, "
          f"lambda_t={x[7]:.8g}")
    print(f"   propellant      {figures['propellant_kg']:.3f} kg of "
          f"{definition.spacecraft.mass:g} kg (delta-v {figures['dv_m_s']:.3f} m/s)")
    print(f"   thrust time     {figures['thrust_days']:.3f} days")
    print(f"   coast time      {figures['coast_days']:.3f} days")
    print(f"   duty cycle      {figures['duty_cycle']:.3f}")
    print(f"   minimum time    {figures['minimum_time_days']:.3f} days, "
          f"{figures['minimum_time_propellant_kg']:.3f} kg of propellant")
    print(f"   trade slope     {figures['minimum_time_slope_kg_per_day']:.3f} kg of propellant "
          f"saved per day added to the minimum time")
    _print_miss(figures.get("convergence", {}).get("terminal_miss"))
    sys.stdout.flush()
