# Sourced by scripts/run and scripts/test (from the source root): the
# options of their builds, kept in one place so that both configure the
# normal build, build/release, alike. The game a newcomer runs first is
# then built as CI builds it, and running the tests first or second builds
# nothing again.

# Every build of the two: the engine libraries as unity builds, debug
# information enough for file and line in a sanitizer's or debugger's
# backtrace, and lld where it is installed (faster on the many test
# programs). None of it changes what a program does.
QEL_FAST=(-DQEL_UNITY_BUILD=ON -DQEL_DEBUG_INFO=lines)
if command -v ld.lld >/dev/null 2>&1; then
  QEL_FAST+=(-DQEL_LINKER=lld)
fi

# The normal build: the engine, brisko, tools and benchmarks optimised; the
# tests' own code not (but the soak run's, OPTIMIZED), since it is most of
# this build's compile time and what it tests is the optimised engine code.
QEL_RELEASE=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${QEL_FAST[@]}" -DQEL_BUILD_BENCH=ON
  -DQEL_TEST_OPTIMIZATION=-O0)

# Configures build/release; configuring it again with the same options
# changes nothing, so nothing is built again.
configure_release() {
  cmake -S . -B build/release -G Ninja "${QEL_RELEASE[@]}"
}
