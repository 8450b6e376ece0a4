"""``lowthrust thruster``: a preset thruster's thrust, mass flow, Isp and efficiency at a power."""

import argparse
import os
from typing import Any

from .. import core
from .common import EXIT_OK, PROG, InputError, check_writable, epilog, one_line


def add_parser(commands: Any, prog: str) -> None:
    parser = commands.add_parser(
        "thruster", help="show a preset thruster at a power",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Print a preset thruster's thrust, mass flow, specific impulse and efficiency "
        "on the power given (COUNT thrusters sharing it; nothing runs below Pmin for one, the "
        "surplus above COUNT x Pmax is unused). --plot draws its curve over its power range. "
        "The presets: " + ", ".join(core.thruster_presets()) + ".",
        epilog=epilog(prog, ["thruster NEXT-high-Isp --power 4.5",
                             "thruster BPT-4000-high-Isp --power 9 --count 2 --plot bpt.png"],
                      "exit status: 0 success, 2 bad input (an unknown thruster, a figure that "
                      "cannot be written)"))
    parser.add_argument("model", metavar="MODEL", help="the preset's name")
    parser.add_argument("--power", type=float, required=True, metavar="KW",
                        help="the power available [kW]")
    parser.add_argument("--count", type=int, default=1, metavar="N",
                        help="thrusters sharing the power (default 1)")
    parser.add_argument("--plot", metavar="FIGURE.png",
                        help="draw thrust, Isp and efficiency against the power into this file")
    parser.add_argument("-q", "--quiet", action="store_true", help="print nothing but errors")
    parser.set_defaults(run=run, verbose=False)


def run(args: argparse.Namespace) -> int:
    point = core.thruster_performance(args.model, args.power, args.count)
    if args.plot:
        _plot(args)
    if args.quiet:
        return EXIT_OK
    print(f"{args.model} x{args.count} on {args.power:g} kW")
    if point["running"] == 0:
        print("   nothing runs: the power is below Pmin for one thruster")
        return EXIT_OK
    print(f"   running         {point['running']} (taking {point['power_kw']:.4f} kW)")
    print(f"   thrust          {1e3 * point['thrust_n']:.2f} mN")
    print(f"   mass flow       {1e6 * point['mass_flow_kg_s']:.4f} mg/s")
    print(f"   Isp             {point['isp_s']:.1f} s")
    print(f"   efficiency      {point['efficiency']:.4f}")
    if args.plot:
        print(f"{PROG}: figure written to {args.plot}")
    return EXIT_OK


def _plot(args: argparse.Namespace) -> None:
    import matplotlib

    matplotlib.use("Agg")  # the command line draws into files only
    import matplotlib.pyplot as plt
    import numpy as np

    if not os.path.splitext(args.plot)[1]:
        args.plot += ".png"
    check_writable(args.plot, "figure")
    top = max(args.power, 1e-3) * 1.5
    powers = np.linspace(0.0, top, 400)
    points = [core.thruster_performance(args.model, float(p), args.count) for p in powers]
    running = np.array([p["running"] > 0 for p in points])
    fig, axes = plt.subplots(3, 1, sharex=True, figsize=(6.5, 6.5))
    for ax, key, scale, label in ((axes[0], "thrust_n", 1e3, "thrust [mN]"),
                                  (axes[1], "isp_s", 1.0, "Isp [s]"),
                                  (axes[2], "efficiency", 1.0, "efficiency [-]")):
        values = np.array([scale * p[key] for p in points])
        ax.plot(powers[running], values[running])
        ax.axvline(args.power, color="0.6", linestyle="--")
        ax.set_ylabel(label)
    axes[2].set_xlabel("power available [kW]")
    axes[0].set_title(f"{args.model} x{args.count}")
    fig.tight_layout()
    try:
        fig.savefig(args.plot, dpi=110)
    except ValueError as exc:
        raise InputError(f"cannot write the figure {args.plot}: {one_line(exc)}") from None
    finally:
        plt.close(fig)
