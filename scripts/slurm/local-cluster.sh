#!/usr/bin/env bash
# shellcheck disable=SC2317  # its handlers run through trap and wait_until
# Runs COMMAND on a Slurm cluster of its own on this machine, then stops the
# cluster; exits with COMMAND's status.
#
# Usage: local-cluster.sh [--nodes=K] WORK CPUS COMMAND [ARGUMENT...]
#   --nodes=K  the number of nodes, node0 ... node<K-1> (1 to 16; default 1)
#   WORK       a directory (created if missing) for the cluster's slurm.conf,
#              state, spool and logs (WORK/log); only those entries of WORK
#              are replaced, anything else in it is left alone
#   CPUS       the CPUs each node offers
#
# munged, slurmctld and one slurmd a node (Slurm's multiple-slurmd mode, each
# slurmd on a port of its own) run as root, with proctrack/linuxproc and
# task/none, inside a PID namespace of their own: nothing of a Slurm or munge
# that the machine already runs is used or touched. munged's key, socket and
# state are in a directory of their own, /run/scalbf-munge.XXXXXX (or under
# /tmp), since munged wants a socket directory that everyone may enter, which
# WORK's parents need not be; it is removed when the cluster stops.
#
# Each node's slurmd, and whatever it starts, runs in a PID namespace of its
# own whose first process's id is in WORK/nodes/NAME.pid: SIGKILL to it takes
# the node down at once with everything running there, as a power cut would.
# slurmctld declares a node that stops answering down after SlurmdTimeout
# (15 s) and requeues its tasks, which start again elsewhere after the
# credential lifetime (15 s); a node that answers again returns to service.
#
# COMMAND runs with SLURM_CONF set to WORK/slurm.conf; jobs go to the
# partition "sweep" (no default partition: pass --partition=sweep, e.g.
# submit.sh --sbatch-option=--partition=sweep). When COMMAND ends, or on
# SIGINT or SIGTERM, the jobs are cancelled and given a minute to end, the
# nodes are killed and the other daemons stopped by their process ids, each
# killed if it has not exited after 10 s; whatever a job left behind ends
# with the namespace, and munge's directory is removed.
#
# Exit status 77, before COMMAND runs, means no cluster could be started here.
set -euo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}
usage() {
  echo "usage: local-cluster.sh [--nodes=K] WORK CPUS COMMAND [ARGUMENT...]" >&2
  exit 2
}

