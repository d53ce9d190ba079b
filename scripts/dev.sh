#!/usr/bin/env bash
# Set-up, build, run and test Pelmark on Debian 12. Installs missing Debian packages first.
#   scripts/dev.sh run              build and start the program
#   scripts/dev.sh test             build and run every test
#   scripts/dev.sh test-sanitized   the same under AddressSanitizer and UBSan (leak check on)
#   scripts/dev.sh test-thread-sanitized   the engine's and pelmark-filter's tests under
#                                   ThreadSanitizer (the engine reads ahead on a second thread)
#   scripts/dev.sh package          build the Debian package build-package/pelmark_*.deb
#                                   (dpkg-buildpackage -us -uc -b builds the same from debian/)
#   scripts/dev.sh format-check     fail when a tracked C or C++ source is not clang-formatted
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${PELMARK_JOBS:-$(nproc)}
[ "$jobs" -gt 2 ] && jobs=2

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-svg-dev libgl-dev qt6-translations-l10n
    libpcre2-dev libicu-dev libcurl4-openssl-dev libssl-dev locales
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool imagemagick openssl python3 ripgrep bash-completion
    clang libclang-rt-14-dev clang-format git
    dpkg-dev debhelper file lintian appstream desktop-file-utils librsvg2-bin inotify-tools
)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

build() {  # build DIR [cmake options...]
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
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
    *)
        echo "usage: scripts/dev.sh run|test|test-sanitized|test-thread-sanitized|package|format-check" >&2
        exit 2
        ;;
esac
