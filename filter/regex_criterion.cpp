#include "filter/regex_criterion.h"

#include <pcre.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "filter/status_text.h"
#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {

std::u16string RegexGaveUp::OnLine(std::int64_t lineNumber) const {
    return Message() + u" on line " + FormatThousands(lineNumber);
}

namespace {

// The JIT's own stack; when a search needs more, it runs again in the interpreter.
constexpr int kJitStackStart = 32 * 1024;
constexpr int kJitStackMax = 16 * 1024 * 1024;

// How deep the interpreter may recurse on the C stack: the budget over the size of one of
// its frames, which each library reports when asked with these arguments. Both libraries
// get the same limit, so that a line searched as UTF-8 or as UTF-16 gives the same answer.
unsigned long RecursionLimit() {
    static const unsigned long limit = [] {
        const int frame8 = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
        const int frame16 = -pcre16_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
        // Unknown frame size: assume a generous one.
        int frame = std::max(frame8, frame16);
        if (frame <= 0) frame = 2048;
        return static_cast<unsigned long>(kMatcherStackBudget / static_cast<std::size_t>(frame));
    }();
    return limit;
}

// The answer to one search, or the failure when PCRE could not give one.
bool Answer(int rc) {
    if (rc >= 0) return true;
    switch (rc) {
        case PCRE_ERROR_NOMATCH:
            return false;
        case PCRE_ERROR_MATCHLIMIT:
            throw RegexGaveUp(u"The regular expression needs too many steps");
        case PCRE_ERROR_RECURSIONLIMIT:
        case PCRE_ERROR_JIT_STACKLIMIT:
            throw RegexGaveUp(u"The regular expression nests too deeply");
        case PCRE_ERROR_NOMEMORY:
            throw std::bad_alloc();
        default:
            throw RegexGaveUp(u"The regular expression failed with PCRE error " +
                              Utf8ToUtf16Lossy(std::to_string(rc)));
    }
}

[[noreturn]] void ThrowTooLong() {
    throw RegexGaveUp(u"The regular expression cannot search a line of more than " +
                      FormatThousands(INT_MAX) + u" characters");
}

// `extra` set up for the interpreter: recursion bounded, and (in `interpreter`) a copy
// that never takes the JIT, for searches whose JIT stack ran out.
template <typename Extra>
void LimitRecursion(Extra* extra, Extra& interpreter, unsigned long limit) {
    extra->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    extra->match_limit_recursion = limit;
    interpreter = *extra;
    interpreter.flags &= ~static_cast<unsigned long>(PCRE_EXTRA_EXECUTABLE_JIT);
    interpreter.executable_jit = nullptr;
}

// One budget of steps for a line's whole search. PCRE's own limit counts the steps from
// one start position and starts again at the next, so a line of n units could cost n times
// that limit; here every start position draws on one budget that grows with the line.
//
// A search first runs as usual, with a limit per start position small enough that all of
// them together stay within the budget: nearly every line gets its answer there. A line
// that meets that limit is searched again with a callout at every item of the pattern,
// which counts the steps of all start positions together, and looks at the stop flag.
struct StepBudget {
    std::int64_t remaining = 0;
    const StopFlag* stop = nullptr;
};

// Steps a line may take beyond PCRE's own limit, for each of its UTF-16 units.
constexpr std::int64_t kStepsPerUnit = 100;
// Longer lines go straight to the counted search: their first try could not be stopped.
constexpr std::size_t kFirstTryMostUnits = 64 * 1024;

// PCRE's limit of steps from one start position, as the library was built.
std::int64_t StepLimit() {
    static const std::int64_t limit = [] {
        unsigned long value = 0;
        return pcre_config(PCRE_CONFIG_MATCH_LIMIT, &value) == 0 && value > 0
                   ? static_cast<std::int64_t>(value)
                   : std::int64_t{10'000'000};
    }();
    return limit;
}

std::int64_t LineBudget(std::size_t units) {
    return StepLimit() + kStepsPerUnit * static_cast<std::int64_t>(units);
}

template <typename Block>
int CountStep(Block* block) {
    auto* budget = static_cast<StepBudget*>(block->callout_data);
    if (!budget) return 0;  // a callout of the pattern's own, in a search without a budget
    if (--budget->remaining < 0) return PCRE_ERROR_MATCHLIMIT;
    if ((budget->remaining & 0xFFFF) == 0 && StopAsked(budget->stop)) return PCRE_ERROR_CALLOUT;
    return 0;
}

void InstallStepCounters() {
    static std::once_flag once;
    std::call_once(once, [] {
        pcre_callout = &CountStep<pcre_callout_block>;
        pcre16_callout = &CountStep<pcre16_callout_block>;
    });
}

// A compiled pattern of either library: the usual form, and the form with a callout at
// every item, compiled when a line first needs it. `Api` names the library's calls.
template <typename Api>
struct CompiledPattern {
    using Code = typename Api::Code;
    using Extra = typename Api::Extra;
    struct Form {
        Code* code = nullptr;
        Extra* extra = nullptr;
        Extra interpreter{};  ///< for searches whose JIT stack ran out
        typename Api::JitStack* jitStack = nullptr;
        ~Form() {
            if (jitStack) Api::FreeJitStack(jitStack);
            if (extra) Api::FreeStudy(extra);
            if (code) Api::Free(code);
        }
        /// Studies `compiled` (owned from now on), for the JIT when `jit`; false when memory
        /// ran out.
        bool Take(Code* compiled, bool jit = true) {
            code = compiled;
            const char* studyError = nullptr;
            extra = Api::Study(code, (jit ? PCRE_STUDY_JIT_COMPILE : 0) | PCRE_STUDY_EXTRA_NEEDED,
                               &studyError);
            if (!extra) return false;
            LimitRecursion(extra, interpreter, RecursionLimit());
            jitStack = Api::AllocJitStack(kJitStackStart, kJitStackMax);
            if (jitStack) Api::AssignJitStack(extra, jitStack);
            return true;
        }
        /// A search with `limit` steps per start position (0: PCRE's own) and, with
        /// `budget`, the counted steps; again in the interpreter when the JIT stack runs out.
        template <typename Exec>
        int Run(Exec exec, std::int64_t limit, StepBudget* budget) {
            for (Extra* e : {extra, &interpreter}) {
                e->flags &=
                    ~static_cast<unsigned long>(PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_CALLOUT_DATA);
                if (limit > 0) {
                    e->flags |= PCRE_EXTRA_MATCH_LIMIT;
                    e->match_limit = static_cast<unsigned long>(limit);
                }
                if (budget) {
                    e->flags |= PCRE_EXTRA_CALLOUT_DATA;
                    e->callout_data = budget;
                }
            }
            const std::int64_t start = budget ? budget->remaining : 0;
            int rc = exec(code, extra);
            if (rc == PCRE_ERROR_JIT_STACKLIMIT) {
                if (budget) budget->remaining = start;
                rc = exec(code, &interpreter);
            }
            return rc;
        }
    };
    Form usual;
    int usesJit = 0;  ///< 1: the usual form runs in the JIT; -1: it does not; 0: not asked
    std::unique_ptr<Form> counted;
    std::string countedError;  ///< set when the counted form does not compile

