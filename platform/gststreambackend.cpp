#include "platform/gststreambackend.h"

#include "core/logging.h"
#include "platform/levelmeter.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"

#include <QAudio>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <gio/gio.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

const char *const kUserAgent = "Talvex/" TALVEX_VERSION;
// Seconds without a byte before the source gives up on the server.
constexpr guint kNetworkTimeoutS = 10;
// A start that has neither played nor failed by then fails: a server that
// answers and then sends nothing (or nothing playable) must not leave the
// listener waiting without a word.
constexpr int kStartDeadlineMs = 8000;
// The sound server's buffer and its period. 200 ms, as most players keep:
// with 100 ms the output's streaming thread and the sound server's thread
// woke so much more often that live playback cost about a quarter more.
// A seek starts it afresh and a pause corks it, so neither waits for it.
constexpr gint64 kSinkBufferUs = 200000;
constexpr gint64 kSinkLatencyUs = 10000;
// How long each measured level lasts.
constexpr guint64 kLevelIntervalNs = 50 * GST_MSECOND;
// How often the levels gathered in the streaming threads are taken in on
// the main thread when nobody asks for them sooner: a wake-up for every
// level would cost more than the measuring.
constexpr int kLevelDeliveryMs = 250;
// What the output reads ahead of the playhead from the tape.
constexpr guint64 kOutputQueueBytes = 16 * 1024;
// How far behind the newest audio "live" starts, and how close playing on
// must come to count as following the stream again.
constexpr qint64 kLiveLeadNs = 300 * qint64(GST_MSECOND);
constexpr qint64 kCaughtUpNs = 1500 * qint64(GST_MSECOND);
// While following the stream, the receiver reads the network in batches:
// bytes wait in the socket instead of waking two threads for every packet
// the server sends. A pause in reading is at most half of what the output
// holds beyond its margin, never longer than the batch, and none after a
// read that filled the HTTP source's default block.
constexpr qint64 kReadBatchNs = 250 * qint64(GST_MSECOND);
constexpr gsize kFullReadBytes = 4096;
constexpr qint64 kReadMarginNs = 150 * qint64(GST_MSECOND);
constexpr qint64 kShortestReadPauseNs = 20 * qint64(GST_MSECOND);

bool gstReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        GError *error = nullptr;
        ready = gst_init_check(nullptr, nullptr, &error);
        if (!ready) {
            qCWarning(lcPlayback) << "GStreamer did not start:" << (error ? error->message : "unknown error");
            g_clear_error(&error);
        }
    });
    return ready;
}

// An audio sink that reached READY (its sound server or device is open), or
// nullptr when none did. The caller owns the returned reference.
GstElement *openAudioSink()
{
    if (!gstReady())
        return nullptr;
    for (const char *factory : {"pulsesink", "alsasink"}) {
        GstElement *sink = gst_element_factory_make(factory, "output");
        if (!sink)
            continue;
        gst_object_ref_sink(sink);
        g_object_set(sink, "buffer-time", kSinkBufferUs, "latency-time", kSinkLatencyUs, nullptr);
        if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS)
            return sink;
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
    }
    return nullptr;
}

// Ranks decoders highest first; FFmpeg's (a large library to load, and more
// memory) only after every other that fits.
gint compareDecoders(gconstpointer a, gconstpointer b)
{
    const auto fromLibav = [](gconstpointer f) {
        const gchar *plugin = gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(f));
        return plugin && g_str_equal(plugin, "libav");
    };
    const bool libavA = fromLibav(a);
    const bool libavB = fromLibav(b);
    if (libavA != libavB)
        return libavA ? 1 : -1;
    return gst_plugin_feature_rank_compare_func(a, b);
}

// The best decoder that takes `caps`, or nullptr.
GstElement *makeDecoderFor(GstCaps *caps)
{
    GList *decoders = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    GList *fitting = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    fitting = g_list_sort(fitting, compareDecoders);
    GstElement *decoder = nullptr;
    for (GList *l = fitting; l && !decoder; l = l->next)
        decoder = gst_element_factory_create(GST_ELEMENT_FACTORY(l->data), nullptr);
    gst_plugin_feature_list_free(fitting);
    gst_plugin_feature_list_free(decoders);
    return decoder;
}

// The parser a stream's declared type asks for, as the caps the parsing
// bin's type finder is told instead of guessing from the first bytes (a live
// stream joined mid-frame has been misread as video); nullptr when the type
// is missing or says nothing of the audio, and the bytes decide.
GstCaps *capsForContentType(const char *contentType)
{
    if (!contentType)
        return nullptr;
    const QByteArray type = QByteArray(contentType).split(';').constFirst().trimmed().toLower();
    for (const char *mp3 : {"audio/mpeg", "audio/mp3", "audio/mpeg3", "audio/x-mpeg", "audio/x-mp3"}) {
        if (type == mp3)
            return gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, nullptr);
    }
    for (const char *aac : {"audio/aac", "audio/aacp", "audio/x-aac"}) {
        if (type == aac)
            return gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, nullptr);
    }
    for (const char *ogg : {"application/ogg", "audio/ogg", "audio/x-ogg"}) {
        if (type == ogg)
            return gst_caps_new_empty_simple("application/ogg");
    }
    return nullptr;
}

// The Content-Type of the answer whose headers `event` carries (the HTTP
// source's "http-headers" event), or nullptr.
const char *contentTypeOf(GstEvent *event)
{
    if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM_STICKY || !gst_event_has_name(event, "http-headers"))
        return nullptr;
    const GValue *responseValue = gst_structure_get_value(gst_event_get_structure(event), "response-headers");
    if (!responseValue || !GST_VALUE_HOLDS_STRUCTURE(responseValue))
        return nullptr;
    const GstStructure *response = gst_value_get_structure(responseValue);
    for (gint i = 0; i < gst_structure_n_fields(response); ++i) {
        const gchar *name = gst_structure_nth_field_name(response, guint(i));
        if (g_ascii_strcasecmp(name, "Content-Type") != 0)
            continue;
        const GValue *value = gst_structure_get_value(response, name);
        if (value && GST_VALUE_HOLDS_ARRAY(value) && gst_value_array_get_size(value) > 0)
            value = gst_value_array_get_value(value, 0); // sent twice: the first counts
        return value && G_VALUE_HOLDS_STRING(value) ? g_value_get_string(value) : nullptr;
    }
    return nullptr;
}

// The kind of failure an error message of the receiver reports.
StreamPlayer::Failure failureOf(GstMessage *message, const GError *error)
{
    using Failure = StreamPlayer::Failure;
    if (!error)
        return Failure::Other;
    if (error->domain == GST_RESOURCE_ERROR) {
        if (error->code == GST_RESOURCE_ERROR_NOT_FOUND)
            return Failure::NotFound; // 404, or a host name that does not resolve
        if (error->code == GST_RESOURCE_ERROR_OPEN_READ) {
            // An HTTP answer (5xx, 3xx...) carries its status; a connection
            // that was never made carries none, or the HTTP library's
            // transport code (below 100).
            const GstStructure *details = nullptr;
            gst_message_parse_error_details(message, &details);
            guint status = 0;
            if (!details || !gst_structure_get_uint(details, "http-status-code", &status) || status < 100)
                return Failure::ConnectionRefused;
        }
        return Failure::Other;
    }
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_WRONG_TYPE:
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT:
            return Failure::NotAudio;
        default:
            return Failure::Other;
        }
    }
    return Failure::Other;
}

