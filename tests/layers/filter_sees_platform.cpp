// Compiles: the filter library links the platform library and so sees its headers.
#include "filter/reading/line_reader.h"
#include "platform/file_access.h"
