"""``python3 -m lowthrust``: the command line of :mod:`lowthrust.cli`."""
import sys

from .cli import main

sys.exit(main())
