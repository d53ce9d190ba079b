// The rules of the feedback window that need no window: composing the feedback text,
// checking the e-mail, the request fields, the secure attempt and the "OK" reply.
#pragma once

#include <string>
#include <string_view>

#include "services/service_channel.h"

namespace pelmark::services {

enum class FeedbackChoice { None, Like, Dislike };

/// What the window holds when "Send" is pressed.
struct FeedbackInput {
    std::u16string likeCaption;     // the caption Panel4 shows (translated or not)
    std::u16string dislikeCaption;  // the caption Panel5 shows
    FeedbackChoice choice = FeedbackChoice::None;
    std::u16string memoText;
    std::u16string emailText;
};

enum class FeedbackProblem { None, EmptyMessage, InvalidEmail };

struct PreparedFeedback {
    FeedbackProblem problem = FeedbackProblem::None;
    RequestFields fields;  // filled only when problem is None
};

/// "I like it!" alone, or "I like it! (<caption>)" when the shown caption differs.
std::u16string ChoiceText(std::u16string_view english, std::u16string_view caption);

/// The fields "cmd=feedback", "appname=", "version=", "feedback=" and, for a non-empty
/// e-mail, "email=", or the problem that stops the sending.
PreparedFeedback PrepareFeedback(const FeedbackInput& input, std::u16string_view appName,
                                 std::u16string_view appVersion);

/// The whole text matches ^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$.
bool IsValidEmail(std::u16string_view text);

/// The reply's lines joined by CR LF after each, trimmed, equal "OK".
bool IsDeliveredReply(std::u16string_view reply);

/// The feedback POST's own timeouts: 3000 ms each, and at most 6000 ms for a whole attempt.
ChannelOptions FeedbackChannelOptions();

/// Posts to "https://" + host + "/php/feedback.php" and nowhere else: when the secure
/// attempt fails there is no plain one. True when the reply says the feedback arrived.
/// Never raises.
bool SendFeedback(const RequestFields& fields, std::u16string_view host,
                  const ChannelOptions& options = FeedbackChannelOptions());

}  // namespace pelmark::services
