#!/usr/bin/env bash
# The mutation check: applies each mutant of test/mutation/mutants (the
# routine's) or of test/mutation/verifier-mutants (the verifier's) to a copy
# of a commit's sources, rebuilds the copy (native Release) and runs the fast
# suite on it, and prints a Markdown table: each mutant, whether the suite
# killed it, and by which tests.  Nothing is changed in the working tree.
#   --verifier   the verifier's mutants, in place of the routine's
#   --rev=REV    the commit to mutate (default HEAD)
#   --jobs=N     processors to use in all (default 6)
#   --trees=N    copies built and tested side by side (default 3), each
#                with an equal share of the jobs
#   --only=RE    only the mutants whose names match the regular expression
#                (the checker's own mutants run all the same)
#   --fresh      test again the mutants whose results are kept from a run
#                on the same sources
# Results are kept under SCALBF_MUTATE_DIR (default build/mutate), so that a
# run that stopped goes on where it stopped, and the copies' build trees are
# reused: each mutant recompiles only what it changed.
# Exit status: 0 when every mutant came out as the list marks it (killed, or
# survived where marked equivalent, or an error where marked broken), 1 when
# one did not, 2 when the check could not run.
set -euo pipefail
set -m  # each tree's worker in its own process group, stopped as one
root=$(cd "$(dirname "$0")/.." && pwd)
work=${SCALBF_MUTATE_DIR:-$root/build/mutate}

# The fast suite (fast_labels, fast_exclude, fast_suite), in a native Release
# build (its size and time: docs/testing.md, "Mutation check").
source "$root/scripts/lib/fast_suite.sh"
# SCALBF_ROUTINE_MUTATED: a planted fault of the binary check whose text the
# mutant changed is skipped, not failed (test/artefacts/CMakeLists.txt).
build_options=(-DCMAKE_BUILD_TYPE=Release -DSCALBF_WARNINGS_AS_ERRORS=ON -DSCALBF_ROUTINE_MUTATED=ON)
test_timeout=600

usage() {
  echo "usage: scripts/mutate.sh [--verifier] [--rev=REV] [--jobs=N] [--trees=N] [--only=REGEX] [--fresh]" >&2
  exit 2
}
die() {
  echo "scripts/mutate.sh: $*" >&2
  exit 2
}
rev=HEAD jobs=6 trees=3 only="" fresh=no
list_name=mutants subject=routine table_name=table.md
for argument in "$@"; do
  case $argument in
    --verifier) list_name=verifier-mutants subject=verifier table_name=verifier-table.md ;;
    --rev=?*) rev=${argument#--rev=} ;;
    --jobs=[1-9]*) jobs=${argument#--jobs=} ;;
    --trees=[1-9]*) trees=${argument#--trees=} ;;
    --only=?*) only=${argument#--only=} ;;
    --fresh) fresh=yes ;;
    *) usage ;;
  esac
done
[[ $jobs =~ ^[0-9]+$ && $trees =~ ^[0-9]+$ ]] || usage
((trees <= jobs)) || trees=$jobs
tree_jobs=$((jobs / trees))

source "$root/scripts/lib/packages.sh"
ensure_packages g++ cmake pkgconf libgtest-dev libmpfr-dev nlohmann-json3-dev jq patch python3
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

commit=$(git -C "$root" rev-parse --verify --quiet "$rev^{commit}") || die "no commit '$rev'"
tree_hash=$(git -C "$root" rev-parse "$commit^{tree}")
# The copies are not checkouts: git must not find the repository around them.
export GIT_CEILING_DIRECTORIES=$work

# The commit's sources, once; each tree's copy is brought back to them.
source_dir=$work/source
mkdir -p "$work"
if [[ ! -d $source_dir || $(cat "$work/source.tree" 2>/dev/null) != "$tree_hash" ]]; then
  rm -rf "$source_dir" "$work/source.tree"
  mkdir -p "$source_dir"
  git -C "$root" archive "$commit" | tar -x -C "$source_dir"
  echo "$tree_hash" >"$work/source.tree"
