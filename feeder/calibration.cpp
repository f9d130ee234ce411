/*
 * Runs the squelch on live audio without uploading anything. AudioCapture feeds a CallCutter whose
 * sink is this object, and each chunk raises the peak level. A timer draws one status line from
 * the cutter's state, and each call the cutter ends prints its length. stop ends the redraws and
 * closes the in-place line.
 */
#include "feeder/calibration.h"

#include "feeder/audiocapture.h"

#include <algorithm>
#include <unistd.h>

namespace {

constexpr int kSampleRate = 48000;
constexpr int kBarWidth = 50;
constexpr double kBarLowDb = -90.0;

// Maps -90 dBFS to column 0 and 0 dBFS past the right end: -45 gives (45/90)*50 = 25, and results
// are clamped to 0..49.
int column(double db)
{
    return std::clamp(int((db - kBarLowDb) / -kBarLowDb * kBarWidth), 0, kBarWidth - 1);
}

} // namespace

Calibration::Calibration(const FeederOptions &options, std::FILE *out, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_out(out)
    , m_terminal(::isatty(fileno(out)) == 1)
{
    // On a terminal the line is overwritten ten times a second; elsewhere, one line a second keeps
    // the output short.
    m_redraw.setInterval(m_terminal ? 100 : 1000);
    connect(&m_redraw, &QTimer::timeout, this, &Calibration::draw);
}

Calibration::~Calibration()
{
    stop();
}

QString Calibration::line(double levelDb, double floorDb, double thresholdDb, bool open)
{
    // [#######.......|.......] : the level as a bar, the threshold as '|'.
    QString bar(kBarWidth, QLatin1Char('.'));
    // Levels at or under -90 leave the bar empty, since column 0 would otherwise show a '#'.
    for (int i = 0; i <= column(levelDb) && levelDb > kBarLowDb; ++i)
        bar[i] = QLatin1Char('#');
    // Drawn after the '#' fill, so the threshold mark stays visible inside the bar.
    bar[column(thresholdDb)] = QLatin1Char('|');
    return QStringLiteral("level %1 dBFS  floor %2  threshold %3  [%4]  %5")
        .arg(levelDb, 6, 'f', 1)
        .arg(floorDb, 6, 'f', 1)
        .arg(thresholdDb, 6, 'f', 1)
        .arg(bar, open ? QStringLiteral("CALL  ") : QStringLiteral("quiet "));
}

bool Calibration::start(QString *error)
{
    const std::optional<QAudioDevice> device = AudioCapture::findDevice(m_options.device, error);
    if (!device)
        return false;
    m_capture = new AudioCapture(this);
    connect(m_capture, &AudioCapture::failed, this, &Calibration::failed);
    const bool started = m_capture->start(*device, kSampleRate,
                                          [this](const float *s, qsizetype n) {
                                              m_cutter->addSamples(s, n);
                                              m_peakDb = std::max(m_peakDb, m_cutter->levelDb());
                                          },
                                          error);
    if (!started)
        return false;
    CallCutterSettings settings = m_options.cutter;
    // The cutter's timing must use the rate the capture actually runs at, so the cutter is built
    // only after the capture has started.
    settings.sampleRate = m_capture->sampleRate();
    m_cutter = std::make_unique<CallCutter>(settings, static_cast<CallSink &>(*this));
    print(QStringLiteral("calibrating on %1: the bar is the level (loudest since the last line), '|' the threshold. "
                         "Ctrl+C ends.")
              .arg(device->description()),
          false);
    m_redraw.start();
    return true;
}

void Calibration::stop()
{
    m_redraw.stop();
    if (m_capture)
        m_capture->stop();
    // Ends the in-place line so that later output starts on a fresh one.
    if (m_terminal)
        std::fputc('\n', m_out);
    std::fflush(m_out);
}

void Calibration::draw()
{
    // Sound servers may deliver an idle source's audio in blocks: nothing
    // new, nothing to show.
    if (!m_cutter || m_cutter->samplesTaken() == m_drawnUntil)
        return;
    m_drawnUntil = m_cutter->samplesTaken();
    print(line(m_peakDb, m_cutter->noiseFloorDb(), m_cutter->thresholdDb(), m_cutter->inCall()), m_terminal);
    // Resets the peak so the next line shows the loudest level since this one.
    m_peakDb = -100.0;
}

void Calibration::callStarted(qint64 startNs)
{
    m_callStartNs = startNs;
}

void Calibration::callEnded(qint64 endNs)
{
    ++m_calls;
    print(QStringLiteral("call %1: %2 s").arg(m_calls).arg(double(endNs - m_callStartNs) / 1e9, 0, 'f', 2), false);
}

void Calibration::print(const QString &text, bool inPlace)
{
    if (m_terminal)
        std::fputs("\r\033[K", m_out);
    std::fputs(text.toLocal8Bit().constData(), m_out);
    if (!inPlace)
        std::fputc('\n', m_out);
    std::fflush(m_out);
}
