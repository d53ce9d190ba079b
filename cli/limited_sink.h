// -m NUM for a run whose kept lines go to a sink of the engine's (the --output store): at
// most NUM lines are passed on, and the run ends after the last of them.
#pragma once

#include <cstdint>
#include <string_view>

#include "filter/results/line_sink.h"

namespace pelmark {

class LimitedSink : public LineSink {
public:
    /// `limit` is at least 1: a run that may keep nothing is not started at all.
    LimitedSink(LineSink& inner, std::int64_t limit) : inner_(inner), limit_(limit) {}

    void Begin() override { inner_.Begin(); }
    bool Append(std::int64_t number, std::u16string_view line) override {
        return inner_.Append(number, line) && ++kept_ < limit_;
    }
    bool AppendUtf8(std::int64_t number, std::string_view line) override {
        return inner_.AppendUtf8(number, line) && ++kept_ < limit_;
    }
    void Finish() override { inner_.Finish(); }
    void Abandon() noexcept override { inner_.Abandon(); }

private:
    LineSink& inner_;
    std::int64_t limit_;
    std::int64_t kept_ = 0;
};

}  // namespace pelmark
