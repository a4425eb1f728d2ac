#!/usr/bin/env python3
"""Keeps README.md true: the example files appear in it as they are, every
command it shows prints what it shows, its table of exports matches
quorix-call --list and its table of bindings the example files. Also runs the
examples (the LuaJIT, Node.js, C#, Free Pascal, PHP, Java and Ruby ones
where those are installed; with CI=true one that is not fails), shows that a
C# string result is the heap fault the README warns of, and compile-checks
the Windows example when a MinGW compiler is present (and runs it under wine
when build/windows-* holds a DLL and wine is installed).

  docs_test.py --quorix-call BIN --dlopen-host BIN --module LIB --work-dir DIR [--no-ffi-hosts]
  docs_test.py --update      copy the example files into README.md

koffi is installed with npm ci under the work dir, never in the source tree.
--no-ffi-hosts leaves out those hosts with runtimes of their own, which cannot
run an instrumented module.
"""
import argparse
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
# A marker comment, then a fenced block.
MARKED_BLOCK = re.compile(r"<!-- (file|output): (.+?) -->\n```[a-z]*\n(.*?)```\n", re.S)
CONSOLE_BLOCK = re.compile(r"```console\n(.*?)```\n", re.S)
EXAMPLES = ROOT / "docs/examples"
# Hosts run beside dlopen_host.c, whose output the page shows; the FFI ones
# bring their own runtimes.
FFI_HOSTS = ["luajit_host.lua", "node_host.js", "csharp_host.cs", "pascal_host.pas", "php_host.php",
             "java_host.java", "ruby_host.rb"]
# Debian's libjna-java puts the jar here.
JNA_JAR = pathlib.Path("/usr/share/java/jna.jar")
OTHER_HOSTS = ["ctypes_host.py"] + FFI_HOSTS


