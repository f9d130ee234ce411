/*
 * Measures the level of decoded audio as a pad probe sees it: onProbe sends each buffer to
 * measure() and uses the caps, segment and flush-stop events to reset the format, the stream-time
 * mapping and the interval being gathered. measure() maps the buffer, skips decoder start-up
 * silence and hands the rest to measureFrames(), which cuts the frames into intervals of
 * m_intervalFrames and calls emit() for each full one. withSamples() turns raw bytes into typed
 * samples for whichever format setCaps() chose, so setCaps() must succeed before anything is
 * measured.
 */
#include "platform/levelmeter.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <cmath>

LevelMeter::LevelMeter(GstClockTime interval, Sink sink)
    : m_sink(std::move(sink))
    , m_interval(interval)
{
    // Until a segment event arrives, a TIME segment stands in for the mapping to stream time used
    // in emit().
    gst_segment_init(&m_segment, GST_FORMAT_TIME);
}

void LevelMeter::attach(GstPad *pad)
{
    // Buffers and downstream events share one callback; buffer lists are not asked for, so they
    // are not measured.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &LevelMeter::onProbe, this, nullptr);
}

GstCaps *LevelMeter::measuredCaps()
{
    // GST_AUDIO_NE picks the machine's byte order, which is the only byte order setCaps() accepts.
    return gst_caps_from_string("audio/x-raw, format=(string){ " GST_AUDIO_NE(F32) ", " GST_AUDIO_NE(S16)
                                " }, layout=(string)interleaved");
}

GstPadProbeReturn LevelMeter::onProbe(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    auto *meter = static_cast<LevelMeter *>(self);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        if (GstBuffer *buffer = gst_pad_probe_info_get_buffer(info))
            meter->measure(buffer);
        return GST_PAD_PROBE_OK;
    }
    if (!(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM))
        return GST_PAD_PROBE_OK;
    GstEvent *event = gst_pad_probe_info_get_event(info);
    if (!event)
        return GST_PAD_PROBE_OK;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps *caps = nullptr;
        gst_event_parse_caps(event, &caps);
        // A null or unmeasured caps leaves m_format at None, so later buffers pass through
        // unmeasured.
        meter->setCaps(caps);
        break;
    }
    case GST_EVENT_SEGMENT: {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (segment)
            meter->setSegment(*segment);
        break;
    }
    case GST_EVENT_FLUSH_STOP:
        meter->restart();
        break;
    default:
        break;
    }
    return GST_PAD_PROBE_OK;
}

bool LevelMeter::setCaps(const GstCaps *caps)
{
    // Cleared before any check, so caps that are rejected stop measurement instead of leaving the
    // old format in place.
    m_format = Format::None;
    restart();
    GstAudioInfo info;
    if (!caps || !gst_audio_info_from_caps(&info, caps) || GST_AUDIO_INFO_RATE(&info) <= 0
        || GST_AUDIO_INFO_CHANNELS(&info) <= 0 || GST_AUDIO_INFO_LAYOUT(&info) != GST_AUDIO_LAYOUT_INTERLEAVED)
        return false;
    switch (GST_AUDIO_INFO_FORMAT(&info)) {
    case GST_AUDIO_FORMAT_S16:
        m_format = Format::S16;
        break;
    case GST_AUDIO_FORMAT_S32:
        m_format = Format::S32;
        break;
    case GST_AUDIO_FORMAT_F32:
        m_format = Format::F32;
        break;
    case GST_AUDIO_FORMAT_F64:
        m_format = Format::F64;
        break;
    default:
        return false;
    }
    m_rate = GST_AUDIO_INFO_RATE(&info);
    m_channels = GST_AUDIO_INFO_CHANNELS(&info);
    // Frames per interval, rounded and never zero. For example, 100 ms at 48000 Hz gives 4800
    // frames.
    m_intervalFrames = std::max<guint64>(1, gst_util_uint64_scale_round(m_interval, guint64(m_rate), GST_SECOND));
    // Run again now that m_intervalFrames is known, so m_startupFrames is two intervals of the new
    // format (9600 frames in the example above).
    restart();
    return true;
}

void LevelMeter::setSegment(const GstSegment &segment)
{
    m_segment = segment;
    restart();
}

void LevelMeter::restart()
{
    m_frames = 0;
    m_sumOfSquares = 0.0;
    m_startsAt = GST_CLOCK_TIME_NONE;
    m_startupFrames = 2 * m_intervalFrames;
}

