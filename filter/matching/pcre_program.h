// A compiled PCRE pattern of either library (8-bit for UTF-8, 16-bit for UTF-16) and the one
// way a line is searched with it. A callout at the pattern's start sees each start position
// that PCRE tries, so a search can be stopped from another thread while PCRE works on one
// long line. Each start position gets a short attempt in that plain search; one that needs
// more is searched alone by the pattern compiled with a callout before every item, whose
// callouts count the work of all such start positions of a line against one budget (PCRE's
// own match limit counts each start position afresh, and the JIT's count leaves out the
// characters its repeats run over).
#pragma once

#include <pcre.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/stop_flag.h"

namespace pelmark::pcre_detail {

struct Lib8 {
    using Code = pcre;
    using Extra = pcre_extra;
    using JitStack = pcre_jit_stack;
    using Unit = char;
    using CalloutBlock = pcre_callout_block;
    static Code* Compile(const Unit* pattern, int options, const char** error, int* offset) {
        return pcre_compile(pattern, options, error, offset, nullptr);
    }
    static Extra* Study(const Code* code, int options, const char** error) {
        return pcre_study(code, options, error);
    }
    static int Exec(const Code* code, const Extra* extra, const Unit* subject, int length,
                    int start, int* ovector) {
        return pcre_exec(code, extra, subject, length, start, PCRE_NO_UTF8_CHECK, ovector, 3);
    }
    static int Info(const Code* code, const Extra* extra, int what, void* where) {
        return pcre_fullinfo(code, extra, what, where);
    }
    static JitStack* AllocJitStack(int start, int max) { return pcre_jit_stack_alloc(start, max); }
    static void AssignJitStack(Extra* extra, JitStack* stack) {
        pcre_assign_jit_stack(extra, nullptr, stack);
    }
    static void Free(Code* code, Extra* extra, JitStack* stack) {
        if (stack) pcre_jit_stack_free(stack);
        if (extra) pcre_free_study(extra);
        if (code) pcre_free(code);
    }
    static void SetCallout(int (*callout)(CalloutBlock*)) { pcre_callout = callout; }
};

struct Lib16 {
    using Code = pcre16;
    using Extra = pcre16_extra;
    using JitStack = pcre16_jit_stack;
    using Unit = char16_t;
    using CalloutBlock = pcre16_callout_block;
    static Code* Compile(const Unit* pattern, int options, const char** error, int* offset) {
        return pcre16_compile(reinterpret_cast<PCRE_SPTR16>(pattern), options, error, offset,
                              nullptr);
    }
    static Extra* Study(const Code* code, int options, const char** error) {
        return pcre16_study(code, options, error);
    }
    static int Exec(const Code* code, const Extra* extra, const Unit* subject, int length,
                    int start, int* ovector) {
        return pcre16_exec(code, extra, reinterpret_cast<PCRE_SPTR16>(subject), length, start,
                           PCRE_NO_UTF16_CHECK, ovector, 3);
    }
    static int Info(const Code* code, const Extra* extra, int what, void* where) {
        return pcre16_fullinfo(code, extra, what, where);
    }
    static JitStack* AllocJitStack(int start, int max) {
        return pcre16_jit_stack_alloc(start, max);
    }
    static void AssignJitStack(Extra* extra, JitStack* stack) {
        pcre16_assign_jit_stack(extra, nullptr, stack);
    }
    static void Free(Code* code, Extra* extra, JitStack* stack) {
        if (stack) pcre16_jit_stack_free(stack);
        if (extra) pcre16_free_study(extra);
        if (code) pcre16_free(code);
    }
    static void SetCallout(int (*callout)(CalloutBlock*)) { pcre16_callout = callout; }
};

/// The callout number of the start callout; a pattern's own callouts are told apart by
/// where they stand, so one with the same number does no harm.
inline constexpr std::u16string_view kStartCallout = u"(?C255)";

/// What the callouts of one search know of it.
struct CalloutState {
    const StopFlag* stop = nullptr;
    int marker = -1;   ///< pattern_position of the start callout
    int current = -1;  ///< start of the attempt under way
    int next = -1;     ///< where PCRE went on after `current`, when that ended the call
    bool stopped = false;
    /// Set for the program with a callout before every item: each callout is a step, and
    /// the call ends when PCRE moves on from `current` or the steps exceed `allowance`.
    bool counting = false;
    std::uint64_t steps = 0;
    std::uint64_t allowance = 0;
    bool overBudget = false;
};

template <typename Block>
int OnCallout(Block* block) {
    auto* state = static_cast<CalloutState*>(block->callout_data);
    if (!state) return 0;
    if (StopAsked(state->stop)) {
        state->stopped = true;
        return PCRE_ERROR_CALLOUT;
    }
    if (state->counting) {
        if (state->current >= 0 && block->start_match != state->current) {
            state->next = block->start_match;
            return PCRE_ERROR_CALLOUT;
        }
        state->current = block->start_match;
        if (++state->steps > state->allowance) {
            state->overBudget = true;
            return PCRE_ERROR_CALLOUT;
        }
        return 0;
    }
    if (block->callout_number != 255 || block->pattern_position != state->marker) return 0;
    state->current = block->start_match;
    return 0;
}

/// Sets the libraries' callout functions once; each search calls it first, so every thread
/// sees them set before PCRE reads them.
inline void InstallCallouts() {
    static const bool installed = [] {
        Lib8::SetCallout(OnCallout<Lib8::CalloutBlock>);
        Lib16::SetCallout(OnCallout<Lib16::CalloutBlock>);
        return true;
    }();
    (void)installed;
}

/// PCRE's match limit, which each start position gets in full, as it always did.
inline unsigned long MatchLimit() {
    static const unsigned long limit = [] {
        unsigned long value = 0;
        return pcre_config(PCRE_CONFIG_MATCH_LIMIT, &value) == 0 && value > 0 ? value
                                                                              : 10'000'000ul;
    }();
    return limit;
}

/// Steps (as the JIT counts them, which is not the work it does) that a start position may
/// take in the plain search. A start position that needs more is searched again alone by
/// the program with a callout before every item, whose callouts are the line's steps, at a
/// far slower pace. A JIT step may run over the whole line, so the plain attempts of all
/// start positions of a line of n units may cost some steps x n x n uncounted: the steps
/// shrink with the square of the line's length, down to a floor, which lets ordinary
/// backtracking on ordinary log lines (a few hundred units) stay in the fast search.
inline constexpr std::uint64_t kPlainAttemptWork = 1'000'000'000;
inline constexpr std::uint64_t kPlainAttemptFloor = 100;

inline unsigned long PlainAttemptSteps(std::uint64_t units) {
    const std::uint64_t square = std::max<std::uint64_t>(units * units, 1);
    const std::uint64_t steps = std::max(kPlainAttemptWork / square, kPlainAttemptFloor);
    return static_cast<unsigned long>(std::min<std::uint64_t>(steps, MatchLimit()));
}

/// Steps the budget of a line grows by per code unit.
inline constexpr std::uint64_t kStepsPerUnit = 1000;

/// The steps a line of `units` UTF-16 code units may take in all, counted as the callouts
/// of the start positions that the plain search could not settle in PlainAttemptSteps.
inline std::uint64_t LineBudget(std::uint64_t units) {
    return MatchLimit() + kStepsPerUnit * units;
}

template <typename Lib>
struct Program {
    typename Lib::Code* code = nullptr;
    typename Lib::Extra* extra = nullptr;  ///< the JIT's when it has compiled the pattern
    typename Lib::Extra interpreter{};     ///< never the JIT
    typename Lib::JitStack* jitStack = nullptr;
    int startMarker = -1;  ///< pattern_position of the start callout; -1 when there is none
    /// The pattern compiled with a callout before every item; with it, the line is searched
    /// in attempts under one budget. Only with startMarker.
    std::unique_ptr<Program> counted;
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { Lib::Free(code, extra, jitStack); }
};

/// What PCRE reports of a compiled pattern that decides where it starts, skips and gives
/// up early. A callout inserted at the start must leave all of it as it was.
template <typename Lib>
std::string StartInfo(const typename Lib::Code* code, const typename Lib::Extra* extra) {
    std::string info;
    auto add = [&](int what) {
        std::uint64_t value = 0;  // the widest any of them is
        Lib::Info(code, extra, what, &value);
        info.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    for (const int what : {PCRE_INFO_OPTIONS, PCRE_INFO_FIRSTCHARACTERFLAGS,
                           PCRE_INFO_FIRSTCHARACTER, PCRE_INFO_REQUIREDCHARFLAGS,
                           PCRE_INFO_REQUIREDCHAR, PCRE_INFO_MINLENGTH, PCRE_INFO_CAPTURECOUNT,
                           PCRE_INFO_BACKREFMAX, PCRE_INFO_MAXLOOKBEHIND, PCRE_INFO_HASCRORLF,
                           PCRE_INFO_MATCH_EMPTY, PCRE_INFO_MATCHLIMIT, PCRE_INFO_RECURSIONLIMIT})
        add(what);
    const unsigned char* table = nullptr;
    if (Lib::Info(code, extra, PCRE_INFO_FIRSTTABLE, &table) == 0 && table)
        info.append(reinterpret_cast<const char*>(table), 32);
    return info;
}

/// The answer to one search of `subject` as pcre_exec gives it, made in attempts (see the
/// file's comment): PCRE_ERROR_MATCHLIMIT also when the line's budget is spent. Throws
/// Stopped once `stop` is set. `units` gives the line's length in UTF-16 code units, which
/// sets the budget alike for both libraries. The search starts at `startAt`; a match's
/// start and end go to `match[0]` and `match[1]` when it is given.
template <typename Lib, typename Units>
int Search(const Program<Lib>& program, const typename Lib::Unit* subject, int length,
           const StopFlag* stop, Units units, int startAt = 0, int* match = nullptr) {
    InstallCallouts();
    CalloutState state;
    state.stop = stop;
    state.marker = program.startMarker;
    typename Lib::Extra extra = *program.extra;
    extra.flags |= PCRE_EXTRA_CALLOUT_DATA;
    extra.callout_data = &state;
    int own[3];
    int* ovector = match ? match : own;
    if (!program.counted) {
        // The plain search as PCRE makes it, with a stop seen at each start position when
        // the pattern has the start callout, else only in the pattern's own callouts.
        int rc = Lib::Exec(program.code, &extra, subject, length, startAt, ovector);
        if (rc == PCRE_ERROR_JIT_STACKLIMIT) {
            extra = program.interpreter;
            extra.flags |= PCRE_EXTRA_CALLOUT_DATA;
            extra.callout_data = &state;
            rc = Lib::Exec(program.code, &extra, subject, length, startAt, ovector);
        }
        if (state.stopped) throw Stopped{};
        return rc;
    }
    extra.flags |= PCRE_EXTRA_MATCH_LIMIT;
    const std::uint64_t lineUnits = units();
    extra.match_limit = PlainAttemptSteps(lineUnits);
    typename Lib::Extra counted = *program.counted->extra;
    counted.flags |= PCRE_EXTRA_CALLOUT_DATA;
    counted.callout_data = &state;
    bool jit =
        (extra.flags & PCRE_EXTRA_EXECUTABLE_JIT) || (counted.flags & PCRE_EXTRA_EXECUTABLE_JIT);
    std::uint64_t spent = 0;
    std::uint64_t budget = 0;  // known once a start position needs it
    int start = startAt;
    for (;;) {
        // The plain search from `start`, each start position with a short attempt.
        state.current = -1;
        state.next = -1;
        int rc = Lib::Exec(program.code, &extra, subject, length, start, ovector);
        if (state.stopped) throw Stopped{};
        if (rc == PCRE_ERROR_MATCHLIMIT) {
            // That start position alone, counting its steps against the line's budget,
            // with PCRE's own limit for the position as always.
            if (budget == 0) budget = LineBudget(lineUnits);
            state.counting = true;
            state.steps = 0;
            state.allowance = budget - spent;
            // A limit met before the start callout of the first position leaves no current.
            const int from = state.current >= 0 ? state.current : start;
            state.current = -1;
            rc = Lib::Exec(program.counted->code, &counted, subject, length, from, ovector);
            state.counting = false;
            spent += state.steps;
            if (state.stopped) throw Stopped{};
            if (state.overBudget) return PCRE_ERROR_MATCHLIMIT;
            if (rc == PCRE_ERROR_CALLOUT && state.next >= 0) {
                start = state.next;  // no match there; on with the plain search
                continue;
            }
        }
        if (rc == PCRE_ERROR_JIT_STACKLIMIT && jit) {
            // As before: the whole search again in the interpreter, which has no such stack.
            jit = false;
            extra = program.interpreter;
            extra.flags |= PCRE_EXTRA_CALLOUT_DATA | PCRE_EXTRA_MATCH_LIMIT;
            extra.callout_data = &state;
            extra.match_limit = PlainAttemptSteps(lineUnits);
            counted = program.counted->interpreter;
            counted.flags |= PCRE_EXTRA_CALLOUT_DATA;
            counted.callout_data = &state;
            spent = 0;
            start = startAt;
            continue;
        }
        return rc;
    }
}

/// Where the start options "(*UTF)", "(*LIMIT_MATCH=9)", ... at the pattern's start end.
inline std::size_t StartOptionsEnd(std::u16string_view pattern) {
    static constexpr std::u16string_view kStartOptions[] = {
        u"UTF8",        u"UTF16",        u"UTF",
        u"UCP",         u"NO_START_OPT", u"NO_AUTO_POSSESS",
        u"CR",          u"LF",           u"CRLF",
        u"ANYCRLF",     u"ANY",          u"BSR_ANYCRLF",
        u"BSR_UNICODE", u"LIMIT_MATCH=", u"LIMIT_RECURSION="};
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
