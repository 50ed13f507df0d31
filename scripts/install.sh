#!/bin/sh
# Installs the built suite and makes it usable:
#   scripts/install.sh [BUILD_DIR [PREFIX]]
# BUILD_DIR defaults to build/, PREFIX to /opt/ondalink. Run it as root: the
# Globals key goes into the machine's registry store (/var/lib/ondalink/registry,
# or ONDALINK_REGISTRY_DIR when set).
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
prefix=${2:-/opt/ondalink}

cmake --install "$build" --prefix "$prefix"
"$build/install/ondalink-setup" "$prefix"

# --- HOOK: script maker -------------------------------------------------
# The script maker writes script/system/lcldown.sh and rsdown.sh for the tree
# it lives in. Without "/F" it keeps scripts an earlier installation (or the
# administrator) left there.
"$prefix/Wendle"
# -------------------------------------------------------------------------
