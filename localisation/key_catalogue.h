// Every English text the translated windows pass through Translate or LookupText, each
// once. A window that shows a new translatable text adds it here; the shipped language
// files are checked against this list.
#pragma once

namespace pelmark {

inline constexpr const char16_t* kKeyCatalogue[] = {
    // Language window
    u"Language", u"User Interface Language:", u"Translated by:", u"OK",
    u"Contribute to Translation", u"Copy", u"Select All", u"Yes", u"No", u"Confirmation",
    u"Restart Application?", u"INFO:Translated By",
    // Update notice
    u"UPDATE AVAILABLE", u"Click to download",
    // Feedback window
    u"feedback", u"We would really appreciate your feedback.", u"What did you like or dislike?",
    u"Include my e-mail:", u"Send", u"I like it!", u"I dislike it!", u"Success",
    u"Your feedback is received.", u"Thank you!", u"Failure",
    u"Something went wrong. Your feedback could not be delivered.", u"Please try again later.",
    u"Invalid e-mail address!",
    // About window ("About %s" is translated first and filled in afterwards); "OK" above
    u"About %s", u"Info", u"Acknowledgements...", u"How to uninstall...", u"License...", u"License",
    u"File not found!",
    // Main window: captions, menus, status texts (their words; the numbers stay as they are),
    // the question before a large copy; "Copy", "Select All", "Confirmation", "Yes", "No" above
    u"File:", u"Load...", u"Starts with:", u"Ends with:", u"Contains:", u"Lacks:", u"RegEx:",
    u"Case-Sensitive", u"Filter", u"Stop", u"Save...", u"&File", u"Exit", u"&Encoding",
    u"Auto Detect", u"&Help", u"Online Help", u"Update Notifications", u"Language...",
    u"Send &Feedback...", u"&About...", u"Please wait...", u"Elapsed Time:", u"Stopped after",
    u"Lines:", u"sec", u"Saving...", u"The selection holds %s of text. Copy it to the clipboard?",
    // The result view's find bar and its menu items
    u"Find...", u"Find Next", u"Find Previous", u"Find:", u"Next", u"Previous", u"Close",
    u"Searching...", u"Not found", u"Passed the end, continued from the top",
    u"Passed the top, continued from the end"};

}  // namespace pelmark
