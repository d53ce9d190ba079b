#!/usr/bin/env bash
# Builds the Debian package both ways, with cpack from the build tree and with
# dpkg-buildpackage from the source package in debian/, each twice to see the same bytes,
# checks that both ways give the same package, and looks at it as a packager and a user
# would: its file list and control fields, the unpacked programs at work, the desktop entry
# and AppStream data, and lintian.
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
jobs=${PELMARK_JOBS:-$(nproc)}
[ "$jobs" -gt 2 ] && jobs=2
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
    mv "$work/src/"*.deb "$work/debian$round/"
    echo "dpkg-buildpackage $round done after ${SECONDS}s"
done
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
entry - /usr/bin/pelmark-filter
entry l /usr/bin/pelmark "../$program_dir/pelmark"
entry - "$lib/pelmark"
entry - "$lib/license.txt"
for language in "$source"/resources/Languages/*; do
    entry - "$lib/Languages/$(basename "$language")"
done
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
# dpkg-shlibdeps found the libraries of both programs.
depends=$(field Depends)
for library in libc6 libqt6widgets6 libqt6svg6 libicu72 libpcre2-8-0 libpcre2-16-0 libcurl4; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
! grep -q "\blibpcre3\b\|\blibpcre16-3\b" <<<"$depends" || fail "Depends names PCRE 8: $depends"
[ "$(field Description | wc -l)" -ge 5 ] || fail "the description is not a real one"

# ---- unpacked ------------------------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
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

# The copyright file carries the licence beside it, in the copyright format's indentation.
licence=$(sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$source/resources/license.txt")
[[ "$(cat "$root/usr/share/doc/pelmark/copyright")" == *$'License: KORVANE-freeware\n'"$licence" ]] ||
    fail "debian/copyright does not hold resources/license.txt as it is now"

# The window in German, as a user who may not write to the installed program's folder, so
# that the per-user folders take what it writes: it must find its Languages folder beside
# its real file, through the link, and its update check must keep its values in the state
# folder. It is stopped once that check has stored the version that ran it, which it does
# before it asks the server; the proxy settings keep the request itself on this machine.
# Root may write anywhere, so root runs it as nobody.
home=$work/home
mkdir -p "$home/config" "$home/runtime"
chmod 700 "$home/runtime"
if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$home"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    chmod -R a-w "$root"
    as_user=()
fi
find "$root" | sort >"$work/tree.before"
inotifywait -m -e open --format '%f' "$root$lib/Languages" >"$work/opened" 2>"$work/watch.log" &
watch=$!
for _ in $(seq 100); do grep -q 'Watches established' "$work/watch.log" && break; sleep 0.1; done
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
    LANGUAGE=de LANG=C.UTF-8 \
    http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy= \
    "$root/usr/bin/pelmark" >"$work/window.log" 2>&1 &
window=$!
stored() { find "$home/state/pelmark" -path '*/Settings/InstalledVersion.value' 2>/dev/null; }
for _ in $(seq 300); do
    grep -qx 'German.lang.txt' "$work/opened" && [ -n "$(stored)" ] && break
    kill -0 "$window" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$window" 2>/dev/null; then
    kill "$window"
    wait "$window" 2>/dev/null || true
else
    fail "the window ended by itself: $(cat "$work/window.log")"
fi
window=""
grep -qx 'LanguageCodes.csv' "$work/opened" || fail "the window did not read LanguageCodes.csv"
grep -qx 'German.lang.txt' "$work/opened" || fail "the window did not read German.lang.txt"
[ -d "$home/config/KORVANE/Pelmark" ] || fail "the per-user data folder was not made"
value=$(stored)
if [ -z "$value" ]; then
    fail "the update check stored nothing under XDG_STATE_HOME/pelmark"
else
    [ "$(stat -c %a "$value")" = 600 ] || fail "$value is readable by others"
    grep -qx "${version%.*.*}" "$value" || fail "$value holds: $(cat "$value")"
fi
# Nowhere else: not in the configuration folder, and no registry-like path anywhere.
[ -e "$home/config/pelmark" ] && fail "the window wrote $home/config/pelmark"
find "$home" -iname '*registry*' -o -iname 'HKEY*' -o -iname 'SOFTWARE' | grep . &&
    fail "Windows-style names in the home folder"
find "$root" | sort >"$work/tree.after"
diff "$work/tree.before" "$work/tree.after" || fail "the window wrote beside itself"

# ---- desktop entry, AppStream, lintian ----------------------------------------------------
desktop-file-validate "$root/usr/share/applications/pelmark.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=pelmark %f' "$root/usr/share/applications/pelmark.desktop" || fail "Exec line"
grep -q '^MimeType=.*text/plain;' "$root/usr/share/applications/pelmark.desktop" || fail "MimeType"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$appstream_id.metainfo.xml" ||
    fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
for package in "$deb" "$cpack_deb"; do
    lintian --fail-on error --tag-display-limit 0 "$package" || fail "lintian found errors"
done

[ "$failures" -eq 0 ] || exit 1
echo "package test passed: $name, by dpkg-buildpackage and cpack, each built twice alike"
