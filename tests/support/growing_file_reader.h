// Tests of following: a thread that reads a GrowingFile and queues what each read gave,
// and gates for the test (the writer) to step in lockstep with it. No step depends on
// time; a guard of a minute only turns a hang into a failure.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/growing_file.h"
#include "platform/stop_signal.h"

namespace pelmark::testing {

inline constexpr auto kHangGuard = std::chrono::seconds(60);

/// Steps of a growing input as a reader saw them: data, or an event.
struct GrowingStep {
    GrowingRead::Event event = GrowingRead::Event::Data;
    std::string bytes;
};

/// Counts the reader's waits, so that a test can let the reader run dry before it writes.
class WaitGate {
public:
    /// For GrowingFileOptions::beforeWait.
    void Waiting() {
        std::lock_guard lock(mutex_);
        ++waits_;
        changed_.notify_all();
    }
    std::uint64_t Count() {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    /// Blocks until the reader starts a wait after `count` waits had begun.
    void AwaitWaitAfter(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kHangGuard, [&] { return waits_ > count; }))
            << "the reader never waited";
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t waits_ = 0;
};

/// Reads `file` on its own thread until a read says Stopped or throws.
class ThreadedReader {
public:
    ThreadedReader(GrowingInput& input, WaitGate& gate)
        : input_(input), gate_(gate), thread_([this] { Run(); }) {}
    ~ThreadedReader() { thread_.join(); }

    /// The next step, the next data read by read when `event` is Data.
    std::optional<GrowingStep> Take() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kHangGuard, [&] { return !steps_.empty(); })) return {};
        GrowingStep step = std::move(steps_.front());
        steps_.pop_front();
        return step;
    }
    /// Takes data until `expected` has come (it may come in several reads); fails on an
    /// event or on other bytes. Then waits for the reader to look for more and find none.
    void ExpectData(const std::string& expected) {
        std::string got;
        while (got.size() < expected.size()) {
            const auto step = Take();
            ASSERT_TRUE(step) << "no data came; so far: " << got;
            ASSERT_EQ(step->event, GrowingRead::Event::Data) << "after: " << got;
            got += step->bytes;
        }
        EXPECT_EQ(got, expected);
        AwaitIdle();
    }
    void ExpectEvent(GrowingRead::Event expected) {
        const auto step = Take();
        ASSERT_TRUE(step) << "no event came";
        EXPECT_EQ(step->event, expected) << "with bytes: " << step->bytes;
        if (expected != GrowingRead::Event::Stopped) AwaitIdle();
    }
    /// Blocks until the reader has begun a wait after its last step.
    void AwaitIdle() {
        std::uint64_t after;
        {
            std::lock_guard lock(mutex_);
            after = waitsAtLastStep_;
        }
        gate_.AwaitWaitAfter(after);
    }

private:
    void Run() {
        char buffer[4096];
        for (;;) {
            GrowingStep step;
            try {
                const GrowingRead read = input_.Read(buffer, sizeof buffer);
                step = {read.event, std::string(buffer, read.size)};
            } catch (const std::exception& failure) {
                ADD_FAILURE() << "the read threw: " << failure.what();
                step.event = GrowingRead::Event::Stopped;
            }
            {
                std::lock_guard lock(mutex_);
                waitsAtLastStep_ = gate_.Count();
                steps_.push_back(step);
            }
            changed_.notify_all();
            if (step.event == GrowingRead::Event::Stopped) return;
        }
    }

    GrowingInput& input_;
    WaitGate& gate_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<GrowingStep> steps_;
    std::uint64_t waitsAtLastStep_ = 0;
    std::thread thread_;
};

}  // namespace pelmark::testing
