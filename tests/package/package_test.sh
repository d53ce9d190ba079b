#!/usr/bin/env bash
# Builds the Debian package both ways, with cpack from the build tree and with
# dpkg-buildpackage from the source package in debian/, each twice to see the same bytes,
# checks that both ways give the same package, and looks at it as a packager and a user
# would: its file list and control fields, the unpacked programs at work, the desktop entry
# and AppStream data, that apt would install it here, and lintian (pedantic tags included)
# on it and on the source package. PELMARK_PACKAGE_KEEP names a folder that receives the
# package dpkg-buildpackage made.
#   package_test.sh BUILD_DIR VERSION PROGRAM_DIR APPSTREAM_ID SOURCE_DIR SANITIZED
set -euo pipefail
build=$1 version=$2 program_dir=$3 appstream_id=$4 source=$5 sanitized=$6
if [ "$sanitized" = 1 ]; then
    echo "skipped: a sanitizer build is not what ships"
    exit 77
fi

work=$(mktemp -d)
chmod 755 "$work"
window="" watch=""
cleanup() {
    [ -n "$window" ] && kill "$window" 2>/dev/null
    [ -n "$watch" ] && kill "$watch" 2>/dev/null
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# ---- build ---------------------------------------------------------------------------------
# The package twice through cpack from this build tree, and twice through dpkg-buildpackage
# from a copy of the source: each pair must be the same bytes. The second source build
# reuses the first one's configured tree and compiled objects, as compiling is the slow
# part: dh_clean removes everything else the first build made, the programs are linked and
# the generated files made again, and dpkg-buildpackage -nc goes through every other step.
# (Builds from scratch in two different folders give the same bytes as well, through the
# -ffile-prefix-map of Debian's flags.)
arch=$(dpkg --print-architecture)
name=pelmark_${version}_${arch}.deb
# shellcheck source=scripts/jobs.sh
. "$source/scripts/jobs.sh"
jobs=$(build_jobs)
epoch=$(dpkg-parsechangelog -l "$source/debian/changelog" -STimestamp)
[ "$(dpkg-parsechangelog -l "$source/debian/changelog" -SVersion)" = "$version" ] ||
    fail "debian/changelog's latest entry is not version $version"

for round in 1 2; do
    if ! env -u SOURCE_DATE_EPOCH cpack -G DEB --config "$build/CPackConfig.cmake" \
        -B "$work/cpack$round" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log"
        echo "FAIL: cpack" >&2
        exit 1
    fi
    if [ ! -f "$work/cpack$round/$name" ]; then
        echo "FAIL: no $name; cpack made: $(ls "$work/cpack$round")" >&2
        exit 1
    fi
done
cmp "$work/cpack1/$name" "$work/cpack2/$name" || fail "two cpack packages differ"
echo "cpack done after ${SECONDS}s"
cpack_deb=$work/cpack1/$name

copy_source() {  # copy_source TARGET: the source tree without build folders or test data
    mkdir -p "$1"
    if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$source" ls-files -z --cached --others --exclude-standard |
            (cd "$source" && tar --null -T - -cf -) | tar -C "$1" -xf -
    else
        tar -C "$source" --exclude-vcs --exclude='./build*' --exclude='./obj-*' \
            --exclude=./bench/data -cf - . | tar -C "$1" -xf -
    fi
}
launchers=/usr/lib/ccache
[ -d "$launchers" ] || launchers=""
copy_source "$work/src/pelmark"
for round in 1 2; do
    options=()
    if [ "$round" = 2 ]; then
        (cd "$work/src/pelmark" && dh_clean && rm -rf obj-*/package obj-*/shell/pelmark \
            obj-*/cli/pelmark-filter)
        options=(-nc)
    fi
    if ! (cd "$work/src/pelmark" &&
        env -u SOURCE_DATE_EPOCH PATH="${launchers:+$launchers:}$PATH" CCACHE_BASEDIR="$work" \
            DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b "${options[@]}") \
        >"$work/dpkg-buildpackage.log" 2>&1; then
        tail -n 60 "$work/dpkg-buildpackage.log"
        echo "FAIL: dpkg-buildpackage" >&2
        exit 1
    fi
    mkdir "$work/debian$round"
    mv "$work/src/"*.deb "$work/src/"*.changes "$work/src/"*.buildinfo "$work/debian$round/"
    echo "dpkg-buildpackage $round done after ${SECONDS}s"
done
# The source package as a distribution receives it, from a clean copy of the source.
copy_source "$work/source/pelmark"
(cd "$work/source/pelmark" && dpkg-source -b . >/dev/null) || fail "dpkg-source -b"
dsc=$(ls "$work/source/"*.dsc)
rm -rf "$work/src"
for file in "$work/debian1/"*.deb; do
    cmp "$file" "$work/debian2/$(basename "$file")" ||
        fail "two dpkg-buildpackage builds of $(basename "$file") differ"
done
deb=$work/debian1/$name
if [ ! -f "$deb" ]; then
    echo "FAIL: no $name; dpkg-buildpackage made: $(ls "$work/debian1")" >&2
    exit 1
fi

# Both ways build the same package: the same entries with the same owners, modes and
# targets, all dated from the changelog, and the same control fields but the size.
listing() {  # listing DEB: "mode owner path [-> target]" per entry but the root, by path
    dpkg-deb -c "$1" | awk '$6 != "./" { print $1, $2, $6, $7, $8 }' | sort -k3,3
}
diff <(listing "$deb") <(listing "$cpack_deb") ||
    fail "dpkg-buildpackage and cpack packages hold different entries"
dates() { dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time | awk '{ print $4 "T" $5 }' | sort -u; }
changelog_date=$(date -u -d "@$epoch" +%FT%T)
for package in "$deb" "$cpack_deb"; do
    [ "$(dates "$package")" = "$changelog_date" ] ||
        fail "$(basename "$(dirname "$package")"): files dated $(dates "$package" | tr '\n' ' ')"
done
control() { dpkg-deb -f "$1" | grep -v -e '^Installed-Size:' -e '^$' | sort; }
diff <(control "$deb") <(control "$cpack_deb") ||
    fail "dpkg-buildpackage and cpack packages have different control fields"

# ---- file list -----------------------------------------------------------------------------
# One line per entry: "type path [target]", type from the mode's first letter ("-" file).
dpkg-deb -c "$deb" | awk '{ t = substr($1, 1, 1); p = $6; sub(/^\./, "", p);
    print t, $2, p, ($7 == "->" ? $8 : "") }' >"$work/list"
