#!/usr/bin/env bash
# Builds the Debian package from the build tree and looks at it as a packager and a user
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
arch=$(dpkg --print-architecture)
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack" >&2
    exit 1
fi
deb=$work/out/pelmark_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
    echo "FAIL: no pelmark_${version}_${arch}.deb; cpack made: $(ls "$work/out")" >&2
    exit 1
fi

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
for library in libc6 libqt6widgets6 libqt6svg6 libicu72 libpcre3 libcurl4; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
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

# The window in German, as a user who may not write to the installed program's folder, so
# that the per-user folder takes what it writes: it must find its Languages folder beside
# its real file, through the link. It is stopped as soon as it has opened the German file,
# long before the update check's first tick; the proxy settings would keep even that on
# this machine. Root may write anywhere, so root runs it as nobody.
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
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen LANGUAGE=de LANG=C.UTF-8 \
    http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy= \
    "$root/usr/bin/pelmark" >"$work/window.log" 2>&1 &
window=$!
for _ in $(seq 300); do
    grep -qx 'German.lang.txt' "$work/opened" && break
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
find "$root" | sort >"$work/tree.after"
diff "$work/tree.before" "$work/tree.after" || fail "the window wrote beside itself"

# ---- desktop entry, AppStream, lintian ----------------------------------------------------
desktop-file-validate "$root/usr/share/applications/pelmark.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=pelmark %f' "$root/usr/share/applications/pelmark.desktop" || fail "Exec line"
grep -q '^MimeType=.*text/plain;' "$root/usr/share/applications/pelmark.desktop" || fail "MimeType"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$appstream_id.metainfo.xml" ||
    fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"

[ "$failures" -eq 0 ] || exit 1
echo "package test passed: $(basename "$deb")"
