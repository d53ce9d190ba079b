// The main window's texts in the user's language: captions through the language files, and
// the status texts of the engine with their words translated and their numbers kept.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace pelmark {

/// The translation of an English caption (the English text where the language lacks it).
QString Tr(const char16_t* english);
QString Tr(const QString& english);

/// A status text as the engine writes it ("Please wait... 42%", "Elapsed Time: 1.234 sec",
/// "Stopped after 1.234 sec", "Lines: 3 / 5"), its words translated.
QString TranslatedStatus(const std::u16string& english);

/// While a save goes on: "Saving... 42%", the share of the `total` bytes `done`.
QString SavingText(std::uint64_t done, std::uint64_t total);

}  // namespace pelmark