void LevelMeter::measure(GstBuffer *buffer)
{
    if (m_format == Format::None)
        return;
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT))
        restart();
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // Bytes per sample for the current format: 2 for S16, 4 for S32 and F32, 8 for F64.
    const guint64 sampleBytes = withSamples(map.data, [](const auto *samples, double) { return sizeof(*samples); });
    const guint64 frameBytes = sampleBytes * guint64(m_channels);
    // A trailing partial frame is dropped.
    guint64 frames = map.size / frameBytes;
    const guint8 *data = map.data;
    GstClockTime at = GST_BUFFER_PTS(buffer);
    if (m_startupFrames > 0) {
        // A decoder that starts again mid-stream (after a seek or a gap)
        // puts out silence until it has the earlier frames it needs (an MP3
        // decoder's bit reservoir); that silence is not the stream's and is
        // not measured. A stream that is silent itself is measured again
        // after two intervals.
        const guint64 silent = leadingSilence(data, std::min(frames, m_startupFrames));
        // As soon as a buffer holds sound inside the window, the window closes. Otherwise the
        // silence is used up from it: for example, 1152 silent frames out of 9600 leave 8448.
        m_startupFrames = silent < frames ? 0 : m_startupFrames - silent;
        data += silent * frameBytes;
        frames -= silent;
        if (GST_CLOCK_TIME_IS_VALID(at))
            at += gst_util_uint64_scale_int(silent, GST_SECOND, m_rate);
    }
    measureFrames(data, frames, at);
    // Unmapped only after measureFrames() has read the data.
    gst_buffer_unmap(buffer, &map);
}

namespace {

// How many of the `count` samples from the start are exactly zero (a
// float's -0 too).
template<typename Sample>
guint64 zeroSamples(const Sample *samples, guint64 count)
{
    guint64 n = 0;
    // This compares samples, not bytes, which is why a float -0 also counts.
    while (n < count && samples[n] == Sample(0))
        ++n;
    return n;
}

template<typename Sample>
double sumOfSquares(const Sample *samples, guint64 count, double scale)
{
    double sum = 0.0;
    for (guint64 i = 0; i < count; ++i) {
        const double v = double(samples[i]) * scale;
        sum += v * v;
    }
    return sum;
}

} // namespace

guint64 LevelMeter::leadingSilence(const void *data, guint64 frames) const
{
    const guint64 count = frames * guint64(m_channels);
    // Only whole frames are returned: with stereo, 5 zero samples give 2 frames.
    return withSamples(data, [count](const auto *samples, double) { return zeroSamples(samples, count); })
           / guint64(m_channels);
}

void LevelMeter::measureFrames(const void *data, guint64 frames, GstClockTime at)
{
    guint64 done = 0;
    while (done < frames) {
        // An interval takes its start from the first buffer that has a timestamp, offset by the
        // frames already taken from that buffer.
        if (!GST_CLOCK_TIME_IS_VALID(m_startsAt) && GST_CLOCK_TIME_IS_VALID(at))
            m_startsAt = at + gst_util_uint64_scale_int(done, GST_SECOND, m_rate);
        // The block stops where the current interval ends, so an interval can span buffers and one
        // buffer can finish several intervals.
        const guint64 block = std::min(frames - done, m_intervalFrames - m_frames);
        const guint64 count = block * guint64(m_channels);
        const guint64 first = done * guint64(m_channels);
        m_sumOfSquares += withSamples(data, [first, count](const auto *samples, double scale) {
            return sumOfSquares(samples + first, count, scale);
        });
        m_frames += block;
        done += block;
        if (m_frames >= m_intervalFrames)
            emit();
    }
}

void LevelMeter::emit()
{
    const GstClockTime duration = gst_util_uint64_scale_int(m_frames, GST_SECOND, m_rate);
    Level level;
    level.durationNs = qint64(duration);
    // The mean square over every sample of every channel. For example, a full-scale sine gives
    // 0.5, which is about -3 dB.
    const double power = m_sumOfSquares / double(m_frames * guint64(m_channels));
    level.db = power > 0.0 && std::isfinite(power) ? std::max(-100.0, 10.0 * std::log10(power)) : -100.0;
    if (GST_CLOCK_TIME_IS_VALID(m_startsAt)) {
        const guint64 streamTime = gst_segment_to_stream_time(&m_segment, GST_FORMAT_TIME, m_startsAt);
        // If the segment cannot map the time, the buffer time itself is reported.
        level.atNs = qint64(GST_CLOCK_TIME_IS_VALID(streamTime) ? streamTime : m_startsAt);
    }
    // The next interval begins where this one ended, so it has a start even if the next buffer has
    // no timestamp.
    const GstClockTime next = GST_CLOCK_TIME_IS_VALID(m_startsAt) ? m_startsAt + duration : GST_CLOCK_TIME_NONE;
    m_frames = 0;
    m_sumOfSquares = 0.0;
    m_startsAt = next;
    if (m_sink)
        m_sink(level);
}
