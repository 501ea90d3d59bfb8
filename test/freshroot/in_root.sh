#!/bin/sh
# Runs in the fresh root, from /work (check_demo.sh): whether the root has
# either of the verifier's libraries, then the demo in the clone, src/, and
# the configure step's lines.  The results go to out/, for check_demo.sh to
# judge; this script itself fails only when it cannot run.
set -u
cd /work || exit 1
for header in nlohmann/json.hpp CLI/CLI.hpp; do
  if printf '#include <%s>\n' "$header" | c++ -x c++ -E -o /dev/null - 2>/dev/null; then
    echo "$header" >>out/present-headers.txt
  fi
done
(cd src && scripts/demo.sh 1.5 4) >out/demo.txt 2>&1
echo $? >out/demo.status
cmake src/build/demo >out/configure.txt 2>&1
exit 0
