#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md as they are written.

Every fenced block in a language a reader would paste somewhere (c,
python, pycon, console, js, mjs, cjs) is run, unless the line just before
it says why not: `<!-- not run: REASON -->` (a Windows host, a cluster of
machines, the build itself); a sh block is never run and must say why.
Each document gets a fresh work folder laid out as the source tree's top
after `make`: a copy of `examples/`, `build/velmora`, `build/libvelmora.so*`
and `build/include/` (the version header), `include/`, `python/`, the
Makefile and `scripts/`, and `velmora` on the PATH as after an install.
Its blocks run in document order, so a later block finds the files an
earlier one wrote.

- ```c file=NAME, ```python file=NAME, ```mjs file=NAME ... : written to
  NAME in the work folder (a later console block compiles or runs it).
- ```c without a name: compiled against include/ and build/ and run; it
  must exit 0.  ```python without a name: run with PYTHONPATH=python and
  VELMORA_LIBRARY=build/libvelmora.so.1, as the Python page says; exit 0.
  Either may be followed by an ```output block: its exact standard output.
- ```pycon: a Python session checked by doctest, in that environment.
- ```console: `$ ` lines are commands (a trailing `\\` continues one), the
  lines after each are what it prints, standard output and error together
  as a terminal shows them: a CR LF line end reads as LF there, and the
  time of a summary (`in 0.0 s`, npm's `in 1s`) is not compared.  A line
  `...` stands for any lines.  The commands run in one shell; each must
  exit 0 unless its status is shown (`; echo "exit $?"` after it, or
  `echo $?` as the next command).
- ```sh: commands to type that the test cannot run as they are (the
  build, an install, a server): each such block must say why it is not
  run, and anything runnable belongs in a console session instead.
- Blocks after `<!-- example: wasm -->` (and every js, mjs or cjs block)
  need the WebAssembly package: they run with --wasm BUILD-WASM only, and
  only they run then.  The work folder then has `build-wasm/` too.

Links to other files of the tree, and to headings, must lead somewhere:
a renamed page or heading fails here too.

Exit status 0 when every example held, 1 otherwise (each failure named
with its file and line), 2 on a usage error.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

RUN_LANGUAGES = {"c", "python", "pycon", "console", "sh", "js", "mjs", "cjs"}
WASM_LANGUAGES = {"js", "mjs", "cjs"}
DIRECTIVE = re.compile(r"^<!--\s*(not run|example):\s*(.*?)\s*-->$")
FENCE = re.compile(r"^( *)(```+)\s*([A-Za-z0-9_+-]*)\s*(.*)$")
TIME = re.compile(r"\bin [0-9]+(\.[0-9]+)? ?m?s\b")
STATUS_SHOWN = re.compile(r"^echo .*\$\?")


class Block:
    def __init__(self, path, line, language, attributes, text, directive):
        self.path = path
        self.line = line
        self.language = language
        self.attributes = attributes
        self.text = text
        self.directive = directive

    @property
    def where(self):
        return "%s:%d" % (self.path, self.line)

    @property
    def needs_wasm(self):
        return self.language in WASM_LANGUAGES or self.directive == ("example", "wasm")


def read_blocks(path, shown_name):
    """The fenced blocks of a Markdown file, each with the directive comment
    on the last non-blank line before it, if any."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    last_text = ""
    index = 0
    while index < len(lines):
        opening = FENCE.match(lines[index])
        if not opening:
            if lines[index].strip():
                last_text = lines[index].strip()
            index += 1
            continue
        # A block inside a list item is indented as a whole: the fence's
        # indent is not part of its lines.
        indent, fence, language, rest = opening.groups()
        start = index
        index += 1
        body = []
        while index < len(lines) and not lines[index].lstrip(" ").startswith(fence):
            line = lines[index]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip(" "))
            index += 1
        if index == len(lines):
            raise SystemExit("%s:%d: a fenced block is never closed" % (shown_name, start + 1))
        index += 1
        attributes = dict(item.split("=", 1) for item in rest.split() if "=" in item)
        directive = DIRECTIVE.match(last_text)
        blocks.append(Block(shown_name, start + 1, language, attributes, "\n".join(body) + "\n",
                            directive.groups() if directive else None))
        last_text = ""
    return blocks


LINK = re.compile(r"\]\(([^)#\s]*)(#[^)\s]*)?\)")
HEADING = re.compile(r"^#+ (.*)$", re.M)


def heading_anchors(path):
    """The anchors a Markdown renderer gives a file's headings: lower
    case, punctuation dropped, spaces as hyphens."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return {re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-") for title in HEADING.findall(text)}


