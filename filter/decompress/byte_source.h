// Where compressed bytes come from: a file, a pipe, a buffer in a test.
#pragma once

#include <cstddef>

namespace pelmark {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Reads at most `capacity` bytes (at least one unless the input ended); 0 at the end.
    /// Throws Failure on a read error.
    virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
};

/// An open descriptor read from where it stands; the caller keeps it open.
class DescriptorSource final : public ByteSource {
public:
    explicit DescriptorSource(int descriptor) : descriptor_(descriptor) {}
    /// Throws Failure "Stream read error. <system text>".
    std::size_t Read(char* buffer, std::size_t capacity) override;

private:
    int descriptor_;
};

}  // namespace pelmark