    /// The search of a line of `units` UTF-16 units within one budget (see StepBudget).
    /// `compileCounted` compiles the pattern with PCRE_AUTO_CALLOUT added.
    template <typename Exec, typename CompileCounted>
    int Search(Exec exec, std::size_t units, const StopFlag* stop, CompileCounted compileCounted) {
        // Patterns the JIT does not take keep PCRE's own limits alone: the interpreter's
        // limit of recursion answers differently for the counted form.
        if (!usesJit) {
            Api::Info(usual.code, usual.extra, PCRE_INFO_JIT, &usesJit);
            if (!usesJit) usesJit = -1;
        }
        if (usesJit < 0) return usual.Run(exec, 0, nullptr);
        const std::int64_t budget = LineBudget(units);
        if (units <= kFirstTryMostUnits) {
            const std::int64_t perStart = std::min(
                StepLimit(), budget / static_cast<std::int64_t>(std::max<std::size_t>(units, 1)));
            const int rc = usual.Run(exec, perStart, nullptr);
            if (rc != PCRE_ERROR_MATCHLIMIT || perStart >= StepLimit()) return rc;
        }
        if (!counted) {
            counted = std::make_unique<Form>();
            Code* code = compileCounted();
            if (!code || !counted->Take(code)) throw std::bad_alloc();
        }
        StepBudget steps{budget, stop};
        const int rc = counted->Run(exec, 0, &steps);
        if (rc == PCRE_ERROR_CALLOUT) throw Stopped{};
        // A few patterns do not take a callout at every item (one before an assertion that
        // is a condition): they are searched as before, with PCRE's own limit alone.
        if (rc < 0 && rc != PCRE_ERROR_NOMATCH && rc != PCRE_ERROR_MATCHLIMIT &&
            rc != PCRE_ERROR_RECURSIONLIMIT && rc != PCRE_ERROR_JIT_STACKLIMIT &&
            rc != PCRE_ERROR_NOMEMORY)
            return usual.Run(exec, 0, nullptr);
        return rc;
    }
};

struct Api16 {
    using Code = pcre16;
    using Extra = pcre16_extra;
    using JitStack = pcre16_jit_stack;
    static void Free(Code* code) { pcre16_free(code); }
    static int Info(const Code* code, const Extra* extra, int what, void* where) {
        return pcre16_fullinfo(code, extra, what, where);
    }
    static void FreeStudy(Extra* extra) { pcre16_free_study(extra); }
    static void FreeJitStack(JitStack* stack) { pcre16_jit_stack_free(stack); }
    static Extra* Study(Code* code, int options, const char** error) {
        return pcre16_study(code, options, error);
    }
    static JitStack* AllocJitStack(int start, int most) {
        return pcre16_jit_stack_alloc(start, most);
    }
    static void AssignJitStack(Extra* extra, JitStack* stack) {
        pcre16_assign_jit_stack(extra, nullptr, stack);
    }
};

struct Api8 {
    using Code = pcre;
    using Extra = pcre_extra;
    using JitStack = pcre_jit_stack;
    static void Free(Code* code) { pcre_free(code); }
    static int Info(const Code* code, const Extra* extra, int what, void* where) {
        return pcre_fullinfo(code, extra, what, where);
    }
    static void FreeStudy(Extra* extra) { pcre_free_study(extra); }
    static void FreeJitStack(JitStack* stack) { pcre_jit_stack_free(stack); }
    static Extra* Study(Code* code, int options, const char** error) {
        return pcre_study(code, options, error);
    }
    static JitStack* AllocJitStack(int start, int most) {
        return pcre_jit_stack_alloc(start, most);
    }
    static void AssignJitStack(Extra* extra, JitStack* stack) {
        pcre_assign_jit_stack(extra, nullptr, stack);
    }
};

// The UTF-16 units of a line of well-formed UTF-8: a unit for each character, two for
// those beyond U+FFFF.
std::size_t Utf16Units(std::string_view line) {
    std::size_t units = 0;
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80;
        units += b >= 0xF0;
    }
    return units;
}

}  // namespace

