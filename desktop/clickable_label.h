// A label that works as a link: a left click (press and release inside it) emits
// clicked(); the press stays with the label, so the window under it never starts a drag.
#pragma once

#include <QLabel>

namespace pelmark {

class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace pelmark