// Counts nested bus callbacks so the destructor knows whether the notifier
// may be deleted at once; leaves the count alone once the player is gone.
struct CallbackScope
{
    CallbackScope(int &depth, std::weak_ptr<int> alive)
        : m_depth(depth)
        , m_alive(std::move(alive))
    {
        ++m_depth;
    }
    ~CallbackScope()
    {
        if (!m_alive.expired())
            --m_depth;
    }
    int &m_depth;
    std::weak_ptr<int> m_alive;
};

// One stream as two pipelines joined by the tape:
//
//   receiver: souphttpsrc ─ parsebin ─┬─ tap: every parsed frame onto the tape (and, while
//                                     │  following the stream, straight on to the output)
//                                     └─ decoder ─ audioconvert ─ (meter) fakesink
//                                        (measures what the output is not playing now, so
//                                        transmissions are found while listening behind live)
//   output:   appsrc (the tape from the playhead) ─ decoder ─ audioconvert ─ audioresample
//             ─ (meter) volume ─ audio sink
//
// The meters are pad probes (LevelMeter): they measure the decoded audio
// in the streaming thread and keep the levels for the main thread, without
// a bus message each.
//
// Its bus messages are translated into the item's three statuses: ready once
// decoded audio reaches the sink, failed on the first error, unknown when
// the start ends without either.
class GstStreamPlayer final : public QObject, public StreamPlayer
{
public:
    GstStreamPlayer(std::shared_ptr<StreamPlayerItem> item, GstStreamBackend::ReconnectPolicy policy,
                    Tape::Limits tapeLimits, GstElement *openedSink);
    ~GstStreamPlayer() override;

    std::shared_ptr<StreamPlayerItem> currentItem() const override { return m_item; }
    void play() override;
    void pause() override;
    void seekToZero() override {} // a live stream has only its present
    void setAutomaticallyWaitsToMinimizeStalling(bool wait) override { m_waits = wait; }
    bool automaticallyWaitsToMinimizeStalling() const override { return m_waits; }
    void setVolume(double volume) override;
    double rate() const override { return m_wantPlay && !m_error ? 1.0 : 0.0; }
    std::optional<QString> error() const override { return m_error; }
    Failure failure() const override { return m_error ? m_failure : Failure::None; }
    void setLevelCallback(LevelCallback callback) override { m_levelCallback = std::move(callback); }
    void deliverLevels() override;
    TapCounts tapCounts() const override
    {
        return {m_tapBytes.load(std::memory_order_relaxed), m_tapFrames.load(std::memory_order_relaxed)};
    }
    TapeStatus tapeStatus() const override;
    std::shared_ptr<const Tape> tape() const override { return m_tape; }
    QList<TransmissionDetector::Transmission> transmissions() const override { return m_detector.transmissions(); }
    void seekTape(qint64 ns) override;
    void goLive() override;

private:
    struct Watched
    {
        GstElement *pipeline = nullptr;
        GstBus *bus = nullptr;
        QSocketNotifier *notifier = nullptr;
    };

    bool buildOutput(GstElement *openedSink);
    bool buildReceiver();
    void watch(Watched &w, GstElement *pipeline, bool output);
    void stop(Watched &w);
    void stopAll();
    void applyOutputVolume();
    void onBusActivity(bool output);
    void handleMessage(GstMessage *message, bool output);
    // `run`: the output's start the level was measured in (see m_outputRun).
    void onLevel(const LevelMeter::Level &level, bool output, int run);
    void markFlowing();
    // The first frame of a connection made again after a drop is on the tape.
    void flowsAgain(qint64 firstNs);
    void receiverEnded();
    void startEndedUnknown();
    void connectionDropped(const QString &reason, Failure kind = Failure::ServerClosed);
    void reconnect();
    void fail(const QString &description, Failure kind = Failure::Other);
    void setItemStatus(int status);
    void seekOutputTo(qint64 ns);
    qint64 playheadNs() const;