struct RegexCriterion::Compiled : CompiledPattern<Api16> {};

RegexCriterion::RegexCriterion(std::u16string pattern, bool caseSensitive)
    : pattern_(std::move(pattern)), caseSensitive_(caseSensitive) {}

// The same pattern for the 8-bit library in UTF-8 mode.
struct RegexCriterion::CompiledUtf8 : CompiledPattern<Api8> {};

RegexCriterion::~RegexCriterion() {
    delete compiled_;
    delete compiledUtf8_;
}

void RegexCriterion::Compile() {
    int options = PCRE_UTF16 | PCRE_NEWLINE_ANY;
    if (!caseSensitive_) options |= PCRE_CASELESS;
    const char* error = nullptr;
    int errorOffset = 0;
    int errorCode = 0;
    pcre16* code = pcre16_compile2(reinterpret_cast<PCRE_SPTR16>(pattern_.c_str()), options,
                                   &errorCode, &error, &errorOffset, nullptr);
    if (!code) {
        compileError_ = u"Error in regular expression at offset " +
                        Utf8ToUtf16Lossy(std::to_string(errorOffset)) + u": " +
                        Utf8ToUtf16Lossy(error ? error : "");
        throw Failure(compileError_);
    }
    InstallStepCounters();
    auto* compiled = new Compiled;
    if (!compiled->usual.Take(code)) {
        delete compiled;
        throw std::bad_alloc();
    }
    compiled_ = compiled;
    sequence_ = LiteralSequence::Of(std::u16string_view(pattern_.c_str()), caseSensitive_);
}

bool RegexCriterion::TryCompile() {
    if (compiled_) return true;
    if (!compileError_.empty()) return false;
    try {
        Compile();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

namespace {

// Single-letter escapes that stand for one item of the pattern and take no argument.
bool IsPlainEscape(char16_t c) {
    return std::u16string_view(u"dDwWsShHvVRXNbB").find(c) != std::u16string_view::npos;
}

// The length of a quantifier "{n}", "{n,}" or "{n,m}" at `at`, or 0 when there is none.
std::size_t CountedQuantifier(std::u16string_view pattern, std::size_t at) {
    std::size_t i = at + 1;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < pattern.size() && pattern[i] >= u'0' && pattern[i] <= u'9') ++i;
        return i > from;
    };
    if (!digits()) return 0;
    if (i < pattern.size() && pattern[i] == u',') {
        ++i;
        digits();
    }
    return i < pattern.size() && pattern[i] == u'}' ? i + 1 - at : 0;
}

}  // namespace

