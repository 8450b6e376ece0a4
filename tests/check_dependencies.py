#!/usr/bin/env python3
"""Holds the library's layering to its rules, from the includes and the CMake link lines.

* src/core includes nothing of the project; src/integration and src/solver include nothing of the
  project but core and their own folder;
* every folder includes only the folders its row of ARCHITECTURE.md's table lists (MAY_INCLUDE): the
  records and the problem layer sit below driver/ and input/, and a new folder needs its row;
* there is no include cycle between folders;
* every library target's link line names exactly the targets whose headers it includes (no edge
  without an include, no include without an edge), external ones (Eigen, Xerces-C) included;
* python/lowthrust imports by its layers, bottom to top, with no cycle and no other module's private
  names (tests/check_python_layers.py, whose findings are reported here too).

Usage: check_dependencies.py [SOURCE_DIR]; prints every violation and exits 1 when there is one.
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_python_layers  # noqa: E402  (beside this file)

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
EXTERNAL = {"Eigen/": "Eigen3::Eigen", "xercesc/": "XercesC::XercesC"}
ONLY_CORE = ("integration", "solver")
# The folders each folder may include (ARCHITECTURE.md's table); python/ may include them all.
MAY_INCLUDE = {
    "core": set(),
    "primitives": {"core"},
    "frames": {"primitives", "core"},
    "mechanics": {"frames", "primitives", "core"},
    "environment": {"primitives", "core"},
    "averaging": {"environment", "core"},
    "dynamics": {"averaging", "environment", "mechanics", "frames", "primitives", "core"},
    "integration": {"core"},
    "propagation": {"integration", "dynamics", "averaging", "environment", "mechanics", "frames", "primitives", "core"},
    "solver": {"core"},
    "shooting": {"solver", "propagation", "integration", "dynamics", "mechanics", "core"},
    "records": {"dynamics", "environment", "mechanics", "core"},
    "problem": {"records", "dynamics", "mechanics", "core"},
    "driver": {"problem", "records", "shooting", "propagation", "dynamics", "mechanics", "core"},
    "input": {"records", "core"},
}


def folder_includes(src: pathlib.Path) -> dict:
    """Project folders each folder includes (itself left out)."""
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    result = {}
    for folder in sorted(folders):
        deps = set()
        for f in (src / folder).glob("*"):
            if f.suffix not in (".h", ".cpp"):
                continue
            for inc in INCLUDE.findall(f.read_text()):
                head = inc.split("/")[0]
                if "/" in inc and head in folders and head != folder:
                    deps.add(head)
        result[folder] = deps
    return result


def find_cycle(graph: dict):
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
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
            found = visit(node, [])
            if found:
                return found[found.index(found[-1]):]
    return None


def cmake_targets(root: pathlib.Path):
    text = re.sub(r"#.*", "", (root / "CMakeLists.txt").read_text())
    sources, links = {}, {}
    for m in re.finditer(r"lowthrust_library\(\s*(\w+)\s+(\w+)\s+([^)]*)\)", text):
        sources[m.group(1)] = (m.group(2), m.group(3).split())
    for m in re.finditer(r"target_link_libraries\(\s*(\w+)\s+PUBLIC\s*([^)]*)\)", text):
        links[m.group(1)] = set(m.group(2).split())
    return sources, links


def check(root: pathlib.Path) -> list:
    src = root / "src"
    problems = []
    graph = folder_includes(src)
    if graph.get("core"):
        problems.append(f"src/core includes {sorted(graph['core'])}; it must include nothing of the project")
    for folder in ONLY_CORE:
        extra = graph.get(folder, set()) - {"core"}
        if extra:
            problems.append(f"src/{folder} includes {sorted(extra)}; it may include only core")
    for folder, deps in sorted(graph.items()):
        if folder == "python":
            continue
        if folder not in MAY_INCLUDE:
            problems.append(f"src/{folder} has no row in the layering rules (MAY_INCLUDE)")
            continue
        extra = deps - MAY_INCLUDE[folder]
        if extra:
            problems.append(f"src/{folder} includes {sorted(extra)}, which its row does not list")
    library_folders = {k: v for k, v in graph.items() if k != "python"}
    cycle = find_cycle(library_folders)
    if cycle:
        problems.append("include cycle between folders: " + " -> ".join(cycle))

    sources, links = cmake_targets(root)
    owner = {}  # header path relative to src -> target
    for target, (folder, files) in sources.items():
        for f in files:
            stem = pathlib.Path(f).stem
            owner[f"{folder}/{f}"] = target
            if (src / folder / f"{stem}.h").exists():
                owner[f"{folder}/{stem}.h"] = target
    by_folder = {}
    for target, (folder, _) in sources.items():
        by_folder.setdefault(folder, []).append(target)
    for header in sorted(src.glob("*/*.h")):
        rel = f"{header.parent.name}/{header.name}"
        if rel in owner or header.parent.name == "python":
            continue
        targets = by_folder.get(header.parent.name, [])
        if len(targets) != 1:
            problems.append(f"src/{rel} has no source file and its folder has {len(targets)} targets")
        else:
            owner[rel] = targets[0]
    for target, (folder, _) in sorted(sources.items()):
        needed = set()
        for rel, t in owner.items():
            if t != target:
                continue
            for inc in INCLUDE.findall((src / rel).read_text()):
                if inc in owner and owner[inc] != target:
                    needed.add(owner[inc])
                for prefix, external in EXTERNAL.items():
                    if inc.startswith(prefix):
                        needed.add(external)
        declared = links.get(target, set())
        for dep in sorted(needed - declared):
            problems.append(f"{target} includes headers of {dep} but does not link it")
        for dep in sorted(declared - needed):
            problems.append(f"{target} links {dep} but includes none of its headers")
    problems += check_python_layers.check(root)
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[1])
    problems = check(root)
    for p in problems:
        print(p)
    print(f"dependency check: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