class BuildError(Exception):
    """An example host that its compiler rejects: a failure, not a host that is missing."""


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
        self.failed = self.passed = self.skipped = 0
        self.work = pathlib.Path(args.work_dir)

    def expect(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED:", what)

    def skip(self, what, why):
        self.skipped += 1
        print(f"skipped {what}: {why}")

    def unavailable_host(self, host, why):
        """A host that cannot run here fails in CI, where install-deps.sh has
        had its chance, and is skipped elsewhere."""
        if os.environ.get("CI") == "true":
            self.expect(False, f"{host}: {why}")
        else:
            self.skip(host, f"{why} (scripts/install-deps.sh installs what it needs)")

    def missing_tools(self, *tools):
        return [t for t in tools if not shutil.which(t)]

    def koffi_dir(self):
        """A directory whose node_modules holds the pinned koffi, made from the
        example's package.json and package-lock.json by npm ci."""
        missing = self.missing_tools("node", "npm")
        if missing:
            raise LookupError(f"{' and '.join(missing)} not found")
        where = self.work / "node_host"
        where.mkdir(parents=True, exist_ok=True)
        manifests = ("package.json", "package-lock.json")
        if (where / "node_modules/koffi").is_dir() and all(
                (where / name).exists() and (where / name).read_bytes() == (EXAMPLES / name).read_bytes()
                for name in manifests):
            return where
        for name in manifests:
            shutil.copy(EXAMPLES / name, where)
        r = subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=where, capture_output=True, text=True,
                           timeout=600)
        if r.returncode:
            raise LookupError(f"npm ci failed:\n{r.stdout}{r.stderr}")
        return where

    def mono_build(self, source):
        """source compiled with mcs into the work dir, away from any module
        that Mono could find beside the program."""
        missing = self.missing_tools("mcs", "mono")
        if missing:
            raise LookupError(f"{' and '.join(missing)} not found")
        out = self.work / "csharp" / (source.stem + ".exe")
        out.parent.mkdir(parents=True, exist_ok=True)
        r = subprocess.run(["mcs", "-warnaserror", f"-out:{out}", str(source)], capture_output=True, text=True)
        if r.returncode:
            raise LookupError(f"mcs {source.name}:\n{r.stdout}{r.stderr}")
        return out

    def compiled(self, kind, command, out):
        """Runs a compiler whose output goes to the work dir."""
        out.mkdir(parents=True, exist_ok=True)
        r = subprocess.run(command, capture_output=True, text=True)
        if r.returncode:
            raise BuildError(f"{kind}:\n{r.stdout}{r.stderr}")

    def pascal_build(self, source):
        """source compiled with fpc, warnings as errors. Free Pascal programs
        run with the invalid, divide-by-zero and overflow traps unmasked, so
        a clean run shows that its calls raise none of them."""
        if self.missing_tools("fpc"):
            raise LookupError("fpc not found")
        out = self.work / "pascal"
        self.compiled(f"fpc {source.name}", ["fpc", "-vw", "-Sew", f"-FE{out}", str(source)], out)
        return out / source.stem

    def java_build(self, source):
        """The class directory of source compiled with javac against JNA."""
        missing = self.missing_tools("java", "javac")
        if missing:
            raise LookupError(f"{' and '.join(missing)} not found")
        if not JNA_JAR.exists():
            raise LookupError(f"{JNA_JAR} not found")
        out = self.work / "java"
        self.compiled(f"javac {source.name}",
                      ["javac", "-Xlint:all", "-Werror", "-cp", str(JNA_JAR), "-d", str(out), str(source)], out)
        return out

    def host_command(self, example):
        """The command line, and environment, that run one example host."""
        module = self.args.module
        if example == "dlopen_host.c":
            return [self.args.dlopen_host, module], None
        if example in ("ctypes_host.py", "ctypes_threads.py"):
            return [sys.executable, str(EXAMPLES / example), module], None
        if example == "luajit_host.lua":
            if self.missing_tools("luajit"):
                raise LookupError("luajit not found")
            return ["luajit", str(EXAMPLES / example), module], None
        if example == "node_host.js":
            modules = self.koffi_dir() / "node_modules"
            return ["node", str(EXAMPLES / example), module], {**os.environ, "NODE_PATH": str(modules)}
        if example == "csharp_host.cs":
            return ["mono", str(self.mono_build(EXAMPLES / example)), module], None
        if example == "pascal_host.pas":
            return [str(self.pascal_build(EXAMPLES / example)), module], None
        if example == "php_host.php":
            if self.missing_tools("php"):
                raise LookupError("php not found")
            return ["php", "-d", "ffi.enable=1", str(EXAMPLES / example), module], None
        if example == "java_host.java":
            classes = self.java_build(EXAMPLES / example)
            return ["java", "-cp", f"{JNA_JAR}{os.pathsep}{classes}", "JavaHost", module], None
        if example == "ruby_host.rb":
            if self.missing_tools("ruby"):
                raise LookupError("ruby not found")
            return ["ruby", "-w", str(EXAMPLES / example), module], None
        raise SystemExit(f"README runs an unknown command: docs/examples/{example}")

    def run(self, words):
        """Runs a command as the README writes it; stdout and stderr together."""
        env = None
        if words[0] == "build/quorix-call":
            words = [self.args.quorix_call] + words[1:]
        elif words[0].startswith("docs/examples/"):
            words, env = self.host_command(words[0].split("/")[-1])
        else:
            raise SystemExit(f"README runs an unknown command: {words[0]}")
        r = subprocess.run(words, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120, env=env)
        return r.stdout

    def check_hosts(self, shown):
        """Every other example host prints what the page shows for the C one."""
        for example in OTHER_HOSTS:
            if example in FFI_HOSTS and self.args.no_ffi_hosts:
                self.skip(example, "not run against an instrumented module")
                continue
            try:
                got = self.run([f"docs/examples/{example}"])
            except LookupError as e:
                self.unavailable_host(example, str(e))
                continue
            except BuildError as e:
                self.expect(False, str(e))
                continue
            self.expect(got == shown, f"{example} printed\n{got}README shows\n{shown}")

    def check_blocks(self, text):
        for kind, target, body in MARKED_BLOCK.findall(text):
            if kind == "file":
                self.expect(body == (ROOT / target).read_text(), f"README's block of {target} differs from the file"
                            " (tests/docs_test.py --update copies it in)")
                continue
            got = self.run(shlex.split(target))
            self.expect(got == body, f"{target} printed\n{got}README shows\n{body}")
            if target == "docs/examples/dlopen_host.c":
                self.check_hosts(body)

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

    def check_bindings_table(self, text):
        """Each declaration the table of bindings shows is in its host's
        example, and the table has a row for every example host."""
        table = text.split("<!-- bindings -->\n", 1)[1].split("\n\n", 1)[0]
        rows = re.findall(r"^\| [^|]+ \| `(\w+\.\w+)` \|(.*)\|$", table, re.M)
        examples = {f.name for f in EXAMPLES.glob("*_host.*")}
        self.expect(sorted(name for name, _ in rows) == sorted(examples),
                    f"bindings table rows {[name for name, _ in rows]} are not one for each of {sorted(examples)}")
        for name, cells in rows:
            source = (EXAMPLES / name).read_text() if name in examples else ""
            absent = [code for code in re.findall(r"`([^`]+)`", cells) if code not in source]
            self.expect(not absent, f"bindings table shows {absent} for {name}, which has no such text")

    def check_header_bounds(self):
        """The bounds the public header names are the code's own."""
        header = (ROOT / "include/quorix.h").read_text()
        source = "".join((ROOT / "src" / f).read_text() for f in ("boundary/operand.h", "ops/guards.h"))

        def constant(name):
            value = re.search(rf"constexpr std::uint64_t {name} = (.+?);", source).group(1)
            shift = re.fullmatch(r"std::uint64_t\{1\} << (\d+)", value)
            return 1 << int(shift.group(1)) if shift else int(value)

        operand_bits = constant("kMaxOperandBits")
        exponent = operand_bits.bit_length() - 1
        named = {
            f"2^{exponent} bits": operand_bits == 1 << exponent,
            f"{constant('kMaxNextPrimeBits'):,} bits": True,
            f"{(1 << constant('kWordBits')) - 1}": True,
        }
        for text, exact in named.items():
            self.expect(exact and text in header, f"include/quorix.h does not name the bound {text!r}")
        # No other bound in bits.
        for bits in re.findall(r"more than ((?:2\^\d+|[\d,]+) bits)", header):
            self.expect(bits in named, f"include/quorix.h names {bits!r}, which is no bound of the code")

    def check_csharp_string_result(self):
        """A text export bound as returning string, the trap the README warns
        of: the marshaller frees the module's result, the module frees or
        reuses it again, and glibc's heap checks abort the process."""
        if self.args.no_ffi_hosts:
            self.skip("string_result.cs", "not run against an instrumented module")
            return
        try:
            program = self.mono_build(ROOT / "tests/fixtures/string_result.cs")
        except LookupError as e:
            self.unavailable_host("string_result.cs", str(e))
            return
        # Mono's crash handler would run gdb, where installed, on the aborted
        # process; that can hang.
        env = {**os.environ, "MONO_DEBUG": "no-gdb-backtrace"}
        try:
            r = subprocess.run(["mono", str(program), self.args.module], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=120, env=env)
        except subprocess.TimeoutExpired:
            self.expect(False, "string_result.cs hung instead of aborting on the double free")
            return
        # glibc notices the corrupted heap at different points from run to
        # run, with different messages; each time it aborts the process.
        self.expect(r.returncode in (-signal.SIGABRT, -signal.SIGSEGV),
                    f"string_result.cs, a string result freed by Mono, exited {r.returncode} instead of"
                    f" crashing:\n{r.stdout[:2000]}")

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
                # Wine is not the module: a sanitizer runtime preloaded for
                # this test stops it from starting. The project's prefix,
                # where scripts/test-windows.sh made one, is ready at once.
                env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
                env["WINEDEBUG"] = "-all"
                if (ROOT / "build" / "wine" / "system.reg").exists():
                    env["WINEPREFIX"] = str(ROOT / "build" / "wine")
                run = subprocess.run(["wine", "windows_host.exe"], cwd=tmp, capture_output=True, timeout=300,
                                     env=env)
                got = run.stdout.decode().replace("\r\n", "\n")
                self.expect(got == shown, f"windows_host.exe ({arch}, wine) printed\n{got}README shows\n{shown}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--update", action="store_true")
    p.add_argument("--quorix-call")
    p.add_argument("--dlopen-host")
    p.add_argument("--module")
    p.add_argument("--work-dir", help="where koffi and the C# programs are put")
    p.add_argument("--no-ffi-hosts", action="store_true", help="run no host with a runtime of its own")
    args = p.parse_args()
    text = README.read_text()
    if args.update:
        README.write_text(update(text))
        return
    if not args.work_dir:
        p.error("--work-dir is needed to check")
    c = Checker(args)
    c.check_blocks(text)
    c.check_quick_start(text)
    c.check_console(text)
    c.check_exports_table(text)
    c.check_bindings_table(text)
    c.check_header_bounds()
    c.check_csharp_string_result()
    c.check_windows_example(text)
    print(f"{c.passed} passed, {c.failed} failed, {c.skipped} skipped")
    sys.exit(1 if c.failed else 0)


main()
