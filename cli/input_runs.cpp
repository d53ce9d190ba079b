#include "cli/input_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include "filter/criteria_matcher.h"
#include "filter/regex_criterion.h"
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

// The errno of opening `path` for reading, 0 when it opens. Without waiting for a writer
// of a named pipe.
int OpenError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// A regular file as the system knows it.
// What a walk needs to know of an input that may be a regular file (without std::optional,
// whose engaged flag some builds' flow analysis loses track of).
struct RegularFile {
    std::uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;  ///< false: anything else (a pipe, a device, a missing file)
};

RegularFile AsRegularFile(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return {};
    return {static_cast<std::uint64_t>(info.st_size), info.st_dev, info.st_ino, true};
}

RegularFile RegularFileAt(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return {};
    return AsRegularFile(info);
}

RegularFile RegularFileOn(int fd) {
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) return {};
    return AsRegularFile(info);
}

// Threads pay within a file once it holds several of the chunks they share out; below
// that, starting them costs more than the reading itself.
bool ThreadsPayWithin(const RegularFile& file, const FilterRunOptions& options) {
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
};

// A regular file beneath a walked folder, opened there.
struct OpenedEntry {
    UniqueDescriptor descriptor;
    RegularFile file;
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
    opened.file = RegularFileOn(opened.descriptor.Get());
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

bool SameFile(const RegularFile& a, const RegularFile& b) {
    return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

bool PatternCompiles(const FilterCriteria& criteria) {
    for (const Criterion* regex : {&criteria.regex, &criteria.patterns}) {
        if (!regex->Filled()) continue;
        RegexCriterion pattern(regex->text, regex->caseSensitive);
        if (!pattern.TryCompile()) return false;
    }
    return true;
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
    InputTotals totals;
    const WalkGlobs globs(commandLine.globs);
    const WalkOptions walkOptions{.globs = globs.Empty() ? nullptr : &globs,
                                  .followLinks = commandLine.followLinks,
                                  .oneFileSystem = commandLine.oneFileSystem};
    // A pattern error is the run's, not a file's: it ends the run at the first line that
    // reaches the pattern, as with one input.
    const bool patternCompiles = PatternCompiles(commandLine.request.criteria);
    FilterRequest request = commandLine.request;
    // The system's character set, looked up once instead of for each file of a folder.
    FilterRunOptions sharedOptions = runOptions;
    if (sharedOptions.reader.ansiCodePage == 0)
        sharedOptions.reader.ansiCodePage = SystemAnsiCodePage();
    // Likewise the collation, which takes longer to load than a small file to read.
    const FilterCriteria& criteria = commandLine.request.criteria;
    if (!sharedOptions.equality && (criteria.startsWith.Filled() || criteria.endsWith.Filled()))
        sharedOptions.equality = std::make_shared<LocaleEquality>();
    const PrintMode mode = ModeOf(commandLine);
    const PrintLimits limits{.maxCount = commandLine.maxCount,
                             .before = commandLine.before,
                             .after = commandLine.after,
                             .groups = mode == PrintMode::Lines && commandLine.contextGiven,
                             .onlyMatching = commandLine.onlyMatching};
    // -o prints the parts the highlighter finds, coloured or not.
    const bool findsParts =
        mode == PrintMode::Lines && (commandLine.onlyMatching || !prefix.Colours().match.empty());
    if (limits.maxCount == 0) return totals;  // no line may be kept: nothing is read
    // Context needs the lines that are not kept as well: the run hands over every line,
    // and the sink keeps those the criteria match.
    std::optional<CriteriaMatcher> selector;
    if (mode == PrintMode::Lines && !commandLine.quiet && (limits.before > 0 || limits.after > 0)) {
        selector.emplace(request.criteria);
        request.criteria = FilterCriteria{};
    }
    std::optional<MatchHighlighter> highlighter;
    if (findsParts) highlighter.emplace(commandLine.request.criteria);
    // A file that receives the printed lines would grow as it is read, without end, or was
    // cut by the shell before it was read: like grep, it is not read, even as the only
    // input. Counts, names and at most one line per file cannot feed back.
    const RegularFile printedTo =
        mode == PrintMode::Lines && !commandLine.quiet && limits.maxCount.value_or(2) > 1
            ? RegularFileOn(output.Fd())
            : RegularFile{};
    // One FILE that fails ends the run with the failure's own message, as it always has; the
    // "name: reason" lines are for runs over several inputs, which go on after one fails.
    const bool singleInput = !commandLine.walkCurrentFolder && commandLine.inputs.size() == 1 &&
                             !IsFolderOperand(commandLine.inputs.front());
    const auto fail = [&](std::string_view name, std::string_view reason) {
        output.Flush();  // what came before the failure shows before its message
        if (!commandLine.noMessages) ReportInputError(name, reason);
        totals.inputFailed = true;
    };

    // Small files go to other threads while the walk goes on, when their output does not
    // depend on the files before them (as "--" between groups does) and no file may end
    // the run early (as with -q).
    const unsigned processors = std::thread::hardware_concurrency();
    const bool concurrent = processors > 1 && !commandLine.quiet && !limits.groups && !singleInput;
    std::optional<CriteriaMatcher> mainMatcher;  // for the files read on this thread

    // Bytes that the chosen UTF-8 cannot read make a file binary for patterns, as grep has
    // it; runs of the criteria alone keep their decoding error.
    const EncodingChoice binaryTest =
        !commandLine.patternsGiven && request.encoding == EncodingChoice::Utf8
            ? EncodingChoice::AutoDetect
            : request.encoding;
    const std::string standardInputName =
        commandLine.label.value_or(std::string(kStandardInputName));
    // Reads an input on this thread, into the output; false once the run is to end. An
    // open `descriptor` is that of a regular file beneath a walked folder.
    const auto readHere = [&](const std::string& inputName, bool standardInput,
                              UniqueDescriptor descriptor, const RegularFile& file) {
        FilterRunOptions options = sharedOptions;
        options.readAhead = options.readAhead && ThreadsPayWithin(file, options);
        const std::string_view name = standardInput ? standardInputName : inputName;
        if (standardInput && SameFile(RegularFileOn(STDIN_FILENO), printedTo)) {
            fail(name, "input file is also the output");
            return true;
        }
        request.path = standardInput ? "/dev/stdin" : inputName;
        // Standard input is read where it stands, never opened again by its name.
        request.descriptor = standardInput ? STDIN_FILENO : -1;
        const UniqueDescriptor pipe =
            standardInput || descriptor ? UniqueDescriptor() : OpenNamedPipe(inputName);
        if (pipe) request.descriptor = pipe.Get();
        if (!mainMatcher) mainMatcher.emplace(request.criteria, sharedOptions.equality);
        options.matcher = &*mainMatcher;
        const bool opened = static_cast<bool>(descriptor);
        std::optional<InputFile> entry;
        const auto run = [&](LineSink& sink) {
            if (!opened) return RunFilter(request, sink, options);
            return RunFilter(entry.emplace(std::move(descriptor), inputName, file.size), request,
                             sink, options);
        };
        // A binary file beneath a walked folder is passed by; a named one is said to match,
        // or with -I not read.
        const BinaryFiles binaryFiles = commandLine.binaryFiles;
        // Beneath a folder, a file whose read would wait is named and passed by.
        const FileStart start = opened ? LookAtStart(descriptor.Get(), binaryTest) : FileStart{};
        if (start.error != 0) {
            fail(name, Utf16ToUtf8(SystemErrorText(start.error)));
            return true;
        }
        const auto looksBinary = [&] {
            if (opened) return start.binary;
            if (request.descriptor >= 0)
                return LookAtStart(request.descriptor, binaryTest, true).binary;
            return LooksBinaryAt(inputName.c_str(), binaryTest);
        };
        if (binaryFiles != BinaryFiles::Text && looksBinary()) {
            if (opened) return true;
            if (binaryFiles == BinaryFiles::WithoutMatch) {
                if (commandLine.quiet) return true;
                PrintingSink sink(output, prefix, mode, name, limits, nullptr, nullptr);
                sink.Finish();  // -c prints its 0, -L the name
                return true;
            }
            if (mode == PrintMode::Lines && !commandLine.quiet) {
                BinaryMatchSink sink(selector ? &*selector : nullptr);
                // Only whether a line matches is asked: bytes that are no UTF-8 are read as
                // ANSI instead of failing the run.
                struct KeepEncoding {
                    FilterRequest& request;
                    EncodingChoice chosen;
                    ~KeepEncoding() { request.encoding = chosen; }
                } keep{request, request.encoding};
                if (request.encoding == EncodingChoice::Utf8)
                    request.encoding = EncodingChoice::Ansi;
                try {
                    totals.read += run(sink);
                } catch (const Failure& failure) {
                    if (!patternCompiles || singleInput) throw;
                    fail(name, FailureReason(failure, request.path, !standardInput));
                    return true;
                }
                if (sink.Matched()) {
                    ++totals.kept;
                    output.Flush();
                    ReportInputError(name, "binary file matches");
                }
                return true;
            }
        }
        try {
            if (commandLine.quiet) {
                QuietSink sink;
                totals.read += run(sink);
                if (sink.KeptAny()) ++totals.kept;
                return totals.kept == 0;  // the first kept line ends the whole run
            }
            PrintingSink sink(output, prefix, mode, name, limits, selector ? &*selector : nullptr,
                              highlighter ? &*highlighter : nullptr);
            totals.read += run(sink);
            totals.kept += sink.Count();
        } catch (const Failure& failure) {
            if (!patternCompiles || output.WriteFailed()) throw;
            if (singleInput) {
                output.Flush();  // the lines kept before the failure show before its message
                throw;
            }
            fail(name, FailureReason(failure, request.path, !standardInput && !opened));
        }
        return true;
    };
    const auto warnLoop = [&](const std::string& name) {
        output.Flush();
        if (!commandLine.noMessages)
            ReportInputError("warning: " + name, "recursive directory loop");
    };

    if (!concurrent) {
        WalkInputs(
            commandLine.inputs, commandLine.walkCurrentFolder, walkOptions,
            [&](const WalkedInput& input) {
                const bool standardInput = input.name == "-";
                const bool beneathFolder = input.folder >= 0;
                OpenedEntry opened;
                if (beneathFolder) {
                    opened = OpenEntry(input, true);
                    if (opened.passBy) return true;
                }
                const RegularFile file = beneathFolder ? opened.file
                                         : standardInput || input.error || input.loop
                                             ? RegularFile{}
                                             : RegularFileAt(input.name);
                if (SameFile(file, printedTo)) {
                    fail(input.name, "input file is also the output");
                    return true;
                }
                if (input.loop) {
                    warnLoop(input.name);
                    return true;
                }
                if (input.error != 0 || opened.error != 0) {
                    fail(input.name,
                         Utf16ToUtf8(SystemErrorText(input.error ? input.error : opened.error)));
                    return true;
                }
                return readHere(input.name, standardInput, std::move(opened.descriptor), file);
            });
        return totals;
    }

    // The walk goes on on a thread of its own, which opens the files and hands them to the
    // workers in batches; this thread prints the results in order, and reads itself what
    // the workers leave to it (large files, standard input), while the others go on.
    std::vector<std::optional<MatchHighlighter>> workerHighlighters(processors);
    std::vector<std::optional<CriteriaMatcher>> workerMatchers(processors);  // made by workers
    if (highlighter)
        for (auto& workerHighlighter : workerHighlighters)
            workerHighlighter.emplace(commandLine.request.criteria);
    FilterRunOptions smallFileOptions = sharedOptions;
    smallFileOptions.readAhead = false;
    const FilterRequest smallFileRequest = request;  // the workers' own: `request` changes
    // The bytes a batch may read or print, and the batches read ahead, bound what waits in
    // memory to be printed.
    constexpr std::uint64_t kBatchBytes = 1 << 20;
    const auto readBatch = [&](unsigned worker, std::vector<QueuedFile>& queued,
                               std::vector<FileResult>& results) {
        MatchHighlighter* painter =
            workerHighlighters[worker] ? &*workerHighlighters[worker] : nullptr;
        // One matcher for all the files this worker reads: the pattern is compiled once.
        std::optional<CriteriaMatcher>& matcher = workerMatchers[worker];
        if (!matcher) matcher.emplace(smallFileRequest.criteria, smallFileOptions.equality);
        FilterRunOptions options = smallFileOptions;
        options.matcher = &*matcher;
        std::uint64_t printed = 0;
        for (QueuedFile& file : queued) {
            FileResult& result = results.emplace_back();
            result.name = std::move(file.name);
            if (file.loop) {
                result.warning = "recursive directory loop";
                continue;
            }
            if (file.error != 0) {
                result.error = Utf16ToUtf8(SystemErrorText(file.error));
                continue;
            }
            if (file.isOutput) {
                result.error = "input file is also the output";
                continue;
            }
            if (file.here) {
                result.deferredByName = true;
                continue;
            }
            RegularFile status;
            if (file.descriptor) {
                status = RegularFileOn(file.descriptor.Get());
                // Changed since the listing into a pipe or a device, which could hold the
                // walk or never end: passed by as the walk passes them by.
                if (!status.regular) continue;
                if (SameFile(status, printedTo)) {
                    result.error = "input file is also the output";
                    continue;
                }
                const FileStart start = LookAtStart(file.descriptor.Get(), binaryTest);
                if (start.error != 0) {
                    result.error = Utf16ToUtf8(SystemErrorText(start.error));
                    continue;
                }
                if (start.binary && commandLine.binaryFiles != BinaryFiles::Text)
                    continue;  // a binary file beneath a walked folder is passed by
                if (status.size >= kBatchBytes || printed >= kBatchBytes) {
                    result.deferred = std::move(file.descriptor);
                    result.deferredSize = status.size;
                    continue;
                }
            }
            const bool byName = !file.descriptor;
            if (byName && commandLine.binaryFiles != BinaryFiles::Text &&
                LooksBinaryAt(result.name.c_str(), binaryTest)) {
                result.deferredByName = true;  // its message goes in order, from that thread
                continue;
            }
            PrintedOutput captured{PrintedOutput::Capture{}};
            PrintingSink sink(captured, prefix, mode, result.name, limits, nullptr, painter);
            try {
                if (byName) {
                    FilterRequest fileRequest = smallFileRequest;
                    fileRequest.path = result.name;
                    fileRequest.descriptor = -1;  // opened by its name
                    result.read = RunFilter(fileRequest, sink, options);
                } else {
                    InputFile input(std::move(file.descriptor), result.name, status.size);
                    result.read = RunFilter(input, smallFileRequest, sink, options);
                }
            } catch (const Failure& failure) {
                if (!patternCompiles) throw;
                result.error = FailureReason(failure, result.name, byName);
            }
            result.kept = sink.Count();
            result.printed = std::move(captured.Buffer());
            printed += result.printed.size();
        }
    };

    // After what its workers use: a failure that leaves this function joins them first.
    const Batching batching = BatchingFor(processors);
    ConcurrentFiles files(processors, batching.ahead);

    const auto walk = [&] {
        std::vector<QueuedFile> batch;
        std::uint64_t batchBytes = 0;
        // Shared: a job is copied, and the descriptors the batch holds are not.
        const auto send = [&] {
            if (batch.empty()) return true;
            auto queued = std::make_shared<std::vector<QueuedFile>>(std::move(batch));
            batch.clear();
            batchBytes = 0;
            return files.Add(
                [&readBatch, queued](unsigned worker, std::vector<FileResult>& results) {
                    readBatch(worker, *queued, results);
                });
        };
        WalkInputs(commandLine.inputs, commandLine.walkCurrentFolder, walkOptions,
                   [&](const WalkedInput& input) {
                       QueuedFile file;
                       file.name = input.name;
                       if (input.loop) {
                           file.loop = true;
                       } else if (input.error != 0) {
                           file.error = input.error;
                       } else if (input.folder >= 0) {
                           // Opened here, in the order of the walk; the worker looks at its status.
                           OpenedEntry opened = OpenEntry(input, false);
                           // The batches not yet printed hold descriptors: once they are, there is
                           // room again.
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
                           const RegularFile status = RegularFileAt(input.name);
                           if (SameFile(status, printedTo))
                               file.isOutput = true;
                           else if (!status.regular || status.size >= kBatchBytes)
                               file.here = true;  // a pipe, a device, or large enough for threads
                           else
                               batchBytes += status.size;
                       }
                       // Names count too: those of a deep folder are long, and each is
                       // held, and printed, with its file.
                       batchBytes += file.name.size();
                       batch.push_back(std::move(file));
                       if (batch.size() == batching.files || batchBytes >= kBatchBytes)
                           return send();
                       return true;
                   });
        send();
    };

    std::exception_ptr walkFailure;
    {
        WorkerThread walker([&] {
            try {
                walk();
            } catch (...) {
                walkFailure = std::current_exception();
            }
            files.Close();
        });
        files.Take([&](FileResult& result) {
            if (result.fatal) std::rethrow_exception(result.fatal);
            totals.kept += result.kept;
            totals.read += result.read;
            if (!result.printed.empty()) {
                output.Buffer() += result.printed;
                output.LineDone();
            }
            if (result.warning && !commandLine.noMessages) {
                output.Flush();
                ReportInputError("warning: " + result.name, *result.warning);
            }
            if (result.error) fail(result.name, *result.error);
            if (result.deferred)
                readHere(result.name, false, std::move(result.deferred),
                         {.size = result.deferredSize, .regular = true});
            else if (result.deferredByName)
                readHere(result.name, result.name == "-", UniqueDescriptor(),
                         result.name == "-" ? RegularFile{} : RegularFileAt(result.name));
        });
    }  // the walk has ended: it was closed, or it stopped once Take gave up
    if (walkFailure) std::rethrow_exception(walkFailure);
    return totals;
}

}  // namespace pelmark
