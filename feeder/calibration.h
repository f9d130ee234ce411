#pragma once

#include "feeder/callcutter.h"
#include "feeder/feederoptions.h"

#include <QObject>
#include <QTimer>

#include <cstdio>
#include <memory>

class AudioCapture;

// talvex-feeder --calibrate: the live level against the noise floor and the
// squelch threshold, redrawn in place on a terminal (one line a second
// otherwise), and each call the squelch would cut with its length, so the
// owner can set the scanner's volume and --margin or --threshold before
// anything is uploaded.
class Calibration : public QObject, private CallSink
{
    Q_OBJECT
public:
    Calibration(const FeederOptions &options, std::FILE *out, QObject *parent = nullptr);
    ~Calibration() override;

    bool start(QString *error);
    void stop();

    // One line of the display for these values (tests read it).
    static QString line(double levelDb, double floorDb, double thresholdDb, bool open);

Q_SIGNALS:
    void failed(const QString &reason);

private:
    void callStarted(qint64 startNs) override;
    void callAudio(const float *, qsizetype) override {}
    void callEnded(qint64 endNs) override;
    void draw();
    void print(const QString &text, bool inPlace);

    FeederOptions m_options;
    std::FILE *m_out;
    bool m_terminal = false;
    AudioCapture *m_capture = nullptr;
    std::unique_ptr<CallCutter> m_cutter;
    QTimer m_redraw;
    double m_peakDb = -100.0;
    qint64 m_drawnUntil = 0;
    qint64 m_callStartNs = 0;
    int m_calls = 0;
};
