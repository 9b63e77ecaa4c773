#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGHUP (a logout, `kill`, a closed terminal) turned into a Qt signal, so the window
// quits through its normal path and removes its frame files instead of dying with them on disk.
// The handler only writes the signal's number to a socket pair; the notifier reads it in the
// event loop, where anything may be done. One watcher at a time; the old handlers come back when
// it is destroyed.
class CQuitSignals : public QObject {
    Q_OBJECT

public:
    explicit CQuitSignals(QObject* parent = nullptr);
    ~CQuitSignals() override;

    bool IsWatching() const { return notifier != nullptr; }

signals:
    void QuitAsked(int signalNumber);

private:
    void ReadSignal();

    QSocketNotifier* notifier = nullptr;
};
