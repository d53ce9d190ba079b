// The application object: it delivers every event and shows the error box for a failure
// that escapes an event handler, then goes on with the next event. Qt's own texts speak
// the user's language.
#pragma once

#include <QApplication>
#include <memory>

class QTranslator;

namespace pelmark {

class PelmarkApplication : public QApplication {
    Q_OBJECT
public:
    PelmarkApplication(int& argc, char** argv);
    ~PelmarkApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<QTranslator> qtTranslation_;
};

}  // namespace pelmark
