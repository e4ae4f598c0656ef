# shellcheck shell=bash
# How the scripts configure a build folder, sourced by every script that
# configures the plain build in build/ (scripts/test, scripts/run,
# scripts/package), so that they all compile it alike and each one reuses
# what another compiled, here or, through the compiler cache, in another
# checkout. Run from the checkout's top folder.

# Compiled objects are shared with every other checkout on this machine: paths
# under the checkout count as relative, so a fresh clone elsewhere hits the
# objects of the same code built before.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# A compilation the cache does not hold is hashed from the dependency list
# the compiler writes anyway (-MD), not by running the preprocessor once more
# beforehand: a compilation it does not hold costs about 8% less.
export CCACHE_DEPEND=1

# configure_build DIR [CMAKE OPTION...]: every build fails on any compiler
# warning.
configure_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DTROVIX_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
}

# The plain build compiles the benchmarks too (scripts/bench runs them, the
# tests do not), so that they cannot rot; they reuse its libraries.
plain_build_options=(-DTROVIX_BUILD_BENCH=ON)

# configure_plain_build: build/, the plain build (GCC) that scripts/test tests,
# scripts/run starts and scripts/package packages.
configure_plain_build() {
  configure_build build "${plain_build_options[@]}"
}
