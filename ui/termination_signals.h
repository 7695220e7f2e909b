#pragma once

// SIGTERM and SIGINT ask the window to close, the same way the user would:
// a session logout or a test ends the program cleanly. The handler only
// writes a byte into a pipe; the close happens in the event loop.

#include <QObject>

class QSocketNotifier;
class QWidget;

class CloseOnTerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit CloseOnTerminationSignals(QWidget* window);
    ~CloseOnTerminationSignals() override;

private:
    void OnSignalled();

    QWidget* window_;
    QSocketNotifier* notifier_ = nullptr;
};