    // Streaming-thread callbacks.
    static void onParsedPad(GstElement *parsebin, GstPad *pad, gpointer self);
    static void onPadGone(GstElement *parsebin, GstPad *pad, gpointer self);
    static void onAllPads(GstElement *parsebin, gpointer self);
    static GstPadProbeReturn onTappedFrames(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static GstPadProbeReturn onReceived(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static GstPadProbeReturn onAnswered(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    void keepLevel(const LevelMeter::Level &level, bool output);
    static void onNeedData(GstAppSrc *src, guint length, gpointer self);
    static void onEnoughData(GstAppSrc *src, gpointer self);
    bool linkAnalysis(GstPad *pad, GstCaps *caps);
    bool ensureOutputDecoder(GstCaps *caps);
    // Takes one parsed frame onto the tape; whether the analysis branch
    // should measure it.
    bool tapeFrame(GstBuffer *buffer);
    // Pushes frames from the playhead while the output wants them; under m_feedLock.
    void feedLocked();
    void pushLocked(GstBuffer *buffer, int format);
    // How long the receiver may leave the network unread before it hands on
    // what it just read, in ns (0: not at all).
    qint64 readPauseNs();
    // Wakes a receiver paused between reads, for good: it is being stopped.
    void wakeReceiver();

    std::shared_ptr<StreamPlayerItem> m_item;
    GstStreamBackend::ReconnectPolicy m_policy;
    std::shared_ptr<Tape> m_tape;
    TransmissionDetector m_detector;
    Watched m_receiver;
    Watched m_output;
    GstElement *m_source = nullptr;  // output: appsrc
    GstElement *m_convert = nullptr; // output: first element after the decoder
    GstElement *m_volume = nullptr;
    // The receiver's parsed audio pad and its analysis decoder; set and
    // read in the receiver's thread (and once it stopped, on the main one).
    std::mutex m_padLock;
    GstPad *m_audioPad = nullptr;
    GstElement *m_analysisDecoder = nullptr;
    GstElement *m_analysisConvert = nullptr;
    // The parsing bin's type finder, told the stream's declared type; set
    // while the receiver is built, used in its thread.
    GstElement *m_typeFinder = nullptr;
    std::atomic<int> m_padFormat{0};
    // The output's feed from the tape.
    std::mutex m_feedLock;
    std::vector<GstCaps *> m_formats; // by the tape's format index
    GstElement *m_outputDecoder = nullptr;
    qint64 m_cursor = 0; // next frame to push
    // Where on the tape the output's own time 0 lies: a seek starts the
    // output afresh there. Changed only while the output's threads stand.
    std::atomic<qint64> m_outputBaseNs{0};
    // Counts the output's starts; a level measured before the last one
    // never says the output has got where it was sent.
    std::atomic<int> m_outputRun{0};
    int m_pushedFormat = -1;
    bool m_discont = false;
    bool m_analysing = false;
    std::atomic<bool> m_wantData{false};
    std::atomic<bool> m_live{true};
    std::atomic<bool> m_outputPaused{false};
    std::atomic<bool> m_analysisNegotiated{false};
    // Set when a dropped stream is connected again, until its first frame.
    std::atomic<bool> m_reconnected{false};
    // Levels measured in the streaming threads, oldest first, until the
    // main thread takes them in (and whether each came from the output).
    std::mutex m_levelLock;
    struct PendingLevel
    {
        LevelMeter::Level level;
        bool output = false;
        int run = 0;
    };
    std::vector<PendingLevel> m_pendingLevels;
    QTimer m_levelDelivery;
    LevelMeter m_outputMeter{kLevelIntervalNs, [this](const LevelMeter::Level &level) { keepLevel(level, true); }};
    LevelMeter m_analysisMeter{kLevelIntervalNs,
                               [this](const LevelMeter::Level &level) { keepLevel(level, false); }};
    // The receiver's pause between reads.
    std::mutex m_paceLock;
    std::condition_variable m_paceWake;
    bool m_paceStopping = false;
    std::atomic<qint64> m_tapBytes{0};
    std::atomic<qint64> m_tapFrames{0};
    LevelCallback m_levelCallback;
    QTimer m_retryTimer;
    QTimer m_pausedKeepTimer;
    QElapsedTimer m_window;
    std::optional<QString> m_error;
    Failure m_failure = Failure::None;
    // What the last drop was, reported if the tries run out.
    Failure m_dropKind = Failure::ServerClosed;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    double m_volumeGain = 1.0;
    qint64 m_playedNs = 0;
    qint64 m_heardUntilNs = 0;
    // Where the last seek went, until the output plays from there; -1 when none is pending.
    qint64 m_seekTargetNs = -1;
    int m_tries = 0;
    int m_inCallback = 0;
    bool m_waits = true;
    bool m_wantPlay = false;
    bool m_everReady = false;
    bool m_startEnded = false;
    bool m_reconnecting = false;
    bool m_needsReconnect = false;
    bool m_dropBeforePlay = false;
    bool m_playedOnce = false;
};

GstStreamPlayer::GstStreamPlayer(std::shared_ptr<StreamPlayerItem> item,
                                 GstStreamBackend::ReconnectPolicy policy, Tape::Limits tapeLimits,
                                 GstElement *openedSink)
    : m_item(std::move(item))
    , m_policy(std::move(policy))
    , m_tape(std::make_shared<Tape>(tapeLimits))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &GstStreamPlayer::reconnect);
    m_levelDelivery.setInterval(kLevelDeliveryMs);
    connect(&m_levelDelivery, &QTimer::timeout, this, &GstStreamPlayer::deliverLevels);
    m_pausedKeepTimer.setSingleShot(true);
    connect(&m_pausedKeepTimer, &QTimer::timeout, this, [this] {
        // Paused for long: stop receiving; the next play connects again.
        if (m_wantPlay || m_error || !m_receiver.pipeline)
            return;
        qCInfo(lcPlayback) << "paused for long; closing" << m_item->url().toDisplayString();
        stop(m_receiver);
        m_needsReconnect = true;
    });
    qCDebug(lcPlayback) << "loading" << m_item->url().toDisplayString();

    const QUrl url = m_item->url();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        if (openedSink) {
            gst_element_set_state(openedSink, GST_STATE_NULL);
            gst_object_unref(openedSink);
        }
        // Reported once the caller watches the item, as any start failure.
        QTimer::singleShot(0, this, [this, scheme] {
            if (!m_error)
                fail(QStringLiteral("unsupported stream address \"%1:\"").arg(scheme));
        });
        return;
    }
    if (!buildOutput(openedSink) || !buildReceiver()) {
        stopAll();
        QTimer::singleShot(0, this, [this] {
            if (!m_error)
                fail(QStringLiteral("the stream player could not be built"));
        });
        return;
    }
    QTimer::singleShot(kStartDeadlineMs, this, [this] {
        if (m_everReady || m_startEnded || m_error)
            return;
        qCInfo(lcPlayback) << "no audio from" << m_item->url().toDisplayString() << "in" << kStartDeadlineMs
                           << "ms";
        m_startEnded = true;
        fail(QStringLiteral("timed out: the feed sent no audio"));
    });
}

GstStreamPlayer::~GstStreamPlayer()
{
    m_retryTimer.stop();
    m_pausedKeepTimer.stop();
    stopAll();
    qCDebug(lcPlayback) << "dropped" << m_item->url().toDisplayString();
}

bool GstStreamPlayer::buildOutput(GstElement *openedSink)
{
    GstElement *sink = openedSink ? openedSink : openAudioSink();
    if (!sink)
        return false;
    GstElement *source = gst_element_factory_make("appsrc", "tape");
    GstElement *convert = gst_element_factory_make("audioconvert", "convert");
    GstElement *resample = gst_element_factory_make("audioresample", "resample");
    GstElement *volume = gst_element_factory_make("volume", "volume");
    if (!source || !convert || !resample || !volume) {
        qCWarning(lcPlayback) << "a GStreamer element is missing (appsrc, audioconvert, audioresample, volume):"
                                 " install the base and good plugins";
        for (GstElement *e : {source, convert, resample, volume}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return false;
    }
    g_object_set(source, "format", GST_FORMAT_TIME, "stream-type", GST_APP_STREAM_TYPE_STREAM, "is-live", FALSE,
                 "max-bytes", guint64(kOutputQueueBytes), "min-percent", 50, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &GstStreamPlayer::onNeedData;
    callbacks.enough_data = &GstStreamPlayer::onEnoughData;
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, this, nullptr);

    GstElement *pipeline = gst_pipeline_new("output");
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, volume, sink, nullptr);
    gst_object_unref(sink); // the bin holds it now
    GstCaps *measured = LevelMeter::measuredCaps();
    const bool linked = gst_element_link(convert, resample) && gst_element_link_filtered(resample, volume, measured)
                        && gst_element_link(volume, sink);
    gst_caps_unref(measured);
    if (!linked) {
        qCWarning(lcPlayback) << "the output pipeline did not link";
        gst_object_unref(pipeline);
        return false;
    }
    m_source = source;
    m_convert = convert;
    m_volume = volume;
    if (GstPad *metered = gst_element_get_static_pad(volume, "sink")) {
        m_outputMeter.attach(metered);
        gst_object_unref(metered);
    }
    watch(m_output, pipeline, true);
    applyOutputVolume();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    return true;
}

