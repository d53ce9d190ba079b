#include "desktop/desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "platform/web_address.h"

namespace pelmark {
namespace {

class SystemDesktop final : public Desktop {
public:
    void OpenAddress(const QString& address) override {
        if (IsWebAddress(address.toStdU16String())) QDesktopServices::openUrl(QUrl(address));
    }
    void OpenFile(const QString& path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    void Beep() override { QApplication::beep(); }
    void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                     const QString& text) override {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
        box.exec();
    }
};

Desktop*& Current() {
    static SystemDesktop system;
    static Desktop* current = &system;
    return current;
}

}  // namespace

Desktop& TheDesktop() { return *Current(); }

ScopedDesktop::ScopedDesktop(Desktop& desktop) : previous_(Current()) { Current() = &desktop; }

ScopedDesktop::~ScopedDesktop() { Current() = previous_; }

}  // namespace pelmark
