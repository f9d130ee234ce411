#include "platform/gststreambackend.h"

#include "core/logging.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"

#include <QAudio>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <gio/gio.h>
#include <gst/gst.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

const char *const kUserAgent = "Talvex/" TALVEX_VERSION;
// Seconds without a byte before the source gives up on the server.
constexpr guint kNetworkTimeoutS = 10;
// The sound server's buffer and its period: small, as for a live feed.
constexpr gint64 kSinkBufferUs = 100000;
constexpr gint64 kSinkLatencyUs = 10000;
// The level element's period.
constexpr guint64 kLevelIntervalNs = 50 * GST_MSECOND;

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

// The mean power of a level message's channels, in dB; -100 for silence.
double levelRmsDb(const GstStructure *s)
{
    const GValue *rms = gst_structure_get_value(s, "rms");
    if (!rms || !G_VALUE_HOLDS_BOXED(rms))
        return -100.0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GValueArray *channels = static_cast<const GValueArray *>(g_value_get_boxed(rms));
    double power = 0.0;
    guint counted = 0;
    for (guint i = 0; channels && i < channels->n_values; ++i) {
        const double db = g_value_get_double(&channels->values[i]);
        if (std::isfinite(db))
            power += std::pow(10.0, db / 10.0);
        ++counted;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (counted == 0 || power <= 0.0)
        return -100.0;
    return std::max(-100.0, 10.0 * std::log10(power / counted));
}

// Counts nested bus callbacks so the destructor knows whether the notifier
// may be deleted at once.
struct CallbackScope
{
    explicit CallbackScope(int &depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~CallbackScope() { --m_depth; }
    int &m_depth;
};

// One pipeline playing one item. Its bus messages are translated into the
// item's three statuses: ready once decoded audio reaches the sink, failed on
// the first error, unknown when the start ends without either.
class GstStreamPlayer final : public QObject, public StreamPlayer
{
public:
    GstStreamPlayer(std::shared_ptr<StreamPlayerItem> item, GstStreamBackend::ReconnectPolicy policy,
                    GstElement *openedSink);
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
    void setLevelCallback(LevelCallback callback) override { m_levelCallback = std::move(callback); }
    TapCounts tapCounts() const override
    {
        return {m_tapBytes.load(std::memory_order_relaxed), m_tapFrames.load(std::memory_order_relaxed)};
    }

private:
    bool buildPipeline(GstElement *openedSink);
    void stopPipeline();
    void applyOutputVolume();
    void onBusActivity();
    void handleMessage(GstMessage *message);
    void onLevel(const GstStructure *s);
    void markFlowing();
    void startEndedUnknown();
    void connectionDropped(const QString &reason);
    void reconnect();
    void fail(const QString &description);
    void setItemStatus(int status);

    // Streaming-thread callbacks.
    static void onParsedPad(GstElement *parsebin, GstPad *pad, gpointer self);
    static void onPadGone(GstElement *parsebin, GstPad *pad, gpointer self);
    static void onAllPads(GstElement *parsebin, gpointer self);
    static GstPadProbeReturn onTappedFrames(GstPad *pad, GstPadProbeInfo *info, gpointer self);

    std::shared_ptr<StreamPlayerItem> m_item;
    GstStreamBackend::ReconnectPolicy m_policy;
    GstElement *m_pipeline = nullptr;
    GstElement *m_convert = nullptr;
    GstElement *m_volume = nullptr;
    GstBus *m_bus = nullptr;
    QSocketNotifier *m_busNotifier = nullptr;
    // The parsed audio pad being played and its decoder; set and read in
    // the streaming thread (and once the pipeline stopped, on the main one).
    std::mutex m_padLock;
    GstPad *m_audioPad = nullptr;
    GstElement *m_decoder = nullptr;
    std::atomic<qint64> m_tapBytes{0};
    std::atomic<qint64> m_tapFrames{0};
    LevelCallback m_levelCallback;
    QTimer m_retryTimer;
    QTimer m_pausedKeepTimer;
    QElapsedTimer m_window;
    std::optional<QString> m_error;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    double m_volumeGain = 1.0;
    qint64 m_playedNs = 0;
    int m_tries = 0;
    int m_inCallback = 0;
    bool m_waits = true;
    bool m_wantPlay = false;
    bool m_everReady = false;
    bool m_startEnded = false;
    bool m_reconnecting = false;
    bool m_needsReconnect = false;
};

GstStreamPlayer::GstStreamPlayer(std::shared_ptr<StreamPlayerItem> item,
                                 GstStreamBackend::ReconnectPolicy policy, GstElement *openedSink)
    : m_item(std::move(item))
    , m_policy(std::move(policy))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &GstStreamPlayer::reconnect);
    m_pausedKeepTimer.setSingleShot(true);
    connect(&m_pausedKeepTimer, &QTimer::timeout, this, [this] {
        // Paused for long: stop receiving; the next play connects again.
        if (m_wantPlay || m_error || !m_pipeline)
            return;
        qCInfo(lcPlayback) << "paused for long; closing" << m_item->url().toDisplayString();
        stopPipeline();
        m_needsReconnect = true;
    });
    qCDebug(lcPlayback) << "loading" << m_item->url().toDisplayString();
    if (!buildPipeline(openedSink)) {
        // Reported once the caller watches the item, as any start failure.
        QTimer::singleShot(0, this, [this] {
            if (!m_error)
                fail(QStringLiteral("the stream player could not be built"));
        });
    }
}

