# build_jobs: how many compilers and tests run at once. PELMARK_JOBS when set; otherwise one
# per processor, but no more than one per 2 GiB of memory, as a compiler of the window's
# sources takes up to about that much.
build_jobs() {
    if [ -n "${PELMARK_JOBS:-}" ]; then
        echo "$PELMARK_JOBS"
        return
    fi
    local processors memory_kib by_memory
    processors=$(nproc)
    memory_kib=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)
    by_memory=$((memory_kib / (2 * 1024 * 1024)))
    [ "$by_memory" -lt 1 ] && by_memory=1
    echo $((processors < by_memory ? processors : by_memory))
}
