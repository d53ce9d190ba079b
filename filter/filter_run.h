// One filter run on plain values: choose the encoding, open the file, read it line by
// line, test each line, and hand the passing ones to a sink.
#pragma once

#include <cstdint>
#include <string>

#include "filter/criteria.h"
#include "filter/input_encoding.h"
#include "filter/line_reader.h"

namespace pelmark {

class LineSink;

struct FilterRequest {
    std::string path;  ///< as typed; relative to the current folder
    FilterCriteria criteria;
    EncodingChoice encoding = EncodingChoice::AutoDetect;
};

/// Runs the filter and returns the number of lines read. Throws Failure (open failure,
/// no mapping, pattern error, or what the sink throws); lines handed to the sink before a
/// failure stay there. After the sink's Begin, exactly one of Finish (the whole file was
/// read) or Abandon (a failure) follows.
std::int64_t RunFilter(const FilterRequest& request, LineSink& sink,
                       const LineReaderOptions& readerOptions = {});

}  // namespace pelmark
