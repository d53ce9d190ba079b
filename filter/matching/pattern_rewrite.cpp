#include "filter/matching/pattern_rewrite.h"

#include <algorithm>

namespace pelmark {
namespace {

// Letters that PCRE2 refuses after a backslash and the older PCRE read as themselves.
bool UnknownLetterEscape(char16_t c) {
    return std::u16string_view(u"FIJMOTYijmqy").find(c) != std::u16string_view::npos;
}

// Escapes that stand for a set of characters inside a class.
bool ClassEscape(char16_t c) {
    return std::u16string_view(u"dDwWsShHvVpP").find(c) != std::u16string_view::npos;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

class Rewriter {
public:
    explicit Rewriter(std::u16string_view pattern) : in_(pattern) { out_.typedSize = in_.size(); }

    RewrittenPattern Run() {
        while (i_ < in_.size()) {
            const char16_t c = in_[i_];
            if (c == u'\\') {
                Escape(false);
            } else if (c == u'[') {
                Class();
            } else if (in_.substr(i_, 3) == u"(?#") {
                CopyThrough(u')');
            } else if (in_.substr(i_, 2) == u"(?") {
                Options();
            } else {
                if (c == u'(' && (i_ + 1 >= in_.size() || (in_[i_ + 1] != u'*'))) ++opened_;
                Copy(1);
            }
        }
        return std::move(out_);
    }

private:
    void Put(char16_t c, std::size_t from) {
        out_.text.push_back(c);
        out_.origin.push_back(from);
    }
    void Copy(std::size_t n) {
        for (; n > 0 && i_ < in_.size(); --n, ++i_) Put(in_[i_], i_);
    }
    void CopyThrough(char16_t end) {
        const std::size_t at = in_.find(end, i_);
        Copy(at == std::u16string_view::npos ? in_.size() - i_ : at + 1 - i_);
    }

    // "\" and what follows it; in a class when `inClass`. Returns whether it was a class
    // escape (a set of characters).
    bool Escape(bool inClass) {
        if (i_ + 1 >= in_.size()) {
            Copy(1);
            return false;
        }
        const char16_t e = in_[i_ + 1];
        if (e == u'Q') {  // quoted up to \E
            const std::size_t end = in_.find(u"\\E", i_ + 2);
            Copy(end == std::u16string_view::npos ? in_.size() - i_ : end + 2 - i_);
            return false;
        }
        if (UnknownLetterEscape(e)) {
            ++i_;  // the letter alone
            Copy(1);
            return false;
        }
        if (!inClass && (e == u'8' || e == u'9')) {
            std::size_t end = i_ + 1;
            std::size_t number = 0;
            while (end < in_.size() && IsDigit(in_[end]) && number < 100000)
                number = number * 10 + (in_[end++] - u'0');
            if (number > opened_) ++i_;  // too few groups before it: the digits themselves
            Copy(end - i_);
            return false;
        }
        if (e == u'c') {  // a control character: the next unit is its letter
            Copy(3);
            return false;
        }
        Copy(2);
        if ((e == u'p' || e == u'P') && i_ < in_.size() && in_[i_] == u'{') CopyThrough(u'}');
        return ClassEscape(e);
    }

    // A class from "[" to its "]", with a hyphen beside a set escaped.
    void Class() {
        Copy(1);
        if (i_ < in_.size() && in_[i_] == u'^') Copy(1);
        if (i_ < in_.size() && in_[i_] == u']') Copy(1);  // a literal "]" first
        bool afterSet = false;
        while (i_ < in_.size() && in_[i_] != u']') {
            const char16_t c = in_[i_];
            if (c == u'\\') {
                afterSet = Escape(true);
            } else if (c == u'[' && in_.substr(i_, 2) == u"[:") {
                const std::size_t end = in_.find(u":]", i_ + 2);
                if (end == std::u16string_view::npos) {
                    Copy(1);
                    afterSet = false;
                    continue;
                }
                Copy(end + 2 - i_);
                afterSet = true;
            } else if (c == u'-' && (afterSet || BeforeSet())) {
                Put(u'\\', i_);
                Copy(1);
                afterSet = false;
            } else {
                Copy(1);
                afterSet = false;
            }
        }
        Copy(1);
    }

    // True when a set escape or a POSIX class follows the hyphen at i_ (after a literal,
    // which would make a range of it).
    bool BeforeSet() const {
        const std::u16string_view rest = in_.substr(i_ + 1);
        if (rest.size() >= 2 && rest[0] == u'\\' && ClassEscape(rest[1])) return true;
        return rest.substr(0, 2) == u"[:" && rest.find(u":]") != std::u16string_view::npos;
    }

    // "(?" and, when they are option letters, the letters without X.
    void Options() {
        std::size_t end = i_ + 2;
        while (end < in_.size() &&
               std::u16string_view(u"imnsxXJU-^").find(in_[end]) != std::u16string_view::npos)
            ++end;
        const bool options = end < in_.size() && (in_[end] == u')' || in_[end] == u':');
        if (!options) {
            // Named groups count among the groups before a \8 or \9.
            const std::u16string_view rest = in_.substr(i_ + 2);
            if ((rest.substr(0, 1) == u"<" && rest.substr(0, 2) != u"<=" &&
                 rest.substr(0, 2) != u"<!") ||
                rest.substr(0, 1) == u"'" || rest.substr(0, 2) == u"P<")
                ++opened_;
            Copy(2);
            return;
        }
        Copy(2);
        for (; i_ < end; ++i_)
            if (in_[i_] != u'X') Put(in_[i_], i_);
    }

    std::u16string_view in_;
    std::size_t i_ = 0;
    std::size_t opened_ = 0;  ///< capturing groups opened so far
    RewrittenPattern out_;
};

}  // namespace

RewrittenPattern RewriteForPcre2(std::u16string_view pattern) { return Rewriter(pattern).Run(); }

}  // namespace pelmark
