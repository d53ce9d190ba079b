#include "cli/input_runs.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cli/binary_files.h"
#include "cli/concurrent_files.h"
#include "cli/input_walk.h"
#include "cli/match_highlight.h"
#include "cli/named_pipe.h"
#include "cli/printing_sink.h"
#include "cli/stream_sink.h"
#include "cli/walk_globs.h"
#include "filter/matching/criteria_matcher.h"
#include "filter/matching/regex_criterion.h"
#include "platform/ansi_code_page.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/locale_equality.h"
#include "platform/unique_descriptor.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

// "-" is read from the descriptor the program was given; grep's name for it is kept.
constexpr std::string_view kStandardInputName = "(standard input)";

PrintMode ModeOf(const CommandLine& commandLine) {
    if (commandLine.filesWithMatches) return PrintMode::FilesWithMatch;
    if (commandLine.filesWithoutMatch) return PrintMode::FilesWithoutMatch;
    if (commandLine.count) return PrintMode::Count;
    return PrintMode::Lines;
}

// Threads pay within a file once it holds several of the chunks they share out; below
// that, starting them costs more than the reading itself.
bool ThreadsPayWithin(const FileStatus& file, const FilterRunOptions& options) {
    return !file.regular || file.size >= 4 * std::uint64_t{options.chunkSize};
}

// Why a file failed, as its message line says it: the system's reason alone when it cannot
// be opened. For a file the run opened by its `path` (`openedByName`), that reason is
// looked for only after a failure, which saves an open on every other file.
std::string FailureReason(const Failure& failure, const std::string& path, bool openedByName) {
    const int error = openedByName ? OpenError(path) : 0;
    return Utf16ToUtf8(error != 0 ? SystemErrorText(error) : WithFullStop(failure.Message()));
}

// An input waiting in a batch for a worker, which reads it or says why it is not read.
struct QueuedFile {
    std::string name;  ///< as printed
    /// Open beneath its folder, its status not looked at yet; none: opened by its name.
    UniqueDescriptor descriptor;
    int error = 0;          ///< errno of listing or opening it: it is not read
    bool loop = false;      ///< a folder that loops: warned about
    bool isOutput = false;  ///< the file the output goes to: not read
    bool here = false;      ///< read by the printing thread (standard input, a large file)
    FileStatus status;      ///< once looked at: the input is not read when it is the output
};

// A regular file beneath a walked folder, opened there.
struct OpenedEntry {
    UniqueDescriptor descriptor;
    FileStatus file;
    int error = 0;        ///< errno when it could not be opened
    bool passBy = false;  ///< no longer a regular file (a link, a pipe...): not read
};

// With `lookAtStatus` false the file is only opened: whoever reads it looks at its status.
OpenedEntry OpenEntry(const WalkedInput& input, bool lookAtStatus) {
    OpenedEntry opened;
    UniqueDescriptor descriptor = OpenFolderEntry(input.folder, input.entry);
    if (!descriptor) {
        // The listing said a regular file; a link put in its place since is passed by as
        // the walk passes links by, and is not followed.
        if (errno == ELOOP)
            opened.passBy = true;
        else
            opened.error = errno;
        return opened;
    }
    opened.descriptor = std::move(descriptor);
    if (!lookAtStatus) return opened;
    // The same for a pipe or a device, which could hold the walk or never end.
    opened.file = FileStatusOf(opened.descriptor.Get());
    if (!opened.file.regular) {
        opened.descriptor = UniqueDescriptor();
        opened.passBy = true;
    }
    return opened;
}

// How many files a batch holds, which a worker reads one after the other, and how many
// batches may wait to be read, or to be printed, ahead of the one printed next.
struct Batching {
    std::size_t files = 128;
    std::size_t ahead = 1;
};

// Enough batches ahead to keep every processor busy, within half the descriptors the
// process may open, as each file waits open: the other half is for the folders being
// walked, the large files the printing thread reads, and the program's own. With few
// descriptors, batches are smaller.
Batching BatchingFor(unsigned processors) {
    Batching batching;
    const std::size_t busy = 4 * std::size_t{processors};
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        batching.ahead = busy;
        return batching;
    }
    const std::size_t room = static_cast<std::size_t>(limit.rlim_cur) / 2;
    // The batch being filled, and the one a worker may just have taken, come on top.
    const std::size_t batches = room / batching.files;
    if (batches > 2) {
        batching.ahead = std::min(batches - 2, busy);
    } else {
        batching.ahead = 1;
        batching.files = std::max<std::size_t>(1, room / 3);
    }
    return batching;
}

