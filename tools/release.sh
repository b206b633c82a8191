#!/usr/bin/env bash
# Signs a built program for the updater and writes the release manifest.
#
#   tools/release.sh -k SECRET_KEY -v VERSION -u URL [-p PLATFORM] [-n NOTES]
#                    [-d DATE] [-o MANIFEST] PROGRAM
#
# Writes PROGRAM.minisig, signed with minisign, whose trusted comment names
# the release and its notes: "wendo VERSION PLATFORM notes-sha256=DIGEST"
# (e.g. "wendo 0.2.0 linux-x86_64 notes-sha256=9f86d0…"), DIGEST being the
# SHA-256 of NOTES as UTF-8 in lowercase hex. The updater offers and installs
# a release only when that comment names exactly the version the manifest
# offers and its own platform, and shows the notes only when they match the
# digest. Then writes the manifest
# (default: latest.json beside PROGRAM):
#   {"version", "notes", "pub_date", "platforms": {PLATFORM: {"url", "signature"}}}
# where "signature" is the Base64 of PROGRAM.minisig and URL is where PROGRAM
# will be served. minisign asks for the key's password unless the key has none.
set -euo pipefail

usage() { sed -n '4,5p' "$0" >&2; exit 2; }

key= version= url= platform=linux-x86_64 notes= date= manifest=
while getopts k:v:u:p:n:d:o: opt; do
  case $opt in
    k) key=$OPTARG ;;
    v) version=$OPTARG ;;
    u) url=$OPTARG ;;
    p) platform=$OPTARG ;;
    n) notes=$OPTARG ;;
    d) date=$OPTARG ;;
    o) manifest=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] && [ -n "$key" ] && [ -n "$version" ] && [ -n "$url" ] || usage
program=$1
[ -f "$program" ] || { echo "release.sh: no program at $program" >&2; exit 1; }
command -v minisign >/dev/null || { echo "release.sh: minisign is not installed (tools/apt/test.txt)" >&2; exit 1; }

# Semantic versioning 2.0.0, as the updater reads it.
num='(0|[1-9][0-9]*)'
ident='([0-9A-Za-z-]+)'
if ! [[ $version =~ ^$num\.$num\.$num(-$ident(\.$ident)*)?(\+$ident(\.$ident)*)?$ ]]; then
  echo "release.sh: $version is not a semantic version" >&2
  exit 1
fi
pre=${version#*-}
if [ "$pre" != "$version" ]; then
  pre=${pre%%+*}
  IFS=. read -ra ids <<<"$pre"
  for id in "${ids[@]}"; do
    if [[ $id =~ ^0[0-9]+$ ]]; then echo "release.sh: $version has a leading zero in $id" >&2; exit 1; fi
  done
fi
[[ $platform =~ ^[0-9A-Za-z_-]+$ ]] || { echo "release.sh: platform $platform is not one word" >&2; exit 1; }
[ -n "$date" ] || date=$(date -u +%Y-%m-%dT%H:%M:%SZ)
[ -n "$manifest" ] || manifest=$(dirname "$program")/latest.json

# The digest of the notes exactly as the manifest will carry them.
digest=$(node -e 'process.stdout.write(require("node:crypto").createHash("sha256").update(process.argv[1], "utf8").digest("hex"))' "$notes")
minisign -S -s "$key" -m "$program" -x "$program.minisig" -t "wendo $version $platform notes-sha256=$digest" \
  -c "signature of wendo $version for $platform" >/dev/null

node -e '
  const [version, notes, date, platform, url, sigFile, out] = process.argv.slice(1);
  const fs = require("node:fs");
  const signature = fs.readFileSync(sigFile).toString("base64");
  const manifest = { version, notes, pub_date: date, platforms: { [platform]: { url, signature } } };
  fs.writeFileSync(out, JSON.stringify(manifest, null, 2) + "\n");
' "$version" "$notes" "$date" "$platform" "$url" "$program.minisig" "$manifest"
echo "$manifest"
