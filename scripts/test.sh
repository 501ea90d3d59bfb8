#!/usr/bin/env bash
# Builds every cell of the test matrix and runs all their tests in one CTest
# run: native Release, UndefinedBehaviorSanitizer, ThreadSanitizer, each
# Debian cross target under qemu-user with GCC and with clang, native
# clang-14 and clang-16, and the routine bound to a math library's _scalbnf.
# ppc's quick tests run again on each 32-bit PowerPC core family that
# qemu-ppc models with a classic FPU, one row of the table each.  While the
# tests run it shows how many are done; it ends with a table of the cells
# and rows, then CTest's summary, each skipped test with its reason.
# It installs the Debian packages that the chosen cells lack when run as
# root (and names them otherwise), but never a system service: the tests
# that need one skip.
#   --quick               the fast suite (scripts/lib/fast_suite.sh) of the
#                         native cell, and of ppc where its packages are
#                         present (or of the cells --cells names)
#   --cells=LIST          only these cells (comma-separated names; default:
#                         all); a cell brings its core rows, and a row
#                         (ppc@7400) may be named alone
#   --install-services    install what is missing through sudo where not
#                         root (without it only root installs), and also the
#                         packages of the services that the Slurm cluster
#                         test starts for itself (slurmctld, slurmd, munge),
#                         without starting them: for CI, where every test
#                         must run
#   --help                the cells and rows, what each needs, what --quick runs
# Exit status: CTest's (0 when every test passed or skipped), 2 for a bad
# command line or packages it could not install.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SCALBF_BUILD_DIR:-$root/build/test}
jobs=$(nproc)
source "$root/scripts/lib/packages.sh"
source "$root/scripts/lib/fast_suite.sh"

usage() {
  echo "usage: scripts/test.sh [--quick] [--cells=NAME,...] [--install-services] [--help]" >&2
  exit 2
}
wanted=""
install_services=0 quick=0 help=0
for argument in "$@"; do
  case $argument in
    --cells=?*) wanted=,${argument#--cells=}, ;;
    --quick) quick=1 ;;
    --install-services) install_services=1 ;;
    -h | --help) help=1 ;;
    *) usage ;;
  esac
done