bool GstStreamPlayer::buildReceiver()
{
    GstElement *source = gst_element_factory_make("souphttpsrc", "source");
    GstElement *parse = gst_element_factory_make("parsebin", "parse");
    if (!source || !parse) {
        qCWarning(lcPlayback) << "a GStreamer element is missing (souphttpsrc, parsebin): install the base and"
                                 " good plugins";
        for (GstElement *e : {source, parse}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        return false;
    }
    const QByteArray location = m_item->url().toEncoded();
    g_object_set(source, "location", location.constData(), "user-agent", kUserAgent, "timeout",
                 kNetworkTimeoutS, "retries", 0, "iradio-mode", FALSE, "ssl-strict", TRUE, nullptr);
    GstElement *pipeline = gst_pipeline_new("receiver");
    gst_bin_add_many(GST_BIN(pipeline), source, parse, nullptr);
    if (!gst_element_link(source, parse)) {
        qCWarning(lcPlayback) << "the receiving pipeline did not link";
        gst_object_unref(pipeline);
        return false;
    }
    {
        std::lock_guard lock(m_padLock);
        m_audioPad = nullptr;
        m_analysisDecoder = m_analysisConvert = nullptr;
    }
    {
        std::lock_guard lock(m_paceLock);
        m_paceStopping = false;
    }
    if (GstPad *received = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(received, GST_PAD_PROBE_TYPE_BUFFER, &GstStreamPlayer::onReceived, this, nullptr);
        gst_pad_add_probe(received, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &GstStreamPlayer::onAnswered, this, nullptr);
        gst_object_unref(received);
    }
    // Without its type finder (a parsing bin built otherwise) the bytes
    // decide, as for a stream of no declared type.
    m_typeFinder = gst_bin_get_by_name(GST_BIN(parse), "typefind");
    if (m_typeFinder)
        gst_object_unref(m_typeFinder); // the bin holds it as long as the receiver lives
    g_signal_connect(parse, "pad-added", G_CALLBACK(&GstStreamPlayer::onParsedPad), this);
    g_signal_connect(parse, "pad-removed", G_CALLBACK(&GstStreamPlayer::onPadGone), this);
    g_signal_connect(parse, "no-more-pads", G_CALLBACK(&GstStreamPlayer::onAllPads), this);
    watch(m_receiver, pipeline, false);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    return true;
}

void GstStreamPlayer::watch(Watched &w, GstElement *pipeline, bool output)
{
    w.pipeline = pipeline;
    w.bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    GPollFD fd{};
    gst_bus_get_pollfd(w.bus, &fd);
    w.notifier = new QSocketNotifier(fd.fd, QSocketNotifier::Read);
    connect(w.notifier, &QSocketNotifier::activated, this, [this, output] { onBusActivity(output); });
    m_levelDelivery.start();
}

void GstStreamPlayer::stop(Watched &w)
{
    if (!w.pipeline)
        return;
    if (&w == &m_receiver)
        wakeReceiver();
    // Joins the streaming threads: no callback of this pipeline runs after this.
    gst_element_set_state(w.pipeline, GST_STATE_NULL);
    w.notifier->setEnabled(false);
    if (m_inCallback > 0)
        w.notifier->deleteLater(); // stopped from inside its own signal
    else
        delete w.notifier;
    w.notifier = nullptr;
    gst_bus_set_flushing(w.bus, TRUE);
    gst_object_unref(w.bus);
    w.bus = nullptr;
    gst_object_unref(w.pipeline);
    w.pipeline = nullptr;
    if (!m_output.pipeline && !m_receiver.pipeline)
        m_levelDelivery.stop();
    if (&w == &m_output) {
        std::lock_guard lock(m_feedLock);
        m_source = m_convert = m_volume = nullptr;
        m_outputDecoder = nullptr;
    } else {
        std::lock_guard lock(m_padLock);
        m_audioPad = nullptr;
        m_analysisDecoder = m_analysisConvert = nullptr;
        m_typeFinder = nullptr;
    }
}

void GstStreamPlayer::stopAll()
{
    stop(m_receiver);
    stop(m_output);
    std::lock_guard lock(m_feedLock);
    for (GstCaps *caps : m_formats) {
        if (caps)
            gst_caps_unref(caps);
    }
    m_formats.clear();
}

// The decoder for the parsed audio in the output, made at the first caps;
// under m_feedLock.
bool GstStreamPlayer::ensureOutputDecoder(GstCaps *caps)
{
    if (m_outputDecoder || !m_output.pipeline)
        return m_outputDecoder != nullptr;
    GstElement *decoder = makeDecoderFor(caps);
    if (!decoder)
        return false;
    gst_bin_add(GST_BIN(m_output.pipeline), decoder);
    gst_element_link_many(m_source, decoder, m_convert, nullptr);
    gst_element_sync_state_with_parent(decoder);
    m_outputDecoder = decoder;
    return true;
}

// Links the parsed pad to the analysis branch (a decoder for its caps, a
// converter, a level meter and a sink that does not wait); under m_padLock.
bool GstStreamPlayer::linkAnalysis(GstPad *pad, GstCaps *caps)
{
    GstElement *decoder = m_analysisDecoder;
    if (decoder) {
        GstPad *decoderSink = gst_element_get_static_pad(decoder, "sink");
        const bool fits = gst_pad_query_accept_caps(decoderSink, caps);
        gst_object_unref(decoderSink);
        if (!fits) {
            gst_element_unlink(decoder, m_analysisConvert);
            gst_element_set_state(decoder, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(m_receiver.pipeline), decoder);
            decoder = m_analysisDecoder = nullptr;
        }
    }
    if (!m_analysisConvert) {
        GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        if (!convert || !sink) {
            for (GstElement *e : {convert, sink}) {
                if (e)
                    gst_object_unref(gst_object_ref_sink(e));
            }
            return false;
        }
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(m_receiver.pipeline), convert, sink, nullptr);
        GstCaps *measured = LevelMeter::measuredCaps();
        gst_element_link_filtered(convert, sink, measured);
        gst_caps_unref(measured);
        if (GstPad *metered = gst_element_get_static_pad(sink, "sink")) {
            m_analysisMeter.attach(metered);
            gst_object_unref(metered);
        }
        for (GstElement *e : {sink, convert})
            gst_element_sync_state_with_parent(e);
        m_analysisConvert = convert;
    }
    if (!decoder) {
        decoder = makeDecoderFor(caps);
        if (!decoder)
            return false;
        gst_bin_add(GST_BIN(m_receiver.pipeline), decoder);
        gst_element_link(decoder, m_analysisConvert);
        gst_element_sync_state_with_parent(decoder);
        m_analysisDecoder = decoder;
        // Until its first audio has a format the branch is fed every frame:
        // a branch that never learnt its format cannot end the stream.
        m_analysisNegotiated.store(false);
        GstPad *decoded = gst_element_get_static_pad(decoder, "src");
        gst_pad_add_probe(
            decoded, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad *, GstPadProbeInfo *info, gpointer self) {
                if (GST_EVENT_TYPE(gst_pad_probe_info_get_event(info)) == GST_EVENT_CAPS)
                    static_cast<GstStreamPlayer *>(self)->m_analysisNegotiated.store(true);
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(decoded);
    }
    GstPad *decoderSink = gst_element_get_static_pad(decoder, "sink");
    gst_pad_link(pad, decoderSink);
    gst_object_unref(decoderSink);
    return true;
}

// The parsed stream appeared: its first audio pad goes onto the tape (and
// from there to the output) and into the analysis branch.
void GstStreamPlayer::onParsedPad(GstElement *parsebin, GstPad *pad, gpointer self)
{
    auto *player = static_cast<GstStreamPlayer *>(self);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const bool audio = s && g_str_has_prefix(gst_structure_get_name(s), "audio/");
    const bool media = s && (audio || g_str_has_prefix(gst_structure_get_name(s), "video/"));
    std::lock_guard lock(player->m_padLock);
    const auto postError = [parsebin](GstStreamError code, const char *format, GstCaps *about) {
        gchar *text = about ? gst_caps_to_string(about) : g_strdup("unknown");
        GError *error = g_error_new(GST_STREAM_ERROR, code, format, text);
        g_free(text);
        gst_element_post_message(parsebin, gst_message_new_error(GST_OBJECT(parsebin), error, nullptr));
        g_error_free(error);
    };
    if (!media && !player->m_audioPad) {
        // Not a media stream at all (an HTML error page, a playlist): no
        // audio will follow.
        postError(GST_STREAM_ERROR_WRONG_TYPE, "not an audio stream (%s)", caps);
        if (caps)
            gst_caps_unref(caps);
        return;
    }
    if (!audio || player->m_audioPad) {
        // Another stream of the container (video, a second track): drained,
        // so it holds up nothing. Without any audio the stream fails once
        // every pad is known.
        gchar *text = caps ? gst_caps_to_string(caps) : g_strdup("unknown");
        qCDebug(lcPlayback) << "not played:" << text;
        g_free(text);
        if (caps)
            gst_caps_unref(caps);
        GstElement *drain = gst_element_factory_make("fakesink", nullptr);
        g_object_set(drain, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(player->m_receiver.pipeline), drain);
        gst_element_sync_state_with_parent(drain);
        GstPad *drainSink = gst_element_get_static_pad(drain, "sink");
        gst_pad_link(pad, drainSink);
        gst_object_unref(drainSink);
        return;
    }
    // A new chain of the stream (Ogg starts one at each title) is a new
    // format on the tape; the output's decoder is kept (a decoder of the
    // same codec takes the next chain's headers).
    gchar *description = gst_caps_to_string(caps);
    const int format = player->m_tape->addFormat(QByteArray(description));
    g_free(description);
    bool decodable = false;
    {
        std::lock_guard feed(player->m_feedLock);
        if (player->m_formats.size() <= size_t(format))
            player->m_formats.resize(size_t(format) + 1, nullptr);
        if (player->m_formats[size_t(format)])
            gst_caps_unref(player->m_formats[size_t(format)]);
        player->m_formats[size_t(format)] = gst_caps_ref(caps);
        decodable = player->ensureOutputDecoder(caps);
    }
    if (!decodable || !player->linkAnalysis(pad, caps)) {
        postError(GST_STREAM_ERROR_CODEC_NOT_FOUND, "no decoder for this audio (%s)", caps);
        gst_caps_unref(caps);
        return;
    }
    gst_caps_unref(caps);
    player->m_padFormat.store(format);
    player->m_audioPad = pad;
    // A probe rather than a tee with a sink of its own: a second sink would
    // hold the stream's only thread while it waits to start.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      &GstStreamPlayer::onTappedFrames, player, nullptr);
}

void GstStreamPlayer::onPadGone(GstElement *, GstPad *pad, gpointer self)
{
    auto *player = static_cast<GstStreamPlayer *>(self);
    std::lock_guard lock(player->m_padLock);
    if (pad == player->m_audioPad)
        player->m_audioPad = nullptr; // the chain ended; its decoders wait for the next
}

void GstStreamPlayer::onAllPads(GstElement *parsebin, gpointer self)
{
    auto *player = static_cast<GstStreamPlayer *>(self);
    {
        std::lock_guard lock(player->m_padLock);
        if (player->m_audioPad)
            return;
    }
    GError *error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "not an audio stream");
    gst_element_post_message(parsebin, gst_message_new_error(GST_OBJECT(parsebin), error, nullptr));
    g_error_free(error);
}

