// Ending a wait at once from another thread or from a signal handler: an eventfd that
// every wait polls beside what it waits for. Once raised it stays raised, so a wait that
// starts after the raise ends at once too.
#pragma once

#include "platform/unique_descriptor.h"

namespace pelmark {

class StopSignal {
public:
    /// Throws Failure with the system's text when no descriptor is left.
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    /// Ends every wait on this signal, now and later. Safe in a signal handler.
    void Raise() const noexcept;
    /// True once Raise has been called; does not wait.
    bool Raised() const;
    /// Readable once raised: for a poll() beside other descriptors.
    int Descriptor() const { return event_.Get(); }

private:
    UniqueDescriptor event_;
};

}  // namespace pelmark
