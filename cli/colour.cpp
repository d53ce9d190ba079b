#include "cli/colour.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pelmark {

bool ColourWanted(ColourWhen when, int fd) {
    if (when != ColourWhen::Auto) return when == ColourWhen::Always;
    // NO_COLOR counts when it holds anything, as its convention says.
    if (const char* noColour = std::getenv("NO_COLOR"); noColour != nullptr && *noColour != 0)
        return false;
    const char* terminal = std::getenv("TERM");
    if (terminal != nullptr && std::strcmp(terminal, "dumb") == 0) return false;
    return fd >= 0 && ::isatty(fd);
}

Palette Palette::Standard() {
    // "\33[K" after each escape clears to the end of the line in the part's colours, so a
    // line that wraps does not paint the rest of the terminal row.
    return {.match = "\33[01;31m\33[K",
            .name = "\33[35m\33[K",
            .number = "\33[32m\33[K",
            .separator = "\33[36m\33[K",
            .end = "\33[m\33[K"};
}

}  // namespace pelmark
