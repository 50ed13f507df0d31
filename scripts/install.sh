#!/bin/sh
# Installs the built suite and makes it usable:
#   scripts/install.sh [BUILD_DIR [PREFIX]]
# BUILD_DIR defaults to build/, PREFIX to /opt/ondalink. Run it as root: the
# Globals key goes into the machine's registry store (/var/lib/ondalink/registry,
# or ONDALINK_REGISTRY_DIR when set).
#
# Run-time needs of the desktop programs (started by name, from PATH):
#   xdg-utils  xdg-open (documents, help, web pages) and xdg-email (mail)
#   pkexec     the configuration programs and the servers started as root
# POLKIT_ACTIONS_DIR overrides where the polkit action goes
# (/usr/share/polkit-1/actions).
set -eu
# Every user runs the desktop programs from the tree and polkitd reads the
# action: a restrictive umask of root's (027, 077) must not close them off.
umask 022

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
prefix=${2:-/opt/ondalink}

# The folder goes as it is into the polkit action's XML, through sed, and
# into the registry: a name that any of them reads as markup or syntax ("&",
# "|", "<", quotes, blanks, line ends) is refused rather than escaped.
check_prefix() {
    case $1 in
        *[!ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/-]*)
            printf '%s\n' "install.sh: refusing installation folder \"$1\": use only letters, digits, '.', '_', '-' and '/'" >&2
            exit 2
            ;;
    esac
}
case $prefix in
    /*) ;;
    *) prefix=$(pwd)/$prefix ;;
esac
check_prefix "$prefix"
# The folder as InstallPath will name it (absolute, no "." or "..", no
# trailing '/'): pkexec matches the polkit action by that very path.
mkdir -p -- "$prefix"
prefix=$(CDPATH='' cd -- "$prefix" && pwd)
check_prefix "$prefix"

# The polkit action runs $prefix/bin/Quenda as root: whoever may change the
# folder or one above it may put a program of theirs there. Write access of
# group or others counts (except where the sticky bit keeps them from
# replacing another user's entries), and so does an owner other than root
# or the installing user.
dir=$prefix
while :; do
    if [ -n "$(find -H "$dir" -maxdepth 0 \( \( -perm -0002 -o -perm -0020 \) ! -perm -1000 \
            -o ! -user 0 ! -user "$(id -u)" \) -print)" ]; then
        echo "install.sh: warning: $dir can be changed by other users, who could then run their own programs as root through $prefix/bin/Quenda" >&2
    fi
    [ "$dir" = / ] && break
    dir=$(dirname -- "$dir")
done

cmake --install "$build" --prefix "$prefix"
"$build/install/ondalink-setup" "$prefix"

# --- HOOK: script maker -------------------------------------------------
# The script maker writes script/system/lcldown.sh and rsdown.sh for the tree
# it lives in. Without "/F" it keeps scripts an earlier installation (or the
# administrator) left there.
"$prefix/Wendle"
# It reports a script it could not write but still ends with 0.
for script in lcldown.sh rsdown.sh; do
    if [ ! -f "$prefix/script/system/$script" ]; then
        echo "install.sh: $prefix/script/system/$script was not written; the server cannot shut the machine down without it" >&2
        exit 1
    fi
done
# -------------------------------------------------------------------------

# --- polkit action: the configuration programs keep the display ---------
actions=${POLKIT_ACTIONS_DIR:-/usr/share/polkit-1/actions}
mkdir -p "$actions"
sed "s|@PREFIX@|$prefix|g" "$top/install/polkit/ondalink.policy.in" > "$actions/com.korvane.ondalink.policy"
chmod 0644 "$actions/com.korvane.ondalink.policy"

for tool in xdg-open xdg-email pkexec; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        case $tool in
            pkexec) package=pkexec ;;
            *) package=xdg-utils ;;
        esac
        echo "note: $tool is missing; the desktop programs need it (Debian package $package)" >&2
    fi
done
