#!/usr/bin/env bash
# Writes the Shift-JIS channel folder (channels/) from the UTF-8 sources in channels-src/.
# Texts get CR LF line ends, as the client shows them; the index keeps LF.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$here/channels-src
out=$here/channels
mkdir -p "$out"
iconv -f UTF-8 -t CP932 "$src/index.txt" > "$out/index.txt"
for f in "$src"/*.txt; do
  name=$(basename "$f")
  [ "$name" = index.txt ] && continue
  sed 's/\r$//; s/$/\r/' "$f" | iconv -f UTF-8 -t CP932 > "$out/$name"
done
