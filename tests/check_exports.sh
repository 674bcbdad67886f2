#!/bin/sh
# The module must export its entry under both names and no other function.
set -eu
module="$1"
defined=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$defined" != "VSTPluginMain main " ]; then
  echo "unexpected exports from $module: $defined" >&2
  exit 1
fi
echo "exports: $defined"
