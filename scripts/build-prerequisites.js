'use strict';
// What a build from source needs on the machine itself, looked for before
// anything is fetched or configured: cmake 3.15 or later, a program for
// CMake to build with (make or ninja), and a C++ compiler that compiles
// C++17. On Windows, CMake finds Visual Studio's compiler itself, so only
// cmake is looked for there.
const { spawnSync } = require('node:child_process');

const CMAKE_MINIMUM = [3, 15];
const CXX17_PROBE = `
#include <optional>
#include <string_view>
static_assert(__cplusplus >= 201703L, "C++17");
int main() {
  std::optional<std::string_view> name("bytewell");
  if constexpr (sizeof(void*) >= 4) return name->size() == 8 ? 0 : 1;
}
`;

function run(command, args, input) {
  return spawnSync(command, args, {
    input, encoding: 'utf8', timeout: 60000, windowsHide: true,
  });
}

function found(result) {
  return result.error?.code !== 'ENOENT';
}

function checkCmake() {
  const result = run('cmake', ['--version']);
  if (!found(result)) return 'cmake (3.15 or later) is not on PATH';
  const match = /cmake version (\d+)\.(\d+)/.exec(result.stdout || '');
  if (result.status !== 0 || !match) return 'cmake on PATH does not run (`cmake --version` failed)';
  const [major, minor] = [Number(match[1]), Number(match[2])];
  if (major < CMAKE_MINIMUM[0] || (major === CMAKE_MINIMUM[0] && minor < CMAKE_MINIMUM[1])) {
    return `cmake 3.15 or later is needed, found ${match[1]}.${match[2]}`;
  }
  return null;
}

function checkBuildProgram() {
  const any = ['ninja', 'make'].some((program) => found(run(program, ['--version'])));
  return any ? null : 'no build program for CMake on PATH (make or ninja)';
}

// $CXX when set (as CMake would take it), else the usual names.
function checkCompiler() {
  const fromEnv = (process.env.CXX || '').trim();
  const candidates = fromEnv ? [fromEnv] : ['c++', 'g++', 'clang++'];
  const failures = [];
  for (const candidate of candidates) {
    const [command, ...flags] = candidate.split(/\s+/);
    const result = run(command, [...flags, '-std=c++17', '-fsyntax-only', '-x', 'c++', '-'],
      CXX17_PROBE);
    if (!found(result)) continue;
    if (result.status === 0) return null;
    const why = (result.stderr || '').trim().split('\n')[0] || `exit ${result.status}`;
    failures.push(`${candidate} cannot compile C++17 (${why})`);
  }
  if (failures.length) return failures.join('; ');
  return fromEnv
    ? `no C++17 compiler: CXX=${fromEnv} is not on PATH`
    : 'no C++17 compiler on PATH (looked for c++, g++ and clang++; CXX names another)';
}

// The list of what is missing, each a phrase naming it; empty when the
// machine has all a build needs.
function missingPrerequisites() {
  const checks = process.platform === 'win32'
    ? [checkCmake]
    : [checkCmake, checkBuildProgram, checkCompiler];
  return checks.map((check) => check()).filter(Boolean);
}

module.exports = { missingPrerequisites };
