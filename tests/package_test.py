#!/usr/bin/env python3
"""scripts/package.sh: archive names from the project version, the files each
archive holds, and that every SHA256SUMS matches what it lists. The Windows
zips are made from stand-in DLLs and the aarch64 tarball from BUILD_DIR, so the
check needs no cross build.

  package_test.py BUILD_DIR
"""
import hashlib
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
VERSION = re.search(r"project\(quorix VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
COMMON = {"README.md", "LICENSE", "licences/gmp/COPYING.LESSERv3", "licences/gmp/COPYINGv3",
          "licences/gmp/COPYINGv2", "NOTES.txt", "SHA256SUMS"}
SOURCES = dict(re.findall(r"^((?:GMP|MPFR|FLINT)_\w+)=(.*)$", (ROOT / "cmake/sources.env").read_text(), re.M))
GMP_ARCHIVE = SOURCES["GMP_ARCHIVE"]
LINUX = COMMON | {"include/quorix.h", "lib/libquorix.so", "bin/quorix-call", "lib/pkgconfig/quorix.pc",
                  "lib/cmake/quorix/quorixConfig.cmake", "lib/cmake/quorix/quorixConfigVersion.cmake"}
WINDOWS = COMMON | {"quorix.h", "quorix.dll"}
FLINT_LICENCES = {f"licences/{lib}/{f}" for lib in ("flint", "mpfr") for f in ("COPYING", "COPYING.LESSER")}
MINGW = {"x86": "i686-w64-mingw32-gcc", "x64": "x86_64-w64-mingw32-gcc"}
failed = 0


def expect(ok, what):
    global failed
    if not ok:
        failed += 1
        print("FAILED:", what)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def check_sums(archive, files):
    """files: relative path -> bytes, of one package."""
    listed = {}
    for line in files.get("SHA256SUMS", b"").decode().splitlines():
        digest, name = line.split("  ", 1)
        listed[name] = digest
    expect(set(listed) == set(files) - {"SHA256SUMS"}, f"{archive}: SHA256SUMS lists {sorted(listed)}")
    for name, digest in listed.items():
        expect(name in files and sha256(files[name]) == digest, f"{archive}: {name} does not match its sum")


def check_package(archive, files, want):
    top = archive.name.removesuffix(".tar.gz").removesuffix(".zip")
    inside = {}
    for name, data in files.items():
        expect(name.startswith(top + "/"), f"{archive}: {name} is outside {top}/")
        inside[name[len(top) + 1:]] = data
    expect(want <= set(inside), f"{archive} lacks {sorted(want - set(inside))}")
    expect(inside.get("README.md") == (ROOT / "README.md").read_bytes(), f"{archive}: README.md differs")
    expect(inside.get("LICENSE") == (ROOT / "LICENSE").read_bytes(), f"{archive}: LICENSE differs")
    header = inside.get("include/quorix.h", inside.get("quorix.h"))
    expect(header == (ROOT / "include/quorix.h").read_bytes(), f"{archive}: quorix.h differs")
    check_sums(archive, inside)
    # The LGPL's corresponding source: named with its digest, shipped beside.
    notes = inside.get("NOTES.txt", b"").decode()
    expect(GMP_ARCHIVE in notes and SOURCES["GMP_SHA256"] in notes, f"{archive}: NOTES.txt does not name GMP's source")
    for patch in (ROOT / "scripts/patches").glob("gmp-*.patch"):
        expect(patch.name in notes and sha256(patch.read_bytes()) in notes,
               f"{archive}: NOTES.txt does not name our change {patch.name}")
    return inside


def tar_files(path):
    with tarfile.open(path) as t:
        return {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}


def zip_files(path):
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist() if not n.endswith("/")}


def package(build, dist, windows, aarch64):
    env = {k: v for k, v in os.environ.items() if k != "CI"}  # never build DLLs here
    r = subprocess.run([str(ROOT / "scripts/package.sh"), "--no-build", "--build-dir", build, "--dist", str(dist),
                        "--windows-dir", str(windows), "--aarch64-dir", str(aarch64)],
                       capture_output=True, text=True, env=env, timeout=300)
    expect(r.returncode == 0, f"package.sh failed:\n{r.stdout}{r.stderr}")
    return r.stdout


def check_dist_sums(dist, names):
    expect(sha256((dist / "sources" / GMP_ARCHIVE).read_bytes()) == SOURCES["GMP_SHA256"],
           "dist lacks GMP's exact source")
    sums = (dist / "SHA256SUMS").read_text().splitlines()
    want = sorted(f"{sha256((dist / n).read_bytes())}  {n}" for n in names)
    expect(sorted(sums) == want, f"dist/SHA256SUMS is {sums}")