bool PatternCompiles(const FilterCriteria& criteria) {
    for (const Criterion* regex : {&criteria.regex, &criteria.patterns}) {
        if (!regex->Filled()) continue;
        RegexCriterion pattern(regex->text, regex->caseSensitive);
        if (!pattern.TryCompile()) return false;
    }
    return true;
}

QueuedFile FromWalk(const WalkedInput& input) {
    QueuedFile file;
    file.name = input.name;
    file.error = input.error;
    file.loop = input.loop;
    return file;
}

// What to do with an input, as far as what is known of it tells: read it, or say why not.
struct InputVerdict {
    /// PassBy: not read, and nothing said (a binary file beneath a walked folder).
    enum Kind { Read, Warn, Fail, PassBy } kind = Read;
    std::string reason;  ///< for Warn and Fail, as the message line says it
};

// Whether the walk goes on after an input.
enum class WalkOn : bool { No = false, Yes = true };

// One run over the inputs of a command line: what to search (Classify), how to search one
// (SearchHere, SearchBatch), and how to schedule many (on this thread, or the small files
// on workers while this thread prints in order and reads the large ones).
class InputsRun {
public:
    InputsRun(const CommandLine& commandLine, PrintedOutput& output, const LinePrefix& prefix,
              const FilterRunOptions& runOptions);
    InputTotals Run();

private:
    InputVerdict Classify(const QueuedFile& file) const;
    bool LooksBinaryByName(const std::string& name) const;
    WalkOn SearchHere(const std::string& inputName, bool standardInput, UniqueDescriptor descriptor,
                      const FileStatus& file);
    WalkOn SearchBinary(std::string_view name, bool standardInput, const FilterRunOptions& options);
    void SearchBatch(unsigned worker, std::vector<QueuedFile>& queued,
                     std::vector<FileResult>& results);
    void SearchOneOfBatch(QueuedFile& file, FileResult& result, const FilterRunOptions& options,
                          MatchHighlighter* painter);
    InputTotals ScheduleOnThisThread();
    InputTotals ScheduleOnWorkers();
    void WalkIntoBatches(ConcurrentFiles& files);
    void TakeResult(FileResult& result);
    void Fail(std::string_view name, std::string_view reason);
    void Warn(std::string_view name, std::string_view reason);

    // The bytes a batch may read or print, and the batches read ahead, bound what waits in
    // memory to be printed.
    static constexpr std::uint64_t kBatchBytes = 1 << 20;

    const CommandLine& commandLine_;
    PrintedOutput& output_;
    const LinePrefix& prefix_;
    const WalkGlobs globs_;
    const WalkOptions walkOptions_;
    InputTotals totals_;
    // A pattern error is the run's, not a file's: it ends the run at the first line that
    // reaches the pattern, as with one input.
    bool patternCompiles_;
    FilterRequest request_;
    FilterRunOptions sharedOptions_;
    PrintMode mode_;
    PrintLimits limits_;
    // Bytes that the chosen UTF-8 cannot read make a file binary for patterns, as grep has
    // it; runs of the criteria alone keep their decoding error.
    EncodingChoice binaryTest_;
    std::string standardInputName_;  ///< --label, else grep's name for it
    std::optional<CriteriaMatcher> selector_;
    std::optional<MatchHighlighter> highlighter_;
    FileStatus printedTo_;
    bool singleInput_;
    unsigned processors_;
    std::optional<CriteriaMatcher> mainMatcher_;  // for the files read on this thread
    // The workers' own, one set for each: the pattern is compiled once per worker.
    std::vector<std::optional<MatchHighlighter>> workerHighlighters_;
    std::vector<std::optional<CriteriaMatcher>> workerMatchers_;
    FilterRunOptions smallFileOptions_;
    FilterRequest smallFileRequest_;
};