bool GstStreamPlayer::tapeFrame(GstBuffer *buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return false;
    const qint64 duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? qint64(GST_BUFFER_DURATION(buffer)) : 0;
    const bool header = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER);
    const int format = m_padFormat.load();
    qint64 start = 0;
    const qint64 number = m_tape->append(reinterpret_cast<const char *>(map.data), qsizetype(map.size), duration,
                                         format, header, &start);
    gst_buffer_unmap(buffer, &map);
    m_tapBytes.fetch_add(qint64(map.size), std::memory_order_relaxed);
    m_tapFrames.fetch_add(1, std::memory_order_relaxed);
    // Times on the tape's own clock from here on, for the output and for
    // the levels measured.
    GST_BUFFER_PTS(buffer) = GstClockTime(start);
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;

    if (number >= 0 && m_reconnected.exchange(false))
        QMetaObject::invokeMethod(this, [this, start] { flowsAgain(start); }, Qt::QueuedConnection);
    std::lock_guard lock(m_feedLock);
    if (number >= 0 && number == m_cursor && m_wantData.load()) {
        // Following the stream: the frame goes out at once.
        pushLocked(gst_buffer_ref(buffer), format);
        ++m_cursor;
    }
    // Frames are measured in any case until the analysis branch knows its
    // format, so it is ready when needed (and can end with the stream).
    const bool analyse = !m_live.load() || m_outputPaused.load() || !m_analysisNegotiated.load();
    if (analyse && !m_analysing)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    m_analysing = analyse;
    return analyse;
}

GstPadProbeReturn GstStreamPlayer::onTappedFrames(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    auto *player = static_cast<GstStreamPlayer *>(self);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer *buffer = gst_buffer_make_writable(gst_pad_probe_info_get_buffer(info));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return player->tapeFrame(buffer) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }
    GstBufferList *list = gst_buffer_list_make_writable(gst_pad_probe_info_get_buffer_list(info));
    GST_PAD_PROBE_INFO_DATA(info) = list;
    bool analyse = false;
    for (guint i = 0; i < gst_buffer_list_length(list); ++i)
        analyse = player->tapeFrame(gst_buffer_list_get_writable(list, i)) || analyse;
    return analyse ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void GstStreamPlayer::pushLocked(GstBuffer *buffer, int format)
{
    if (!m_source) {
        gst_buffer_unref(buffer);
        return;
    }
    if (format != m_pushedFormat && size_t(format) < m_formats.size() && m_formats[size_t(format)]) {
        gst_app_src_set_caps(GST_APP_SRC(m_source), m_formats[size_t(format)]);
        m_pushedFormat = format;
    }
    if (m_discont) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        m_discont = false;
    }
    // On the output's own time, which starts at its last seek.
    if (const qint64 base = m_outputBaseNs.load(); base > 0 && GST_BUFFER_PTS_IS_VALID(buffer)) {
        buffer = gst_buffer_make_writable(buffer);
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        GST_BUFFER_PTS(buffer) = pts > GstClockTime(base) ? pts - GstClockTime(base) : 0;
    }
    // Never blocks; a full queue says so through enough-data.
    gst_app_src_push_buffer(GST_APP_SRC(m_source), buffer);
}

void GstStreamPlayer::feedLocked()
{
    while (m_wantData.load()) {
        if (m_cursor < m_tape->firstNumber())
            m_cursor = m_tape->firstNumber(); // that part of the tape is gone
        const std::optional<Tape::Frame> frame = m_tape->frame(m_cursor);
        if (!frame)
            return; // at the head: the receiver pushes the next frame
        GstBuffer *buffer = gst_buffer_new_memdup(frame->bytes.constData(), gsize(frame->bytes.size()));
        GST_BUFFER_PTS(buffer) = GstClockTime(frame->startNs);
        GST_BUFFER_DURATION(buffer) = frame->durationNs > 0 ? GstClockTime(frame->durationNs) : GST_CLOCK_TIME_NONE;
        if (frame->header)
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_HEADER);
        pushLocked(buffer, frame->format);
        ++m_cursor;
    }
}

