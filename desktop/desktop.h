// The desktop as the windows reach it: opening a web address or a file, the beep and the
// message boxes. The windows call TheDesktop(); a test installs one recording fake with
// ScopedDesktop instead of replacing a hook on every window.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace pelmark {

class Desktop {
public:
    virtual ~Desktop() = default;

    /// Opens `address` in the browser; anything but an http:// or https:// address is
    /// refused without a word.
    virtual void OpenAddress(const QString& address) = 0;
    /// Opens a local file with the desktop's default handler.
    virtual void OpenFile(const QString& path) = 0;
    /// The system's default sound.
    virtual void Beep() = 0;
    /// A modal message box with one OK button, over `parent`.
    virtual void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                             const QString& text) = 0;
};

/// The desktop in use: the system's unless a ScopedDesktop is alive.
Desktop& TheDesktop();

/// Puts `desktop` in place of the current one for the lifetime of this object.
class ScopedDesktop {
public:
    explicit ScopedDesktop(Desktop& desktop);
    ~ScopedDesktop();
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;

private:
    Desktop* previous_;
};

}  // namespace pelmark