fi
list=$source_dir/test/mutation/$list_name
[[ -f $list ]] || die "$commit has no test/mutation/$list_name"

# --- The list -------------------------------------------------------------
# m_*[i]: name, file, the source that alone includes a copy of it, anchor,
# old and new text, or patch; the further changes made with it (indexes
# into w_*: file, old and new text); expected outcome (killed, survived,
# error), the reason given for the last two, and the tests that must be
# among those that kill it.  scripts/lib/mutant_list.py parses the list, as
# plant_fault.py of the binary check's tests does.
m_name=() m_file=() m_for=() m_after=() m_old=() m_new=() m_patch=() m_with=()
m_expect=() m_reason=() m_killer=()
w_file=() w_old=() w_new=()
parse_list() {
  local parsed=$work/list.parsed message fields i=0 count
  message=$(python3 "$root/scripts/lib/mutant_list.py" "$list" 2>&1 >"$parsed") || die "$message"
  mapfile -d '' fields <"$parsed"
  while ((i < ${#fields[@]})); do
    m_name+=("${fields[i]}") m_file+=("${fields[i + 1]}") m_for+=("${fields[i + 2]}")
    m_after+=("${fields[i + 3]}") m_old+=("${fields[i + 4]}") m_new+=("${fields[i + 5]}")
    m_patch+=("${fields[i + 6]}") m_expect+=("${fields[i + 7]}") m_reason+=("${fields[i + 8]}")
    m_killer+=("${fields[i + 9]}")
    count=${fields[i + 10]} i=$((i + 11)) m_with+=("")
    for ((; count > 0; count--, i += 3)); do
      m_with[-1]+=" ${#w_file[@]}"
      w_file+=("${fields[i]}") w_old+=("${fields[i + 1]}") w_new+=("${fields[i + 2]}")
    done
  done
}
parse_list

# --- Applying and undoing a mutant ------------------------------------------
# replace_once FILE OLD NEW [ANCHOR]: OLD becomes NEW in FILE: OLD's only
# occurrence, or with ANCHOR (which must occur once) the first after it.
replace_once() {
  local file=$1 old=$2 new=$3 anchor=${4:-} text head="" tail
  [[ -f $file ]] || { echo "no file ${file##*/}"; return 1; }
  text=$(<"$file")
  tail=$text
  if [[ -n $anchor ]]; then
    [[ $text == *"$anchor"* ]] || { echo "'$anchor' is not in ${file##*/}"; return 1; }
    tail=${text#*"$anchor"}
    [[ $tail != *"$anchor"* ]] || { echo "'$anchor' occurs more than once"; return 1; }
    head=${text%%"$anchor"*}$anchor
  fi
  [[ $tail == *"$old"* ]] || { echo "'$old' is not in ${file##*/}"; return 1; }
  if [[ -z $anchor && ${tail#*"$old"} == *"$old"* ]]; then
    echo "'$old' occurs more than once in ${file##*/}"
    return 1
  fi
  printf '%s\n' "$head${tail%%"$old"*}$new${tail#*"$old"}" >"$file"
}

# apply_mutant I DIR: prints why, and fails, if the mutant does not apply.
apply_mutant() {
  local i=$1 dir=$2 k
  apply_change "$i" "$dir" || return 1
  for k in ${m_with[i]}; do
    replace_once "$dir/${w_file[k]}" "${w_old[k]}" "${w_new[k]}" || return 1
  done
}
# apply_change I DIR: the mutant's own change, without those made with it.
apply_change() {
  local i=$1 dir=$2 target=${m_file[$1]} copy patch_file
  if [[ -n ${m_patch[i]} ]]; then
    patch_file=$dir/test/mutation/${m_patch[i]}
    [[ -f $patch_file ]] || { echo "no patch ${m_patch[i]}"; return 1; }
    patch -d "$dir" -p1 -F0 -s --dry-run <"$patch_file" >/dev/null 2>&1 ||
      { echo "${m_patch[i]} does not apply"; return 1; }
    patch -d "$dir" -p1 -F0 -s --no-backup-if-mismatch <"$patch_file" >/dev/null
    return
  fi
  if [[ -n ${m_for[i]} ]]; then
    copy=${target%.h}.mutant.h
    [[ -f $dir/$target ]] || { echo "no file $target"; return 1; }
    cp "$dir/$target" "$dir/$copy"
    replace_once "$dir/${m_for[i]}" "#include \"${target##*/}\"" "#include \"${copy##*/}\"" ||
      return 1
    target=$copy
  fi
  replace_once "$dir/$target" "${m_old[i]}" "${m_new[i]//\\n/$'\n'}" "${m_after[i]}"
}

# differences DIR: the files in which DIR differs from the commit's sources.
differences() { diff -rq "$source_dir" "$1" || true; }

# restore_copy DIR: DIR as the commit has it again.  Files are rewritten
# only where they differ, and then with a new time, so that the next build
# recompiles them and nothing else.
restore_copy() {
  local dir=$1 line path name
  while IFS= read -r line; do
    case $line in
      "Files $source_dir/"*" differ")
        path=${line#"Files $source_dir/"}
        path=${path%% and *}
        cp "$source_dir/$path" "$dir/$path"
        ;;
      "Only in $dir"*)
        path=${line#Only in }
        name=${path#*: }
        rm -rf -- "${path%%: *}/${name:?}"
        ;;
      "Only in $source_dir"*)
        path=${line#"Only in $source_dir"}
        name=${path#*: }
        path=${path%%: *}
        cp -R "$source_dir$path/$name" "$dir$path/$name"
        ;;
      *) die "cannot restore $dir: $line" ;;
    esac
  done < <(differences "$dir")
}

# --- Outcomes ---------------------------------------------------------------
# Results stand for the sources that the suite builds and runs: a change of
# the list, of this script or of the Markdown pages alone keeps them (each
# result also names the mutant, the build options and the suite it is for).
tested_sources=$(git -C "$root" ls-tree -r "$commit" |
  grep -v -e $'\ttest/mutation/' -e $'\tscripts/mutate.sh$' -e '\.md$' | sha256sum | cut -c1-16)
results=$work/results/$subject-$tested_sources
logs=$work/logs/$subject
mkdir -p "$results" "$logs"
# spec_of I: what a kept result was found for.
spec_of() {
  local i=$1 k
  {
    printf '%s\0' "${build_options[*]}" "${fast_suite[*]}" "${m_file[i]}" "${m_for[i]}" \
      "${m_after[i]}" "${m_old[i]}" "${m_new[i]}" "${m_patch[i]}" "${m_killer[i]}"
    for k in ${m_with[i]}; do printf '%s\0' "${w_file[k]}" "${w_old[k]}" "${w_new[k]}"; done
    [[ -z ${m_patch[i]} ]] || cat "$source_dir/test/mutation/${m_patch[i]}" 2>/dev/null || true
  } | sha256sum | cut -c1-16
}
# kept I: whether a result from an earlier run on these sources stands.
kept() {
  [[ -f $results/${m_name[$1]} ]] && [[ $(head -1 "$results/${m_name[$1]}") == "$(spec_of "$1")" ]]
}

labels_map=$work/labels.tsv
# failures_text: the failed tests on standard input, as a table cell: the
# first failed test of each label, three at most, then the count by label.
failures_text() {
  awk -F'\t' -v order="${fast_labels[*]}" '
    # The names of parameterised GoogleTest tests end with the parameter,
    # which a mutant may change (the masks of fp_bits.h): left out.
    function bare(test) { sub(/  # GetParam\(\) = .*/, "", test); return test }
    NR == FNR { label[bare($1)] = $2; next }
    {
      name[++n] = bare($0)
      l = label[name[n]]; sub(/,.*/, "", l); if (l == "") l = "unlabelled"
      if (!(l in count)) first[l] = n
      count[l]++
    }
    END {
      m = split(order " unlabelled", labels, " ")
      shown = 0; text = ""; by = ""
      for (i = 1; i <= m; i++) {
        l = labels[i]
        if (!(l in count)) continue
        if (shown < 3) { text = text (shown ? ", " : "") "`" name[first[l]] "`"; picked[first[l]] = 1; shown++ }
        by = by (by == "" ? "" : ", ") l " " count[l]
      }
      for (k = 1; k <= n && shown < 3; k++)
        if (!(k in picked)) { text = text ", `" name[k] "`"; shown++ }
      printf "%s; %d failed: %s", text, n, by
    }' "$labels_map" -
}

# run_mutant I TREE: the mutant's outcome on the tree's copy, kept as a result.
run_mutant() {
  local i=$1 name=${m_name[$1]} src=$work/tree-$2/src build=$work/tree-$2/build
  local log=$logs/${m_name[$1]} start=$SECONDS outcome by message status ran
  restore_copy "$src"
  if ! message=$(apply_mutant "$i" "$src"); then
    outcome=error by="does not apply: $message"
  elif [[ -z $(differences "$src") ]]; then
    outcome=error by="changes nothing"
  elif ! nice -n 10 cmake --build "$build" -j "$tree_jobs" >"$log.build.log" 2>&1; then
    # A static assertion of the tree is a check that the tree makes; any
    # other failure to build is a fault of the mutant.
    if message=$(grep -m1 'error: static assertion failed' "$log.build.log"); then
      message=${message##*/}
      outcome=killed by="the build: static assertion failed at ${message%%: error:*}"
      [[ -z ${m_killer[i]} ]] || outcome=killed-elsewhere
    else
      message=$(grep -m1 'error:' "$log.build.log" || true)
      outcome=error by="does not build: ${message##*/}"
    fi
  else
    rm -f "$build/Testing/Temporary/LastTestsFailed.log"
    status=0
    nice -n 10 ctest --test-dir "$build" -j "$tree_jobs" --timeout "$test_timeout" \
      "${fast_suite[@]}" >"$log.ctest.log" 2>&1 || status=$?
    ran=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log.ctest.log")
    if [[ $ran != "$(cat "$work/suite.count")" ]]; then
      outcome=error by="the suite ran ${ran:-no} tests, not $(cat "$work/suite.count")"
    elif ((status == 0)); then
      outcome=survived by=""
    elif [[ ! -f $build/Testing/Temporary/LastTestsFailed.log ]]; then
      outcome=error by="ctest failed, but no test did: see $log.ctest.log"
    else
      outcome=killed
      by=$(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log" | failures_text)
      # Killed, but not by the tests it is marked for.
      if [[ -n ${m_killer[i]} ]] &&
        ! cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log" | grep -Eq -- "${m_killer[i]}"; then
        outcome=killed-elsewhere
      fi
    fi
  fi
  restore_copy "$src"
  printf '%s\n%s\n%s\n' "$(spec_of "$i")" "$outcome" "$by" >"$results/$name.new"
  mv "$results/$name.new" "$results/$name"
  echo "  $name: $outcome${by:+ ($by)} [$((SECONDS - start)) s, tree $2]" >&2
}

# worker TREE CLAIMS I...: runs the listed mutants that no other worker has
# claimed, in order, on the tree.
worker() {
  local tree=$1 claims=$2 i
  shift 2
  for i in "$@"; do
    mkdir "$claims/$i" 2>/dev/null || continue
    run_mutant "$i" "$tree"
  done
}
workers=()
stop_workers() {
  local pid
  for pid in "${workers[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
}
trap 'stop_workers; exit 130' INT TERM
# in_parallel COMMAND ARGUMENT...: COMMAND TREE ARGUMENT... for each tree,
# side by side; fails if any does.
in_parallel() {
  local tree pid failed=0
  workers=()
  for ((tree = 1; tree <= trees; tree++)); do
    "$1" "$tree" "${@:2}" &
    workers+=($!)
  done
  for pid in "${workers[@]}"; do wait "$pid" || failed=1; done
  workers=()
  return "$failed"
}
# run_all I...: the mutants, spread over the trees.
run_all() {
  (($#)) || return 0
  local claims
  claims=$(mktemp -d "$work/claims.XXXXXX")
  in_parallel worker "$claims" "$@"
  rm -rf "$claims"
}

# --- The trees --------------------------------------------------------------
# prepare_tree TREE: its copy as the commit has it, configured and built.
prepare_tree() {
  local src=$work/tree-$1/src build=$work/tree-$1/build
  if [[ -d $src ]]; then
    restore_copy "$src"
  else
    mkdir -p "$src"
    cp -R "$source_dir/." "$src"
  fi
  if [[ ! -f $build/CMakeCache.txt ]] &&
    ! nice -n 10 cmake -S "$src" -B "$build" "${generator[@]}" "${build_options[@]}" \
      >"$logs/tree-$1.configure.log" 2>&1; then
    echo "tree $1 does not configure: see $logs/tree-$1.configure.log" >&2
    return 1
  fi
  nice -n 10 cmake --build "$build" -j "$tree_jobs" >"$logs/tree-$1.build.log" 2>&1 ||
    { echo "tree $1 does not build: see $logs/tree-$1.build.log" >&2; return 1; }
}

echo "== mutating $(git -C "$root" log -1 --format='%h (%s)' "$commit") in $trees trees of $tree_jobs jobs" >&2
in_parallel prepare_tree || die "the unmutated sources do not build"

# The unmutated copy must pass the whole fast suite; its test count and
# labels are the reference for every mutant's run.
build1=$work/tree-1/build
echo "== the fast suite on the unmutated copy" >&2
nice -n 10 ctest --test-dir "$build1" -j "$jobs" --timeout "$test_timeout" "${fast_suite[@]}" \
  >"$logs/unmutated.ctest.log" 2>&1 ||
  die "the fast suite fails on the unmutated sources: see $logs/unmutated.ctest.log"
sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$logs/unmutated.ctest.log" >"$work/suite.count"
ctest --test-dir "$build1" --show-only=json-v1 "${fast_suite[@]}" |
  jq -r '.tests[] | [.name, ([(.properties // [])[] | select(.name == "LABELS") | .value[]] | join(","))] | @tsv' \
    >"$labels_map"

# The checker's own mutants, first: a known kill must show killed, an
# equivalent mutant must survive and a broken one must be an error, or no
# other outcome could be trusted.
checks=() pending=() selected=()
for ((i = 0; i < ${#m_name[@]}; i++)); do
  if [[ ${m_name[i]} == checker.* ]]; then
    checks+=("$i")
  elif [[ -z $only || ${m_name[i]} =~ $only ]]; then
    selected+=("$i")
    [[ $fresh == no ]] && kept "$i" || pending+=("$i")
  fi
done
echo "== checking the checker: ${#checks[@]} mutants" >&2
run_all "${checks[@]}"
for i in "${checks[@]}"; do
  outcome=$(sed -n 2p "$results/${m_name[i]}")
  [[ $outcome == "${m_expect[i]}" ]] ||
    die "the checker is wrong: ${m_name[i]} came out $outcome, not ${m_expect[i]}"
done
echo "== ${#selected[@]} mutants, $((${#selected[@]} - ${#pending[@]})) of them kept from an earlier run" >&2
run_all "${pending[@]}"

# --- The table --------------------------------------------------------------
# cell TEXT: TEXT for a Markdown table cell.
cell() { local text=${1//|/\\|}; echo "${text//$'\n'/ ⏎ }"; }
# change_text I: what the mutant changes: the old and new text, only the
# words that differ where it is long, or the patch's first line.
# Then what is changed with it, file by file.
change_text() {
  local k text
  text=$(own_change_text "$1")
  for k in ${m_with[$1]}; do text+="; with ${w_file[k]##*/}: \`${w_old[k]}\` → \`${w_new[k]}\`"; done
  echo "$text"
}
own_change_text() {
  local i=$1 old=${m_old[$1]} new=${m_new[$1]//\\n/$'\n'} place="" p=0 s=0
  if [[ -n ${m_patch[i]} ]]; then
    head -1 "$source_dir/test/mutation/${m_patch[i]}" 2>/dev/null || echo "${m_patch[i]}"
    return
  fi
  [[ ${m_file[i]##*/} == e_scalbf.cpp ]] || place="${m_file[i]##*/}: "
  [[ -z ${m_for[i]} ]] || place="${m_file[i]##*/} as ${m_for[i]##*/} alone sees it: "
  local lo=${#old} ln=${#new}
  if ((lo <= 48)); then
    echo "$place\`$old\` → \`$new\`"
    return
  fi
  while ((p < lo && p < ln)) && [[ ${old:p:1} == "${new:p:1}" ]]; do p=$((p + 1)); done
  while ((s < lo - p && s < ln - p)) && [[ ${old:lo-s-1:1} == "${new:ln-s-1:1}" ]]; do s=$((s + 1)); done
  while ((p > 0)) && [[ ${old:p-1:1} != " " ]]; do p=$((p - 1)); done
  while ((s > 0)) && [[ ${old:lo-s:1} != " " ]]; do s=$((s - 1)); done
  echo "$place\`${old:p:lo-p-s}\` → \`${new:p:ln-p-s}\`"
}

compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER_\(ID\|VERSION\) "\(.*\)")$/\2/p' \
  "$build1"/CMakeFiles/*/CMakeCXXCompiler.cmake | paste -sd' ')
declare -A total
unexpected=()
rows=()
for ((i = 0; i < ${#m_name[@]}; i++)); do
  name=${m_name[i]}
  [[ $name == checker.* || " ${selected[*]} " == *" $i "* ]] || continue
  { read -r _; read -r outcome; IFS= read -r by || true; } <"$results/$name"
  total[$outcome]=$((${total[$outcome]:-0} + 1))
  expected=${m_expect[i]}
  [[ $expected != "$outcome" ]] || total[marked_$outcome]=$((${total[marked_$outcome]:-0} + 1))
  note=$by
  case $expected:$outcome in
    survived:survived) note="equivalent: ${m_reason[i]}" ;;
    error:error) note="$by (marked broken: ${m_reason[i]})" ;;
    killed:killed) ;;
    *)
      unexpected+=("\`$name\` $outcome")
      [[ $expected == survived ]] && note="$by (marked equivalent: ${m_reason[i]})"
      [[ $outcome == killed-elsewhere ]] && note="$by (marked to be killed by \`${m_killer[i]}\`)"
      outcome="**$outcome**"
      ;;
  esac
  rows+=("| \`$name\` | $(cell "$(change_text "$i")") | $outcome | $(cell "$note") |")
done
{
  summary="${total[killed]:-0} killed, ${total[survived]:-0} survived (${total[marked_survived]:-0}"
  summary+=" marked equivalent), ${total[error]:-0} not applied or not built"
  summary+=" (${total[marked_error]:-0} marked broken)"
  [[ -z ${total[killed-elsewhere]:-} ]] ||
    summary+=", ${total[killed-elsewhere]} killed, but not by the tests marked"
  echo "Mutants of the $subject at commit ${commit:0:12}, native $compiler Release, the fast suite: $summary."
  echo
  echo "| mutant | change | outcome | killed by, or why not |"
  echo "| --- | --- | --- | --- |"
  printf '%s\n' "${rows[@]}"
  if ((${#unexpected[@]})); then
    echo
    echo "Not as marked: $(printf '%s, ' "${unexpected[@]}" | sed 's/, $//')."
  fi
} | tee "$work/$table_name"
((${#unexpected[@]} == 0))
