#include "filter/matching/regex_criterion.h"

#include <pcre.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "filter/matching/pcre_program.h"
#include "filter/text/status_text.h"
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

// Pattern shapes the system's PCRE 8.39 JIT mishandles, up to ending the process: the
// backtracking verbs ((*ACCEPT), (*COMMIT), (*SKIP), (*MARK), ...), above all inside
// assertions and with back references, which later releases mended one case at a time.
// Any "(*" that is not a leading start option sends the pattern to the interpreter, which
// answers them soundly under the same limits.
bool JitUnsafe(std::u16string_view pattern) {
    return pattern.find(u"(*", pcre_detail::StartOptionsEnd(pattern)) != std::u16string_view::npos;
}

// What PCRE reports as the first and the required code unit of a compiled pattern.
template <typename Code, typename Extra, typename Info>
RequiredUnits RequiredUnitsOf(Info info, const Code* code, const Extra* extra,
                              std::u16string_view pattern, bool caseSensitive) {
    auto unit = [&](int flagsWhat, int what) {
        int flags = 0;
        std::uint32_t value = 0;
        if (info(code, extra, flagsWhat, &flags) != 0 || flags != 1) return -1;
        if (info(code, extra, what, &value) != 0) return -1;
        return static_cast<int>(value);
    };
    // The flags do not say whether a unit is caseless: assume so whenever it may be.
    const bool caseless = !caseSensitive || RequiredUnits::MayTurnOnCaseless(pattern);
    return RequiredUnits(unit(PCRE_INFO_FIRSTCHARACTERFLAGS, PCRE_INFO_FIRSTCHARACTER),
                         unit(PCRE_INFO_REQUIREDCHARFLAGS, PCRE_INFO_REQUIREDCHAR), caseless);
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

// Compiles and studies `pattern` into `program`; false (with PCRE's error) when it does
// not compile. Where PCRE's start-of-match information allows, the program searches the
// pattern with the start callout after its start options (see pcre_program.h).
template <typename Lib>
bool Build(pcre_detail::Program<Lib>& program, const std::basic_string<typename Lib::Unit>& pattern,
           int options, const char** error, int* errorOffset) {
    using Unit = typename Lib::Unit;
    const std::u16string wide = [&] {
        if constexpr (std::is_same_v<Unit, char>)
            return Utf8ToUtf16Lossy(pattern);
        else
            return pattern;
    }();
    const int study = JitUnsafe(wide) ? PCRE_STUDY_EXTRA_NEEDED
                                      : PCRE_STUDY_JIT_COMPILE | PCRE_STUDY_EXTRA_NEEDED;
    auto compile = [&](const std::basic_string<Unit>& text, typename Lib::Code*& code,
                       typename Lib::Extra*& extra, const char** textError, int* textOffset) {
        code = Lib::Compile(text.c_str(), options, textError, textOffset);
        if (!code) return false;
        const char* studyError = nullptr;
        extra = Lib::Study(code, study, &studyError);
        if (!extra) {
            Lib::Free(code, nullptr, nullptr);
            code = nullptr;
            throw std::bad_alloc();
        }
        return true;
    };
    if (!compile(pattern, program.code, program.extra, error, errorOffset)) return false;
    // \G asserts the search's start offset, which the attempts move.
    if (wide.find(u"\\G") == std::u16string::npos) {
        // The start options are ASCII: the same count of units in either library.
        const std::size_t at = pcre_detail::StartOptionsEnd(wide);
        const std::u16string_view callout = pcre_detail::kStartCallout;
        const std::basic_string<Unit> marked =
            pattern.substr(0, at) + std::basic_string<Unit>(callout.begin(), callout.end()) +
            pattern.substr(at);
        typename Lib::Code* code = nullptr;
        typename Lib::Extra* extra = nullptr;
        const char* markedError = nullptr;
        int markedOffset = 0;
        const bool compiled = compile(marked, code, extra, &markedError, &markedOffset);
        if (compiled && pcre_detail::StartInfo<Lib>(code, extra) ==
                            pcre_detail::StartInfo<Lib>(program.code, program.extra)) {
            Lib::Free(program.code, program.extra, nullptr);
            program.code = code;
            program.extra = extra;
            program.startMarker = static_cast<int>(at + callout.size());
        } else {
            Lib::Free(code, extra, nullptr);
        }
        // PCRE 8.39 compiles conditions wrongly with a callout before every item (a condition
        // that is a callout, (?(?C9)..., answers a match or fails with an unknown opcode):
        // patterns with any condition keep the plain search, which sees a stop at each start
        // position but gives each position PCRE's own limit.
        if (program.startMarker >= 0 && wide.find(u"(?(") == std::u16string::npos) {
            program.counted = std::make_unique<pcre_detail::Program<Lib>>();
            const int plainOptions = options;
            options |= PCRE_AUTO_CALLOUT;
            const bool countedBuilt = compile(pattern, program.counted->code,
                                              program.counted->extra, &markedError, &markedOffset);
            options = plainOptions;
            if (countedBuilt) {
                LimitRecursion(program.counted->extra, program.counted->interpreter,
                               RecursionLimit());
                program.counted->jitStack = Lib::AllocJitStack(kJitStackStart, kJitStackMax);
                if (program.counted->jitStack)
                    Lib::AssignJitStack(program.counted->extra, program.counted->jitStack);
            } else {
                program.counted.reset();
            }
        }
    }
    LimitRecursion(program.extra, program.interpreter, RecursionLimit());
    program.jitStack = Lib::AllocJitStack(kJitStackStart, kJitStackMax);
    if (program.jitStack) Lib::AssignJitStack(program.extra, program.jitStack);
    return true;
}

// The line's length in UTF-16 code units, for a line of well-formed UTF-8.
std::uint64_t Utf16Units(std::string_view line) {
    std::uint64_t units = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        units += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
    }
    return units;
}

}  // namespace