GstPadProbeReturn GstStreamPlayer::onReceived(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    // Runs in the receiver's thread before what was just read goes on;
    // while it waits, the next bytes gather in the socket. A full read says
    // more is waiting already: no pause then, so the receiver keeps up with
    // any stream.
    GstBuffer *read = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!read || gst_buffer_get_size(read) >= kFullReadBytes)
        return GST_PAD_PROBE_OK;
    auto *player = static_cast<GstStreamPlayer *>(self);
    const qint64 pause = player->readPauseNs();
    if (pause <= 0)
        return GST_PAD_PROBE_OK;
    std::unique_lock lock(player->m_paceLock);
    player->m_paceWake.wait_for(lock, std::chrono::nanoseconds(pause), [player] { return player->m_paceStopping; });
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn GstStreamPlayer::onAnswered(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    // The server's headers, in the receiver's thread before the first byte
    // of the body goes on: the declared type picks the parser.
    const char *contentType = contentTypeOf(gst_pad_probe_info_get_event(info));
    if (!contentType)
        return GST_PAD_PROBE_OK;
    auto *player = static_cast<GstStreamPlayer *>(self);
    GstCaps *caps = capsForContentType(contentType);
    if (caps && player->m_typeFinder) {
        g_object_set(player->m_typeFinder, "force-caps", caps, nullptr);
        qCDebug(lcPlayback) << "parsing" << contentType << "as declared";
    } else {
        qCDebug(lcPlayback) << "finding the type of" << contentType << "from its bytes";
    }
    if (caps)
        gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
}

qint64 GstStreamPlayer::readPauseNs()
{
    // Paused or behind live, reads go on as the bytes come. (Pausing them
    // there too made a seek right after play leave the output silent, now
    // and then, under load.)
    if (m_outputPaused.load() || !m_live.load())
        return 0;
    GstElement *source = nullptr;
    {
        std::lock_guard lock(m_feedLock);
        if (!m_source || !m_outputDecoder)
            return 0; // still starting
        source = GST_ELEMENT(gst_object_ref(m_source));
    }
    guint64 queued = 0;
    g_object_get(source, "current-level-time", &queued, nullptr);
    gst_object_unref(source);
    // The next frames reach the output at most two pauses from now.
    const qint64 pause = std::min(kReadBatchNs, (qint64(queued) - kReadMarginNs) / 2);
    return pause >= kShortestReadPauseNs ? pause : 0;
}

void GstStreamPlayer::wakeReceiver()
{
    {
        std::lock_guard lock(m_paceLock);
        m_paceStopping = true;
    }
    m_paceWake.notify_all();
}

void GstStreamPlayer::onNeedData(GstAppSrc *, guint, gpointer self)
{
    auto *player = static_cast<GstStreamPlayer *>(self);
    player->m_wantData.store(true);
    std::lock_guard lock(player->m_feedLock);
    player->feedLocked();
}

void GstStreamPlayer::onEnoughData(GstAppSrc *, gpointer self)
{
    // Called from inside a push too: takes no lock.
    static_cast<GstStreamPlayer *>(self)->m_wantData.store(false);
}

void GstStreamPlayer::play()
{
    if (m_error) {
        qCDebug(lcPlayback) << "play ignored, the stream failed:" << *m_error;
        return;
    }
    m_pausedKeepTimer.stop();
    m_wantPlay = true;
    m_outputPaused.store(false);
    applyOutputVolume();
    if (m_output.pipeline)
        gst_element_set_state(m_output.pipeline, GST_STATE_PLAYING);
    m_playedOnce = true;
    if (m_dropBeforePlay && m_everReady) {
        // The stream closed before it was first played: tries as after a
        // drop while playing.
        m_dropBeforePlay = false;
        connectionDropped(QStringLiteral("the server closed the stream"));
        return;
    }
    if (m_needsReconnect) {
        // Played again after a drop while paused: a fresh set of tries.
        m_needsReconnect = false;
        m_reconnecting = true;
        m_tries = 0;
        m_window.start();
        reconnect();
    }
}

void GstStreamPlayer::pause()
{
    m_wantPlay = false;
    if (m_retryTimer.isActive()) {
        m_retryTimer.stop();
        m_needsReconnect = true;
    }
    // The tape goes on filling; a play goes on from here.
    m_live.store(false);
    m_outputPaused.store(true);
    applyOutputVolume();
    if (m_output.pipeline && m_everReady)
        gst_element_set_state(m_output.pipeline, GST_STATE_PAUSED);
    if (m_receiver.pipeline)
        m_pausedKeepTimer.start(m_policy.pausedKeepMs);
}

qint64 GstStreamPlayer::playheadNs() const
{
    if (m_seekTargetNs >= 0)
        return m_seekTargetNs;
    gint64 position = -1;
    if (m_output.pipeline && gst_element_query_position(m_output.pipeline, GST_FORMAT_TIME, &position)
        && position >= 0)
        return qint64(position) + m_outputBaseNs.load();
    return m_heardUntilNs;
}

StreamPlayer::TapeStatus GstStreamPlayer::tapeStatus() const
{
    TapeStatus status;
    if (!m_output.pipeline || m_tape->isEmpty())
        return status;
    status.available = true;
    status.startNs = m_tape->startNs();
    status.headNs = m_tape->headNs();
    status.playheadNs = std::clamp(playheadNs(), status.startNs, status.headNs);
    status.live = m_live.load() && !m_outputPaused.load();
    return status;
}

void GstStreamPlayer::seekOutputTo(qint64 ns)
{
    // The output starts afresh at the frame sought, with its own time 0
    // there, rather than taking a flushing seek: after a flush the sound
    // server's stream was written at a place past its read position now and
    // then, and the output then stood silent until the next seek.
    if (!m_output.pipeline)
        return;
    // Joins the output's streaming threads: nothing is pushed or measured
    // until it plays again.
    gst_element_set_state(m_output.pipeline, GST_STATE_READY);
    qint64 base = ns;
    {
        std::lock_guard lock(m_feedLock);
        m_wantData.store(false); // until the restarted source asks
        m_cursor = m_tape->numberAt(ns);
        if (const std::optional<Tape::Frame> frame = m_tape->frame(m_cursor))
            base = frame->startNs;
        m_outputBaseNs.store(base);
        m_outputRun.fetch_add(1);
        m_pushedFormat = -1; // the restarted source is told its format again
        m_discont = true;
    }
    m_outputMeter.restart();
    const GstStateChangeReturn started = gst_element_set_state(
        m_output.pipeline, m_outputPaused.load() ? GST_STATE_PAUSED : GST_STATE_PLAYING);
    const bool done = started != GST_STATE_CHANGE_FAILURE;
    if (done) {
        // Until the output plays from there, that is where the playhead is
        // (its own position reads nothing while it starts).
        m_seekTargetNs = base;
        m_heardUntilNs = base;
        // Levels measured before the seek are taken in now, on the place
        // they were measured at.
        deliverLevels();
    }
    qCDebug(lcPlayback) << "tape seek to" << double(base) / 1e9 << (done ? "done" : "refused");
}

