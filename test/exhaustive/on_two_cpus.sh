#!/usr/bin/env bash
# on_two_cpus.sh COMMAND...: runs COMMAND with every argument "{cpus}"
# replaced by two CPUs of this process's own affinity mask, the first two
# ("3,5"), whatever CPUs the machine numbers or the caller allows.  Exit
# status 77 (skipped) when the mask has fewer than two.
set -euo pipefail
list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
cpus=()
IFS=, read -ra ranges <<<"$list"
for range in "${ranges[@]}"; do
  first=${range%-*} last=${range#*-}
  for ((cpu = first; cpu <= last && ${#cpus[@]} < 2; cpu++)); do cpus+=("$cpu"); done
done
if ((${#cpus[@]} < 2)); then
  echo "skipped: the affinity mask allows one CPU ($list)"
  exit 77
fi
pair="${cpus[0]},${cpus[1]}"
exec "${@//\{cpus\}/$pair}"
