#!/bin/sh
# An LV2 bundle as the build made it: its object exports lv2_descriptor and
# nothing else, and lv2_validate finds no error in its Turtle against the
# LV2 vocabulary lv2-dev installs (it needs sord_validate, from sordi).
set -eu
bundle="$1"
name=$(basename "$bundle" .lv2)
defined=$(nm -D --defined-only "$bundle/$name.so" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$defined" != "lv2_descriptor " ]; then
  echo "unexpected exports from $bundle/$name.so: $defined" >&2
  exit 1
fi
for tool in lv2_validate sord_validate; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (lv2-dev, sordi: scripts/setup.sh test)" >&2; exit 1; }
done
lv2_validate "$bundle"/*.ttl
