// A compiled PCRE2 pattern of either library (8-bit for UTF-8, 16-bit for UTF-16) and the one
// way a line is searched with it. A callout at the pattern's start sees each start position
// that PCRE tries, so a search can be stopped from another thread while PCRE works on one
// long line, and a start position that needs much work can be searched alone.
//
// PCRE's match limit counts the work of each start position afresh, so a long line could
// take its full limit at every position. A line is therefore searched in attempts: first the
// plain search with a small limit for each position (small enough that all positions of the
// line together stay cheap); a position that needs more is searched alone with limits that
// grow fourfold up to PCRE's own, each charged to the line's budget with the steps PCRE is
// known to have taken. A position that needs more than PCRE's own limit gives PCRE's own
// answer (too many steps); the budget of the line ends only a search whose positions
// together need far more. Every charge is counted in PCRE's own steps, which do not depend
// on the machine or on the width of the code units.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 0
#endif
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stop_flag.h"

namespace pelmark::pcre_detail {

// The calls of one library width, under one set of names.
#define PELMARK_PCRE2_LIB(Name, W, UnitType)                                                       \
    struct Name {                                                                                  \
        using Unit = UnitType;                                                                     \
        using Code = pcre2_code_##W;                                                               \
        using CompileContext = pcre2_compile_context_##W;                                          \
        using MatchContext = pcre2_match_context_##W;                                              \
        using MatchData = pcre2_match_data_##W;                                                    \
        using JitStack = pcre2_jit_stack_##W;                                                      \
        using CalloutBlock = pcre2_callout_block_##W;                                              \
        using Sptr = PCRE2_SPTR##W;                                                                \
        static Code* Compile(const Unit* pattern, std::size_t length, std::uint32_t options,       \
                             int* error, PCRE2_SIZE* offset, CompileContext* context) {            \
            return pcre2_compile_##W(reinterpret_cast<Sptr>(pattern), length, options, error,      \
                                     offset, context);                                             \
        }                                                                                          \
        static int JitCompile(Code* code) {                                                        \
            return pcre2_jit_compile_##W(code, PCRE2_JIT_COMPLETE);                                \
        }                                                                                          \
        static int Match(const Code* code, const Unit* subject, std::size_t length,                \
                         std::size_t start, std::uint32_t options, MatchData* data,                \
                         MatchContext* context) {                                                  \
            return pcre2_match_##W(code, reinterpret_cast<Sptr>(subject), length, start,           \
                                   PCRE2_NO_UTF_CHECK | options, data, context);                   \
        }                                                                                          \
        static int Info(const Code* code, std::uint32_t what, void* where) {                       \
            return pcre2_pattern_info_##W(code, what, where);                                      \
        }                                                                                          \
        static CompileContext* NewCompileContext() {                                               \
            return pcre2_compile_context_create_##W(nullptr);                                      \
        }                                                                                          \
        static void SetNewline(CompileContext* c, std::uint32_t n) {                               \
            pcre2_set_newline_##W(c, n);                                                           \
        }                                                                                          \
        static void SetExtra(CompileContext* c, std::uint32_t e) {                                 \
            pcre2_set_compile_extra_options_##W(c, e);                                             \
        }                                                                                          \
        static void Free(CompileContext* c) { pcre2_compile_context_free_##W(c); }                 \
        static MatchContext* NewMatchContext() { return pcre2_match_context_create_##W(nullptr); } \
        static void SetMatchLimit(MatchContext* c, std::uint32_t v) {                              \
            pcre2_set_match_limit_##W(c, v);                                                       \
        }                                                                                          \
        static void SetHeapLimit(MatchContext* c, std::uint32_t kib) {                             \
            pcre2_set_heap_limit_##W(c, kib);                                                      \
        }                                                                                          \
        static void SetCallout(MatchContext* c, int (*f)(CalloutBlock*, void*), void* data) {      \
            pcre2_set_callout_##W(c, f, data);                                                     \
        }                                                                                          \
        static JitStack* NewJitStack(std::size_t start, std::size_t max) {                         \
            return pcre2_jit_stack_create_##W(start, max, nullptr);                                \
        }                                                                                          \
        static void AssignJitStack(MatchContext* c, JitStack* s) {                                 \
            pcre2_jit_stack_assign_##W(c, nullptr, s);                                             \
        }                                                                                          \
        static MatchData* NewMatchData() { return pcre2_match_data_create_##W(1, nullptr); }       \
        static PCRE2_SIZE* Ovector(MatchData* d) { return pcre2_get_ovector_pointer_##W(d); }      \
        static void Free(Code* c) { pcre2_code_free_##W(c); }                                      \
        static void Free(MatchContext* c) { pcre2_match_context_free_##W(c); }                     \
        static void Free(MatchData* d) { pcre2_match_data_free_##W(d); }                           \
        static void Free(JitStack* s) { pcre2_jit_stack_free_##W(s); }                             \
    };

PELMARK_PCRE2_LIB(Lib8, 8, char)
PELMARK_PCRE2_LIB(Lib16, 16, char16_t)
#undef PELMARK_PCRE2_LIB

/// The callout number of the start callout; a pattern's own callouts are told apart by
/// where they stand, so one with the same number does no harm.
inline constexpr std::u16string_view kStartCallout = u"(?C255)";

/// The JIT's stack: a search that needs more is made again by the interpreter, which ends as
/// nesting too deeply beyond its heap limit.
inline constexpr std::size_t kJitStackStart = 32 * 1024;
inline constexpr std::size_t kJitStackMax = 16 * 1024 * 1024;

/// Memory the interpreter may take for one search (PCRE's default has no useful bound).
inline constexpr std::uint32_t kHeapLimitKiB = 32 * 1024;

/// What the callouts of one search know of it.
struct CalloutState {
    const StopFlag* stop = nullptr;
    std::size_t marker = 0;             ///< pattern_position of the start callout
    std::size_t current = PCRE2_UNSET;  ///< start of the attempt under way
    std::size_t only = PCRE2_UNSET;     ///< when set, the one start position to search
    std::size_t next = PCRE2_UNSET;     ///< where PCRE went on after `only`
    bool stopped = false;
};

template <typename Block>
int OnCallout(Block* block, void* data) {
    auto* state = static_cast<CalloutState*>(data);
    if (StopAsked(state->stop)) {
        state->stopped = true;
        return PCRE2_ERROR_CALLOUT;
    }
    if (block->callout_number != 255 || block->pattern_position != state->marker) return 0;
    if (state->only != PCRE2_UNSET && block->start_match != state->only) {
        state->next = block->start_match;
        return PCRE2_ERROR_CALLOUT;
    }
    state->current = block->start_match;
    return 0;
}

/// PCRE's own text for one of its error codes.
inline std::u16string ErrorText(int code) {
    PCRE2_UCHAR16 buffer[256];
    const int length = pcre2_get_error_message_16(code, buffer, 256);
    if (length < 0) {
        const std::string number = std::to_string(code);
        return u"PCRE error " + std::u16string(number.begin(), number.end());
    }
    return std::u16string(reinterpret_cast<const char16_t*>(buffer),
                          static_cast<std::size_t>(length));
}

/// PCRE's default match limit, which each start position gets in full.
inline std::uint32_t DefaultMatchLimit() {
    static const std::uint32_t limit = [] {
        std::uint32_t value = 0;
        return pcre2_config_8(PCRE2_CONFIG_MATCHLIMIT, &value) >= 0 && value > 0 ? value
                                                                                 : 10'000'000u;
    }();
    return limit;
}

/// Steps that all start positions of a line together may take in the plain search: each
/// position gets this over the line's length (at least kPlainAttemptFloor).
inline constexpr std::uint64_t kPlainWork = 50'000'000;
inline constexpr std::uint64_t kPlainAttemptFloor = 10;

/// What the positions searched alone may be charged in all: a base plus some per code unit.
inline constexpr std::uint64_t kLineBudgetBase = 50'000'000;
inline constexpr std::uint64_t kLineBudgetPerUnit = 500;

inline std::uint32_t PlainAttemptSteps(std::uint64_t units, std::uint32_t limit) {
    const std::uint64_t steps =
        std::max(kPlainWork / std::max<std::uint64_t>(units, 1), kPlainAttemptFloor);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(steps, limit));
}

inline std::uint64_t LineBudget(std::uint64_t units) {
    return kLineBudgetBase + kLineBudgetPerUnit * units;
}

/// A compiled pattern with what each of its searches needs. One thread at a time.
template <typename Lib>
struct Program {
    typename Lib::Code* code = nullptr;
    typename Lib::MatchContext* context = nullptr;
    typename Lib::MatchData* data = nullptr;
    typename Lib::JitStack* jitStack = nullptr;
    std::size_t startMarker = PCRE2_UNSET;  ///< pattern_position of the start callout
    std::uint32_t limit = 0;  ///< steps a start position may take: PCRE's or the pattern's
    /// The pattern sets its own heap limit below ours: running out of it is the pattern's
    /// step limit, not nesting too deeply.
    bool ownHeapLimit = false;
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (data) Lib::Free(data);
        if (context) Lib::Free(context);
        if (jitStack) Lib::Free(jitStack);
        if (code) Lib::Free(code);
    }
};

/// What PCRE reports of a compiled pattern that decides where it starts, skips and gives
/// up early. A callout inserted at the start must leave all of it as it was.
template <typename Lib>
std::string StartInfo(const typename Lib::Code* code) {
    std::string info;
    for (const std::uint32_t what :
         {PCRE2_INFO_ALLOPTIONS, PCRE2_INFO_BACKREFMAX, PCRE2_INFO_CAPTURECOUNT,
          PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT, PCRE2_INFO_HASCRORLF,
          PCRE2_INFO_JCHANGED, PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT,
          PCRE2_INFO_MATCHEMPTY, PCRE2_INFO_MATCHLIMIT, PCRE2_INFO_DEPTHLIMIT, PCRE2_INFO_HEAPLIMIT,
          PCRE2_INFO_MAXLOOKBEHIND, PCRE2_INFO_MINLENGTH}) {
        std::uint64_t value = 0;  // the widest any of them is
        const int rc = Lib::Info(code, what, &value);
        info.append(reinterpret_cast<const char*>(&rc), sizeof rc);
        info.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    const std::uint8_t* table = nullptr;
    if (Lib::Info(code, PCRE2_INFO_FIRSTBITMAP, &table) == 0 && table)
        info.append(reinterpret_cast<const char*>(table), 32);
    return info;
}

/// One pcre2_match from `start`, with `limit` steps for each start position.
template <typename Lib>
int MatchOnce(Program<Lib>& program, const typename Lib::Unit* subject, std::size_t length,
              std::size_t start, std::uint32_t limit, std::uint32_t options, CalloutState& state) {
    Lib::SetMatchLimit(program.context, limit);
    const int rc =
        Lib::Match(program.code, subject, length, start, options, program.data, program.context);
    if (state.stopped) throw Stopped{};
    return rc;
}

/// The search of Search in attempts, by the JIT or (with PCRE2_NO_JIT in `options`) the
/// interpreter.
template <typename Lib>
int SearchInAttempts(Program<Lib>& program, const typename Lib::Unit* subject, std::size_t length,
                     std::uint64_t units, std::size_t startAt, std::uint32_t options,
                     CalloutState& state) {
    if (program.startMarker == PCRE2_UNSET) {
        // The plain search as PCRE makes it, with a stop seen only in the pattern's own
        // callouts.
        return MatchOnce(program, subject, length, startAt, program.limit, options, state);
    }
    const std::uint32_t plain = PlainAttemptSteps(units, program.limit);
    const std::uint64_t budget = LineBudget(units);
    std::uint64_t spent = 0;
    std::size_t start = startAt;
    for (;;) {
        state.current = PCRE2_UNSET;
        state.only = PCRE2_UNSET;
        int rc = MatchOnce(program, subject, length, start, plain, options, state);
        if (rc != PCRE2_ERROR_MATCHLIMIT || plain >= program.limit) return rc;
        // That start position alone, with more steps each time, charged to the line: each
        // attempt that ran out in full, and for the one that answers, the steps it took at
        // least (more than the attempt before it). What PCRE did, never more.
        // A limit met before the start callout of the first position leaves no current.
        state.only = state.current != PCRE2_UNSET ? state.current : start;
        spent += plain;
        std::uint32_t steps = plain;
        for (;;) {
            if (spent >= budget) return PCRE2_ERROR_MATCHLIMIT;
            const std::uint32_t before = steps;
            steps = static_cast<std::uint32_t>(
                std::min<std::uint64_t>({std::uint64_t{steps} * 4, program.limit, budget - spent}));
            state.next = PCRE2_UNSET;
            rc = MatchOnce(program, subject, length, state.only, steps, options, state);
            if (rc != PCRE2_ERROR_MATCHLIMIT) {
                spent += before;
                break;
            }
            spent += steps;
            if (steps >= program.limit) return rc;  // PCRE's own answer for this position
        }
        if (rc != PCRE2_ERROR_CALLOUT || state.next == PCRE2_UNSET) return rc;
        start = state.next;  // no match there; on with the plain search
    }
}

/// The answer to one search of `subject` as pcre2_match gives it with PCRE's own limits,
/// made in attempts (see the file's comment): PCRE2_ERROR_MATCHLIMIT also when the line's
/// budget is spent. Throws Stopped once `stop` is set. `units` is the line's length in UTF-16
/// code units, which sets the budget alike for both libraries. The search starts at
/// `startAt`; a match's start and end go to `match[0]` and `match[1]` when it is given.
template <typename Lib>
int Search(Program<Lib>& program, const typename Lib::Unit* subject, std::size_t length,
           const StopFlag* stop, std::uint64_t units, std::size_t startAt = 0,
           std::size_t* match = nullptr) {
    CalloutState state;
    state.stop = stop;
    state.marker = program.startMarker;
    Lib::SetCallout(program.context, &OnCallout<typename Lib::CalloutBlock>, &state);
    int rc = SearchInAttempts(program, subject, length, units, startAt, 0, state);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // The interpreter keeps its frames on the heap, of which it may take more.
        rc = SearchInAttempts(program, subject, length, units, startAt, PCRE2_NO_JIT, state);
    }
    if (rc >= 0 && match) {
        const PCRE2_SIZE* ovector = Lib::Ovector(program.data);
        match[0] = ovector[0];
        match[1] = ovector[1];
    }
    return rc;
}

/// Where the start options "(*UTF)", "(*LIMIT_MATCH=9)", ... at the pattern's start end.
inline std::size_t StartOptionsEnd(std::u16string_view pattern) {
    static constexpr std::u16string_view kStartOptions[] = {u"UTF",
                                                            u"UCP",
                                                            u"NO_AUTO_POSSESS",
                                                            u"NO_DOTSTAR_ANCHOR",
                                                            u"NO_JIT",
                                                            u"NO_START_OPT",
                                                            u"NOTEMPTY",
                                                            u"NOTEMPTY_ATSTART",
                                                            u"CR",
                                                            u"LF",
                                                            u"CRLF",
                                                            u"ANYCRLF",
                                                            u"ANY",
                                                            u"NUL",
                                                            u"BSR_ANYCRLF",
                                                            u"BSR_UNICODE",
                                                            u"LIMIT_MATCH=",
                                                            u"LIMIT_DEPTH=",
                                                            u"LIMIT_RECURSION=",
                                                            u"LIMIT_HEAP="};
    std::size_t at = 0;
    while (pattern.substr(at, 2) == u"(*") {
        const std::size_t end = pattern.find(u')', at);
        if (end == std::u16string_view::npos) break;
        const std::u16string_view name = pattern.substr(at + 2, end - at - 2);
        const bool option = std::any_of(
            std::begin(kStartOptions), std::end(kStartOptions), [&](std::u16string_view known) {
                return known.back() == u'=' ? name.substr(0, known.size()) == known : name == known;
            });
        if (!option) break;
        at = end + 1;
    }
    return at;
}

}  // namespace pelmark::pcre_detail