std::vector<std::u16string> RegexCriterion::RequiredLiterals() const {
    // The pattern as PCRE sees it: up to the first NUL.
    const std::u16string_view pattern(pattern_.c_str());
    // An alternative anywhere might not need any of the rest.
    if (pattern.find(u'|') != std::u16string_view::npos) return {};

    // The pattern is read as a sequence of items at the top level. Runs of plain characters
    // become literals; every other item only ends a run. A quantifier drops the character
    // before it from its run, unless it is "+" (possessive or lazy), which still needs one.
    // Anything not fully understood ends the reading, and also drops the run's last
    // character: it may be a construct that matches nothing (\E, \Q\E, a comment, an option
    // setting, a callout) and lets a quantifier after it reach back to that character.
    std::vector<std::u16string> literals;
    std::u16string run;
    std::size_t lastSize = 0;  // units of the run's last character (2 for a surrogate pair)
    auto endRun = [&] {
        if (!run.empty()) literals.push_back(run);
        run.clear();
        lastSize = 0;
    };
    auto dropLast = [&] { run.resize(run.size() - lastSize); };
    auto literalCharacter = [&](std::u16string_view c) {
        // Caseless matching also pairs k with U+212A and s with U+017F, and folds letters
        // beyond ASCII; folding A..Z alone would miss those matches. A line never holds CR
        // or LF, and a lone surrogate in a UTF-16 line is searched as U+FFFD.
        const char16_t first = c[0];
        const bool usable =
            first != u'\r' && first != u'\n' && first != u'\uFFFD' &&
            (caseSensitive_ || (first < 0x80 && std::u16string_view(u"kKsS").find(first) ==
                                                    std::u16string_view::npos));
        if (!usable) {
            endRun();  // the character is still needed, but it is not searched for
            return;
        }
        run.append(c);
        lastSize = c.size();
    };

    std::size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c == u'*' || c == u'?' || c == u'+' || c == u'{') {
            // A quantifier with its possessive or lazy mark; "{" that is not a quantifier
            // is a literal, which is not looked into.
            const std::size_t from = i;
            while (i < pattern.size()) {
                if (pattern[i] == u'*' || pattern[i] == u'?' || pattern[i] == u'+') {
                    ++i;
                } else if (pattern[i] == u'{') {
                    const std::size_t length = CountedQuantifier(pattern, i);
                    if (length == 0) break;
                    i += length;
                } else {
                    break;
                }
            }
            const std::u16string_view quantifier = pattern.substr(from, i - from);
            if (quantifier.empty()) {  // a "{" that is no quantifier
                dropLast();
                break;
            }
            if (quantifier != u"+" && quantifier != u"++" && quantifier != u"+?") dropLast();
            endRun();
            continue;
        }
        if (c == u'\\') {
            if (i + 1 >= pattern.size()) {
                dropLast();
                break;
            }
            const char16_t e = pattern[i + 1];
            if (e < 0x80 && !IsAsciiAlnum(e)) {  // escaped punctuation stands for itself
                literalCharacter(pattern.substr(i + 1, 1));
                i += 2;
                continue;
            }
            if (IsPlainEscape(e)) {
                endRun();
                i += 2;
                continue;
            }
            dropLast();
            break;
        }
        if (c == u'.' || c == u'^' || c == u'$') {
            endRun();
            ++i;
            continue;
        }
        if (c == u'(' || c == u'[' || c == u')' || c == u']' || c == u'}') {
            // A group, a class, or what PCRE takes as a literal here: not looked into.
            // "(?" and "(*" may match nothing.
            if (c != u'(' && c != u'[') dropLast();
            if (c == u'(' && i + 1 < pattern.size() &&
                (pattern[i + 1] == u'?' || pattern[i + 1] == u'*'))
                dropLast();
            break;
        }
        // A plain character; a quantifier takes both halves of a surrogate pair.
        std::size_t size = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < pattern.size() && pattern[i + 1] >= 0xDC00 &&
            pattern[i + 1] <= 0xDFFF)
            size = 2;
        literalCharacter(pattern.substr(i, size));
        i += size;
    }
    endRun();
    return literals;
}

