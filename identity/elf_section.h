// Reads one named section of an ELF file (32 or 64 bit, little endian); the program file
// carries its version block in such a section.
#pragma once

#include <string>

namespace pelmark {

/// The ELF section the build puts the version block into.
inline constexpr char kVersionSectionName[] = ".pelmark_version";

/// Reads the contents of section `name` of the file at `path` into `out`.
/// Returns 0, or an errno value: the open or read failure, ENOEXEC for a file that is no
/// ELF file of the kind above, ENODATA when the section is missing or empty.
int ReadElfSection(const std::string& path, const std::string& name, std::string& out);

}  // namespace pelmark
