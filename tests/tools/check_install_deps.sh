#!/bin/bash
# tools/install-deps.sh, where a newcomer can go wrong: without a purpose it
# prints its usage (status 2); with packages missing, not root and no sudo,
# it stops with one line that gives the command to run as root (status 1).
# Run as root, the second case drops to the unprivileged user nobody.
# Usage: check_install_deps.sh SOURCE_DIR
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT
# A copy that nobody can read even when the checkout is in root's home.
mkdir "$work/tools"
cp -r "$1/tools/install-deps.sh" "$1/tools/packages" "$work/tools/"
chmod -R a+rX "$work/tools"
script=$work/tools/install-deps.sh

status=0
"$script" > /dev/null 2> "$work/err" || status=$?
[ "$status" = 2 ] || fail "without a purpose: status $status, expected 2"
grep -q '^usage: tools/install-deps.sh main|package|test' "$work/err" || fail "no usage line: $(cat "$work/err")"

# A PATH with only what the script needs: no sudo.
mkdir "$work/bin"
for program in bash env dirname dpkg-query grep id; do
  ln -s "$(command -v "$program")" "$work/bin/$program"
done
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
missing=no-such-package-for-this-test
status=0
"${as_user[@]}" env -i PATH="$work/bin" HOME="$work" "$script" main "$missing" > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 1 ] || fail "not root, no sudo: status $status, expected 1"
[ "$(wc -l < "$work/err")" = 1 ] || fail "expected one line, got: $(cat "$work/err")"
grep -q "not root (no sudo either); as root run: apt-get update && apt-get install -y --no-install-recommends $missing\$" \
  "$work/err" || fail "the line does not say what to run: $(cat "$work/err")"
echo "ok: $(cat "$work/err")"
