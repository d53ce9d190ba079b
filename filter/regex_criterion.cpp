#include "filter/regex_criterion.h"

#include <pcre.h>

#include <string>

#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {

struct RegexCriterion::Compiled {
    pcre16* code = nullptr;
    pcre16_extra* extra = nullptr;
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
    compiled->extra = pcre16_study(code, PCRE_STUDY_JIT_COMPILE, &studyError);
    if (compiled->extra) {
        compiled->jitStack = pcre16_jit_stack_alloc(32 * 1024, 8 * 1024 * 1024);
        if (compiled->jitStack) pcre16_assign_jit_stack(compiled->extra, nullptr, compiled->jitStack);
    }
    compiled_ = compiled;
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

std::u16string RegexCriterion::RequiredLiteral() const {
    // An alternative anywhere might not need the start at all.
    if (pattern_.find(u'|') != std::u16string::npos) return {};
    static constexpr std::u16string_view kSpecial = u"\\^$.[]|()?*+{}";
    std::size_t n = 0;
    while (n < pattern_.size() && pattern_[n] != 0 &&
           kSpecial.find(pattern_[n]) == std::u16string_view::npos)
        ++n;
    // A quantifier that allows zero repeats makes the character before it optional.
    if (n < pattern_.size() && n > 0 &&
        (pattern_[n] == u'?' || pattern_[n] == u'*' || pattern_[n] == u'{'))
        --n;
    std::u16string literal = pattern_.substr(0, n);
    if (!caseSensitive_) {
        // Caseless matching also pairs k with U+212A and s with U+017F, and folds letters
        // beyond ASCII; folding A..Z alone would miss those matches.
        for (char16_t c : literal)
            if (c >= 0x80 || c == u'k' || c == u'K' || c == u's' || c == u'S') return {};
    }
    return literal;
}

bool RegexCriterion::MatchesUtf8(std::string_view line) {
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
                compiledUtf8_->extra = pcre_study(code, PCRE_STUDY_JIT_COMPILE, &studyError);
                if (compiledUtf8_->extra) {
                    compiledUtf8_->jitStack = pcre_jit_stack_alloc(32 * 1024, 8 * 1024 * 1024);
                    if (compiledUtf8_->jitStack)
                        pcre_assign_jit_stack(compiledUtf8_->extra, nullptr, compiledUtf8_->jitStack);
                }
            } else {
                utf8Unusable_ = true;
            }
        }
    }
    if (utf8Unusable_) {
        scratchUtf8_.clear();
        AppendValidUtf8AsUtf16(scratchUtf8_, line);
        return Matches(scratchUtf8_);
    }
    int ovector[3];
    const int rc = pcre_exec(compiledUtf8_->code, compiledUtf8_->extra, line.data(),
                             static_cast<int>(line.size()), 0, PCRE_NO_UTF8_CHECK, ovector, 3);
    return rc >= 0;
}

bool RegexCriterion::Matches(std::u16string_view line) {
    if (!compileError_.empty()) throw Failure(compileError_);
    if (!compiled_) Compile();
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
    const int rc = pcre16_exec(compiled_->code, compiled_->extra,
                               reinterpret_cast<PCRE_SPTR16>(subject.data()),
                               static_cast<int>(subject.size()), 0, PCRE_NO_UTF16_CHECK,
                               ovector, 3);
    return rc >= 0;
}

}  // namespace pelmark
