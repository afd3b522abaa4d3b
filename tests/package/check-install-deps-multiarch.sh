#!/bin/bash
# tools/install-deps.sh with packages of another architecture (NAME:ARCH),
# against stand-ins for dpkg, dpkg-query and apt-get that keep their state
# in a folder: it adds a missing architecture once, before apt-get update,
# however many packages name it; it adds none that dpkg already has; and a
# second run with everything installed does nothing.
# Usage: check-install-deps-multiarch.sh SOURCE_DIR
set -euo pipefail
source=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
state=$work/state bin=$work/bin
mkdir -p "$state" "$bin"
: > "$state/log"
: > "$state/foreign"
# The main job's packages are installed; nothing else is.
sed 's/#.*//' "$source/tools/packages/main.txt" | tr -s ' \t' '\n' | sed '/^$/d' > "$state/installed"

cat > "$bin/dpkg" <<STUB
#!/bin/bash
case "\$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) cat "$state/foreign" ;;
  --add-architecture) echo "\$2" >> "$state/foreign"; echo "add-architecture \$2" >> "$state/log" ;;
  *) exit 2 ;;
esac
STUB
cat > "$bin/dpkg-query" <<STUB
#!/bin/bash
grep -qxF "\${@: -1}" "$state/installed" && echo "install ok installed"
STUB
cat > "$bin/apt-get" <<STUB
#!/bin/bash
echo "apt-get \$*" >> "$state/log"
[ "\$1" != install ] || printf '%s\n' "\${@:4}" >> "$state/installed"
STUB
chmod +x "$bin"/*
for program in bash env dirname grep id tr cat; do ln -s "$(command -v "$program")" "$bin/$program"; done
deps() { : > "$state/log"; env -i PATH="$bin" "$source/tools/install-deps.sh" main "$@" > /dev/null; }

# case | extra packages | the stand-ins' log, one call a line ('|'-separated)
cases=(
  "a new architecture, named twice|liba:armhf libb:armhf|add-architecture armhf|apt-get update -q|apt-get install -y --no-install-recommends liba:armhf libb:armhf"
  "all installed|liba:armhf libb:armhf|"
  "an architecture dpkg has|libc:armhf libd|apt-get update -q|apt-get install -y --no-install-recommends libc:armhf libd"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name extra expected <<< "$entry"
  # shellcheck disable=SC2086  # a list of package names
  deps $extra || fail "$name: install-deps failed"
  log=$(cat "$state/log")
  [ "$log" = "$(tr '|' '\n' <<< "$expected")" ] || fail "$name: the calls were:"$'\n'"$log"
  echo "$name: ok"
done
[ "$(cat "$state/foreign")" = armhf ] || fail "dpkg's foreign architectures: $(cat "$state/foreign")"