void GstStreamPlayer::seekTape(qint64 ns)
{
    if (!m_output.pipeline || !m_everReady || m_tape->isEmpty())
        return;
    const qint64 head = m_tape->headNs();
    if (ns >= head - kLiveLeadNs) {
        goLive();
        return;
    }
    const std::optional<Tape::Frame> frame = m_tape->frame(m_tape->numberAt(std::max(ns, m_tape->startNs())));
    if (!frame)
        return;
    m_live.store(false);
    seekOutputTo(frame->startNs);
}

void GstStreamPlayer::goLive()
{
    if (!m_output.pipeline || !m_everReady || m_tape->isEmpty())
        return;
    const qint64 head = m_tape->headNs();
    m_live.store(true);
    if (head - playheadNs() <= kLiveLeadNs * 2)
        return;
    const std::optional<Tape::Frame> frame = m_tape->frame(m_tape->numberAt(head - kLiveLeadNs));
    if (frame)
        seekOutputTo(frame->startNs);
}

void GstStreamPlayer::setVolume(double volume)
{
    // The slider's steps are heard as even steps: mapped from a perceived
    // (logarithmic) scale to the output's linear gain.
    m_volumeGain = QAudio::convertVolume(qBound(0.0, volume, 1.0), QAudio::LogarithmicVolumeScale,
                                         QAudio::LinearVolumeScale);
    applyOutputVolume();
}

void GstStreamPlayer::applyOutputVolume()
{
    if (m_volume)
        g_object_set(m_volume, "volume", m_volumeGain, "mute", m_wantPlay ? FALSE : TRUE, nullptr);
}

// In the streaming thread that measured it: a level waits for the main
// thread without waking it.
void GstStreamPlayer::keepLevel(const LevelMeter::Level &level, bool output)
{
    LevelMeter::Level kept = level;
    if (output && kept.atNs >= 0)
        kept.atNs += m_outputBaseNs.load(); // back on the tape's time
    std::lock_guard lock(m_levelLock);
    m_pendingLevels.push_back({kept, output, m_outputRun.load()});
}

void GstStreamPlayer::deliverLevels()
{
    const std::weak_ptr<int> alive = m_alive;
    CallbackScope scope(m_inCallback, alive);
    std::vector<PendingLevel> levels;
    {
        std::lock_guard lock(m_levelLock);
        levels.swap(m_pendingLevels);
    }
    for (const PendingLevel &pending : levels) {
        if (alive.expired())
            return;
        onLevel(pending.level, pending.output, pending.run);
    }
}

void GstStreamPlayer::onBusActivity(bool output)
{
    const std::weak_ptr<int> alive = m_alive;
    CallbackScope scope(m_inCallback, alive);
    // What was measured before whatever the bus says now.
    deliverLevels();
    if (alive.expired())
        return;
    Watched &w = output ? m_output : m_receiver;
    while (w.bus) {
        GstMessage *message = gst_bus_pop(w.bus);
        if (!message)
            break;
        handleMessage(message, output);
        gst_message_unref(message);
        if (alive.expired())
            return; // dropped by an observer of the item
    }
}

void GstStreamPlayer::handleMessage(GstMessage *message, bool output)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED:
        if (output && GST_MESSAGE_SRC(message) == GST_OBJECT(m_output.pipeline)) {
            GstState old = GST_STATE_NULL;
            GstState now = GST_STATE_NULL;
            gst_message_parse_state_changed(message, &old, &now, nullptr);
            // The output prerolled: decoded audio reached the sink.
            if (now == GST_STATE_PLAYING || (now == GST_STATE_PAUSED && old == GST_STATE_READY))
                markFlowing();
        }
        break;
    case GST_MESSAGE_EOS:
        if (!output)
            receiverEnded();
        break;
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const QString text = QString::fromUtf8(error ? error->message : "the stream failed");
        const bool transient = !output && error
                               && (error->domain == GST_RESOURCE_ERROR || error->domain == GST_STREAM_ERROR);
        Failure kind = output ? Failure::Other : failureOf(message, error);
        // The parser's general complaint about a stream that ended before a
        // single frame: the server answered and closed without audio.
        if (!output && kind == Failure::Other && error && error->domain == GST_STREAM_ERROR
            && error->code == GST_STREAM_ERROR_FAILED && m_tapFrames.load(std::memory_order_relaxed) == 0)
            kind = Failure::ServerClosed;
        qCDebug(lcPlayback) << (output ? "output error" : "error") << text << (debug ? debug : "");
        g_clear_error(&error);
        g_free(debug);
        if (m_error || (m_startEnded && !m_everReady) || m_retryTimer.isActive())
            return; // reported already
        if (!m_everReady) {
            m_startEnded = true;
            fail(text, kind);
        } else if (transient) {
            connectionDropped(text, kind);
        } else {
            fail(text, kind);
        }
        break;
    }
    case GST_MESSAGE_WARNING: {
        GError *warning = nullptr;
        gst_message_parse_warning(message, &warning, nullptr);
        qCDebug(lcPlayback) << "warning" << (warning ? warning->message : "");
        g_clear_error(&warning);
        break;
    }
    default:
        break;
    }
}

void GstStreamPlayer::onLevel(const LevelMeter::Level &level, bool output, int run)
{
    const qint64 at = level.atNs;
    const qint64 duration = level.durationNs;
    const double db = level.db;
    if (at >= 0) {
        m_detector.addLevel(at, duration, db);
        m_detector.forgetBefore(m_tape->startNs());
    }
    if (!output)
        return;
    if (at >= 0) {
        // The first level of the audio sought: the output has got there.
        // (Levels still queued from before the seek lie elsewhere.)
        if (m_seekTargetNs >= 0 && run == m_outputRun.load() && at + duration > m_seekTargetNs
            && at < m_seekTargetNs + qint64(GST_SECOND))
            m_seekTargetNs = -1;
        if (m_seekTargetNs < 0)
            m_heardUntilNs = at + duration;
    }
    // The clock the item shows runs only while the feed is heard.
    if (m_wantPlay) {
        m_playedNs += duration;
        m_item->setCurrentTimeSeconds(double(m_playedNs) / 1e9);
    }
    // Caught up with the stream by playing on: following it again.
    if (m_wantPlay && !m_live.load() && m_tape->headNs() - m_heardUntilNs < kCaughtUpNs)
        m_live.store(true);
    if (m_levelCallback)
        m_levelCallback(db);
}

void GstStreamPlayer::flowsAgain(qint64 firstNs)
{
    if (m_error)
        return;
    if (m_reconnecting) {
        m_reconnecting = false;
        qCInfo(lcPlayback) << "reconnected to" << m_item->url().toDisplayString();
    }
    // Following the stream, the output's clock ran on through the gap: the
    // new connection's frames would all come too late to be heard. The
    // output starts afresh at the first of them instead.
    if (m_live.load() && !m_outputPaused.load()) {
        qCDebug(lcPlayback) << "new connection's audio from" << double(firstNs) / 1e9;
        seekOutputTo(firstNs);
    }
}

void GstStreamPlayer::markFlowing()
{
    if (m_error)
        return;
    if (m_reconnecting) {
        m_reconnecting = false;
        qCInfo(lcPlayback) << "reconnected to" << m_item->url().toDisplayString();
    }
    if (!m_everReady && !m_startEnded) {
        m_everReady = true;
        if (!m_wantPlay && m_outputPaused.load() && m_output.pipeline)
            gst_element_set_state(m_output.pipeline, GST_STATE_PAUSED); // paused while it started
        const std::weak_ptr<int> alive = m_alive;
        setItemStatus(StreamPlayerItem::ReadyToPlay);
        if (alive.expired())
            return;
        if (m_dropBeforePlay && m_wantPlay) {
            // The server sent a short stream and closed it before its audio
            // was heard: a drop like any other, now that it plays.
            m_dropBeforePlay = false;
            connectionDropped(QStringLiteral("the server closed the stream"));
        }
    }
}