GstStreamPlayer::~GstStreamPlayer()
{
    m_retryTimer.stop();
    m_pausedKeepTimer.stop();
    stopPipeline();
    qCDebug(lcPlayback) << "dropped" << m_item->url().toDisplayString();
}

bool GstStreamPlayer::buildPipeline(GstElement *openedSink)
{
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
        return true;
    }
    GstElement *sink = openedSink ? openedSink : openAudioSink();
    if (!sink)
        return false;

    GstElement *source = gst_element_factory_make("souphttpsrc", "source");
    GstElement *parse = gst_element_factory_make("parsebin", "parse");
    GstElement *convert = gst_element_factory_make("audioconvert", "convert");
    GstElement *resample = gst_element_factory_make("audioresample", "resample");
    GstElement *level = gst_element_factory_make("level", "level");
    GstElement *volume = gst_element_factory_make("volume", "volume");
    if (!source || !parse || !convert || !resample || !level || !volume) {
        qCWarning(lcPlayback) << "a GStreamer element is missing (souphttpsrc, parsebin, audioconvert,"
                                 " audioresample, level, volume): install the base and good plugins";
        for (GstElement *e : {source, parse, convert, resample, level, volume}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return false;
    }

    const QByteArray location = url.toEncoded();
    g_object_set(source, "location", location.constData(), "user-agent", kUserAgent, "timeout",
                 kNetworkTimeoutS, "retries", 0, "iradio-mode", FALSE, "ssl-strict", TRUE, nullptr);
    g_object_set(level, "interval", kLevelIntervalNs, "post-messages", TRUE, nullptr);

    m_pipeline = gst_pipeline_new("stream");
    gst_bin_add_many(GST_BIN(m_pipeline), source, parse, convert, resample, level, volume, sink, nullptr);
    gst_object_unref(sink); // the bin holds it now
    const bool linked = gst_element_link(source, parse)
                        && gst_element_link_many(convert, resample, level, volume, sink, nullptr);
    if (!linked) {
        qCWarning(lcPlayback) << "the stream pipeline did not link";
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        return false;
    }
    m_convert = convert;
    m_volume = volume;
    m_audioPad = nullptr;
    m_decoder = nullptr;

    g_signal_connect(parse, "pad-added", G_CALLBACK(&GstStreamPlayer::onParsedPad), this);
    g_signal_connect(parse, "pad-removed", G_CALLBACK(&GstStreamPlayer::onPadGone), this);
    g_signal_connect(parse, "no-more-pads", G_CALLBACK(&GstStreamPlayer::onAllPads), this);

    m_bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    GPollFD fd{};
    gst_bus_get_pollfd(m_bus, &fd);
    m_busNotifier = new QSocketNotifier(fd.fd, QSocketNotifier::Read);
    connect(m_busNotifier, &QSocketNotifier::activated, this, &GstStreamPlayer::onBusActivity);

    applyOutputVolume();
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    return true;
}

