#pragma once

#include <gst/gst.h>

#include <QtGlobal>

#include <functional>

// Measures the loudness of decoded audio flowing through a pad: one level
// per interval (the mean power of all channels, in dB), at the interval's
// place in the stream. Measuring happens in the streaming thread, in a pad
// probe, and each level goes to the sink from there; nothing is posted on a
// bus. Interleaved S16, S32, F32 and F64 audio in the machine's byte order
// is measured; any other format is passed on unmeasured.
class LevelMeter
{
public:
    struct Level
    {
        qint64 atNs = -1;      // stream time of the interval's first sample; -1 if unknown
        qint64 durationNs = 0; // the interval's length
        double db = -100.0;    // mean power; -100 for silence
    };
    using Sink = std::function<void(const Level &)>;

    LevelMeter(GstClockTime interval, Sink sink);
    LevelMeter(const LevelMeter &) = delete;
    LevelMeter &operator=(const LevelMeter &) = delete;

    // Measures what flows through `pad` from now on. The meter must outlive
    // the pad's flow (stop the pipeline first).
    void attach(GstPad *pad);

    // What the probe does with the stream, public so it can be driven
    // without a pipeline. setCaps() returns whether the format is measured.
    bool setCaps(const GstCaps *caps);
    void setSegment(const GstSegment &segment);
    // Drops the interval begun (a flush, or a gap in the stream); up to two
    // intervals of digital silence that follow are taken for a decoder
    // starting again and are not measured.
    void restart();
    void measure(GstBuffer *buffer);

    // The caps a converter before the meter should be held to.
    static GstCaps *measuredCaps();

private:
    enum class Format { None, S16, S32, F32, F64 };

    // fn(samples, scale) with `data` as the measured format's samples and
    // the scale that brings one to [-1, 1]; for a measured format only.
    template<typename Fn>
    auto withSamples(const void *data, Fn &&fn) const
    {
        switch (m_format) {
        case Format::S16:
            return fn(static_cast<const gint16 *>(data), 1.0 / 32768.0);
        case Format::S32:
            return fn(static_cast<const gint32 *>(data), 1.0 / 2147483648.0);
        case Format::F32:
            return fn(static_cast<const float *>(data), 1.0);
        case Format::F64:
        case Format::None:
            break;
        }
        return fn(static_cast<const double *>(data), 1.0);
    }

    static GstPadProbeReturn onProbe(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    // Whole frames of digital silence at the start of `data`.
    guint64 leadingSilence(const void *data, guint64 frames) const;
    void measureFrames(const void *data, guint64 frames, GstClockTime at);
    void emit();

    Sink m_sink;
    GstClockTime m_interval;
    Format m_format = Format::None;
    int m_rate = 0;
    int m_channels = 0;
    guint64 m_intervalFrames = 0;
    GstSegment m_segment{};
    // The interval being gathered.
    guint64 m_frames = 0;
    double m_sumOfSquares = 0.0;
    GstClockTime m_startsAt = GST_CLOCK_TIME_NONE;
    // Leading digital silence after a break still taken for the decoder
    // starting up rather than the stream.
    guint64 m_startupFrames = 0;
};
