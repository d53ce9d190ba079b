// Patterns as grep takes them: from -e, from -f FILE, or the first operand.
#pragma once

#include <string>
#include <vector>

namespace pelmark {

/// Appends the patterns of one -e value (or PATTERN operand): each of its lines is one.
void AddPatternLines(std::vector<std::string>& patterns, const std::string& value);

/// Appends the patterns of -f FILE, one a line ("-": standard input); an empty file adds
/// none. Throws CommandLineError naming the file when it cannot be read.
void AddPatternFile(std::vector<std::string>& patterns, const std::string& path);

}  // namespace pelmark