void GstStreamPlayer::stopPipeline()
{
    if (!m_pipeline)
        return;
    // Joins the streaming thread: no callback runs after this.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    m_busNotifier->setEnabled(false);
    if (m_inCallback > 0)
        m_busNotifier->deleteLater(); // stopped from inside its own signal
    else
        delete m_busNotifier;
    m_busNotifier = nullptr;
    gst_bus_set_flushing(m_bus, TRUE);
    gst_object_unref(m_bus);
    m_bus = nullptr;
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    m_convert = m_volume = nullptr;
    m_audioPad = nullptr;
    m_decoder = nullptr;
}

// The parsed stream appeared: its first audio pad feeds a decoder for its
// caps, and the tap sees each of its frames on the way.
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
    if (!media && !player->m_audioPad) {
        // Not a media stream at all (an HTML error page, a playlist): no
        // audio will follow.
        gchar *text = caps ? gst_caps_to_string(caps) : g_strdup("unknown");
        GError *error = g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "not an audio stream (%s)", text);
        g_free(text);
        if (caps)
            gst_caps_unref(caps);
        gst_element_post_message(parsebin, gst_message_new_error(GST_OBJECT(parsebin), error, nullptr));
        g_error_free(error);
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
        gst_bin_add(GST_BIN(player->m_pipeline), drain);
        gst_element_sync_state_with_parent(drain);
        GstPad *drainSink = gst_element_get_static_pad(drain, "sink");
        gst_pad_link(pad, drainSink);
        gst_object_unref(drainSink);
        return;
    }
    // A new chain of the stream (Ogg starts one at each title) keeps the
    // decoder when it takes the new caps, else gets a new one.
    GstElement *decoder = player->m_decoder;
    if (decoder) {
        GstPad *decoderSink = gst_element_get_static_pad(decoder, "sink");
        const bool fits = gst_pad_query_accept_caps(decoderSink, caps);
        gst_object_unref(decoderSink);
        if (!fits) {
            gst_element_unlink(decoder, player->m_convert);
            gst_element_set_state(decoder, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(player->m_pipeline), decoder);
            decoder = player->m_decoder = nullptr;
        }
    }
    if (!decoder) {
        decoder = makeDecoderFor(caps);
        if (!decoder) {
            gchar *text = gst_caps_to_string(caps);
            GError *error = g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND,
                                        "no decoder for this audio (%s)", text);
            g_free(text);
            gst_caps_unref(caps);
            gst_element_post_message(parsebin, gst_message_new_error(GST_OBJECT(parsebin), error, nullptr));
            g_error_free(error);
            return;
        }
        gst_bin_add(GST_BIN(player->m_pipeline), decoder);
        gst_element_link(decoder, player->m_convert);
        gst_element_sync_state_with_parent(decoder);
        player->m_decoder = decoder;
    }
    gst_caps_unref(caps);
    player->m_audioPad = pad;
    GstPad *decoderSink = gst_element_get_static_pad(decoder, "sink");
    gst_pad_link(pad, decoderSink);
    gst_object_unref(decoderSink);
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
        player->m_audioPad = nullptr; // the chain ended; its decoder waits for the next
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