void GstStreamPlayer::receiverEnded()
{
    // A live feed has no end: once it played, an end is a dropped
    // connection (the server closed it).
    qCDebug(lcPlayback) << "end of stream";
    if (m_everReady) {
        connectionDropped(QStringLiteral("the server closed the stream"));
    } else if (!m_tape->isEmpty()) {
        // Received, not heard yet: decided once the output starts.
        stop(m_receiver);
        m_dropBeforePlay = true;
    } else {
        startEndedUnknown();
    }
}

void GstStreamPlayer::startEndedUnknown()
{
    if (m_startEnded || m_error)
        return;
    m_startEnded = true;
    m_wantPlay = false;
    stopAll();
    setItemStatus(StreamPlayerItem::Unknown);
}

void GstStreamPlayer::connectionDropped(const QString &reason, Failure kind)
{
    if (m_error || m_retryTimer.isActive())
        return; // this try already failed
    m_dropKind = kind;
    // The output plays on what the tape holds.
    stop(m_receiver);
    if (!m_wantPlay) {
        if (!m_playedOnce) {
            // Not played yet (the first bytes came at once and the server
            // closed): the tries start with the first play.
            m_dropBeforePlay = true;
            return;
        }
        // Paused: reconnect when playback is wanted again.
        m_needsReconnect = true;
        return;
    }
    // The tries are counted from the first drop until the stream flows
    // again: a try that fails slowly (a network time-out) must not start the
    // count over, or a dead feed would be retried for ever. Only a drop long
    // after the stream came back starts a new count.
    if (!m_reconnecting && (!m_window.isValid() || m_window.elapsed() > m_policy.windowMs)) {
        m_window.start();
        m_tries = 0;
    }
    if (m_tries >= m_policy.delaysMs.size()) {
        qCWarning(lcPlayback) << "giving up on" << m_item->url().toDisplayString() << "after" << m_tries
                              << "tries:" << reason;
        fail(reason, m_dropKind);
        return;
    }
    const int delay = m_policy.delaysMs.at(m_tries++);
    qCInfo(lcPlayback).nospace() << "stream " << m_item->url().toDisplayString() << " dropped (" << reason
                                 << "); try " << m_tries << " of " << m_policy.delaysMs.size() << " in " << delay
                                 << " ms";
    m_reconnecting = true;
    m_retryTimer.start(delay);
}

void GstStreamPlayer::reconnect()
{
    if (!m_wantPlay || m_error)
        return;
    qCInfo(lcPlayback) << "reconnecting to" << m_item->url().toDisplayString();
    stop(m_receiver);
    m_reconnected.store(true);
    if (!m_output.pipeline || !buildReceiver()) {
        // No pipeline could be made: this try failed too.
        QTimer::singleShot(0, this, [this] { connectionDropped(QStringLiteral("the stream player could not be built"), Failure::Other); });
    }
}

void GstStreamPlayer::fail(const QString &description, Failure kind)
{
    m_failure = kind;
    m_error = description.isEmpty() ? QStringLiteral("the stream failed") : description;
    m_retryTimer.stop();
    m_pausedKeepTimer.stop();
    m_reconnecting = false;
    stopAll();
    setItemStatus(StreamPlayerItem::Failed);
}

void GstStreamPlayer::setItemStatus(int status)
{
    // Observers may drop this player while handling the change; keep the
    // item alive and touch nothing of `this` afterwards.
    const std::shared_ptr<StreamPlayerItem> item = m_item;
    item->setStatus(status);
}

// A player for a machine that cannot play sound: it reports the failure
// once, right after the caller has started watching its item.
class SilentFailingPlayer final : public QObject, public StreamPlayer
{
public:
    explicit SilentFailingPlayer(std::shared_ptr<StreamPlayerItem> item)
        : m_item(std::move(item))
    {
        QTimer::singleShot(0, this, [this] {
            const std::shared_ptr<StreamPlayerItem> item = m_item;
            item->setStatus(StreamPlayerItem::Failed);
        });
    }

    std::shared_ptr<StreamPlayerItem> currentItem() const override { return m_item; }
    void play() override {}
    void pause() override {}
    void seekToZero() override {}
    void setAutomaticallyWaitsToMinimizeStalling(bool wait) override { m_waits = wait; }
    bool automaticallyWaitsToMinimizeStalling() const override { return m_waits; }
    double rate() const override { return 0.0; }
    std::optional<QString> error() const override { return GstStreamBackend::noOutputError(); }
    Failure failure() const override { return Failure::NoSoundOutput; }

private:
    std::shared_ptr<StreamPlayerItem> m_item;
    bool m_waits = true;
};

} // namespace

void GstStreamBackend::warmUp()
{
    if (!gstReady())
        return;
    QElapsedTimer clock;
    clock.start();
    // Loads the plugins a stream needs, and through the HTTP source its
    // network library, proxy lookup and TLS backend.
    for (const char *factory : {"souphttpsrc", "parsebin", "mpegaudioparse", "mpg123audiodec", "audioconvert",
                                "audioresample", "volume"}) {
        if (GstElement *element = gst_element_factory_make(factory, nullptr)) {
            gst_object_ref_sink(element);
            gst_element_set_state(element, GST_STATE_READY);
            gst_element_set_state(element, GST_STATE_NULL);
            gst_object_unref(element);
        }
    }
    g_proxy_resolver_get_default();
    // The system's certificate store, read once (the longest part).
    if (GTlsDatabase *certificates = g_tls_backend_get_default_database(g_tls_backend_get_default()))
        g_object_unref(certificates);
    qCDebug(lcPlayback) << "stream engine ready in" << clock.elapsed() << "ms";
}

bool GstStreamBackend::hasAudioOutput()
{
    GstElement *sink = openAudioSink();
    if (!sink)
        return false;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return true;
}

QString GstStreamBackend::noOutputError()
{
    return QStringLiteral("no audio output (no sound server or device)");
}

GstStreamBackend::GstStreamBackend() = default;

GstStreamBackend::GstStreamBackend(ReconnectPolicy policy)
    : m_policy(std::move(policy))
{
}

std::unique_ptr<StreamPlayer> GstStreamBackend::createPlayer(std::shared_ptr<StreamPlayerItem> item)
{
    if (!item)
        return nullptr;
    GstElement *sink = nullptr;
    bool output = false;
    if (m_probe) {
        output = m_probe();
    } else {
        sink = openAudioSink();
        output = sink != nullptr;
    }
    if (m_outputChanged)
        m_outputChanged(output);
    if (!output) {
        qCWarning(lcPlayback) << "not playing" << item->url().toDisplayString() << ":" << noOutputError();
        return std::make_unique<SilentFailingPlayer>(std::move(item));
    }
    return std::make_unique<GstStreamPlayer>(std::move(item), m_policy, m_tapeLimits, sink);
}
