#!/bin/sh
# The LV2 component as `cmake --install` lays it out: into an empty prefix,
# where lilv, given that prefix's lib/lv2 as LV2_PATH, lists Plinka's URI and
# nothing else.
set -eu
cmake="$1"
build="$2"
command -v lv2ls >/dev/null || { echo "lv2ls is missing (lilv-utils: scripts/setup.sh test)" >&2; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --component lv2 --prefix "$prefix" >/dev/null
listed=$(LV2_PATH="$prefix/lib/lv2" lv2ls 2>/dev/null)
if [ "$listed" != "urn:plinka:plinka" ]; then
  echo "lv2ls lists '$listed' from $prefix/lib/lv2, not urn:plinka:plinka" >&2
  find "$prefix" >&2
  exit 1
fi
echo "lv2ls: $listed from $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
