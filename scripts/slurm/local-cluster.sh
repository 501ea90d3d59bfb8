#!/usr/bin/env bash
# Runs COMMAND on a single-node Slurm cluster of its own on this machine, then
# stops the cluster; exits with COMMAND's status.
#
# Usage: local-cluster.sh WORK CPUS COMMAND [ARGUMENT...]
#   WORK  a directory (created if missing) for the cluster's key, socket,
#         slurm.conf, state, spool and logs (WORK/log); only those entries of
#         WORK are replaced, anything else in it is left alone
#   CPUS  the CPUs the node offers
#
# munged, slurmctld and slurmd run as root from WORK, on two free private
# ports, with proctrack/linuxproc and task/none, inside a PID namespace of
# their own: nothing of a Slurm or munge that the machine already runs is
# used or touched. COMMAND runs with SLURM_CONF set to WORK/slurm.conf; jobs
# go to the partition "sweep" (no default partition: pass --partition=sweep,
# e.g. submit.sh --sbatch-option=--partition=sweep). When COMMAND ends, or on
# a signal, the daemons are stopped by their process ids, in reverse order,
# each killed if it has not exited after 10 s, and whatever a job left
# behind ends with the namespace.
#
# Exit status 77, before COMMAND runs, means no cluster could be started here.
set -euo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}

if [ $# -lt 3 ]; then
  echo "usage: local-cluster.sh WORK CPUS COMMAND [ARGUMENT...]" >&2
  exit 2
fi

if [ $$ -ne 1 ]; then
  [ "$(id -u)" -eq 0 ] || skip "the cluster's daemons need root"
  for program in munged mungekey slurmctld slurmd sbatch scontrol sinfo scancel unshare; do
    command -v "$program" >/dev/null ||
      skip "$program is missing (Debian packages munge, slurmctld, slurmd, slurm-client)"
  done
  unshare --pid --fork --mount-proc true 2>/dev/null || skip "cannot create a PID namespace"
  exec unshare --pid --fork --mount-proc --kill-child=SIGTERM "$BASH" "$0" "$@"
fi

work=$1 cpus=$2
shift 2
[[ $work == /* && -n ${work#/} ]] || { echo "local-cluster.sh: WORK must be an absolute directory" >&2; exit 2; }
[[ $cpus =~ ^[1-9][0-9]{0,3}$ ]] || { echo "local-cluster.sh: invalid CPUS '$cpus'" >&2; exit 2; }

# Nothing of a Slurm the caller may be running (or be a job of) reaches ours.
while read -r name; do unset "$name"; done < <(compgen -e | grep '^SLURM_' || true)

# munged refuses directories that others may write to, and a socket
# directory that not all may enter.
umask 022
mkdir -p "$work"
rm -rf -- "$work"/{munge,state,spool,log,slurm.conf,plugstack.conf,slurmctld.pid,slurmd.pid}
mkdir -p "$work"/{munge,state,spool,log}
conf=$work/slurm.conf
export SLURM_CONF=$conf

pids=()
running() { [ -e "/proc/$1" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null; }
stop_cluster() {
  timeout 5 scancel --quiet --partition=sweep 2>/dev/null || true
  local i pid tries
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for ((tries = 20; tries > 0; tries--)); do
      running "$pid" || break
      sleep 0.5
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_cluster EXIT
trap 'exit 143' TERM INT

fail() {
  echo "local-cluster.sh: $*" >&2
  local log
  for log in "$work"/log/*; do
    echo "--- the end of $log" >&2
    tail -n 5 "$log" >&2
  done
  exit 1
}

source "$(dirname "$0")/../lib/wait_until.sh"

ports=()
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    # Free if nothing answers on it and not taken already.
    ! (: <"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [[ " ${ports[*]-} " != *" $port "* ]] && break
  done
  ports+=("$port")
}
free_port
free_port

mungekey --create --keyfile="$work/munge/munge.key"
munged --foreground --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" \
  --log-file="$work/log/munged.log" 2>>"$work/log/munged.log" &
pids+=($!)
wait_until 10 "munge socket" test -S "$work/munge/socket"

host=$(hostname -s)
: >"$work/plugstack.conf"
cat >"$conf" <<EOF
ClusterName=local
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
PlugStackConfig=$work/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MailProg=/bin/true
NodeName=node0 NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
# Not the default partition: jobs get here only when they ask for it.
PartitionName=sweep Nodes=node0 Default=NO MaxTime=UNLIMITED State=UP
EOF
# In the foreground (-D) each daemon logs to its standard error.
slurmctld -D -f "$conf" >>"$work/log/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -f "$conf" -N node0 >>"$work/log/slurmd.log" 2>&1 &
pids+=($!)
node_idle() { [ "$(sinfo -h -n node0 -o %T 2>/dev/null)" = idle ]; }
wait_until 30 "idle node" node_idle

# In the background, so that a signal stops the cluster at once.
status=0
"$@" &
wait $! || status=$?
exit "$status"
