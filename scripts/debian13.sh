#!/usr/bin/env bash
# Builds Pelmark and runs every test in a Debian 13 (trixie) system, as a new user there
# would with the README's command (bash scripts/dev.sh test), warnings as errors; checks
# the formatting with that release's clang-format; then installs the package that the
# suite built with dpkg-buildpackage and runs the autopkgtest of the installed programs
# (debian/tests/installed-programs).
#   scripts/debian13.sh          (scripts/dev.sh test-debian13)
# The system is made once with mmdebstrap and kept in PELMARK_DEBIAN13_SYSTEM (default
# /var/cache/pelmark/debian13) together with the packages dev.sh installs in it and the
# compiler cache, so that later runs only build and test; it is made again when it is
# missing or was left unfinished (remove the folder to start afresh). The source goes in
# afresh each run, under /root (which only root may enter), and is built from scratch.
# Needs root: mmdebstrap and chroot do.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/jobs.sh
. "$root/scripts/jobs.sh"
system=${PELMARK_DEBIAN13_SYSTEM:-/var/cache/pelmark/debian13}
mirror=http://deb.debian.org/debian

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=PELMARK_JOBS,PELMARK_DEBIAN13_SYSTEM,CI bash "$0" "$@"
fi

if ! command -v mmdebstrap >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mmdebstrap >/dev/null
fi

# One run at a time uses the system: a second waits for the first.
mkdir -p "$(dirname "$system")"
exec 9>"$system.lock"
flock 9

# A system counts as made once its marker is in place, written after mmdebstrap succeeded.
ready=$system/etc/pelmark-system-made
if [ ! -e "$ready" ]; then
    echo "Making the Debian 13 system in $system"
    rm -rf "$system" "$system.new"
    mmdebstrap --quiet --variant=apt trixie "$system.new" "$mirror"
    touch "$system.new/etc/pelmark-system-made"
    mv "$system.new" "$system"
fi

# The source as a clean clone holds it: tracked files and new ones that are not ignored.
source=$system/root/pelmark
rm -rf "$source" "$system/root/package"
mkdir -p "$source" "$system/root/package"
git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && tar --null -T - -cf -) | tar -C "$source" -xf -
cp /etc/resolv.conf "$system/etc/resolv.conf"

# In a mount namespace of its own, so that the system's mounts end with the run.
in_system() {  # in_system COMMAND: runs the shell command as root in the system
    unshare --mount --propagation private bash -c '
        set -e
        system=$1; shift
        mount --rbind /dev "$system/dev"
        mount -t proc proc "$system/proc"
        mount -t sysfs sysfs "$system/sys"
        mount -t tmpfs -o mode=1777 tmpfs "$system/tmp"
        exec chroot "$system" "$@"' \
        _ "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 TERM=dumb CI="${CI:-}" PELMARK_JOBS="$(build_jobs)" PELMARK_WERROR=1 \
        PELMARK_PACKAGE_KEEP=/root/package bash -c "set -e; cd /root/pelmark; $1"
}

started=$SECONDS
in_system 'grep PRETTY_NAME /etc/os-release; bash scripts/dev.sh test'
echo "Debian 13: the suite passed after $((SECONDS - started))s"
# The formatting check with this release's clang-format, on the files the index lists.
in_system 'git init -q . && git add -A && bash scripts/dev.sh format-check'


# The package the suite built, installed as a user would install it, and its autopkgtest.
in_system '
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq /root/package/pelmark_*.deb >/dev/null
    trap "apt-get purge -y -qq pelmark >/dev/null" EXIT
    AUTOPKGTEST_TMP=$(mktemp -d) sh debian/tests/installed-programs'
echo "Debian 13: the package installs and its programs work ($((SECONDS - started))s)"