InputsRun::InputsRun(const CommandLine& commandLine, PrintedOutput& output,
                     const LinePrefix& prefix, const FilterRunOptions& runOptions)
    : commandLine_(commandLine),
      output_(output),
      prefix_(prefix),
      globs_(commandLine.globs),
      walkOptions_{.globs = globs_.Empty() ? nullptr : &globs_,
                   .followLinks = commandLine.followLinks,
                   .oneFileSystem = commandLine.oneFileSystem},
      patternCompiles_(PatternCompiles(commandLine.request.criteria)),
      request_(commandLine.request),
      sharedOptions_(runOptions),
      mode_(ModeOf(commandLine)),
      limits_{.maxCount = commandLine.maxCount,
              .before = commandLine.before,
              .after = commandLine.after,
              .groups = mode_ == PrintMode::Lines && commandLine.contextGiven,
              .onlyMatching = commandLine.onlyMatching},
      binaryTest_(!commandLine.patternsGiven && request_.encoding == EncodingChoice::Utf8
                      ? EncodingChoice::AutoDetect
                      : request_.encoding),
      standardInputName_(commandLine.label.value_or(std::string(kStandardInputName))),
      // One FILE that fails ends the run with the failure's own message, as it always has;
      // the "name: reason" lines are for runs over several inputs, which go on after one
      // fails.
      singleInput_(!commandLine.walkCurrentFolder && commandLine.inputs.size() == 1 &&
                   !IsFolderOperand(commandLine.inputs.front())),
      processors_(std::thread::hardware_concurrency()) {
    if (limits_.maxCount == 0) return;  // no line may be kept: nothing is read
    // The system's character set, looked up once instead of for each file of a folder.
    if (sharedOptions_.reader.ansiCodePage == 0)
        sharedOptions_.reader.ansiCodePage = SystemAnsiCodePage();
    // Likewise the collation, which takes longer to load than a small file to read.
    const FilterCriteria& criteria = commandLine.request.criteria;
    if (!sharedOptions_.equality && (criteria.startsWith.Filled() || criteria.endsWith.Filled()))
        sharedOptions_.equality = std::make_shared<LocaleEquality>();
    // Context needs the lines that are not kept as well: the run hands over every line,
    // and the sink keeps those the criteria match.
    if (mode_ == PrintMode::Lines && !commandLine.quiet &&
        (limits_.before > 0 || limits_.after > 0)) {
        selector_.emplace(request_.criteria);
        request_.criteria = FilterCriteria{};
    }
    // -o prints the parts the highlighter finds, coloured or not.
    if (mode_ == PrintMode::Lines && (commandLine.onlyMatching || !prefix.Colours().match.empty()))
        highlighter_.emplace(commandLine.request.criteria);
    // A file that receives the printed lines would grow as it is read, without end, or was
    // cut by the shell before it was read: like grep, it is not read, even as the only
    // input. Counts, names and at most one line per file cannot feed back.
    if (mode_ == PrintMode::Lines && !commandLine.quiet && limits_.maxCount.value_or(2) > 1)
        printedTo_ = FileStatusOf(output.Fd());
    smallFileOptions_ = sharedOptions_;
    smallFileOptions_.readAhead = false;
    smallFileRequest_ = request_;  // the workers' own: request_ changes
}

InputTotals InputsRun::Run() {
    if (limits_.maxCount == 0) return totals_;  // no line may be kept: nothing is read
    // Small files go to other threads while the walk goes on, when their output does not
    // depend on the files before them (as "--" between groups does) and no file may end
    // the run early (as with -q).
    const bool concurrent =
        processors_ > 1 && !commandLine_.quiet && !limits_.groups && !singleInput_;
    return concurrent ? ScheduleOnWorkers() : ScheduleOnThisThread();
}

InputVerdict InputsRun::Classify(const QueuedFile& file) const {
    if (file.isOutput || SameFile(file.status, printedTo_))
        return {InputVerdict::Fail, "input file is also the output"};
    if (file.loop) return {InputVerdict::Warn, "recursive directory loop"};
    if (file.error != 0) return {InputVerdict::Fail, Utf16ToUtf8(SystemErrorText(file.error))};
    if (!file.descriptor) return {};  // a named file is looked at as it is read
    // Beneath a folder, a file whose read would wait is named and passed by, and so is a
    // binary file, unless it is to be read as text.
    const FileStart start = LookAtStart(file.descriptor.Get(), binaryTest_);
    if (start.error != 0) return {InputVerdict::Fail, Utf16ToUtf8(SystemErrorText(start.error))};
    if (start.binary && commandLine_.binaryFiles != BinaryFiles::Text)
        return {InputVerdict::PassBy, {}};
    return {};
}

bool InputsRun::LooksBinaryByName(const std::string& name) const {
    return commandLine_.binaryFiles != BinaryFiles::Text &&
           LooksBinaryAt(name.c_str(), binaryTest_);
}

