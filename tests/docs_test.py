#!/usr/bin/env python3
"""Keeps README.md true: the example files appear in it as they are, every
command it shows prints what it shows, and its table of exports matches
quorix-call --list. Also runs the examples, and compile-checks the Windows one
when a MinGW compiler is present (and runs it under wine when build/windows-*
holds a DLL and wine is installed).

  docs_test.py --quorix-call BIN --dlopen-host BIN --module LIB
  docs_test.py --update      copy the example files into README.md
"""
import argparse
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
# A marker comment, then a fenced block.
MARKED_BLOCK = re.compile(r"<!-- (file|output): (.+?) -->\n```[a-z]*\n(.*?)```\n", re.S)
CONSOLE_BLOCK = re.compile(r"```console\n(.*?)```\n", re.S)


def update(text):
    def fill(m):
        if m.group(1) != "file":
            return m.group(0)
        body = (ROOT / m.group(2)).read_text()
        lang = m.group(0).split("\n")[1]
        return f"<!-- file: {m.group(2)} -->\n{lang}\n{body}```\n"
    return MARKED_BLOCK.sub(fill, text)


class Checker:
    def __init__(self, args):
        self.args = args
        self.failed = self.passed = 0

    def expect(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED:", what)

    def run(self, words):
        """Runs a command as the README writes it; stdout and stderr together."""
        if words[0] == "build/quorix-call":
            words = [self.args.quorix_call] + words[1:]
        elif words[0] == "docs/examples/dlopen_host.c":
            words = [self.args.dlopen_host, self.args.module]
        elif words[0] == "docs/examples/ctypes_host.py":
            words = [sys.executable, str(ROOT / words[0]), self.args.module]
        else:
            raise SystemExit(f"README runs an unknown command: {words[0]}")
        r = subprocess.run(words, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        return r.stdout

    def check_blocks(self, text):
        for kind, target, body in MARKED_BLOCK.findall(text):
            if kind == "file":
                self.expect(body == (ROOT / target).read_text(), f"README's block of {target} differs from the file"
                            " (tests/docs_test.py --update copies it in)")
                continue
            got = self.run(shlex.split(target))
            self.expect(got == body, f"{target} printed\n{got}README shows\n{body}")
            if target == "docs/examples/dlopen_host.c":
                got = self.run(["docs/examples/ctypes_host.py"])
                self.expect(got == body, f"ctypes_host.py printed\n{got}README shows\n{body}")

    def check_quick_start(self, text):
        # The first Quick start command ends by running the command whose
        # output the page shows.
        section = text.split("## Quick start", 1)[1].split("\n## ", 1)[0]
        commands = re.search(r"```sh\n(.*?)```", section, re.S).group(1).splitlines()
        shown = re.search(r"<!-- output: (.+?) -->", section).group(1)
        self.expect(len(commands) == 2 and commands[0].endswith("&& " + shown) and commands[1] == "scripts/test.sh",
                    f"Quick start commands {commands} do not end with the command shown, {shown}")

    def check_console(self, text):
        for body in CONSOLE_BLOCK.findall(text):
            for chunk in re.split(r"^\$ ", body, flags=re.M)[1:]:
                command, _, want = chunk.partition("\n")
                got = self.run(shlex.split(command))
                self.expect(got == want, f"$ {command}\nprinted\n{got}README shows\n{want}")

    def check_exports_table(self, text):
        table = text.split("<!-- exports -->\n", 1)[1].split("\n\n", 1)[0]
        rows = re.findall(r"^\| `(gmp_\w+)` \| ([^|]+) \| (text|real) \|", table, re.M)
        shown = {f"{name}({', '.join(a.split(': ')[1] for a in args.split(', '))}) -> {result}"
                 for name, args, result in rows}
        listed = subprocess.run([self.args.quorix_call, "--list"], capture_output=True, text=True, check=True)
        listed = set(listed.stdout.splitlines())
        self.expect(len(rows) == 30 and shown == listed,
                    f"exports table and --list differ: {sorted(shown ^ listed)}")

    def check_windows_example(self, text):
        """Compiles windows_host.c with each MinGW compiler present; where wine
        and a built DLL are at hand too, runs it and compares with the page."""
        source = ROOT / "docs/examples/windows_host.c"
        shown = re.search(r"<!-- output: docs/examples/dlopen_host.c -->\n```text\n(.*?)```", text, re.S).group(1)
        compilers = {"x86": "i686-w64-mingw32-gcc", "x64": "x86_64-w64-mingw32-gcc"}
        if not any(shutil.which(cc) for cc in compilers.values()):
            print("no MinGW compiler: windows_host.c only checked against README")
        for arch, cc in compilers.items():
            if not shutil.which(cc):
                continue
            with tempfile.TemporaryDirectory() as tmp:
                r = subprocess.run([cc, "-std=c99", "-Wall", "-Wextra", "-Werror", str(source), "-o",
                                    f"{tmp}/windows_host.exe"], capture_output=True, text=True)
                self.expect(r.returncode == 0, f"{cc} windows_host.c:\n{r.stderr}")
                dll = ROOT / "build" / f"windows-{arch}" / "quorix.dll"
                if r.returncode or not dll.exists() or not shutil.which("wine"):
                    continue
                shutil.copy(dll, tmp)
                run = subprocess.run(["wine", "windows_host.exe"], cwd=tmp, capture_output=True, timeout=300,
                                     env={**os.environ, "WINEDEBUG": "-all"})
                got = run.stdout.decode().replace("\r\n", "\n")
                self.expect(got == shown, f"windows_host.exe ({arch}, wine) printed\n{got}README shows\n{shown}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--update", action="store_true")
    p.add_argument("--quorix-call")
    p.add_argument("--dlopen-host")
    p.add_argument("--module")
    args = p.parse_args()
    text = README.read_text()
    if args.update:
        README.write_text(update(text))
        return
    c = Checker(args)
    c.check_blocks(text)
    c.check_quick_start(text)
    c.check_console(text)
    c.check_exports_table(text)
    c.check_windows_example(text)
    print(f"{c.passed} passed, {c.failed} failed")
    sys.exit(1 if c.failed else 0)


main()
