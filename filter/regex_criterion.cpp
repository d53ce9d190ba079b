#include "filter/regex_criterion.h"

#include <pcre.h>

#include <algorithm>
#include <climits>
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

}  // namespace

struct RegexCriterion::Compiled {
    pcre16* code = nullptr;
    pcre16_extra* extra = nullptr;
    pcre16_extra interpreter{};
    pcre16_jit_stack* jitStack = nullptr;
    ~Compiled() {
        if (jitStack) pcre16_jit_stack_free(jitStack);
        if (extra) pcre16_free_study(extra);
        if (code) pcre16_free(code);
    }
};

RegexCriterion::RegexCriterion(std::u16string pattern, bool caseSensitive)
    : pattern_(std::move(pattern)), caseSensitive_(caseSensitive) {}

// The same pattern for the 8-bit library in UTF-8 mode.
struct RegexCriterion::CompiledUtf8 {
    pcre* code = nullptr;
    pcre_extra* extra = nullptr;
    pcre_extra interpreter{};
    pcre_jit_stack* jitStack = nullptr;
    ~CompiledUtf8() {
        if (jitStack) pcre_jit_stack_free(jitStack);
        if (extra) pcre_free_study(extra);
        if (code) pcre_free(code);
    }
};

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
    auto* compiled = new Compiled;
    compiled->code = code;
    const char* studyError = nullptr;
    compiled->extra =
        pcre16_study(code, PCRE_STUDY_JIT_COMPILE | PCRE_STUDY_EXTRA_NEEDED, &studyError);
    if (!compiled->extra) {
        delete compiled;
        throw std::bad_alloc();
    }
    LimitRecursion(compiled->extra, compiled->interpreter, RecursionLimit());
    compiled->jitStack = pcre16_jit_stack_alloc(kJitStackStart, kJitStackMax);
    if (compiled->jitStack) pcre16_assign_jit_stack(compiled->extra, nullptr, compiled->jitStack);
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
                compiledUtf8_->code = code;
                const char* studyError = nullptr;
                compiledUtf8_->extra =
                    pcre_study(code, PCRE_STUDY_JIT_COMPILE | PCRE_STUDY_EXTRA_NEEDED, &studyError);
                if (!compiledUtf8_->extra) throw std::bad_alloc();
                LimitRecursion(compiledUtf8_->extra, compiledUtf8_->interpreter, RecursionLimit());
                compiledUtf8_->jitStack = pcre_jit_stack_alloc(kJitStackStart, kJitStackMax);
                if (compiledUtf8_->jitStack)
                    pcre_assign_jit_stack(compiledUtf8_->extra, nullptr, compiledUtf8_->jitStack);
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
    int rc = pcre_exec(compiledUtf8_->code, compiledUtf8_->extra, line.data(), length, 0,
                       PCRE_NO_UTF8_CHECK, ovector, 3);
    if (rc == PCRE_ERROR_JIT_STACKLIMIT)
        rc = pcre_exec(compiledUtf8_->code, &compiledUtf8_->interpreter, line.data(), length, 0,
                       PCRE_NO_UTF8_CHECK, ovector, 3);
    return Answer(rc);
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
    int rc = pcre16_exec(compiled_->code, compiled_->extra, units, length, 0, PCRE_NO_UTF16_CHECK,
                         ovector, 3);
    if (rc == PCRE_ERROR_JIT_STACKLIMIT)
        rc = pcre16_exec(compiled_->code, &compiled_->interpreter, units, length, 0,
                         PCRE_NO_UTF16_CHECK, ovector, 3);
    return Answer(rc);
}

}  // namespace pelmark