nodes=1
case ${1-} in
  --nodes=*) nodes=${1#*=}; shift ;;
esac
[ $# -ge 3 ] || usage
[[ $nodes =~ ^([1-9]|1[0-6])$ ]] || { echo "local-cluster.sh: invalid --nodes '$nodes' (1 to 16)" >&2; exit 2; }

if [ $$ -ne 1 ]; then
  [ "$(id -u)" -eq 0 ] || skip "the cluster's daemons run as root: run this as root"
  missing=()
  for program in munged mungekey slurmctld slurmd sbatch scontrol sinfo squeue scancel; do
    command -v "$program" >/dev/null || missing+=("$program")
  done
  ((${#missing[@]} == 0)) || skip "no ${missing[*]}: install Debian's munge, slurmctld, slurmd and" \
    "slurm-client (apt-get install munge slurmctld slurmd slurm-client)"
  for program in unshare setpriv; do
    command -v "$program" >/dev/null || skip "no $program: install Debian's util-linux (apt-get install util-linux)"
  done
  unshare --pid --fork --mount-proc true 2>/dev/null || skip "this machine gives no PID namespaces (unshare --pid fails)"
  # unshare blocks SIGINT and SIGTERM while it waits, and the namespace's
  # first process, started in the background, ignores SIGINT: either is
  # passed on to it as SIGTERM, on which it stops the cluster and exits. It
  # gets SIGTERM too when unshare ends, which it does when this shell does.
  setpriv --pdeathsig KILL \
    unshare --pid --fork --mount-proc --kill-child=SIGTERM "$BASH" "$0" --nodes="$nodes" "$@" &
  namespace=$!
  caught=''
  pass_on() {
    caught=$1
    local first
    first=$(cat "/proc/$namespace/task/$namespace/children" 2>/dev/null) || return 0
    [ -z "$first" ] || kill -TERM "$first" 2>/dev/null || true
  }
  trap 'pass_on 143' TERM
  trap 'pass_on 130' INT
  # wait returns early when a signal is trapped; unshare ends with the cluster.
  while :; do
    status=0
    wait "$namespace" || status=$?
    kill -0 "$namespace" 2>/dev/null || exit "${caught:-$status}"
  done
fi

work=$1 cpus=$2
shift 2
[[ $work == /* && -n ${work#/} ]] || { echo "local-cluster.sh: WORK must be an absolute directory" >&2; exit 2; }
[[ $cpus =~ ^[1-9][0-9]{0,3}$ ]] || { echo "local-cluster.sh: invalid CPUS '$cpus'" >&2; exit 2; }

# Nothing of a Slurm the caller may be running (or be a job of) reaches ours.
while read -r name; do unset "$name"; done < <(compgen -e | grep '^SLURM_' || true)

umask 022
mkdir -p "$work"
rm -rf -- "$work"/{nodes,state,spool,log,slurm.conf,plugstack.conf,slurmctld.pid}
mkdir -p "$work"/{nodes,state,spool,log}
conf=$work/slurm.conf
export SLURM_CONF=$conf

munge=''
pids=() node_pids=() command_pid='' slurmctld_pid=''
running() { [ -e "/proc/$1" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null; }
stop_cluster() {
  [ -z "$command_pid" ] || kill -TERM "$command_pid" 2>/dev/null || true
  # Jobs end first, on the SIGTERM that scancel sends them (a verifier then
  # removes its temporary record file), for at most a minute.
  local tries
  if [ -n "$slurmctld_pid" ] && running "$slurmctld_pid" &&
    timeout 60 scancel --quiet --partition=sweep 2>/dev/null; then
    for ((tries = 120; tries > 0; tries--)); do
      [ -n "$(timeout 30 squeue -h --partition=sweep 2>/dev/null)" ] || break
      sleep 0.5
    done
  fi
  local i pid
  # A node goes at once, with whatever runs there (its unshare blocks SIGTERM).
  for pid in "${node_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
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
  [ -z "$munge" ] || rm -rf -- "$munge"
}
trap stop_cluster EXIT
trap 'exit 143' TERM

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

# daemons_running: fails the start at once if a daemon has exited (a port
# taken, a bad configuration) rather than waiting out the limit.
daemons_running() {
  local pid
  for pid in "${pids[@]}" "${node_pids[@]}"; do
    running "$pid" || fail "a daemon exited (process $pid)"
  done
}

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
for ((i = 0; i < nodes + 2; i++)); do free_port; done

# munged refuses a socket directory that not all may enter (its parents
# included) and key or state directories that others may write to.
base=/run
[ -d "$base" ] && [ -w "$base" ] || base=/tmp
munge=$(mktemp -d "$base/scalbf-munge.XXXXXX")
chmod 0755 "$munge"
mungekey --create --keyfile="$munge/munge.key"
# Each daemon runs under setsid, away from the terminal's process group, so
# that a ^C reaches this script, which stops the cluster in order, and not
# them. In the foreground a daemon logs to its standard error.
setsid munged --foreground --socket="$munge/socket" --key-file="$munge/munge.key" \
  --pid-file="$munge/munged.pid" --seed-file="$munge/seed" 2>>"$work/log/munged.log" &
pids+=($!)
munge_up() { daemons_running && test -S "$munge/socket"; }
wait_until 300 "munge socket" munge_up

host=$(hostname -s)
node_names=()
for ((i = 0; i < nodes; i++)); do node_names+=("node$i"); done
partition_nodes=$(IFS=,; echo "${node_names[*]}")
: >"$work/plugstack.conf"
{
  cat <<EOF
ClusterName=local
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge/socket,cred_expire=15
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool/%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/spool/%n/slurmd.pid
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
SlurmdTimeout=15
MessageTimeout=30
MailProg=/bin/true
EOF
  for ((i = 0; i < nodes; i++)); do
    echo "NodeName=node$i NodeHostname=$host NodeAddr=127.0.0.1 Port=${ports[i + 2]} CPUs=$cpus State=UNKNOWN"
  done
  echo "# Not the default partition: jobs get here only when they ask for it."
  echo "PartitionName=sweep Nodes=$partition_nodes Default=NO MaxTime=UNLIMITED State=UP"
} >"$conf"
setsid slurmctld -D -f "$conf" >>"$work/log/slurmctld.log" 2>&1 &
slurmctld_pid=$!
pids+=($!)
for name in "${node_names[@]}"; do
  mkdir -p "$work/spool/$name"
  setsid unshare --pid --fork --mount-proc --kill-child=SIGKILL \
    slurmd -D -f "$conf" -N "$name" >>"$work/log/slurmd-$name.log" 2>&1 &
  node_pids+=($!)
  echo $! >"$work/nodes/$name.pid"
  # Killed on purpose, as a lost node, it is no job to report.
  disown $!
done
nodes_idle() {
  daemons_running
  local states
  states=$(sinfo -h -N -p sweep -o %T 2>/dev/null | sort | uniq -c | tr -s ' ')
  [ "$states" = " $nodes idle" ]
}
wait_until 300 "idle nodes" nodes_idle

# In the background, so that a signal stops the cluster at once.
status=0
"$@" &
command_pid=$!
wait "$command_pid" || status=$?
command_pid=''
exit "$status"
