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

class InputFile;

/// An input file as the engine opens it, with its messages and its stop flag: a read
/// waits only while nothing has come, so a pipe's bytes are decoded as they arrive.
class InputFileSource final : public ByteSource {
public:
    explicit InputFileSource(InputFile& file) : file_(file) {}
    /// Throws what InputFile::ReadSome throws (Failure, or Stopped once its flag is set).
    std::size_t Read(char* buffer, std::size_t capacity) override;

private:
    InputFile& file_;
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