def broken_links(source, document):
    """Relative links of a document whose file or heading is missing."""
    path = os.path.join(source, document)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = []
    for match in LINK.finditer(text):
        target, anchor = match.groups()
        if re.match(r"[a-z]+:", target):
            continue
        reached = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target else path
        line = text.count("\n", 0, match.start()) + 1
        if not os.path.exists(reached):
            found.append("%s:%d: the link to %s leads nowhere" % (document, line, target))
        elif anchor and reached.endswith(".md") and anchor[1:] not in heading_anchors(reached):
            found.append("%s:%d: no heading %s in %s" % (document, line, anchor, target or document))
    return found


def lay_out(work, source, build, wasm_build):
    shutil.copytree(os.path.join(source, "examples"), os.path.join(work, "examples"))
    os.symlink(os.path.join(source, "include"), os.path.join(work, "include"))
    for name in ("python", "Makefile", "scripts"):
        os.symlink(os.path.join(source, name), os.path.join(work, name))
    os.mkdir(os.path.join(work, "build"))
    os.mkdir(os.path.join(work, "bin"))
    if build:
        for name in os.listdir(build):
            if name in ("velmora", "include") or name.startswith("libvelmora.so"):
                os.symlink(os.path.join(build, name), os.path.join(work, "build", name))
        os.symlink(os.path.join(build, "velmora"), os.path.join(work, "bin", "velmora"))
    if wasm_build:
        os.symlink(wasm_build, os.path.join(work, "build-wasm"))


def environment(work):
    env = dict(os.environ)
    env["PATH"] = os.path.join(work, "bin") + os.pathsep + env.get("PATH", "")
    env["PYTHONPATH"] = "python"
    env["VELMORA_LIBRARY"] = "build/libvelmora.so.1"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env["LC_ALL"] = "C.UTF-8"
    # npm asks the registry nothing for a package installed from a file.
    env["npm_config_audit"] = "false"
    env["npm_config_fund"] = "false"
    env["npm_config_update_notifier"] = "false"
    env.pop("VELMORA_TEMPORARY_TAG", None)
    return env


def as_shown(text):
    return TIME.sub("in T", text.replace("\r\n", "\n"))


