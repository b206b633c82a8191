#!/usr/bin/env bash
# Installs what Wendo needs on Debian: tools/deps.sh run|test
# Packages are listed one per line in tools/apt/*.txt; "run" takes build.txt
# and run.txt, "test" takes every list. npm packages come from the lockfile.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
mode=${1:-test}

lists=("$here/apt/build.txt" "$here/apt/run.txt")
[ "$mode" = test ] && lists=("$here"/apt/*.txt)
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "wendo: installing ${missing[*]}" >&2
  apt_opts=(-o DPkg::Lock::Timeout=600 -q -y)
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install --no-install-recommends "${missing[@]}"
fi

if ! command -v npm >/dev/null; then
  # Debian's nodejs comes without npm; other builds of nodejs include it.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y install --no-install-recommends npm
fi

if [ -f "$root/package-lock.json" ]; then
  stamp="$root/node_modules/.wendo-installed-lock"
  if ! cmp -s "$root/package-lock.json" "$stamp"; then
    (cd "$root" && npm ci --no-audit --no-fund)
    cp "$root/package-lock.json" "$stamp"
  fi
fi
