#!/usr/bin/env bash
# Installs the third-party modules the host tests load as peers (Debian's DPF
# plug-ins). Does nothing when they are already there.
set -euo pipefail

if [ -e /usr/lib/vst/Kars-vst.so ]; then
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
# A stale package index is the usual reason for a failed install: refresh once.
apt-get install -y dpf-plugins-vst || { apt-get update && apt-get install -y dpf-plugins-vst; }
test -e /usr/lib/vst/Kars-vst.so