def matches(expected, actual):
    """Whether the lines shown match the lines printed, `...` standing for
    any lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[skip:]) for skip in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def console_steps(block):
    """(command, lines shown after it, line number) for each `$ ` command."""
    steps = []
    lines = block.text[:-1].split("\n")
    index = 0
    while index < len(lines):
        line = lines[index]
        if not line.startswith("$ "):
            raise ValueError("%s: line %d of the session is neither a command nor its output"
                             % (block.where, index + 1))
        number = block.line + 1 + index
        command = line[2:]
        while command.endswith("\\") and index + 1 < len(lines):
            index += 1
            command = command[:-1] + "\n" + lines[index]
        index += 1
        shown = []
        while index < len(lines) and not lines[index].startswith("$ "):
            shown.append(lines[index])
            index += 1
        steps.append((command, shown, number))
    return steps


def run_shell(block, steps, work, env):
    """Runs a console session's commands in one shell; a marker line after
    each carries its status.  Returns the failures' descriptions."""
    marker = "\x1evelmora-doc-example"
    script = []
    for command, _, _ in steps:
        script.append(command)
        script.append("printf '\\n%s %%d\\n' $?" % marker)
    result = subprocess.run(["sh", "-c", "\n".join(script)], cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    output = result.stdout.decode("utf-8", "replace")
    pieces = output.split("\n" + marker + " ")
    failures = []
    if len(pieces) != len(steps) + 1:
        return ["%s: the session stopped early (exit %d): %s" % (block.where, result.returncode, output)]
    texts = [pieces[0]] + [piece.split("\n", 1)[1] if "\n" in piece else "" for piece in pieces[1:-1]]
    statuses = [int(piece.split("\n", 1)[0]) for piece in pieces[1:]]
    for position, ((command, shown, number), text, status) in enumerate(zip(steps, texts, statuses)):
        following = steps[position + 1][0] if position + 1 < len(steps) else ""
        if status != 0 and not STATUS_SHOWN.match(following):
            failures.append("%s:%d: `%s` exited %d: %s" % (block.path, number, command, status, text))
        printed = as_shown(text).split("\n")
        if printed and printed[-1] == "":
            printed.pop()
        if not matches([as_shown(line) for line in shown], printed):
            failures.append("%s:%d: `%s` printed\n%s\ninstead of\n%s"
                            % (block.path, number, command, "\n".join(printed), "\n".join(shown)))
    return failures


def compile_and_run_c(block, work, env, expected):
    source = os.path.join(work, "example-%d.c" % block.line)
    program = source[:-2]
    with open(source, "w", encoding="utf-8") as f:
        f.write(block.text)
    built = subprocess.run([os.environ.get("CC", "cc"), "-std=c99", "-Wall", "-Wextra", "-Werror", source,
                            "-Iinclude", "-Ibuild/include", "-Lbuild", "-lvelmora", "-Wl,-rpath," + os.path.join(work, "build"),
                            "-o", program], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if built.returncode != 0:
        return ["%s: does not compile:\n%s" % (block.where, built.stdout.decode("utf-8", "replace"))]
    return check_program(block, [program], work, env, expected)


def check_program(block, command, work, env, expected):
    result = subprocess.run(command, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=600)
    failures = []
    if result.returncode != 0:
        failures.append("%s: exited %d: %s" % (block.where, result.returncode,
                                                result.stderr.decode("utf-8", "replace")))
    if expected is not None and as_shown(result.stdout.decode("utf-8", "replace")) != expected.text:
        failures.append("%s: printed\n%s\ninstead of what %s shows\n%s"
                        % (block.where, result.stdout.decode("utf-8", "replace"), expected.where, expected.text))
    return failures


def run_doctest(block, work, env):
    runner = ("import doctest, sys\n"
              "text = sys.stdin.read()\n"
              "test = doctest.DocTestParser().get_doctest(text, {}, %r, %r, %d)\n"
              "runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)\n"
              "runner.run(test)\n"
              "sys.exit(1 if runner.failures or not test.examples else 0)\n"
              % (block.path, block.path, block.line))
    result = subprocess.run([sys.executable, "-c", runner], cwd=work, env=env, input=block.text.encode(),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    if result.returncode != 0:
        return ["%s: the session differs:\n%s" % (block.where, result.stdout.decode("utf-8", "replace"))]
    return []


def run_block(block, following, work, env):
    language = block.language
    if "file" in block.attributes:
        target = os.path.join(work, block.attributes["file"])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(block.text)
        return []
    expected = following if following is not None and following.language == "output" else None
    if language == "c":
        return compile_and_run_c(block, work, env, expected)
    if language == "python":
        script = os.path.join(work, "example-%d.py" % block.line)
        with open(script, "w", encoding="utf-8") as f:
            f.write(block.text)
        return check_program(block, [sys.executable, script], work, env, expected)
    if language in WASM_LANGUAGES:
        suffix = ".cjs" if language == "cjs" else ".mjs"
        script = os.path.join(work, "example-%d%s" % (block.line, suffix))
        with open(script, "w", encoding="utf-8") as f:
            f.write(block.text)
        return check_program(block, ["node", script], work, env, expected)
    if language == "pycon":
        return run_doctest(block, work, env)
    if language == "sh":
        return ["%s: a sh block is not run: make it a console session or say why (<!-- not run: ... -->)"
                % block.where]
    return run_shell(block, console_steps(block), work, env)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True, help="the source tree's top folder")
    parser.add_argument("--build", help="the build folder holding velmora and libvelmora.so (not needed with --wasm)")
    parser.add_argument("--wasm", metavar="BUILD_WASM", help="run the examples that need the WebAssembly package")
    parser.add_argument("--keep", action="store_true", help="keep the work folders (their names are printed)")
    parser.add_argument("documents", nargs="*", help="Markdown files (default: README.md and docs/*.md)")
    args = parser.parse_args()
    source = os.path.abspath(args.source)
    if not args.build and not args.wasm:
        parser.error("--build is needed unless --wasm is given")
    build = os.path.abspath(args.build) if args.build else None
    wasm_build = os.path.abspath(args.wasm) if args.wasm else None
    documents = args.documents or ["README.md"] + sorted(
        os.path.join("docs", name) for name in os.listdir(os.path.join(source, "docs")) if name.endswith(".md"))

    failures = []
    ran = skipped = 0
    for document in documents:
        blocks = read_blocks(os.path.join(source, document), document)
        failures.extend(broken_links(source, document))
        wanted = [b for b in blocks if b.language in RUN_LANGUAGES and (b.needs_wasm == bool(wasm_build))]
        for block in blocks:
            if block.language in RUN_LANGUAGES and block.directive and block.directive[0] == "not run":
                if not block.directive[1]:
                    failures.append("%s: a block not run must say why" % block.where)
        wanted = [b for b in wanted if not (b.directive and b.directive[0] == "not run")]
        skipped += sum(1 for b in blocks if b.directive and b.directive[0] == "not run"
                       and b.language in RUN_LANGUAGES)
        if not wanted:
            continue
        work = tempfile.mkdtemp(prefix="velmora-doc-")
        try:
            lay_out(work, source, build, wasm_build)
            env = environment(work)
            for block in wanted:
                following = blocks[blocks.index(block) + 1] if blocks.index(block) + 1 < len(blocks) else None
                try:
                    found = run_block(block, following, work, env)
                except (ValueError, subprocess.TimeoutExpired) as error:
                    found = [str(error)]
                failures.extend(found)
                ran += 1
        finally:
            if args.keep:
                print("kept", work)
            else:
                shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    print("doc examples: %d run, %d not run (each with its reason), %d failed" % (ran, skipped, len(failures)))
    return 1 if failures or not ran else 0


if __name__ == "__main__":
    sys.exit(main())
