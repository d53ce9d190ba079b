// The status bar's texts after a run.
#pragma once

#include <cstdint>
#include <string>

namespace pelmark {

/// The value with the user's thousands separator every three digits, no decimals:
/// 1234567 -> "1,234,567".
std::u16string FormatThousands(std::int64_t value);

/// "Elapsed Time: 1.234 sec" for 1234 ms, with the user's decimal separator.
std::u16string ElapsedTimeText(std::uint32_t milliseconds);

/// "Stopped after 1.234 sec", the time as ElapsedTimeText writes it.
std::u16string StoppedAfterText(std::uint32_t milliseconds);

/// While a run goes on: "Please wait... 42%", the share of the `total` bytes `done`; for an
/// input of unknown size (`total` 0) the whole seconds the run has taken, "Please wait... 12 sec".
std::u16string RunProgressText(std::uint64_t done, std::uint64_t total, std::uint32_t milliseconds);

/// "Lines: 1,024 / 250,000".
std::u16string LinesText(std::int64_t kept, std::int64_t read);

}  // namespace pelmark