bool RegexCriterion::MatchesUtf8(std::string_view line) {
    if (StopAsked(stop_)) throw Stopped{};
    if (!compileError_.empty()) throw Failure(compileError_);
    if (!compiled_) Compile();  // errors and their offsets come from the UTF-16 pattern
    if (!compiledUtf8_ && !utf8Unusable_) {
        // Up to the first NUL, as the UTF-16 compile sees it; \C would match one byte here
        // but one UTF-16 unit there.
        const std::u16string_view pattern(pattern_.c_str());
        utf8Unusable_ = pattern.find(u"\\C") != std::u16string_view::npos;
        if (!utf8Unusable_) {
            int options = PCRE_UTF8 | PCRE_NEWLINE_ANY;
            if (!caseSensitive_) options |= PCRE_CASELESS;
            const char* error = nullptr;
            int errorOffset = 0;
            const std::string utf8 = Utf16ToUtf8(pattern);
            pcre* code = pcre_compile(utf8.c_str(), options, &error, &errorOffset, nullptr);
            if (code) {
                compiledUtf8_ = new CompiledUtf8;
                if (!compiledUtf8_->usual.Take(code)) throw std::bad_alloc();
            } else {
                utf8Unusable_ = true;
            }
        }
    }
    // A line of more bytes than PCRE can take may still have few enough UTF-16 units.
    if (utf8Unusable_ || line.size() > static_cast<std::size_t>(INT_MAX)) {
        scratchUtf8_.clear();
        AppendValidUtf8AsUtf16(scratchUtf8_, line);
        return Matches(scratchUtf8_);
    }
    if (sequence_)
        if (const std::optional<bool> known = sequence_->Matches(line)) return *known;
    int ovector[3];
    const int length = static_cast<int>(line.size());
    auto exec = [&](const pcre* code, const pcre_extra* extra) {
        return pcre_exec(code, extra, line.data(), length, 0, PCRE_NO_UTF8_CHECK, ovector, 3);
    };
    return Answer(compiledUtf8_->Search(exec, Utf16Units(line), stop_, [&] {
        int options = PCRE_UTF8 | PCRE_NEWLINE_ANY | PCRE_AUTO_CALLOUT;
        if (!caseSensitive_) options |= PCRE_CASELESS;
        const char* error = nullptr;
        int errorOffset = 0;
        const std::string utf8 = Utf16ToUtf8(std::u16string_view(pattern_.c_str()));
        return pcre_compile(utf8.c_str(), options, &error, &errorOffset, nullptr);
    }));
}

bool RegexCriterion::Matches(std::u16string_view line) {
    if (StopAsked(stop_)) throw Stopped{};
    if (!compileError_.empty()) throw Failure(compileError_);
    if (!compiled_) Compile();
    // PCRE takes lengths as int: a longer line cannot be searched in full, and a regular
    // expression cannot be split.
    if (line.size() > static_cast<std::size_t>(INT_MAX)) ThrowTooLong();
    if (sequence_)
        if (const std::optional<bool> known = sequence_->Matches(line)) return *known;
    // The subject is not checked for valid UTF-16, but PCRE may read past a lone surrogate
    // at the end of the line; such lines are searched with U+FFFD in its place.
    std::u16string_view subject = line;
    if (!IsValidUtf16(line)) {
        scratch_.assign(line);
        for (std::size_t i = 0; i < scratch_.size(); ++i) {
            const char16_t c = scratch_[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < scratch_.size() &&
                scratch_[i + 1] >= 0xDC00 && scratch_[i + 1] <= 0xDFFF) {
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                scratch_[i] = u'\uFFFD';
            }
        }
        subject = scratch_;
    }
    int ovector[3];
    const auto* units = reinterpret_cast<PCRE_SPTR16>(subject.data());
    const int length = static_cast<int>(subject.size());
    auto exec = [&](const pcre16* code, const pcre16_extra* extra) {
        return pcre16_exec(code, extra, units, length, 0, PCRE_NO_UTF16_CHECK, ovector, 3);
    };
    return Answer(compiled_->Search(exec, subject.size(), stop_, [&] {
        int options = PCRE_UTF16 | PCRE_NEWLINE_ANY | PCRE_AUTO_CALLOUT;
        if (!caseSensitive_) options |= PCRE_CASELESS;
        const char* error = nullptr;
        int errorOffset = 0;
        return pcre16_compile(reinterpret_cast<PCRE_SPTR16>(pattern_.c_str()), options, &error,
                              &errorOffset, nullptr);
    }));
}

}  // namespace pelmark