void InputsRun::Fail(std::string_view name, std::string_view reason) {
    output_.Flush();  // what came before the failure shows before its message
    if (!commandLine_.noMessages) ReportInputError(name, reason);
    totals_.inputFailed = true;
}

void InputsRun::Warn(std::string_view name, std::string_view reason) {
    if (commandLine_.noMessages) return;
    output_.Flush();
    ReportInputError("warning: " + std::string(name), reason);
}

// Reads an input on this thread, into the output. An open `descriptor` is that of a
// regular file beneath a walked folder.
WalkOn InputsRun::SearchHere(const std::string& inputName, bool standardInput,
                             UniqueDescriptor descriptor, const FileStatus& file) {
    FilterRunOptions options = sharedOptions_;
    options.readAhead = options.readAhead && ThreadsPayWithin(file, options);
    const std::string_view name = standardInput ? standardInputName_ : inputName;
    if (standardInput && SameFile(FileStatusOf(STDIN_FILENO), printedTo_)) {
        Fail(name, "input file is also the output");
        return WalkOn::Yes;
    }
    request_.path = standardInput ? "/dev/stdin" : inputName;
    // Standard input is read where it stands, never opened again by its name.
    request_.descriptor = standardInput ? STDIN_FILENO : -1;
    const UniqueDescriptor pipe =
        standardInput || descriptor ? UniqueDescriptor() : OpenNamedPipe(inputName);
    if (pipe) request_.descriptor = pipe.Get();
    if (!mainMatcher_) mainMatcher_.emplace(request_.criteria, sharedOptions_.equality);
    options.matcher = &*mainMatcher_;
    const bool opened = static_cast<bool>(descriptor);
    // One beneath a walked folder was looked at by Classify; a named one is said to match,
    // or with -I not read.
    if (!opened && commandLine_.binaryFiles != BinaryFiles::Text &&
        (commandLine_.binaryFiles == BinaryFiles::WithoutMatch ||
         (mode_ == PrintMode::Lines && !commandLine_.quiet))) {
        const bool binary = request_.descriptor >= 0
                                ? LookAtStart(request_.descriptor, binaryTest_, true).binary
                                : LooksBinaryByName(inputName);
        if (binary) return SearchBinary(name, standardInput, options);
    }
    std::optional<InputFile> entry;
    const auto run = [&](LineSink& sink) {
        if (!opened) return RunFilter(request_, sink, options);
        return RunFilter(entry.emplace(std::move(descriptor), inputName, file.size), request_, sink,
                         options);
    };
    try {
        if (commandLine_.quiet) {
            QuietSink sink;
            totals_.read += run(sink);
            if (sink.KeptAny()) ++totals_.kept;
            return WalkOn{totals_.kept == 0};  // the first kept line ends the whole run
        }
        PrintingSink sink(output_, prefix_, mode_, name, limits_, selector_ ? &*selector_ : nullptr,
                          highlighter_ ? &*highlighter_ : nullptr);
        totals_.read += run(sink);
        totals_.kept += sink.Count();
    } catch (const Failure& failure) {
        if (!patternCompiles_ || output_.WriteFailed()) throw;
        if (singleInput_) {
            output_.Flush();  // the lines kept before the failure show before its message
            throw;
        }
        Fail(name, FailureReason(failure, request_.path, !standardInput && !opened));
    }
    return WalkOn::Yes;
}

// A named binary file: with -I not read, as if nothing matched; else read only to learn
// whether a line matches, which "binary file NAME matches" then says.
WalkOn InputsRun::SearchBinary(std::string_view name, bool standardInput,
                               const FilterRunOptions& options) {
    if (commandLine_.binaryFiles == BinaryFiles::WithoutMatch) {
        if (commandLine_.quiet) return WalkOn::Yes;
        PrintingSink sink(output_, prefix_, mode_, name, limits_, nullptr, nullptr);
        sink.Finish();  // -c prints its 0, -L the name
        return WalkOn::Yes;
    }
    BinaryMatchSink sink(selector_ ? &*selector_ : nullptr);
    // Only whether a line matches is asked: bytes that are no UTF-8 are read as ANSI
    // instead of failing the run.
    struct KeepEncoding {
        FilterRequest& request;
        EncodingChoice chosen;
        ~KeepEncoding() { request.encoding = chosen; }
    } keep{request_, request_.encoding};
    if (request_.encoding == EncodingChoice::Utf8) request_.encoding = EncodingChoice::Ansi;
    try {
        totals_.read += RunFilter(request_, sink, options);
    } catch (const Failure& failure) {
        if (!patternCompiles_ || singleInput_) throw;
        Fail(name, FailureReason(failure, request_.path, !standardInput));
        return WalkOn::Yes;
    }
    if (sink.Matched()) {
        ++totals_.kept;
        output_.Flush();
        ReportInputError(name, "binary file matches");
    }
    return WalkOn::Yes;
}

