/*
 * Writes Ogg Vorbis files from a tape's frames through a GStreamer pipeline that tags and muxes
 * them. saveClip muxes a finished list of frames in one call, while FeedRecorder keeps a pipeline
 * open between start and stop and has frames pushed one at a time with append. Both write to a
 * name ending in .part and rename it to the free name from clips::freePath; saveClip keeps the
 * file only when all went well, while FeedRecorder keeps whatever was written. Tape header frames
 * are never pushed, because startMuxer pushes the Vorbis headers carried in the format's caps.
 */
#include "platform/oggclipwriter.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

namespace oggclips {

namespace {
// A clip of minutes is muxed in well under a second; a muxer that hangs
// must not hang the app.
constexpr GstClockTime kMuxTimeout = 20 * GST_SECOND;
} // namespace

// A format such as "audio/x-vorbis, rate=(int)44100" passes and "audio/mpeg" does not. Both
// saveClip and FeedRecorder::start refuse before creating any folder or file.
bool canSave(const QByteArray &format)
{
    return format.startsWith("audio/x-vorbis");
}

namespace {

// appsrc ─ vorbistag ─ oggmux ─ filesink, playing, its Vorbis headers
// pushed; nullptr with `error` set when it cannot be made.
struct Muxer
{
    // Null when startMuxer failed; callers test this field, not the error text, to decide whether
    // muxing goes on.
    GstElement *pipeline = nullptr;
    // The appsrc inside the pipeline, held without a reference of its own, so it is valid only
    // while the pipeline is.
    GstElement *source = nullptr;
};

// On any failure, error gets the first reason, and the returned Muxer has null fields with no
// pipeline left behind.
Muxer startMuxer(const QByteArray &format, const QString &partPath, const clips::Tags &tags, QString &error)
{
    Muxer muxer;
    // Starts GStreamer on first use, so callers need no setup of their own.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) {
        error = QStringLiteral("GStreamer did not start");
        return muxer;
    }
    // The format is a caps string, and parsing it also yields the streamheader buffers used below.
    GstCaps *caps = gst_caps_from_string(format.constData());
    GstElement *source = gst_element_factory_make("appsrc", nullptr);
    GstElement *tagger = gst_element_factory_make("vorbistag", nullptr);
    GstElement *mux = gst_element_factory_make("oggmux", nullptr);
    GstElement *sink = gst_element_factory_make("filesink", nullptr);
    // Each element is still floating here, so ref_sink followed by unref frees it.
    if (!caps || gst_caps_is_empty(caps) || !source || !tagger || !mux || !sink) {
        for (GstElement *e : {source, tagger, mux, sink}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        if (caps)
            gst_caps_unref(caps);
        error = QStringLiteral("the Ogg muxer is missing (install the GStreamer base plugins)");
        return muxer;
    }
    const QByteArray location = QFile::encodeName(partPath);
    // TIME format makes the PTS set in pushFrame count in nanoseconds. A max-bytes of 0 lifts
    // appsrc's queue limit, so a whole clip can be pushed before the muxer catches up.
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "max-bytes", guint64(0),
                 nullptr);
    // The three Vorbis headers, as the stream's caps carry them: the tagger
    // reads them (and rewrites the comment one) before the audio.
    QList<GstBuffer *> headers;
    // Buffers in a streamheader array each get a reference, which is dropped after pushing; caps
    // without such an array give no headers.
    if (const GValue *list = gst_structure_get_value(gst_caps_get_structure(caps, 0), "streamheader")) {
        for (guint i = 0; GST_VALUE_HOLDS_ARRAY(list) && i < gst_value_array_get_size(list); ++i) {
            const GValue *v = gst_value_array_get_value(list, i);
            if (GST_VALUE_HOLDS_BUFFER(v))
                headers.append(gst_buffer_ref(gst_value_get_buffer(v)));
        }
    }
    gst_caps_unref(caps);
    // With sync FALSE the sink writes as fast as buffers arrive instead of at playback pace.
    g_object_set(sink, "location", location.constData(), "sync", FALSE, nullptr);

