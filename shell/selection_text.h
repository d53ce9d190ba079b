// The text of a selection as the clipboard and the primary selection hand it out: UTF-8
// (each lone surrogate as U+FFFD, as any reader of the desktop's clipboard gets it), built
// once and shared by both. A large one is built on a thread of its own as soon as it is
// offered, so that the window never waits for it; a small one when it is first asked for.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "view/selection.h"

namespace pelmark {

class LineStore;

class SelectionText {
public:
    /// Selections of at least this many bytes are built on their own thread.
    static constexpr std::uint64_t kBuildAside = 1 << 20;

    SelectionText(std::shared_ptr<const LineStore> store, const SelectionModel& selection,
                  int tabWidth);
    /// Stops a build that goes on and waits for its thread.
    ~SelectionText();
    SelectionText(const SelectionText&) = delete;
    SelectionText& operator=(const SelectionText&) = delete;

    /// The bytes the text takes at most (known without building it).
    std::uint64_t SizeBound() const { return bound_; }
    bool Covers(const LineStore* store, const SelectionModel& selection) const;

    /// Starts building on the text's own thread when it is large; at most once.
    void BuildAside();
    /// The text, built here if no thread has built it (waiting for one that goes on).
    const QByteArray& Utf8();

private:
    void Build();

    std::shared_ptr<const LineStore> store_;  ///< released once the text is built
    const LineStore* const source_;
    SelectionModel selection_;
    int tabWidth_;
    std::uint64_t bound_ = 0;
    std::atomic<bool> cancel_{false};
    std::once_flag built_;
    std::thread builder_;
    QByteArray text_;
};

/// The clipboard's view of a SelectionText: "text/plain" in UTF-8.
class SelectionMimeData : public QMimeData {
public:
    explicit SelectionMimeData(std::shared_ptr<SelectionText> text);
    /// The text goes to the discarding thread: a large one is slow to free.
    ~SelectionMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;
    const std::shared_ptr<SelectionText>& Text() const { return text_; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override;

private:
    std::shared_ptr<SelectionText> text_;
};

}  // namespace pelmark