entry() {  # entry TYPE PATH [TARGET]: the package holds it
    grep -qxF -e "$1 root/root $2 ${3:-}" "$work/list" || fail "the package lacks $1 $2 ${3:-}"
}
lib=/usr/$program_dir
share=/usr/share/pelmark
entry - /usr/bin/pelmark-filter
entry l /usr/bin/pelmark "../$program_dir/pelmark"
entry - "$lib/pelmark"
entry - "$share/license.txt"
for language in "$source"/resources/Languages/*; do
    entry - "$share/Languages/$(basename "$language")"
done
# The private folder holds the program alone; what it reads lies in the data folder.
awk -v lib="$lib/" 'index($3, lib) == 1 && $3 != lib && $3 != lib "pelmark"' "$work/list" | grep . &&
    fail "entries above beside the program"
entry - /usr/share/applications/pelmark.desktop
entry - /usr/share/icons/hicolor/scalable/apps/pelmark.svg
for size in 16 32 48 64 128 256; do
    entry - "/usr/share/icons/hicolor/${size}x${size}/apps/pelmark.png"
done
entry - "/usr/share/metainfo/$appstream_id.metainfo.xml"
entry - /usr/share/man/man1/pelmark.1.gz
entry - /usr/share/man/man1/pelmark-filter.1.gz
entry - /usr/share/bash-completion/completions/pelmark-filter
entry - /usr/share/bash-completion/completions/pelmark
entry - /usr/share/doc/pelmark/copyright
entry - /usr/share/doc/pelmark/changelog.gz
entry - /usr/share/doc/pelmark/license.txt
# Only the two commands in bin (no folders there), nothing outside /usr, all owned by root.
bin=$(awk '$3 ~ "^/usr/bin/." { print $3 }' "$work/list" | sort | tr '\n' ' ')
[ "$bin" = "/usr/bin/pelmark /usr/bin/pelmark-filter " ] || fail "usr/bin holds: $bin"
awk '$3 != "/" && ($3 !~ "^/usr(/|$)" || $2 != "root/root")' "$work/list" | grep . &&
    fail "entries above"

# ---- control fields ------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pelmark ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# Depends holds the packages of every library both programs load, as dpkg-shlibdeps names
# them on this release, asked afresh from the unpacked programs.
depends=$(field Depends)
root=$work/root
dpkg-deb -x "$deb" "$root"
mkdir -p "$work/shlibs/debian"
cp "$source/debian/control" "$work/shlibs/debian/"
needed=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$root/usr/bin/pelmark-filter" \
    -e"$root$lib/pelmark" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$needed" ] || fail "dpkg-shlibdeps named no libraries"
names() { tr ',|' '\n\n' | awk '{ print $1 }' | sort -u; }
for library in $(names <<<"$needed"); do
    names <<<"$depends" | grep -qxF "$library" || fail "Depends lacks $library: $depends"
done
for library in libc6 libqt6widgets6 libqt6svg6; do
    names <<<"$needed" | grep -qxF "$library" || fail "dpkg-shlibdeps did not name $library: $needed"
done
! names <<<"$depends" | grep -qx -e libpcre3 -e libpcre16-3 || fail "Depends names PCRE 8: $depends"
[ "$(field Description | wc -l)" -ge 5 ] || fail "the description is not a real one"

# apt would install it on this system: every relation is met or can be.
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    fail "apt cannot install the package here: $(tail -n 5 "$work/apt.log")"

# ---- unpacked ------------------------------------------------------------------------------
[ "$(readlink -f "$root/usr/bin/pelmark")" = "$root$lib/pelmark" ] ||
    fail "usr/bin/pelmark leads to $(readlink -f "$root/usr/bin/pelmark")"
for size in 16 32 48 64 128 256; do
    got=$(identify -format '%m %wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/pelmark.png")
    [ "$got" = "PNG ${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done

printf 'alpha\nERROR one\nbeta\r\nan error two\n' >"$work/sample.log"
out=$("$root/usr/bin/pelmark-filter" --contains=error "$work/sample.log") ||
    fail "pelmark-filter exit status $?"
[ "$out" = $'ERROR one\nan error two' ] || fail "pelmark-filter printed: $out"
[ "$("$root/usr/bin/pelmark-filter" --version)" = "pelmark-filter $version" ] ||
    fail "pelmark-filter is not version $version"

# The copyright file carries the licence terms of license.txt (those above its privacy
# section) in the copyright format's indentation, under the copyright line license.txt has.
terms=$(sed -n '/^Permission is hereby granted/,/^Privacy$/p' "$source/resources/license.txt" |
    sed '$d')
terms=$(sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' <<<"$terms")
copyright=$(cat "$root/usr/share/doc/pelmark/copyright")
[ -n "$terms" ] || fail "resources/license.txt has no licence terms"
[[ "$copyright" == *$'License: Expat\n'"$terms" ]] ||
    fail "debian/copyright does not hold the terms of resources/license.txt as they are now"
holder=$(sed -n 's/^Copyright (c) //p' "$source/resources/license.txt")
grep -qx "Copyright: $holder" <<<"$copyright" || fail "debian/copyright does not name $holder"

# The window in German, as a user who may not write to the installed program's folder, so
# that the per-user folders take what it writes: it must find its Languages folder in the
# data folder from its real file, reached through the link. The upstream build (cpack's)
# keeps its update check, which must keep its values in the state folder; it is stopped
# once that check has stored the version that ran it, which it does before it asks the
# server, and the proxy settings keep the request itself on this machine. The distribution
# build (dpkg-buildpackage's, PELMARK_UPDATE_CHECK=OFF) must store nothing there. Root may
# write anywhere, so root runs it as nobody.
stored() { find "$1/state/pelmark" -path '*/Settings/InstalledVersion.value' 2>/dev/null || true; }
run_window() {  # run_window ROOT HOME CHECKS(1/0): the unpacked package's window
    local tree=$1 home=$2 checks=$3 as_user=()
    mkdir -p "$home/config" "$home/runtime"
    chmod 700 "$home/runtime"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R 65534:65534 "$home"
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    else
        chmod -R a-w "$tree"
    fi
    find "$tree" | sort >"$work/tree.before"
    inotifywait -m -e open --format '%f' "$tree$share/Languages" >"$work/opened" \
        2>"$work/watch.log" &
    watch=$!
    for _ in $(seq 100); do grep -q 'Watches established' "$work/watch.log" && break; sleep 0.1; done
    "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" \
        XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
        LANGUAGE=de LANG=C.UTF-8 \
        http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy= \
        "$tree/usr/bin/pelmark" >"$work/window.log" 2>&1 &
    window=$!
    local waited=0
    for _ in $(seq 300); do
        if grep -qx 'German.lang.txt' "$work/opened"; then
            # Without the check there is nothing to wait for but the moment it would start.
            [ "$checks" = 1 ] && [ -n "$(stored "$home")" ] && break
            [ "$checks" = 0 ] && [ "$waited" -ge 30 ] && break
            waited=$((waited + 1))
        fi
        kill -0 "$window" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$window" 2>/dev/null; then
        kill "$window"
        wait "$window" 2>/dev/null || true
    else
        fail "$tree: the window ended by itself: $(cat "$work/window.log")"
    fi
    window=""
    kill "$watch" 2>/dev/null
    watch=""
    grep -qx 'LanguageCodes.csv' "$work/opened" || fail "$tree: the window did not read LanguageCodes.csv"
    grep -qx 'German.lang.txt' "$work/opened" || fail "$tree: the window did not read German.lang.txt"
    [ -d "$home/config/KORVANE/Pelmark" ] || fail "$tree: the per-user data folder was not made"
    local value
    value=$(stored "$home")
    if [ "$checks" = 0 ]; then
        [ -e "$home/state/pelmark" ] && fail "$tree: the distribution build stored $(find "$home/state")"
    elif [ -z "$value" ]; then
        fail "$tree: the update check stored nothing under XDG_STATE_HOME/pelmark"
    else
        [ "$(stat -c %a "$value")" = 600 ] || fail "$value is readable by others"
        grep -qx "${version%.*.*}" "$value" || fail "$value holds: $(cat "$value")"
    fi
    # Nowhere else: not in the configuration folder, and no registry-like path anywhere.
    [ -e "$home/config/pelmark" ] && fail "$tree: the window wrote $home/config/pelmark"
    find "$home" -iname '*registry*' -o -iname 'HKEY*' -o -iname 'SOFTWARE' | grep . &&
        fail "Windows-style names in the home folder"
    find "$tree" | sort >"$work/tree.after"
    diff "$work/tree.before" "$work/tree.after" || fail "$tree: the window wrote beside itself"
}
dpkg-deb -x "$cpack_deb" "$work/root-cpack"
run_window "$work/root-cpack" "$work/home-cpack" 1
run_window "$root" "$work/home" 0

# ---- desktop entry, AppStream, lintian ----------------------------------------------------
desktop-file-validate "$root/usr/share/applications/pelmark.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=pelmark %f' "$root/usr/share/applications/pelmark.desktop" || fail "Exec line"
grep -q '^MimeType=.*text/plain;' "$root/usr/share/applications/pelmark.desktop" || fail "MimeType"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$appstream_id.metainfo.xml" ||
    fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
# Every tag counts, pedantic ones too, on the packages and the source package; but for
# newer-standards-version, which an older lintian gives a package that follows a newer
# Debian policy than it knows (Debian 12's lintian knows policy up to 4.6.2).
for package in "$deb" "$cpack_deb" "$dsc"; do
    lintian --pedantic --fail-on error,warning,info,pedantic --tag-display-limit 0 \
        --suppress-tags newer-standards-version "$package" ||
        fail "lintian tagged $(basename "$package")"
done
if [ -n "${PELMARK_PACKAGE_KEEP:-}" ]; then
    mkdir -p "$PELMARK_PACKAGE_KEEP"
    cp "$deb" "$PELMARK_PACKAGE_KEEP/"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package test passed: $name, by dpkg-buildpackage and cpack, each built twice alike"
