# wait_until SECONDS WHAT COMMAND...: runs COMMAND every half second until it
# succeeds; after SECONDS without success, calls the caller's
# fail "no WHAT within SECONDS s".
wait_until() {
  local limit=$1 what=$2 tries
  shift 2
  for ((tries = limit * 2; tries > 0; tries--)); do
    "$@" && return 0
    sleep 0.5
  done
  fail "no $what within $limit s"
}
