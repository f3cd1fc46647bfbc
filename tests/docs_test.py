#!/usr/bin/env python3
"""The examples of the documents, run as they are shown.

A document shows three kinds of example, each a block (a fenced block in
Markdown, a .nf block in the manual page):
  - commands: lines that start with "$ ", each followed by the lines of its
    standard output, which must be exactly what the command writes;
  - a file, marked "<!-- file: NAME -->" (or '.\\" file: NAME') just before
    it: written before the commands after it run;
  - a build recipe, marked "<!-- recipe: KIND -->": built as shown with the
    example project's sources, it must build, settle, rebuild greet.o alone
    after greet.c is touched, and make a deleted header again.
The commands of one document run in order in one folder that holds a copy
of examples/, with the declex under test first on the PATH.

Usage: docs_test.py DECLEX PACKAGE_FOLDER SOURCE_FOLDER DOCUMENT...
(PACKAGE_FOLDER "-": find_package(declex) finds the installed package.)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


ROFF_ESCAPES = [("\\-", "-"), ("\\&", ""), ("\\(dq", '"'), ("\\e", "\\")]


def unroff(line):
    for escape, plain in ROFF_ESCAPES:
        line = line.replace(escape, plain)
    return line


def blocks_of_markdown(text):
    """(marker, language, lines, line number) of each fenced block."""
    marker = None
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        found = re.match(r"<!-- (\S+): ?(.*?) -->$", lines[i].strip())
        if found:
            marker = (found.group(1), found.group(2))
        elif lines[i].strip().startswith("```"):
            language = lines[i].strip()[3:]
            start = i
            body = []
            i += 1
            while i < len(lines) and lines[i].strip() != "```":
                body.append(lines[i])
                i += 1
            yield marker, language, body, start + 1
            marker = None
        elif lines[i].strip():
            marker = None
        i += 1


def blocks_of_roff(text):
    marker = None
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        found = re.match(r'\.\\" (\S+): ?(.*)$', lines[i])
        if found:
            marker = (found.group(1), found.group(2))
        elif lines[i] == ".nf":
            start = i
            body = []
            i += 1
            while i < len(lines) and lines[i] != ".fi":
                body.append(unroff(lines[i]))
                i += 1
            yield marker, "", body, start + 1
            marker = None
        elif lines[i] not in (".PP", ".RS", ".RE"):
            marker = None
        i += 1


def commands_of(body):
    """(command, expected output) of each "$ " line of a block."""
    commands = []
    for line in body:
        if line.startswith("$ "):
            commands.append([line[2:], []])
        elif commands:
            commands[-1][1].append(line)
    return [(command, "".join(out + "\n" for out in output)) for command, output in commands]


def run(command, cwd, env):
    return subprocess.run(["bash", "-c", command], cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


# What a recipe builds from, and how.
GENERATED = ("examples/generated-headers", ["main.c", "greet.c", "words.c"])
RECIPES = {
    "make": (GENERATED, "Makefile"),
    "make-windows": (GENERATED, "Makefile"),
    "cmake": (GENERATED, "CMakeLists.txt"),
    "make-update": (("examples/hand-written-header", ["main.c", "greet.c", "greet.h"]), "Makefile"),
}

# A stand-in for cmd.exe: a recipe line runs as one plain command, and any
# shell syntax fails it.
NO_SHELL = r"""#!/bin/sh
case $2 in
  *['|&;<>()$`\"'\''*?']*|*'['*) echo "no shell here: $2" >&2; exit 1 ;;
esac
exec $2
"""


def check_recipe(document, line, kind, recipe, source, package, env):
    if kind not in RECIPES:
        fail("%s:%d: unknown recipe %s" % (document, line, kind))
        return
    (folder, sources), name = RECIPES[kind]
    where = "%s:%d (%s)" % (document, line, kind)
    builds = []
    if kind == "cmake":
        for generator in ("Ninja", "Unix Makefiles"):
            builds.append((generator, ["cmake", "--build", "build"],
                           ["cmake", "-S", ".", "-B", "build", "-G", generator] +
                           ([] if package == "-" else ["-Ddeclex_DIR=" + package])))
    else:
        goal = ["main.o", "greet.o"] if kind == "make-update" else []
        shell = ["SHELL=" + os.path.join(env["DOCS_WORK"], "no-shell")] if kind == "make-windows" else []
        builds.append(("make", ["make", "--no-print-directory"] + shell + goal, None))
    for label, build, configure in builds:
        tree = tempfile.mkdtemp(dir=env["DOCS_WORK"])
        for file in sources:
            shutil.copy(os.path.join(source, folder, file), tree)
        with open(os.path.join(tree, name), "w") as out:
            out.write("\n".join(recipe) + "\n")
        header = os.path.join(tree, "build" if configure else "", "greet.h")
        what = "%s, %s" % (where, label)
        if configure:
            done = subprocess.run(configure, cwd=tree, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                fail("%s: configure: %s" % (what, done.stdout.decode()[-2000:]))
                continue

        def step(step_name, want):
            # File times follow a coarse clock: a tick apart on both sides of the marker.
            marker = os.path.join(tree, ".marker")
            time.sleep(0.03)
            with open(marker, "w"):
                pass
            since = os.stat(marker).st_mtime_ns
            time.sleep(0.03)
            done = subprocess.run(build, cwd=tree, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                fail("%s, %s: the build failed: %s" % (what, step_name, done.stdout.decode()[-2000:]))
                return False
            made = set()
            for folder_name, _, files in os.walk(tree):
                for file in files:
                    if (file.endswith(".o") or file.endswith("-stamp")) and \
                            os.stat(os.path.join(folder_name, file)).st_mtime_ns > since:
                        made.add(file.replace(".c.o", ".o"))
            if want is not None and made != set(want):
                fail("%s, %s: made %s, expected %s" % (what, step_name, sorted(made), sorted(want)))
            if not configure:
                question = subprocess.run(build + ["-q"], cwd=tree, env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT)
                if question.returncode != 0:
                    fail("%s, %s: make -q says it is not up to date" % (what, step_name))
            return True

        if not step("the first build", None) or not os.path.exists(header):
            fail("%s: the first build made no greet.h" % what)
            continue
        step("the build after it", [])
        time.sleep(1.1)
        os.utime(os.path.join(tree, "greet.c"))
        step("greet.c touched", ["greet.o", "greet.h-stamp"])
        step("the build after that", [])
        if kind != "make-update":
            os.remove(header)
            step("greet.h deleted", None)
            if not os.path.exists(header):
                fail("%s: a deleted greet.h was not made again" % what)
            step("the build after that", [])


def check_document(document, declex, package, source, work):
    with open(document) as f:
        text = f.read()
    blocks = blocks_of_roff(text) if document.endswith(".1") else blocks_of_markdown(text)
    folder = tempfile.mkdtemp(dir=work)
    shutil.copytree(os.path.join(source, "examples"), os.path.join(folder, "examples"))
    env = dict(os.environ)
    env["PATH"] = os.path.dirname(declex) + os.pathsep + env["PATH"]
    env["LC_ALL"] = "C"
    env["DOCS_WORK"] = work
    cwd = folder
    tested = 0
    for marker, language, body, line in blocks:
        kind, value = marker if marker else (None, None)
        if kind == "file":
            with open(os.path.join(cwd, value), "w") as out:
                out.write("\n".join(body) + "\n")
        elif kind == "recipe":
            check_recipe(document, line, value, body, source, package, env)
            tested += 1
        elif any(b.startswith("$ ") for b in body):
            for command, expected in commands_of(body):
                tested += 1
                if command.startswith("cd "):
                    cwd = os.path.normpath(os.path.join(cwd, command[3:].strip()))
                    continue
                done = run(command, cwd, env)
                got = done.stdout.decode("utf-8", "replace")
                if got != expected:
                    fail("%s:%d: $ %s\n--- shown\n%s--- written (status %d)\n%s%s" %
                         (document, line, command, expected, done.returncode, got, done.stderr.decode()))
    if tested == 0:
        fail("%s: no example found" % document)
    print("%s: %d examples" % (document, tested))


def main():
    declex, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[3])
    package = sys.argv[2] if sys.argv[2] == "-" else os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "no-shell"), "w") as out:
            out.write(NO_SHELL)
        os.chmod(os.path.join(work, "no-shell"), 0o755)
        for document in sys.argv[4:]:
            check_document(document, declex, package, source, work)
    if failures:
        print("%d check(s) of the documents failed" % len(failures))
        return 1
    print("documents: all examples hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
