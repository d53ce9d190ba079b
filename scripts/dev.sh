#!/usr/bin/env bash
# Set-up, build, run and test Pelmark on Debian 12 or 13. Installs missing Debian packages
# first, under the names the system's apt knows.
#   scripts/dev.sh run              build and start the program
#   scripts/dev.sh test             build and run every test
#   scripts/dev.sh test-sanitized   the same under AddressSanitizer and UBSan (leak check on)
#   scripts/dev.sh test-thread-sanitized   the engine's and pelmark-filter's tests under
#                                   ThreadSanitizer (the engine reads ahead on a second thread)
#   scripts/dev.sh package          build the Debian package build-package/pelmark_*.deb
#                                   (dpkg-buildpackage -us -uc -b builds the same from debian/)
#   scripts/dev.sh format-check     fail when a tracked C or C++ source is not clang-formatted
#   scripts/dev.sh test-debian13    build and run every test in a Debian 13 system made with
#                                   mmdebstrap (kept in /var/cache/pelmark/debian13; needs root)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/jobs.sh
. "$root/scripts/jobs.sh"
jobs=$(build_jobs)
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}

# What is missing is installed. "a|b" takes the first of the names this system's apt has;
# "clang-rt" is the sanitizer and fuzzer runtime of the release's clang.
packages=(
    build-essential cmake pkgconf ccache
    qt6-base-dev qt6-svg-dev libgl-dev qt6-translations-l10n
    libpcre2-dev libicu-dev libcurl4-openssl-dev libssl-dev locales
    zlib1g-dev libbz2-dev liblzma-dev libzstd-dev liblz4-dev libisal-dev
    libdeflate-dev libarchive-dev gzip xz-utils zstd bzip2
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool imagemagick openssl python3 ripgrep bash-completion
    clang clang-rt clang-format git
    dpkg-dev debhelper file lintian appstream desktop-file-utils librsvg2-bin inotify-tools
)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# A real package of that name can be installed (a name that only others provide cannot).
available() { apt-cache show --no-all-versions "$1" >/dev/null 2>&1; }

# The package lists, fetched once when the system has none (as a fresh system has).
lists_fetched=0
fetch_lists() {
    [ "$lists_fetched" = 1 ] && return 0
    $sudo apt-get update -qq
    lists_fetched=1
}
have_lists() { compgen -G '/var/lib/apt/lists/*_Packages' >/dev/null; }

# clang's runtime libraries come in a package named after clang's major version.
clang_runtime() {
    local version
    version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    echo "libclang-rt-${version:-none}-dev"
}

# The name to install for one entry of the list: the first alternative that apt has.
resolve() {
    local entry=$1 name
    [ "$entry" = clang-rt ] && entry=$(clang_runtime)
    IFS='|' read -r -a names <<<"$entry"
    for name in "${names[@]}"; do
        installed "$name" && { echo "$name"; return 0; }
    done
    for name in "${names[@]}"; do
        available "$name" && { echo "$name"; return 0; }
    done
    echo "${names[0]}"  # apt names the missing package itself
}

install_packages() {  # install_packages ENTRY...
    have_lists || fetch_lists
    local missing=() entry name
    for entry in "$@"; do
        name=$(resolve "$entry")
        installed "$name" || missing+=("$name")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    fetch_lists
    missing=()
    for entry in "$@"; do
        name=$(resolve "$entry")
        installed "$name" || missing+=("$name")
    done
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

install_missing() { install_packages "${packages[@]}"; }

build() {  # build DIR [cmake options...]
    local dir=$1; shift
    local launcher=()
    command -v ccache >/dev/null &&
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

# Warnings as errors when PELMARK_WERROR=1, passed on every configure so that a build
# folder configured once without it does not keep that setting.
werror() { [ "${PELMARK_WERROR:-0}" = 1 ] && echo ON || echo OFF; }

run_tests() {  # run_tests DIR
    (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
}

case "${1:-}" in
    run)
        install_missing
        build "$root/build"
        if [ -x "$root/build/shell/pelmark" ]; then
            exec "$root/build/shell/pelmark"
        fi
        exec "$root/build/cli/pelmark-filter" --contains=error --stats "$root/resources/sample.log"
        ;;
    test)
        install_missing
        build "$root/build" -DPELMARK_BUILD_TESTS=ON -DPELMARK_WERROR="$(werror)"
        run_tests "$root/build"
        ;;
    test-sanitized)
        install_missing
        build "$root/build-sanitize" -DPELMARK_BUILD_TESTS=ON -DPELMARK_SANITIZE=ON \
            -DPELMARK_WERROR="$(werror)"
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests "$root/build-sanitize"
        ;;
    test-thread-sanitized)
        install_missing
        tsan="-fsanitize=thread -fno-omit-frame-pointer"
        cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DPELMARK_BUILD_TESTS=ON -DPELMARK_WERROR="$(werror)" \
            -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
            -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
            -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
        cmake --build "$root/build-tsan" -j "$jobs" --target filter_tests cli_tests
        export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
        "$root/build-tsan/tests/filter/filter_tests"
        "$root/build-tsan/tests/cli/cli_tests"
        ;;
    package)
        install_missing
        # The package that dpkg-buildpackage builds from debian/, made with cpack from a
        # build folder that later runs reuse: Debian's hardening flags (all of them),
        # installed under /usr; the update check keeps its default. dpkg-buildflags maps the
        # folder it runs in to "." in the debug information, so it runs at the source root,
        # as under dpkg-buildpackage, and the build's path stays out of the programs. cpack
        # dates every file from debian/changelog, so each build gives the same bytes.
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        flags() { (cd "$root" && dpkg-buildflags --get "$1"); }
        build "$root/build-package" -DCMAKE_BUILD_TYPE=Release -DPELMARK_BUILD_TESTS=OFF \
            -DPELMARK_WERROR=OFF \
            -DCMAKE_INSTALL_PREFIX=/usr \
            -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
            -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
            -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
        (cd "$root/build-package" && cpack -G DEB)
        deb=$(ls "$root"/build-package/pelmark_*.deb)
        lintian --fail-on error --tag-display-limit 0 "$deb"
        echo "Package: $deb"
        ;;
    format-check)
        install_missing
        cd "$root"
        git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror
        echo "Formatting: every tracked source is clang-formatted."
        ;;
    test-debian13)
        exec bash "$root/scripts/debian13.sh"
        ;;
    *)
        echo "usage: scripts/dev.sh run|test|test-sanitized|test-thread-sanitized|package|format-check|test-debian13" >&2
        exit 2
        ;;
esac
