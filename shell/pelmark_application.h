// The application object: it delivers every event and shows the error box for a failure
// that escapes an event handler, then goes on with the next event.
#pragma once

#include <QApplication>

namespace pelmark {

class PelmarkApplication : public QApplication {
    Q_OBJECT
public:
    PelmarkApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace pelmark
