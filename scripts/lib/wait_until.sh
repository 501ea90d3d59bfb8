# shellcheck shell=bash
# wait_until SECONDS WHAT COMMAND...: runs COMMAND every half second until it
# succeeds; when SECONDS have passed (by the clock, however long each try
# took) without success, calls the caller's fail "no WHAT within SECONDS s".
# The limits are for a machine busy with other work: they end a wait that
# would never end, never one that is only slow.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || fail "no $what within $limit s"
    sleep 0.5
  done
}