InputTotals InputsRun::ScheduleOnThisThread() {
    const auto visit = [&](const WalkedInput& input) {
        const bool standardInput = input.name == "-";
        QueuedFile file = FromWalk(input);
        if (input.folder >= 0) {
            OpenedEntry opened = OpenEntry(input, true);
            if (opened.passBy) return true;
            file.descriptor = std::move(opened.descriptor);
            file.status = opened.file;
            if (!file.error) file.error = opened.error;
        } else if (!standardInput && !input.error && !input.loop) {
            file.status = FileStatusAt(input.name);
        }
        const InputVerdict verdict = Classify(file);
        if (verdict.kind == InputVerdict::Warn) Warn(input.name, verdict.reason);
        if (verdict.kind == InputVerdict::Fail) Fail(input.name, verdict.reason);
        if (verdict.kind != InputVerdict::Read) return true;
        return SearchHere(input.name, standardInput, std::move(file.descriptor), file.status) ==
               WalkOn::Yes;
    };
    WalkInputs(commandLine_.inputs, commandLine_.walkCurrentFolder, walkOptions_, visit);
    return totals_;
}

// A worker's batch: each small file read into a captured output of its own, the others
// left to the printing thread.
void InputsRun::SearchBatch(unsigned worker, std::vector<QueuedFile>& queued,
                            std::vector<FileResult>& results) {
    MatchHighlighter* painter =
        workerHighlighters_[worker] ? &*workerHighlighters_[worker] : nullptr;
    std::optional<CriteriaMatcher>& matcher = workerMatchers_[worker];
    if (!matcher) matcher.emplace(smallFileRequest_.criteria, smallFileOptions_.equality);
    FilterRunOptions options = smallFileOptions_;
    options.matcher = &*matcher;
    std::uint64_t printed = 0;
    for (QueuedFile& file : queued) {
        FileResult& result = results.emplace_back();
        result.name = std::move(file.name);
        if (file.descriptor) {
            file.status = FileStatusOf(file.descriptor.Get());
            // Changed since the listing into a pipe or a device, which could hold the walk
            // or never end: passed by as the walk passes them by.
            if (!file.status.regular) continue;
        }
        const InputVerdict verdict = Classify(file);
        if (verdict.kind == InputVerdict::Warn) result.warning = verdict.reason;
        if (verdict.kind == InputVerdict::Fail) result.error = verdict.reason;
        if (verdict.kind != InputVerdict::Read) continue;
        // A named binary file's message goes in order, from the printing thread.
        if (file.here || (!file.descriptor && LooksBinaryByName(result.name))) {
            result.deferredByName = true;
        } else if (file.descriptor && (file.status.size >= kBatchBytes || printed >= kBatchBytes)) {
            result.deferred = std::move(file.descriptor);
            result.deferredSize = file.status.size;
        } else {
            SearchOneOfBatch(file, result, options, painter);
            printed += result.printed.size();
        }
    }
}

void InputsRun::SearchOneOfBatch(QueuedFile& file, FileResult& result,
                                 const FilterRunOptions& options, MatchHighlighter* painter) {
    PrintedOutput captured{PrintedOutput::Capture{}};
    PrintingSink sink(captured, prefix_, mode_, result.name, limits_, nullptr, painter);
    const bool byName = !file.descriptor;
    try {
        if (byName) {
            FilterRequest fileRequest = smallFileRequest_;
            fileRequest.path = result.name;
            fileRequest.descriptor = -1;  // opened by its name
            result.read = RunFilter(fileRequest, sink, options);
        } else {
            InputFile input(std::move(file.descriptor), result.name, file.status.size);
            result.read = RunFilter(input, smallFileRequest_, sink, options);
        }
    } catch (const Failure& failure) {
        if (!patternCompiles_) throw;
        result.error = FailureReason(failure, result.name, byName);
    }
    result.kept = sink.Count();
    result.printed = std::move(captured.Buffer());
}