# cell NAME CMAKE-ARGUMENT...: one cell of the matrix, built in build/NAME,
# whose tests are named NAME.*
# A cross cell's target is its toolchain file's name, less -clang.
cells=()
declare -A cell_args cell_triplet
cell() {
  local name=$1 argument
  shift
  cells+=("$name")
  cell_args[$name]=$(printf '%q ' "$@")
  for argument in "$@"; do
    if [[ $argument == -DCMAKE_TOOLCHAIN_FILE=* ]]; then
      argument=${argument##*/}
      argument=${argument%.cmake}
      cell_triplet[$name]=${argument%-clang}
    fi
  done
}
toolchains=$root/cmake/toolchains
cell native
cell ubsan -DSCALBF_SANITIZER=undefined
cell tsan -DSCALBF_SANITIZER=thread -DSCALBF_TEST_LABELS=threads
cell ppc -DCMAKE_TOOLCHAIN_FILE="$toolchains/powerpc-linux-gnu.cmake"

# core_rows CELL LABELS CPU...: CELL's tests with these labels (a CTest
# label regex), run again from CELL's build with QEMU_CPU=CPU, as the row
# CELL@CPU.
declare -A row_cell row_labels
core_rows() {
  local cell=$1 labels=$2 cpu
  shift 2
  for cpu in "$@"; do
    cells+=("$cell@$cpu")
    row_cell[$cell@$cpu]=$cell
    row_labels[$cell@$cpu]=$labels
  done
}
# One model of each family of qemu-ppc 7.2 with a classic FPU; the ppc cell
# itself runs on the default, a 750.  Not here: 745 and 755 (qemu aborts
# creating them), MPC5xx (no dcbz, which glibc's memset uses); without a
# classic FPU: e500v1, e500v2, e200 (SPE), 405, 440GP, 440x5, MPC8xx
# (docs/portability.md).  The quick labels only: the strided slices and the
# rest stay on the default core.
quick_row_labels='cases|contract|threads|probe'
core_rows ppc "$quick_row_labels" 603 603e 604 604e 740 750 750cl 750cx 750fx \
  750gx 7400 7410 7441 7445 7450 7457 e600 e300c3 e500mc g2 g2le 440epx 440-xilinx-w-dfpu 460exb

cross_cells=(i686:i686-linux-gnu aarch64:aarch64-linux-gnu armhf:arm-linux-gnueabihf
  s390x:s390x-linux-gnu riscv64:riscv64-linux-gnu ppc64:powerpc64-linux-gnu
  ppc64le:powerpc64le-linux-gnu mips:mips-linux-gnu)
for entry in "${cross_cells[@]}"; do
  cell "${entry%%:*}" -DCMAKE_TOOLCHAIN_FILE="$toolchains/${entry#*:}.cmake"
done
cell clang-powerpc -DCMAKE_TOOLCHAIN_FILE="$toolchains/powerpc-linux-gnu-clang.cmake"
for entry in "${cross_cells[@]}"; do
  cell "clang-${entry%%:*}" -DCMAKE_TOOLCHAIN_FILE="$toolchains/${entry#*:}-clang.cmake"
done
# The other native cells run the emulated cells' strided slices: the 2**34
# calls of native's slices, four times over, would be most of the matrix's
# time on two cores; their builds' full exponent lines are run once, as
# records (docs/portability.md).
for version in 14 16; do
  cell "clang$version" -DCMAKE_C_COMPILER="clang-$version" -DCMAKE_CXX_COMPILER="clang++-$version" \
    -DSCALBF_SAMPLED_SLICES=ON
done
standin=$build/standin-math
cell standin -DSCALBF_MATH_LIBRARY="$standin/libscalbf_standin_m.so;m" \
  -DCMAKE_INSTALL_RPATH="$standin" -DSCALBF_SAMPLED_SLICES=ON

for name in ${wanted//,/ }; do
  [[ -v cell_args[$name] || -v row_cell[$name] ]] ||
    { echo "scripts/test.sh: unknown cell '$name'" >&2; usage; }
done

# packages_of NAME: the Debian packages a cell or row needs, one a line:
# with --quick, those of its fast suite.
packages_of() {
  local name=$1 cell=${row_cell[$1]:-$1}
  printf '%s\n' "${test_packages[@]}"
  local package
  # shellcheck disable=SC2046  # the packages are words
  for package in $(test_cell_packages "$cell" "${cell_triplet[$cell]:-}" "$quick") \
    $([[ $name == "$cell" ]] || test_cell_packages "$name" "" "$quick"); do
    echo "$package"
  done
}
# missing_of NAME [OTHER]: those of them that are not there, but for those
# that OTHER needs too.
missing_of() {
  local package
  while read -r package; do
    missing_from_package "$package" >/dev/null && echo "$package"
  done < <(packages_of "$1" | grep -vxF -f <([[ -z ${2-} ]] || packages_of "$2") |
    awk '!seen[$0]++')
  return 0
}

if ((help)); then
  rows=()
  for name in "${cells[@]}"; do [[ $name != *@* ]] || rows+=("${name#*@}"); done
  cat <<EOF
usage: scripts/test.sh [--quick] [--cells=NAME,...] [--install-services] [--help]
Builds cells of the test matrix, each in ${build#"$root"/}/CELL with warnings as
errors, and runs their tests in one CTest run; without options, every cell
and row.  As root it installs the Debian packages the cells lack (apt-get's
output to a log it names); otherwise it names them and stops, and it uses
sudo only with --install-services.
  --quick             the fast suite of the native cell, and of ppc where its
                      packages are present (or of the cells --cells names:
                      --quick --cells=native,ppc installs ppc's)
  --cells=LIST        only these cells and rows (comma-separated); a cell
                      brings its core rows
  --install-services  install what is missing through sudo where not root,
                      and also Slurm's daemons and munge, without starting
                      them, so that the Slurm cluster test runs (CI passes it)
  --help              print this and exit

It ends with a table, a line per cell and row: "passed", "failed" and
"skipped" count its tests; "sweep passed" and the "failed" after it count
the verifier's calls that its sweep slices and shards checked
(exhaustive.exponent.*, exhaustive.value.*, exhaustive.shard.*), those that
matched the model and those that did not; "build s" is the seconds it took
to configure and build (for a row, to list its cell's tests); "tests s" the
seconds its tests ran, added up over tests that ran side by side.  Then
CTest's summary, each skipped test with its reason.

The fast suite: ctest$(printf " %s '%s'" "${fast_suite[@]}")

EOF
  fold -s -w 78 <<<"Every cell needs the Debian packages ${test_packages[*]}."
  cat <<EOF
cell              needs also
EOF
  for name in "${cells[@]}"; do
    [[ $name == *@* ]] && continue
    extra=$(packages_of "$name" | tail -n +$((${#test_packages[@]} + 1)) | awk '!seen[$0]++' |
      paste -sd' ')
    printf '%-17s %s\n' "$name" "${extra:--}"
  done
  printf '%-17s %s\n' "ppc@CPU" "those of ppc, and jq"
  fold -s -w 78 <<EOF

Core rows: ppc's tests labelled $quick_row_labels, again with QEMU_CPU=CPU, for each CPU of ${rows[*]}.

With --quick a cell needs only what its fast suite needs: neither groff, nor file and dpkg-dev, nor the libclang-rt packages, nor jq.

The native cell also uses ${test_optional_packages[*]} where present; their tests skip without them.
EOF
  exit 0
fi

# The cells to run: those named; with --quick, native and, where its
# packages are there, ppc; otherwise all.  --quick runs no core row.
selected=()
if ((quick)) && [[ -z $wanted ]]; then
  selected=(native)
  ppc_missing=$(missing_of ppc native | paste -sd' ')
  [[ -n $ppc_missing ]] || selected+=(ppc)
else
  for name in "${cells[@]}"; do
    [[ -z $wanted || $wanted == *,$name,* || $wanted == *,${row_cell[$name]:-},* ]] || continue
    ((quick)) && [[ $name == *@* && $wanted != *,$name,* ]] && continue
    selected+=("$name")
  done
fi

needed=()
while read -r package; do needed+=("$package"); done < <(
  for name in "${selected[@]}"; do packages_of "$name"; done | awk '!seen[$0]++')
optional=()
if [[ " ${selected[*]} " == *" native "* ]] && ((!quick)); then
  optional=("${test_optional_packages[@]}")
fi
[[ -z ${ppc_missing-} ]] ||
  echo "== leaving out ppc, which needs $ppc_missing: scripts/test.sh --quick --cells=native,ppc includes it"
# The test command calls sudo only when told to: --install-services, which
# CI passes.
if ((install_services)); then
  ensure_packages "${needed[@]}" "${optional[@]}"
  ensure_packages --hold-services "${test_service_packages[@]}"
else
  no_sudo="--no-sudo=scripts/test.sh uses sudo only with --install-services"
  ensure_packages "$no_sudo" "${needed[@]}"
  ((${#optional[@]} == 0)) || ensure_packages "$no_sudo" --optional "${optional[@]}"
fi
ctest_selection=()
if ((quick)); then
  ctest_selection=("${fast_suite[@]}")
fi

# build_cell NAME: configures and builds it.  A cell that does not build
# gets one failing test in its place, so that CTest's summary shows it.
declare -A build_seconds built
build_cell() {
  local name=$1 dir=$build/$1 start=$SECONDS
  local -a args
  eval "args=(${cell_args[$name]})"
  echo "== building $name"
  if cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSCALBF_WARNINGS_AS_ERRORS=ON \
       -DSCALBF_TEST_PREFIX="$name." -DSCALBF_RECORDS_CELL="$name" "${args[@]}" \
       >"$build/$name.configure.log" 2>&1 &&
     cmake --build "$dir" -j "$jobs" >"$build/$name.build.log" 2>&1; then
    built[$name]=yes
  else
    not_built "$name" "did not build: see $build/$name.configure.log and $name.build.log"
  fi
  build_seconds[$name]=$((SECONDS - start))
}

# not_built NAME WHY: says so, and gives NAME one test in place of its own,
# which fails showing the end of its build log.
not_built() {
  built[$1]=no
  echo "   $1 $2"
  mkdir -p "$build/$1"
  printf 'add_test([=[%s.build]=] "/bin/sh" "-c" [=[tail -30 "%s"; exit 1]=])\n' \
    "$1" "$build/$1.build.log" >"$build/$1/CTestTestfile.cmake"
}

# write_row NAME: the row's tests, as CTest lists them in its cell's build
# (the same commands, working directories and properties), renamed NAME.*
# and with QEMU_CPU=CPU added to their environment.
write_row() {
  local name=$1 cell=${row_cell[$1]} start
  [[ -v built[$cell] ]] || build_cell "$cell"
  start=$SECONDS
  echo "== listing $name"
  mkdir -p "$build/$name"
  if [[ ${built[$cell]} == yes ]] &&
     ctest --test-dir "$build/$cell" -N -L "^(${row_labels[$name]})\$" --show-only=json-v1 \
       2>"$build/$name.build.log" |
     jq -r --arg cell "$cell." --arg row "$name." --arg cpu "QEMU_CPU=${name#*@}" '
       def argument: "[==[" + (if type == "array" then join(";") else tostring end) + "]==]";
       .tests[] | ($row + (.name | ltrimstr($cell)) | argument) as $test
       | "add_test(\($test) \(.command | map(argument) | join(" ")))",
         "set_tests_properties(\($test) PROPERTIES \(
           [(.properties[] | select(.name != "ENVIRONMENT")),
            {name: "ENVIRONMENT",
             value: ([.properties[] | select(.name == "ENVIRONMENT") | .value[]] + [$cpu])}]
           | map("\(.name) \(.value | argument)") | join(" ")))"' \
       >"$build/$name/CTestTestfile.cmake" 2>>"$build/$name.build.log" &&
     [[ -s $build/$name/CTestTestfile.cmake ]]; then
    built[$name]=yes
  else
    not_built "$name" "has no tests: see $build/$name.build.log"
  fi
  build_seconds[$name]=$((SECONDS - start))
}

mkdir -p "$build"
if [[ " ${selected[*]} " == *" standin "* ]]; then
  cmake -S "$root/test/standin" -B "$standin" -DCMAKE_BUILD_TYPE=Release \
    >"$build/standin-math.log" 2>&1 &&
    cmake --build "$standin" >>"$build/standin-math.log" 2>&1 ||
    { cat "$build/standin-math.log"; exit 1; }
fi
for name in "${selected[@]}"; do
  if [[ -v row_cell[$name] ]]; then
    write_row "$name"
  else
    build_cell "$name"
  fi
done

# show_progress: CTest's output on standard input, shown as one line of
# progress, the tests done of all, the failed and skipped among them and the
# time so far: a line that updates itself every second on a terminal, a
# line every 30 seconds elsewhere, and the last one at the end.
show_progress() {
  local line partial="" done=0 total="?" failed=0 skipped=0 start=$SECONDS shown=$SECONDS status
  local pattern='^ *([0-9]+)/([0-9]+) Test +#[0-9]+: '
  progress_line() {
    printf '   %s of %s tests done, %d failed, %d skipped, %d:%02d' "$done" "$total" "$failed" \
      "$skipped" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60))
  }
  while :; do
    status=0
    IFS= read -r -t 1 line || status=$?
    if ((status > 128)); then
      partial+=$line  # timed out within a line
    elif ((status == 0)); then
      line=$partial$line partial=""
      if [[ $line =~ $pattern ]]; then
        done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
        if [[ $line == *'***Skipped '* ]]; then
          skipped=$((skipped + 1))
        elif [[ ! $line =~ \ Passed\ +[0-9.]+\ sec$ ]]; then
          failed=$((failed + 1))
        fi
      fi
    else
      break
    fi
    if [ -t 1 ]; then
      printf '\r'
      progress_line
      printf '\033[K'
    elif ((SECONDS - shown >= 30)); then
      progress_line
      echo
      shown=$SECONDS
    fi
  done
  [ -t 1 ] && printf '\r'
  progress_line
  echo
}

subdirs=()
for name in "${selected[@]}"; do subdirs+=("\"$name\""); done
echo "subdirs(${subdirs[*]})" >"$build/CTestTestfile.cmake"
test_log=$build/Testing/Temporary/LastTest.log
echo "== testing ${selected[*]}${ctest_selection[*]:+:$(printf " %s '%s'" "${ctest_selection[@]}")}"
echo "   every test's output: $test_log; CTest's: $build/ctest.log"
set +e
ctest --test-dir "$build" -j "$jobs" --output-on-failure "${ctest_selection[@]}" 2>&1 |
  tee "$build/ctest.log" | show_progress
status=${PIPESTATUS[0]}
set -e

# The table, from CTest's lines of results (the tests passed, failed and
# skipped) and its log of every test's output (the calls the sweep slices and
# shards checked, the time in tests), with the time each cell took to build.
awk -v cells="${selected[*]}" -v builds="$(for n in "${selected[@]}"; do
      printf '%s=%s:%s ' "$n" "${build_seconds[$n]}" "${built[$n]}"; done)" '
  BEGIN {
    n = split(cells, order, " ")
    width = length("cell")
    for (i = 1; i <= n; i++) if (length(order[i]) > width) width = length(order[i])
    name = "%-" width "s"
    split(builds, entries, " ")
    for (i in entries) {
      split(entries[i], kv, "="); split(kv[2], bs, ":")
      seconds[kv[1]] = bs[1]; ok[kv[1]] = bs[2]
    }
  }
  function cell_of(test) { sub(/\..*/, "", test); return test }
  NR == FNR {
    if (!/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /) next
    line = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", line)
    split(line, words, " "); c = cell_of(words[1])
    if (line ~ /\*\*\*Skipped /) skipped[c]++
    else if (line ~ / Passed +[0-9.]+ sec$/) passed[c]++
    else failed[c]++
    next
  }
  /^[0-9]+\/[0-9]+ Testing: / {
    cell = cell_of($3)
    sweep = $3 ~ /\.exhaustive\.(exponent|value|shard)\./
  }
  sweep && /^[0-9]+ passed, [0-9]+ failed$/ { calls_ok[cell] += $1; calls_bad[cell] += $3 }
  /^Test time = / { test_time[cell] += $4 }
  END {
    printf name " %7s %7s %7s %14s %8s %8s %8s\n", "cell", "passed", "failed", "skipped",
           "sweep passed", "failed", "build s", "tests s"
    for (i = 1; i <= n; i++) {
      c = order[i]
      printf name " %7d %7d %7d %14.0f %8.0f %8d %8.1f%s\n", c, passed[c], failed[c],
             skipped[c], calls_ok[c], calls_bad[c], seconds[c], test_time[c],
             ok[c] == "yes" ? "" : "  (did not build)"
    }
  }' "$build/ctest.log" "$test_log"
echo "== every test's output: $test_log; CTest's: $build/ctest.log"
# CTest's summary, each skipped test with the reason it gave: the last line
# of its output that begins "SKIPPED: " (or "skipped: ").
awk '
  NR == FNR {
    if (/^[0-9]+\/[0-9]+ Test: /) test = $3
    else if (tolower($0) ~ /^skipped: /) reason[test] = substr($0, 10)
    next
  }
  /tests passed, .* tests failed out of/ { summary = 1 }
  !summary { next }
  / \(Skipped\)$/ {
    test = $0; sub(/^[ \t]*[0-9]+ - /, "", test); sub(/ \(Skipped\)$/, "", test)
    sub(/\)$/, ": " (test in reason ? reason[test] : "no reason given") ")")
  }
  { print }' "$test_log" "$build/ctest.log"
exit "$status"