    GstTagList *list = gst_tag_list_new_empty();
    if (!tags.title.isEmpty())
        gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, tags.title.toUtf8().constData(), nullptr);
    if (!tags.artist.isEmpty())
        gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST, tags.artist.toUtf8().constData(), nullptr);
    if (!tags.comment.isEmpty())
        gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_COMMENT, tags.comment.toUtf8().constData(), nullptr);
    if (tags.when.isValid()) {
        GstDateTime *when = gst_date_time_new_from_iso8601_string(
            tags.when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8().constData());
        if (when) {
            gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, when, nullptr);
            gst_date_time_unref(when);
        }
    }
    gst_tag_setter_merge_tags(GST_TAG_SETTER(tagger), list, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(list);

    GstElement *pipeline = gst_pipeline_new("oggclip");
    gst_bin_add_many(GST_BIN(pipeline), source, tagger, mux, sink, nullptr);
    // The checks stop at the first failure: first linking, then going to PLAYING, which fails for
    // example when the sink cannot open partPath.
    if (!gst_element_link_many(source, tagger, mux, sink, nullptr))
        error = QStringLiteral("the Ogg muxer did not link");
    if (error.isEmpty() && gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        error = QStringLiteral("the file could not be opened");
    if (error.isEmpty()) {
        // Each header gets its own copy, flagged HEADER with PTS 0, because the caps share their
        // buffers; appsrc takes ownership of the copy.
        for (GstBuffer *header : std::as_const(headers)) {
            GstBuffer *copy = gst_buffer_copy(header);
            GST_BUFFER_FLAG_SET(copy, GST_BUFFER_FLAG_HEADER);
            GST_BUFFER_PTS(copy) = 0;
            gst_app_src_push_buffer(GST_APP_SRC(source), copy);
        }
    }
    for (GstBuffer *header : std::as_const(headers))
        gst_buffer_unref(header);
    // Dropping the pipeline frees every element added to it.
    if (!error.isEmpty()) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return muxer;
    }
    muxer.pipeline = pipeline;
    muxer.source = source;
    return muxer;
}

// Timestamps are shifted by origin and clamped at 0. With an origin of 5,000,000,000 ns, a frame
// starting at 5,020,000,000 gets a PTS of 20 ms, and a frame starting before origin gets 0. The
// bytes are copied, so the frame need not outlive the call.
void pushFrame(const Muxer &muxer, const Tape::Frame &f, qint64 origin)
{
    GstBuffer *buffer = gst_buffer_new_memdup(f.bytes.constData(), gsize(f.bytes.size()));
    GST_BUFFER_PTS(buffer) = GstClockTime(std::max<qint64>(0, f.startNs - origin));
    if (f.durationNs > 0)
        GST_BUFFER_DURATION(buffer) = GstClockTime(f.durationNs);
    gst_app_src_push_buffer(GST_APP_SRC(muxer.source), buffer);
}

// Ends the stream, waits until the file is written, and stops; the error,
// empty when all went well.
QString finishMuxer(Muxer &muxer)
{
    QString error;
    // End of stream makes oggmux flush its last page; the wait for EOS or an error is capped by
    // kMuxTimeout.
    gst_app_src_end_of_stream(GST_APP_SRC(muxer.source));
    GstBus *bus = gst_element_get_bus(muxer.pipeline);
    GstMessage *done = gst_bus_timed_pop_filtered(bus, kMuxTimeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!done) {
        error = QStringLiteral("the file took too long to write");
    } else if (GST_MESSAGE_TYPE(done) == GST_MESSAGE_ERROR) {
        GError *e = nullptr;
        gst_message_parse_error(done, &e, nullptr);
        error = QString::fromUtf8(e ? e->message : "the file could not be written");
        g_clear_error(&e);
    }
    if (done)
        gst_message_unref(done);
    gst_object_unref(bus);
    // The pipeline is torn down whatever the outcome, and muxer is cleared so its pointers cannot
    // be used again.
    gst_element_set_state(muxer.pipeline, GST_STATE_NULL);
    gst_object_unref(muxer.pipeline);
    muxer = {};
    return error;
}

// An error the muxer already posted (the disk full, say), or empty.
QString postedError(const Muxer &muxer)
{
    // Checks without waiting, so append can afford to check before every frame.
    GstBus *bus = gst_element_get_bus(muxer.pipeline);
    GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message)
        return {};
    GError *e = nullptr;
    gst_message_parse_error(message, &e, nullptr);
    const QString error = QString::fromUtf8(e ? e->message : "the file could not be written");
    g_clear_error(&e);
    gst_message_unref(message);
    return error;
}

} // namespace

