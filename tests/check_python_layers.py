#!/usr/bin/env python3
"""Holds the lowthrust Python package to its layers, from its import statements.

Layers, bottom to top (a module may import only modules of lower layers, or of its own layer
without a cycle): the extension module and the modules that only wrap it; the core; the sweep
engines and the trade plot; the command line; the package's facade (``__init__``, ``__main__``).
No module imports another module's private ``_name`` (the extension module ``_main`` excepted).

Usage: check_python_layers.py [SOURCE_DIR]; prints every violation and exits 1 when there is one.
"""
import ast
import pathlib
import sys

LAYERS = {
    "_main": 0, "extension": 0, "version": 0, "constants": 0,
    "log": 1, "checks": 1, "plot": 1, "verify": 1,
    "errors": 2, "problem": 2, "runs": 2, "transfer": 2, "core": 2,
    "sweep": 3, "sweep_plot": 3, "export": 3,  # sweep: a package, its modules all in layer 3
    "cli": 4,
    "__init__": 5, "__main__": 5,
}


def module_name(package: pathlib.Path, path: pathlib.Path) -> str:
    parts = list(path.relative_to(package).with_suffix("").parts)
    if parts[-1] == "__init__" and len(parts) > 1:
        parts.pop()
    return ".".join(parts)


def layer(name: str) -> int:
    return LAYERS[name.split(".")[0]]


def resolve(current: str, is_package: bool, level: int, module: str) -> str:
    base = current.split(".") if is_package else current.split(".")[:-1]
    if level > 1:
        base = base[:len(base) - (level - 1)]
    return ".".join([p for p in base if p] + ([module] if module else []))


def imports(package: pathlib.Path):
    """(module, imported module, private names taken from it) of every import in the package."""
    for path in sorted(package.rglob("*.py")):
        name = module_name(package, path)
        is_package = path.name == "__init__.py"
        tree = ast.parse(path.read_text(), str(path))
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom) and node.level > 0:
                target = resolve(name if name != "__init__" else "", is_package or name == "__init__",
                                 node.level, node.module or "")
                for alias in node.names:
                    sub = f"{target}.{alias.name}" if target else alias.name
                    if sub.split(".")[0] in LAYERS and (not target or
                                                        (package / (sub.replace(".", "/") + ".py")).exists()
                                                        or (package / sub.replace(".", "/")).is_dir()):
                        yield name, sub, []
                    elif target:
                        private = [alias.name] if alias.name.startswith("_") and alias.name != "_main" \
                            and not alias.name.startswith("__") else []
                        yield name, target, private
            elif isinstance(node, ast.Import):
                for alias in node.names:
                    if alias.name == "lowthrust" or alias.name.startswith("lowthrust."):
                        yield name, alias.name[len("lowthrust."):] or "__init__", []
            elif isinstance(node, ast.Call) and getattr(node.func, "attr", "") == "import_module" \
                    and node.args and isinstance(node.args[0], ast.Constant) \
                    and str(node.args[0].value).startswith("lowthrust"):
                yield name, str(node.args[0].value)[len("lowthrust."):] or "__init__", []


def check(root: pathlib.Path) -> list:
    package = root / "python" / "lowthrust"
    problems = []
    graph = {}
    for source, target, private in imports(package):
        if source.split(".")[0] not in LAYERS or target.split(".")[0] not in LAYERS:
            problems.append(f"{source} or {target} has no layer in check_python_layers.py")
            continue
        if private:
            problems.append(f"{source} imports the private {', '.join(private)} of {target}")
        same_package = source.split(".")[0] == target.split(".")[0]
        if layer(target) > layer(source):
            problems.append(f"{source} (layer {layer(source)}) imports {target}, a layer above "
                            f"({layer(target)})")
        if not same_package or source != target:
            graph.setdefault(source, set()).add(target)
    # Cycles between modules (a package's __init__ importing its own modules is no cycle).
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if nxt == node.split(".")[0] and "." in node:
                continue  # a module of a package importing its package: the package's own files
            if state.get(nxt) == "open":
                return path + [node, nxt]
            if nxt not in state:
                found = visit(nxt, path + [node])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node, [])
            if cycle:
                problems.append("import cycle: " + " -> ".join(cycle[cycle.index(cycle[-1]):]))
                break
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[1])
    problems = check(root)
    for p in problems:
        print(p)
    print(f"python layer check: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
