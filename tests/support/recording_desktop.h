// A desktop that records what the windows ask of it instead of reaching the system; it is
// in place from its construction to its destruction.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>
#include <vector>

#include "desktop/desktop.h"

namespace pelmark::testing {

class RecordingDesktop final : public Desktop {
public:
    struct Message {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
        bool cursorRestored;  ///< whether no busy pointer was on while the box showed
    };

    void OpenAddress(const QString& address) override {
        addresses.push_back(address);
        if (onOpenAddress) onOpenAddress(address);
    }
    void OpenFile(const QString& path) override { files.push_back(path); }
    void Beep() override { ++beeps; }
    void ShowMessage(QWidget*, QMessageBox::Icon icon, const QString& caption,
                     const QString& text) override {
        messages.push_back({icon, caption, text, QApplication::overrideCursor() == nullptr});
    }

    std::vector<QString> addresses;
    std::vector<QString> files;
    int beeps = 0;
    std::vector<Message> messages;
    /// Runs after an address is recorded (a test may throw from it).
    std::function<void(const QString&)> onOpenAddress;

private:
    ScopedDesktop installed_{*this};
};

}  // namespace pelmark::testing
