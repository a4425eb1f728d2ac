#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing,
# and generates the locales that the locale test sets:
# scripts/install-deps.sh [--bench].
set -euo pipefail

# clang with its runtimes builds the fuzz targets; valgrind runs the memcheck
# stage; locales gives the host locales, one of them Latin-1; zip packs the
# Windows releases.
packages=(g++ cmake make pkg-config libgmp-dev libgtest-dev python3 binutils
  clang libclang-rt-14-dev valgrind locales zip)
# With --bench, also what scripts/bench.sh needs.
if [[ ${1:-} == --bench ]]; then
  packages+=(libbenchmark-dev nodejs python3-matplotlib)
fi
# The README's LuaJIT, Node.js and C# (Mono) hosts, which the docs test runs
# (it installs koffi with npm). Node and npm are looked for as commands: a
# nodejs that bundles npm conflicts with Debian's npm package.
packages+=(luajit mono-mcs mono-runtime)
# The Free Pascal, PHP, Java (JNA) and Ruby hosts. fp-compiler is Free
# Pascal's compiler and run-time units, all the example needs: the fpc
# package adds the IDE and GTK 2's development files, some 80 packages.
# libjna-java brings JNA's native part (libjna-jni) and puts the jar at
# /usr/share/java/jna.jar; java and javac come with the JDK.
packages+=(fp-compiler php-cli ruby libjna-java)
command -v javac >/dev/null || packages+=(default-jdk-headless)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
"$(dirname "$0")/install-missing.sh" "${packages[@]}"

# A Latin-1 locale classes 0xa0 (and more) as white space in isspace(); a
# UTF-8 one is the common host default. Both are entries of Debian's list.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.iso88591' || ! locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then
  sed -i -E 's/^# *(de_DE ISO-8859-1|en_US.UTF-8 UTF-8)$/\1/' /etc/locale.gen
  locale-gen >/dev/null
fi
