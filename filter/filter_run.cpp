#include "filter/filter_run.h"

#include "filter/criteria_matcher.h"
#include "filter/line_sink.h"
#include "platform/file_access.h"

namespace pelmark {

std::int64_t RunFilter(const FilterRequest& request, LineSink& sink,
                       const LineReaderOptions& readerOptions) {
    CriteriaMatcher matcher(request.criteria);
    const InputEncoding encoding = EncodingForRun(request.encoding, request.path);
    std::int64_t linesRead = 0;
    InputFile file(request.path);
    LineReader reader(file, encoding, readerOptions);

    struct BulkUpdate {
        LineSink& sink;
        explicit BulkUpdate(LineSink& s) : sink(s) { sink.Begin(); }
        ~BulkUpdate() { sink.End(); }
    } bulk(sink);

    while (!reader.AtEnd()) {
        ++linesRead;
        const std::u16string_view line = reader.NextLine();
        if (matcher.Matches(line)) sink.Append(line);
    }
    return linesRead;
}

}  // namespace pelmark
