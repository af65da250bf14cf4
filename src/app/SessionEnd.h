// How the window hears that the desktop session ends. On Linux: a request to end the process
// (SIGTERM, as logout and shutdown send it; SIGHUP when the terminal it was started from goes;
// SIGINT, Ctrl+C there). On Windows the system asks before logoff and shutdown, and ends the
// process right after the answer: Qt passes that on as its session manager's request and as
// the application's last signal.
#pragma once

#include <QObject>

class CSessionEndWatcher : public QObject {
    Q_OBJECT
public:
    explicit CSessionEndWatcher(QObject* parent = nullptr);
    ~CSessionEndWatcher() override;

signals:
    // The end is announced; the window may still finish what it is doing.
    void ending();
    // The process ends as soon as the receivers return: what must be done is done in them.
    void endingNow();
};
