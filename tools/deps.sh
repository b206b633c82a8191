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

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "wendo: installing ${missing[*]}" >&2
  apt_opts=(-o DPkg::Lock::Timeout=600 -q -y)
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install --no-install-recommends "${missing[@]}"
fi

if [ "$mode" = test ] && [ -f "$root/package-lock.json" ]; then
  if [ ! -d "$root/node_modules" ] || ! cmp -s "$root/package-lock.json" "$root/node_modules/.package-lock.json"; then
    (cd "$root" && npm ci --no-audit --no-fund)
  fi
fi