struct RegexCriterion::Compiled : pcre_detail::Program<pcre_detail::Lib16> {};

// The same pattern for the 8-bit library in UTF-8 mode.
struct RegexCriterion::CompiledUtf8 : pcre_detail::Program<pcre_detail::Lib8> {};

RegexCriterion::RegexCriterion(std::u16string pattern, bool caseSensitive)
    : pattern_(std::move(pattern)), caseSensitive_(caseSensitive) {}

RegexCriterion::~RegexCriterion() {
    delete compiled_;
    delete compiledUtf8_;
}

void RegexCriterion::Compile() {
    int options = PCRE_UTF16 | PCRE_NEWLINE_ANY;
    if (!caseSensitive_) options |= PCRE_CASELESS;
    const char* error = nullptr;
    int errorOffset = 0;
    auto* compiled = new Compiled;
    bool built = false;
    try {
        built = Build(*compiled, std::u16string(pattern_.c_str()), options, &error, &errorOffset);
    } catch (...) {
        delete compiled;
        throw;
    }
    if (!built) {
        delete compiled;
        compileError_ = u"Error in regular expression at offset " +
                        Utf8ToUtf16Lossy(std::to_string(errorOffset)) + u": " +
                        Utf8ToUtf16Lossy(error ? error : "");
        throw Failure(compileError_);
    }
    compiled_ = compiled;
    requiredUnits_ = RequiredUnitsOf(pcre16_fullinfo, compiled->code, compiled->extra,
                                     pattern_.c_str(), caseSensitive_);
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
            auto* compiled = new CompiledUtf8;
            bool built = false;
            try {
                built = Build(*compiled, utf8, options, &error, &errorOffset);
            } catch (...) {
                delete compiled;
                throw;
            }
            if (built) {
                compiledUtf8_ = compiled;
                requiredUnitsUtf8_ = RequiredUnitsOf(pcre_fullinfo, compiled->code, compiled->extra,
                                                     pattern, caseSensitive_);
            } else {
                delete compiled;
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
    if (line.size() > kRequiredUnitsWorthALook && requiredUnitsUtf8_.RuleOut(line)) return false;
    return Answer(pcre_detail::Search(*compiledUtf8_, line.data(), static_cast<int>(line.size()),
                                      stop_, [&] { return Utf16Units(line); }));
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
    if (line.size() > kRequiredUnitsWorthALook && requiredUnits_.RuleOut(line)) return false;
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
    return Answer(pcre_detail::Search(*compiled_, subject.data(), static_cast<int>(subject.size()),
                                      stop_, [&] { return std::uint64_t{subject.size()}; }));
}

std::optional<std::pair<std::size_t, std::size_t>> RegexCriterion::FindMatch(
    std::u16string_view line, std::size_t from) {
    if (!compileError_.empty()) throw Failure(compileError_);
    if (!compiled_) Compile();
    if (line.size() > static_cast<std::size_t>(INT_MAX)) ThrowTooLong();
    if (from > line.size()) return std::nullopt;
    // The same attempts under one budget as a line's search, so colouring a kept line
    // cannot take what the search itself was spared.
    int ovector[3];
    const int rc = pcre_detail::Search(
        *compiled_, line.data(), static_cast<int>(line.size()), stop_,
        [&] { return std::uint64_t{line.size()}; }, static_cast<int>(from), ovector);
    if (!Answer(rc)) return std::nullopt;
    return std::pair<std::size_t, std::size_t>(ovector[0], ovector[1]);
}

}  // namespace pelmark