def sources(with_flint):
    """The source archives package.sh ships, those linked into the modules,
    and our changes to GMP's and FLINT's."""
    libs = ["GMP"] + (["MPFR", "FLINT"] if with_flint else [])
    patches = [f"sources/{p.name}" for lib in ["gmp"] + (["flint"] if with_flint else [])
               for p in sorted((ROOT / "scripts/patches").glob(f"{lib}-*.patch"))]
    return [f"sources/{SOURCES[lib + '_ARCHIVE']}" for lib in libs] + patches


def names_flint(archive, inside):
    notes = inside.get("NOTES.txt", b"").decode()
    for lib in ("MPFR", "FLINT"):
        expect(SOURCES[lib + "_ARCHIVE"] in notes and SOURCES[lib + "_SHA256"] in notes,
               f"{archive}: NOTES.txt does not name {lib}'s source")
    for patch in (ROOT / "scripts/patches").glob("flint-*.patch"):
        expect(patch.name in notes and sha256(patch.read_bytes()) in notes,
               f"{archive}: NOTES.txt does not name our change {patch.name}")


def flint(build):
    return "QUORIX_FLINT:BOOL=ON" in (pathlib.Path(build) / "CMakeCache.txt").read_text().splitlines()


def main():
    build = sys.argv[1]
    linux_files = LINUX | (FLINT_LICENCES if flint(build) else set())
    linux = f"quorix-{VERSION}-linux-x86_64.tar.gz"
    arm = f"quorix-{VERSION}-linux-aarch64.tar.gz"
    zips = [f"quorix-{VERSION}-windows-{arch}.zip" for arch in ("x86", "x64")]
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        # Without DLLs or an aarch64 tree: the Linux archive only, and a
        # clear word about the others.
        out = package(build, tmp / "dist1", tmp / "none", tmp / "none")
        dist = tmp / "dist1"
        expect(sorted(p.name for p in dist.iterdir()) == sorted([linux, "SHA256SUMS", "sources"]),
               f"without DLLs made {sorted(p.name for p in dist.iterdir())}")
        expect(out.count("is absent") == 3, f"package.sh did not say the DLLs and the aarch64 tree are absent:\n{out}")
        inside = check_package(dist / linux, tar_files(dist / linux), linux_files)
        expect(b"${pcfiledir}" in inside.get("lib/pkgconfig/quorix.pc", b""), "quorix.pc is not relocatable")
        if flint(build):
            names_flint(linux, inside)
        check_dist_sums(dist, [linux] + sources(flint(build)))
        # Unpacked anywhere, the tree works: its quorix-call finds its module.
        with tarfile.open(dist / linux) as t:
            t.extractall(tmp / "unpacked")
        call = tmp / "unpacked" / linux.removesuffix(".tar.gz") / "bin" / "quorix-call"
        r = subprocess.run([str(call), "gmp_add", "2", "3"], capture_output=True, text=True)
        expect(r.stdout == "0x5\n", f"unpacked quorix-call gave {r.stdout!r} {r.stderr!r}")

        # With stand-in DLLs: both zips, each with its own DLL, x64's built
        # with FLINT as scripts/build-windows.sh builds it; this build tree
        # stands in for the aarch64 one, installed the same way.
        for arch in ("x86", "x64"):
            (tmp / "win" / f"windows-{arch}").mkdir(parents=True)
            (tmp / "win" / f"windows-{arch}" / "quorix.dll").write_bytes(b"MZ stand-in " + arch.encode())
        (tmp / "win" / "windows-x64" / "CMakeCache.txt").write_text("QUORIX_FLINT:BOOL=ON\n")
        package(build, tmp / "dist2", tmp / "win", build)
        dist = tmp / "dist2"
        if (dist / arm).exists():
            check_package(dist / arm, tar_files(dist / arm), LINUX)
        else:
            expect(False, f"{arm} not made")
        for name, arch in zip(zips, ("x86", "x64")):
            if not (dist / name).exists():
                expect(False, f"{name} not made")
                continue
            inside = check_package(dist / name, zip_files(dist / name), WINDOWS | (FLINT_LICENCES if arch == "x64" else set()))
            expect(inside.get("quorix.dll") == b"MZ stand-in " + arch.encode(), f"{name} holds the wrong DLL")
            if arch == "x64":
                names_flint(name, inside)
            else:
                expect(not any(n.startswith("licences/flint") for n in inside), f"{name} has FLINT's licence")
            # Without a quorix-call.exe beside the DLL the script builds one with MinGW.
            if shutil.which(MINGW[arch]):
                expect(inside.get("quorix-call.exe", b"")[:2] == b"MZ", f"{name} lacks quorix-call.exe")
        check_dist_sums(dist, [linux, arm] + zips + sources(True))
    print(f"{failed} failed")
    sys.exit(1 if failed else 0)


main()
