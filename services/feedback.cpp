#include "services/feedback.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace pelmark::services {
namespace {

pcre2_code* EmailPattern() {
    static pcre2_code* pattern = [] {
        const char16_t source[] = u"^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$";
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        if (!context) return static_cast<pcre2_code*>(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED, PCRE2_UTF,
                          &error, &offset, context);
        pcre2_compile_context_free(context);
        return code;
    }();
    return pattern;
}

}  // namespace

std::u16string ChoiceText(std::u16string_view english, std::u16string_view caption) {
    std::u16string text(english);
    if (caption != english) text += u" (" + std::u16string(caption) + u")";
    return text;
}

PreparedFeedback PrepareFeedback(const FeedbackInput& input, std::u16string_view appName,
                                 std::u16string_view appVersion) {
    PreparedFeedback prepared;
    const std::u16string message = Trim(input.memoText);
    std::u16string feedback;
    if (input.choice == FeedbackChoice::Like) {
        feedback = ChoiceText(u"I like it!", input.likeCaption) + u"\r";
    } else if (input.choice == FeedbackChoice::Dislike) {
        feedback = ChoiceText(u"I dislike it!", input.dislikeCaption) + u"\r";
    }
    feedback += message;
    // Tests the message, not the feedback text, which may already hold the line for the choice: a
    // choice without words is refused.
    if (message.empty()) {
        prepared.problem = FeedbackProblem::EmptyMessage;
        return prepared;
    }
    const std::u16string email = Trim(input.emailText);
    if (!email.empty() && !IsValidEmail(email)) {
        prepared.problem = FeedbackProblem::InvalidEmail;
        return prepared;
    }
    prepared.fields = {u"cmd=feedback", u"appname=" + std::u16string(appName),
                       u"version=" + std::u16string(appVersion), u"feedback=" + feedback};
    if (!email.empty()) prepared.fields.push_back(u"email=" + email);
    return prepared;
}

bool IsValidEmail(std::u16string_view text) {
    pcre2_code* pattern = EmailPattern();
    if (!pattern) return false;
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    if (!data) return false;
    const int result = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   0, PCRE2_NOTEMPTY, data, nullptr);
    pcre2_match_data_free(data);
    return result >= 0;
}

bool IsDeliveredReply(std::u16string_view reply) {
    std::u16string joined;
    for (const auto& line : SplitReplyLines(reply)) joined += line + u"\r\n";
    // The whole reply must come to "OK"; further text on another line makes it a failure.
    return Trim(joined) == u"OK";
}

ChannelOptions FeedbackChannelOptions() {
    ChannelOptions options;
    options.connectTimeoutMs = 3000;
    options.responseTimeoutMs = 3000;
    // The window waits on the user-interface thread, so each attempt also ends once both
    // timeouts' worth of time has passed, however the server paces its reply.
    options.attemptLimitMs = options.connectTimeoutMs + options.responseTimeoutMs;
    return options;
}

bool SendFeedback(const RequestFields& fields, std::u16string_view host,
                  const ChannelOptions& options) {
    // The feedback carries what the user typed, an e-mail address among it, so it goes
    // over TLS or not at all: a failed secure attempt is not repeated in clear.
    try {
        return IsDeliveredReply(PostServiceRequest(
            u"https://" + std::u16string(host) + u"/php/feedback.php", fields, options));
    } catch (...) {
        // A failed request thus looks the same to the caller as a reply other than "OK".
        return false;
    }
}

}  // namespace pelmark::services
