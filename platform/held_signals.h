// Holds back, on the calling thread, the signals that end the program on a user's request
// (SIGTERM, SIGINT, SIGHUP) while it lives: a file made in that time is known or gone by
// the time such a signal ends the program.
#pragma once

#include <signal.h>

namespace pelmark {

class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

}  // namespace pelmark
