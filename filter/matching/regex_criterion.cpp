#include "filter/matching/regex_criterion.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "filter/matching/pattern_rewrite.h"
#include "filter/matching/pcre_program.h"
#include "filter/text/status_text.h"
#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {

std::u16string RegexGaveUp::OnLine(std::int64_t lineNumber) const {
    return Message() + u" on line " + FormatThousands(lineNumber);
}

namespace {

// What a search's failure says; `rc` is one of PCRE's error codes.
[[noreturn]] void ThrowGaveUp(int rc, bool ownHeapLimit) {
    switch (rc) {
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:  // only the pattern's own: the heap ends a search first
            throw RegexGaveUp(u"The regular expression needs too many steps");
        case PCRE2_ERROR_HEAPLIMIT:
            if (ownHeapLimit) throw RegexGaveUp(u"The regular expression needs too many steps");
            throw RegexGaveUp(u"The regular expression nests too deeply");
        case PCRE2_ERROR_JIT_STACKLIMIT:
            throw RegexGaveUp(u"The regular expression nests too deeply");
        case PCRE2_ERROR_NOMEMORY:
            throw std::bad_alloc();
        default:
            throw RegexGaveUp(u"The regular expression failed: " + pcre_detail::ErrorText(rc));
    }
}

// The answer to one search, or the failure when PCRE could not give one.
template <typename Lib>
bool Answer(int rc, const pcre_detail::Program<Lib>& program) {
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    ThrowGaveUp(rc, program.ownHeapLimit);
}

// What PCRE reports as the first and the required code unit of a compiled pattern.
template <typename Lib>
RequiredUnits RequiredUnitsOf(const typename Lib::Code* code, std::u16string_view pattern,
                              bool caseSensitive) {
    auto unit = [&](std::uint32_t typeWhat, std::uint32_t what) {
        std::uint32_t type = 0;
        std::uint32_t value = 0;
        if (Lib::Info(code, typeWhat, &type) != 0 || type != 1) return -1;
        if (Lib::Info(code, what, &value) != 0) return -1;
        return static_cast<int>(value);
    };
    // PCRE does not say whether a unit is caseless: assume so whenever it may be.
    const bool caseless = !caseSensitive || RequiredUnits::MayTurnOnCaseless(pattern);
    return RequiredUnits(unit(PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT),
                         unit(PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT), caseless);
}

// The options every RegEx is compiled with: UTF, any Unicode newline, \K allowed in
// lookarounds as it was before, caseless unless the box is ticked.
template <typename Lib>
typename Lib::Code* CompileText(const std::basic_string<typename Lib::Unit>& text,
                                bool caseSensitive, int* error, PCRE2_SIZE* offset) {
    typename Lib::CompileContext* context = Lib::NewCompileContext();
    if (!context) throw std::bad_alloc();
    Lib::SetNewline(context, PCRE2_NEWLINE_ANY);
    Lib::SetExtra(context, PCRE2_EXTRA_ALLOW_LOOKAROUND_BSK);
    std::uint32_t options = PCRE2_UTF;
    if (!caseSensitive) options |= PCRE2_CASELESS;
    typename Lib::Code* code =
        Lib::Compile(text.data(), text.size(), options, error, offset, context);
    Lib::Free(context);
    if (!code && *error == PCRE2_ERROR_HEAP_FAILED) throw std::bad_alloc();
    return code;
}

// A limit the pattern sets for itself with a start option, or none.
template <typename Lib>
std::optional<std::uint32_t> OwnLimit(const typename Lib::Code* code, std::uint32_t what) {
    std::uint32_t value = 0;
    if (Lib::Info(code, what, &value) != 0) return std::nullopt;
    return value;
}

// Compiles `pattern` into `program`; false (with PCRE's error code and offset) when it does
// not compile. Where PCRE's start-of-match information allows, the program searches the
// pattern with the start callout after its start options (see pcre_program.h).
template <typename Lib>
bool Build(pcre_detail::Program<Lib>& program, const std::basic_string<typename Lib::Unit>& pattern,
           const std::u16string& wide, bool caseSensitive, int* error, PCRE2_SIZE* errorOffset) {
    using Unit = typename Lib::Unit;
    program.code = CompileText<Lib>(pattern, caseSensitive, error, errorOffset);
    if (!program.code) return false;
    // \G and (*NOTEMPTY_ATSTART) see the search's start offset, which the attempts move.
    if (wide.find(u"\\G") == std::u16string::npos &&
        wide.find(u"(*NOTEMPTY_ATSTART)") == std::u16string::npos) {
        // The start options are ASCII: the same count of units in either library.
        const std::size_t at = pcre_detail::StartOptionsEnd(wide);
        const std::u16string_view callout = pcre_detail::kStartCallout;
        const std::basic_string<Unit> marked =
            pattern.substr(0, at) + std::basic_string<Unit>(callout.begin(), callout.end()) +
            pattern.substr(at);
        int markedError = 0;
        PCRE2_SIZE markedOffset = 0;
        typename Lib::Code* code =
            CompileText<Lib>(marked, caseSensitive, &markedError, &markedOffset);
        if (code &&
            pcre_detail::StartInfo<Lib>(code) == pcre_detail::StartInfo<Lib>(program.code)) {
            Lib::Free(program.code);
            program.code = code;
            program.startMarker = at + callout.size();
        } else if (code) {
            Lib::Free(code);
        }
    }
    program.limit = pcre_detail::DefaultMatchLimit();
    const auto ownSteps = OwnLimit<Lib>(program.code, PCRE2_INFO_MATCHLIMIT);
    if (ownSteps) program.limit = std::min(program.limit, *ownSteps);
    const auto ownDepth = OwnLimit<Lib>(program.code, PCRE2_INFO_DEPTHLIMIT);
    const auto ownHeap = OwnLimit<Lib>(program.code, PCRE2_INFO_HEAPLIMIT);
    program.ownHeapLimit = ownHeap && *ownHeap < pcre_detail::kHeapLimitKiB;
    // The JIT ignores depth and heap limits and counts fewer steps than PCRE documents: a
    // pattern that sets a limit of its own runs in the interpreter, which honours them as
    // written. Else the JIT, unless it cannot take the pattern.
    if (!ownSteps && !ownDepth && !ownHeap) Lib::JitCompile(program.code);
    program.context = Lib::NewMatchContext();
    program.data = Lib::NewMatchData();
    if (!program.context || !program.data) throw std::bad_alloc();
    Lib::SetHeapLimit(program.context, pcre_detail::kHeapLimitKiB);
    // Address space for the JIT's stack; without it, the JIT's small default stack, after
    // which the interpreter takes over.
    program.jitStack = Lib::NewJitStack(pcre_detail::kJitStackStart, pcre_detail::kJitStackMax);
    if (program.jitStack) Lib::AssignJitStack(program.context, program.jitStack);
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
    // Up to the first NUL, as the pattern has always been read.
    const RewrittenPattern rewritten = RewriteForPcre2(std::u16string_view(pattern_.c_str()));
    compiledPattern_ = rewritten.text;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    auto* compiled = new Compiled;
    bool built = false;
    try {
        built = Build(*compiled, compiledPattern_, compiledPattern_, caseSensitive_, &error,
                      &errorOffset);
    } catch (...) {
        delete compiled;
        throw;
    }
    if (!built) {
        delete compiled;
        compileError_ = u"Error in regular expression at offset " +
                        Utf8ToUtf16Lossy(std::to_string(rewritten.OriginalOffset(errorOffset))) +
                        u": " + pcre_detail::ErrorText(error);
        throw Failure(compileError_);
    }
    compiled_ = compiled;
    requiredUnits_ =
        RequiredUnitsOf<pcre_detail::Lib16>(compiled->code, compiledPattern_, caseSensitive_);
    sequence_ = LiteralSequence::Of(compiledPattern_, caseSensitive_);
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
        // \C would match one byte here but one UTF-16 unit there.
        utf8Unusable_ = compiledPattern_.find(u"\\C") != std::u16string::npos;
        if (!utf8Unusable_) {
            int error = 0;
            PCRE2_SIZE errorOffset = 0;
            auto* compiled = new CompiledUtf8;
            bool built = false;
            try {
                built = Build(*compiled, Utf16ToUtf8(compiledPattern_), compiledPattern_,
                              caseSensitive_, &error, &errorOffset);
            } catch (...) {
                delete compiled;
                throw;
            }
            if (built) {
                compiledUtf8_ = compiled;
                requiredUnitsUtf8_ = RequiredUnitsOf<pcre_detail::Lib8>(
                    compiled->code, compiledPattern_, caseSensitive_);
            } else {
                delete compiled;
                utf8Unusable_ = true;
            }
        }
    }
    if (utf8Unusable_) {
        scratchUtf8_.clear();
        AppendValidUtf8AsUtf16(scratchUtf8_, line);
        return Matches(scratchUtf8_);
    }
    if (sequence_)
        if (const std::optional<bool> known = sequence_->Matches(line)) return *known;
    if (line.size() > kRequiredUnitsWorthALook && requiredUnitsUtf8_.RuleOut(line)) return false;
    return Answer(
        pcre_detail::Search(*compiledUtf8_, line.data(), line.size(), stop_, Utf16Units(line)),
        *compiledUtf8_);
}

bool RegexCriterion::Matches(std::u16string_view line) {
    if (StopAsked(stop_)) throw Stopped{};
    if (!compileError_.empty()) throw Failure(compileError_);
    if (!compiled_) Compile();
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
    return Answer(
        pcre_detail::Search(*compiled_, subject.data(), subject.size(), stop_, subject.size()),
        *compiled_);
}

std::optional<std::pair<std::size_t, std::size_t>> RegexCriterion::FindMatch(
    std::u16string_view line, std::size_t from) {
    if (!compileError_.empty()) throw Failure(compileError_);
    if (!compiled_) Compile();
    if (from > line.size()) return std::nullopt;
    // The same attempts under one budget as a line's search, so colouring a kept line
    // cannot take what the search itself was spared.
    std::size_t match[2] = {0, 0};
    const int rc =
        pcre_detail::Search(*compiled_, line.data(), line.size(), stop_, line.size(), from, match);
    if (!Answer(rc, *compiled_)) return std::nullopt;
    return std::pair<std::size_t, std::size_t>(match[0], match[1]);
}

}  // namespace pelmark