// Checks the format, the frames and the folder before anything is written. On a muxer or rename
// failure the .part file is removed, and the result holds either the path or the error.
clips::Result saveClip(const QString &directory, const QString &what, const QByteArray &format,
                       const QList<Tape::Frame> &frames, const clips::Tags &tags)
{
    if (!canSave(format))
        return {{}, QStringLiteral("this stream's format cannot be saved as a clip")};
    if (frames.isEmpty())
        return {{}, QStringLiteral("nothing has been received yet")};
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return {{}, QStringLiteral("the folder \"%1\" cannot be created").arg(directory)};
    const QString path = clips::freePath(directory, tags, what, QStringLiteral("ogg"));
    const QString partPath = path + QStringLiteral(".part");
    QString error;
    Muxer muxer = startMuxer(format, partPath, tags, error);
    if (muxer.pipeline) {
        // The clip starts at 0.
        const qint64 origin = frames.first().startNs;
        // Header frames are skipped because startMuxer has already pushed the headers; origin is
        // the first frame's start even when that frame is a header.
        for (const Tape::Frame &f : frames) {
            if (!f.header)
                pushFrame(muxer, f, origin);
        }
        error = finishMuxer(muxer);
    }
    if (!error.isEmpty()) {
        QFile::remove(partPath);
        return {{}, error};
    }
    // QFile::rename does not overwrite, so a file that appeared at path after freePath chose it
    // makes this fail.
    if (!QFile::rename(partPath, path)) {
        QFile::remove(partPath);
        return {{}, QStringLiteral("the clip could not be named \"%1\"").arg(path)};
    }
    return {path, {}};
}

// origin stays -1 until append sees its first non-header frame.
struct FeedRecorder::Pipeline
{
    Muxer muxer;
    QString partPath;
    QString finalPath;
    qint64 origin = -1;
};

FeedRecorder::FeedRecorder() = default;

// Finishing here means a recorder destroyed in the middle of a feed still leaves its file under
// the final name.
FeedRecorder::~FeedRecorder()
{
    if (m_pipeline)
        stop();
}

bool FeedRecorder::isRecording() const
{
    return m_pipeline != nullptr;
}

bool FeedRecorder::start(const QString &directory, const QByteArray &format, const clips::Tags &tags)
{
    m_error.clear();
    if (m_pipeline) {
        m_error = QStringLiteral("already recording");
        return false;
    }
    if (!canSave(format)) {
        m_error = QStringLiteral("this stream's format cannot be recorded");
        return false;
    }
    if (directory.isEmpty() || !QDir().mkpath(directory)) {
        m_error = QStringLiteral("the folder \"%1\" cannot be created").arg(directory);
        return false;
    }
    auto p = std::make_unique<Pipeline>();
    p->finalPath = clips::freePath(directory, tags, QStringLiteral("feed"), QStringLiteral("ogg"));
    p->partPath = p->finalPath + QStringLiteral(".part");
    // startMuxer writes its reason straight into m_error; the pipeline is kept only when it
    // started.
    p->muxer = startMuxer(format, p->partPath, tags, m_error);
    if (!p->muxer.pipeline) {
        QFile::remove(p->partPath);
        return false;
    }
    m_pipeline = std::move(p);
    return true;
}

bool FeedRecorder::append(const Tape::Frame &frame)
{
    if (!m_pipeline)
        return false;
    // Header frames count as accepted but are not pushed, because the muxer already has the
    // headers from the caps.
    if (frame.header)
        return true;
    // An error the pipeline has posted ends the recording first. m_error is set after stop so that
    // stop's own message cannot replace it.
    const QString failed = postedError(m_pipeline->muxer);
    if (!failed.isEmpty()) {
        stop();
        m_error = failed;
        return false;
    }
    // The first pushed frame fixes origin: a first frame at 12 s and the next at 12.02 s get PTS 0
    // and 20 ms.
    if (m_pipeline->origin < 0)
        m_pipeline->origin = frame.startNs;
    pushFrame(m_pipeline->muxer, frame, m_pipeline->origin);
    return true;
}

clips::Result FeedRecorder::stop()
{
    // After append has stopped on an error, this reports that error instead of "not recording".
    if (!m_pipeline)
        return {{}, m_error.isEmpty() ? QStringLiteral("not recording") : m_error};
    // Moved out first, so isRecording is already false while the file is being finished.
    std::unique_ptr<Pipeline> p = std::move(m_pipeline);
    const QString error = finishMuxer(p->muxer);
    // What was written stays, under the final name, even after a failure.
    if (!QFile::rename(p->partPath, p->finalPath)) {
        // A muxer error, when there is one, is reported in place of the naming failure.
        m_error = error.isEmpty() ? QStringLiteral("the recording could not be named \"%1\"").arg(p->finalPath) : error;
        return {{}, m_error};
    }
    if (!error.isEmpty()) {
        m_error = error;
        // Both the path and the error are returned: the file exists but may be cut short.
        return {p->finalPath, error};
    }
    return {p->finalPath, {}};
}

} // namespace oggclips
