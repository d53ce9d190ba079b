// Freeing large things away from the window's thread: giving back the memory of a result of
// millions of lines takes longer than a frame, so the last reference goes to a thread that
// frees it there.
#pragma once

#include <memory>

namespace pelmark {

/// Drops `what` on the discarding thread (started on first use). What is still waiting
/// when the program ends is left to the system, which takes the memory back anyway.
void DiscardLater(std::shared_ptr<const void> what);

/// Waits until everything handed to DiscardLater so far has been freed (for tests and
/// measurements).
void WaitForDiscards();

}  // namespace pelmark