// The walk, on a thread of its own: it opens the files and hands them to the workers in
// batches.
void InputsRun::WalkIntoBatches(ConcurrentFiles& files) {
    const Batching batching = BatchingFor(processors_);
    std::vector<QueuedFile> batch;
    std::uint64_t batchBytes = 0;
    // Shared: a job is copied, and the descriptors the batch holds are not.
    const auto send = [&] {
        if (batch.empty()) return true;
        auto queued = std::make_shared<std::vector<QueuedFile>>(std::move(batch));
        batch.clear();
        batchBytes = 0;
        return files.Add([this, queued](unsigned worker, std::vector<FileResult>& results) {
            SearchBatch(worker, *queued, results);
        });
    };
    const auto visit = [&](const WalkedInput& input) {
        QueuedFile file = FromWalk(input);
        if (input.loop || input.error != 0) {
            // said by the worker, in its place
        } else if (input.folder >= 0) {
            // Opened here, in the order of the walk; the worker looks at its status.
            OpenedEntry opened = OpenEntry(input, false);
            // The batches not yet printed hold descriptors: once they are, there is room
            // again.
            if (opened.error == EMFILE || opened.error == ENFILE) {
                if (!send() || !files.AwaitRoom(0)) return false;
                opened = OpenEntry(input, false);
            }
            if (opened.passBy) return true;
            file.descriptor = std::move(opened.descriptor);
            file.error = opened.error;
        } else if (input.name == "-") {
            file.here = true;
        } else {
            const FileStatus status = FileStatusAt(input.name);
            if (SameFile(status, printedTo_))
                file.isOutput = true;
            else if (!status.regular || status.size >= kBatchBytes)
                file.here = true;  // a pipe, a device, or large enough for threads
            else
                batchBytes += status.size;
        }
        // Names count too: those of a deep folder are long, and each is held, and printed,
        // with its file.
        batchBytes += file.name.size();
        batch.push_back(std::move(file));
        if (batch.size() == batching.files || batchBytes >= kBatchBytes) return send();
        return true;
    };
    WalkInputs(commandLine_.inputs, commandLine_.walkCurrentFolder, walkOptions_, visit);
    send();
}

void InputsRun::TakeResult(FileResult& result) {
    if (result.fatal) std::rethrow_exception(result.fatal);
    totals_.kept += result.kept;
    totals_.read += result.read;
    if (!result.printed.empty()) {
        output_.Buffer() += result.printed;
        output_.LineDone();
    }
    if (result.warning) Warn(result.name, *result.warning);
    if (result.error) Fail(result.name, *result.error);
    if (result.deferred)
        SearchHere(result.name, false, std::move(result.deferred),
                   {.size = result.deferredSize, .regular = true});
    else if (result.deferredByName)
        SearchHere(result.name, result.name == "-", UniqueDescriptor(),
                   result.name == "-" ? FileStatus{} : FileStatusAt(result.name));
}

// This thread prints the results in order, and reads itself what the workers leave to it
// (large files, standard input), while the others go on.
InputTotals InputsRun::ScheduleOnWorkers() {
    workerHighlighters_.resize(processors_);
    workerMatchers_.resize(processors_);  // made by the workers
    if (highlighter_)
        for (auto& workerHighlighter : workerHighlighters_)
            workerHighlighter.emplace(commandLine_.request.criteria);
    // After what its workers use: a failure that leaves this function joins them first.
    ConcurrentFiles files(processors_, BatchingFor(processors_).ahead);
    std::exception_ptr walkFailure;
    {
        WorkerThread walker([&] {
            try {
                WalkIntoBatches(files);
            } catch (...) {
                walkFailure = std::current_exception();
            }
            files.Close();
        });
        files.Take([&](FileResult& result) { TakeResult(result); });
    }  // the walk has ended: it was closed, or it stopped once Take gave up
    if (walkFailure) std::rethrow_exception(walkFailure);
    return totals_;
}

}  // namespace

void ReportInputError(std::string_view name, std::string_view reason) {
    std::string line = "pelmark-filter: ";
    line.append(name);
    line += ": ";
    line.append(reason);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

bool NamesInputs(const CommandLine& commandLine) {
    if (commandLine.withFileName) return *commandLine.withFileName;
    return commandLine.walkCurrentFolder || commandLine.inputs.size() > 1 ||
           IsFolderOperand(commandLine.inputs.front());
}

InputTotals RunInputs(const CommandLine& commandLine, PrintedOutput& output,
                      const LinePrefix& prefix, const FilterRunOptions& runOptions) {
    InputsRun run(commandLine, output, prefix, runOptions);
    return run.Run();
}

}  // namespace pelmark
