#!/usr/bin/env bash
# Cross-compiles the whole add-on for win-x64 with Debian's mingw-w64 against
# node-api-headers (headers and node_api.def), into build-win64/, and checks
# the DLL: its Node-API imports come from node.exe through the delay-load
# table (so src/win_delay_load_hook.cc decides which module provides them),
# it exports the two module entry points, and it needs no mingw runtime DLL.
#   bash scripts/cross-windows.sh      (npm run cross:windows)
set -euo pipefail
cd "$(dirname "$0")/.."

triple=x86_64-w64-mingw32
if ! command -v "$triple-g++-posix" >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update
    apt-get install -y --no-install-recommends g++-mingw-w64-x86-64
  else
    echo "cross-windows: $triple-g++-posix is missing (Debian: apt-get install g++-mingw-w64-x86-64)" >&2
    exit 1
  fi
fi

# The type table's Windows branch (long of 4 bytes, checked by a
# static_assert in src/type_tables.cc) is the one this compiler takes.
# (Read whole first: grep -q stops reading early, and under pipefail the
# compiler's SIGPIPE would fail the check.)
defines=$("$triple-g++-posix" -dM -E -x c++ /dev/null)
grep -q '^#define _WIN64 1' <<<"$defines" \
  || { echo "cross-windows: $triple-g++-posix does not define _WIN64" >&2; exit 1; }

out=build-win64
mkdir -p "$out"
include_dir=$(node -p "require('node-api-headers').include_dir")
def_file=$(node -p "require('node-api-headers').def_paths.node_api_def")

# Import library for node.exe whose imports are delay-loaded (-y).
( cd "$out" && "$triple-dlltool" --input-def "$def_file" --dllname node.exe \
    --output-delaylib node.delay.a )

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$out" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/windows-x64-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DBYTEWELL_WERROR=ON \
  -DCMAKE_JS_INC="$include_dir" \
  -DCMAKE_JS_SRC= \
  -DCMAKE_JS_LIB="$PWD/$out/node.delay.a"
cmake --build "$out" --parallel

dll="$out/binding.node"
"$triple-objdump" -p "$dll" > "$out/objdump.txt"
"$triple-nm" "$dll" > "$out/nm.txt"
# What objdump shows of the import and export tables.
sed -n '/^The Import Tables/,/^The Function Table/p' "$out/objdump.txt" \
  | grep -E 'DLL Name|\] (napi|node_api)_' || true
node scripts/check-windows-dll.js "$dll" "$out/nm.txt" "$def_file"
# The checked mode's probe is a DLL of the same kind.
probe="$out/probe.node"
"$triple-nm" "$probe" > "$out/probe-nm.txt"
node scripts/check-windows-dll.js "$probe" "$out/probe-nm.txt" "$def_file"
