#!/bin/sh
# gmninfo's exit status: 0 when every file parses, 1 when one does not (all lines still printed),
# 2 for a usage error.
set -u
gmninfo=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '[ \\meter<"4/4"> c1/4 d e f ]\n' > "$dir/good.gmn"
printf '[ c1/4 d e f \n' > "$dir/bad.gmn"
fail=0
check() { # expected-status description command...
  want=$1; what=$2; shift 2
  "$@" > "$dir/out" 2> "$dir/err"; got=$?
  if [ "$got" -ne "$want" ]; then echo "FAIL $what: status $got, expected $want"; cat "$dir/err"; fail=1; fi
}
check 0 "good file" "$gmninfo" "$dir/good.gmn"
check 1 "bad file" "$gmninfo" "$dir/bad.gmn"
grep -q '"parse":false' "$dir/out" || { echo "FAIL bad file: no parse:false line"; fail=1; }
check 1 "bad and good" "$gmninfo" "$dir/bad.gmn" "$dir/good.gmn"
[ "$(wc -l < "$dir/out")" -eq 2 ] || { echo "FAIL bad and good: expected two lines"; fail=1; }
grep -q "did not parse" "$dir/err" || { echo "FAIL bad and good: no message on stderr"; fail=1; }
check 1 "missing file" "$gmninfo" "$dir/missing.gmn"
check 2 "no file" "$gmninfo"
[ $fail -eq 0 ] && echo "gmninfo exit status: ok"
exit $fail
