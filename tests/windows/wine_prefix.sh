#!/usr/bin/env bash
# The Wine prefix the Windows tests of one run share:
#   wine_prefix.sh make PREFIX   a fresh prefix, booted and settled
#   wine_prefix.sh end PREFIX    its wineserver stopped and the folder removed
set -euo pipefail
what=$1
export WINEPREFIX=$2 WINEDEBUG=-all
case $what in
  make)
    if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; fi
    mkdir -p "$WINEPREFIX"
    start=$(date +%s)
    wineboot -i >/dev/null 2>&1
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wendo: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
    echo "wine prefix made in $(( $(date +%s) - start )) s"
    ;;
  end)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
  *) echo "usage: wine_prefix.sh make|end PREFIX" >&2; exit 2 ;;
esac