GstPadProbeReturn GstStreamPlayer::onTappedFrames(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    auto *player = static_cast<GstStreamPlayer *>(self);
    qint64 bytes = 0;
    qint64 frames = 0;
    if (GstBuffer *buffer = gst_pad_probe_info_get_buffer(info)) {
        bytes = qint64(gst_buffer_get_size(buffer));
        frames = 1;
    } else if (GstBufferList *list = gst_pad_probe_info_get_buffer_list(info)) {
        frames = gst_buffer_list_length(list);
        bytes = qint64(gst_buffer_list_calculate_size(list));
    }
    player->m_tapBytes.fetch_add(bytes, std::memory_order_relaxed);
    player->m_tapFrames.fetch_add(frames, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

void GstStreamPlayer::play()
{
    if (m_error) {
        qCDebug(lcPlayback) << "play ignored, the stream failed:" << *m_error;
        return;
    }
    m_pausedKeepTimer.stop();
    m_wantPlay = true;
    if (m_needsReconnect) {
        // Played again after a drop while paused: a fresh set of tries.
        m_needsReconnect = false;
        m_reconnecting = true;
        m_tries = 0;
        m_window.start();
        reconnect();
        return;
    }
    applyOutputVolume();
}

void GstStreamPlayer::pause()
{
    m_wantPlay = false;
    if (m_retryTimer.isActive()) {
        m_retryTimer.stop();
        m_needsReconnect = true;
    }
    applyOutputVolume();
    if (m_pipeline)
        m_pausedKeepTimer.start(m_policy.pausedKeepMs);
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

void GstStreamPlayer::onBusActivity()
{
    CallbackScope scope(m_inCallback);
    const std::weak_ptr<int> alive = m_alive;
    while (m_bus) {
        GstMessage *message = gst_bus_pop(m_bus);
        if (!message)
            break;
        handleMessage(message);
        gst_message_unref(message);
        if (alive.expired())
            return; // dropped by an observer of the item
    }
}

void GstStreamPlayer::handleMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT: {
        const GstStructure *s = gst_message_get_structure(message);
        if (s && gst_structure_has_name(s, "level"))
            onLevel(s);
        break;
    }
    case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_pipeline)) {
            GstState now = GST_STATE_NULL;
            gst_message_parse_state_changed(message, nullptr, &now, nullptr);
            // The pipeline plays once decoded audio reached the sink.
            if (now == GST_STATE_PLAYING)
                markFlowing();
        }
        break;
    case GST_MESSAGE_EOS:
        // A live feed has no end: once it played, an end is a dropped
        // connection (the server closed it).
        qCDebug(lcPlayback) << "end of stream";
        if (m_everReady)
            connectionDropped(QStringLiteral("the server closed the stream"));
        else
            startEndedUnknown();
        break;
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const QString text = QString::fromUtf8(error ? error->message : "the stream failed");
        const bool transient = error && (error->domain == GST_RESOURCE_ERROR || error->domain == GST_STREAM_ERROR);
        qCDebug(lcPlayback) << "error" << text << (debug ? debug : "");
        g_clear_error(&error);
        g_free(debug);
        if (m_error || (m_startEnded && !m_everReady) || m_retryTimer.isActive())
            return; // reported already
        if (!m_everReady) {
            m_startEnded = true;
            fail(text);
        } else if (transient) {
            connectionDropped(text);
        } else {
            fail(text);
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

void GstStreamPlayer::onLevel(const GstStructure *s)
{
    // The clock the item shows runs only while the feed is heard.
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    if (m_wantPlay && gst_structure_get_clock_time(s, "duration", &duration) && GST_CLOCK_TIME_IS_VALID(duration)) {
        m_playedNs += qint64(duration);
        m_item->setCurrentTimeSeconds(double(m_playedNs) / 1e9);
    }
    if (m_levelCallback)
        m_levelCallback(levelRmsDb(s));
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
        setItemStatus(StreamPlayerItem::ReadyToPlay);
    }
}

void GstStreamPlayer::startEndedUnknown()
{
    if (m_startEnded || m_error)
        return;
    m_startEnded = true;
    m_wantPlay = false;
    stopPipeline();
    setItemStatus(StreamPlayerItem::Unknown);
}

void GstStreamPlayer::connectionDropped(const QString &reason)
{
    if (m_error || m_retryTimer.isActive())
        return; // this try already failed
    stopPipeline();
    if (!m_wantPlay) {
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
        fail(reason);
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
    stopPipeline();
    if (!buildPipeline(nullptr)) {
        // No sound output any more, or no pipeline: this try failed too.
        QTimer::singleShot(0, this, [this] { connectionDropped(GstStreamBackend::noOutputError()); });
    }
}

void GstStreamPlayer::fail(const QString &description)
{
    m_error = description.isEmpty() ? QStringLiteral("the stream failed") : description;
    m_retryTimer.stop();
    m_pausedKeepTimer.stop();
    m_reconnecting = false;
    stopPipeline();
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
                                "audioresample", "level", "volume"}) {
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
    return std::make_unique<GstStreamPlayer>(std::move(item), m_policy, sink);
}
