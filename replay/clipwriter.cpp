/*
 * Writes received stream frames unchanged to files behind an ID3v2.4 tag. kindFor() classifies a
 * caps string, id3Tag() builds the tag from frames with syncsafe sizes, and freePath() picks an
 * unused name. saveClip() writes one clip in a single QSaveFile pass, while FeedRecorder keeps a
 * ".part" file open across append() calls and renames it in stop(). Both check the kind and create
 * the folder before opening a file.
 */
#include "replay/clipwriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace clips {

namespace {

// Puts 7 bits in each byte with the top bit clear, most significant byte first: 200 gives 00 00 01
// 48. Bits above the 28th are lost.
QByteArray syncSafe(quint32 n)
{
    QByteArray out(4, '\0');
    for (int i = 3; i >= 0; --i) {
        out[i] = char(n & 0x7f);
        n >>= 7;
    }
    return out;
}

QByteArray frame(const char id[4], const QByteArray &content)
{
    // Frame header: 4-byte id, syncsafe content size, two zero flag bytes, then the content.
    QByteArray out(id, 4);
    out += syncSafe(quint32(content.size()));
    out += QByteArray(2, '\0');
    out += content;
    return out;
}

QByteArray textFrame(const char id[4], const QString &text)
{
    // The leading 0x03 marks the text as UTF-8.
    return frame(id, QByteArray(1, '\x03') + text.toUtf8());
}

} // namespace

Kind kindFor(const QByteArray &format)
{
    // simplified() collapses whitespace, so the substring checks do not depend on spacing.
    const QByteArray f = format.simplified();
    if (!f.startsWith("audio/mpeg"))
        return Kind::Unsupported;
    // MPEG-1 with layer 3, or with no layer given, counts as MP3; layer 2 is Unsupported.
    if (f.contains("mpegversion=(int)1") && (f.contains("layer=(int)3") || !f.contains("layer=")))
        return Kind::Mp3;
    // AAC counts only in ADTS form, whose frames carry their own headers.
    if ((f.contains("mpegversion=(int)4") || f.contains("mpegversion=(int)2")) && f.contains("stream-format=(string)adts"))
        return Kind::Aac;
    return Kind::Unsupported;
}

QString extension(Kind kind)
{
    switch (kind) {
    case Kind::Mp3:
        return QStringLiteral("mp3");
    case Kind::Aac:
        return QStringLiteral("aac");
    case Kind::Unsupported:
        break;
    }
    return {};
}

QByteArray id3Tag(const Tags &tags)
{
    QByteArray body;
    if (!tags.title.isEmpty())
        body += textFrame("TIT2", tags.title);
    if (!tags.artist.isEmpty())
        body += textFrame("TPE1", tags.artist);
    if (tags.when.isValid())
        body += textFrame("TDRC", tags.when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    // COMM content: encoding byte, language "eng", an empty description ended by one zero byte,
    // then the text.
    if (!tags.comment.isEmpty())
        body += frame("COMM", QByteArray("\x03" "eng", 4) + QByteArray(1, '\0') + tags.comment.toUtf8());
    // "ID3", version 4.0 and no flags, then the body size without this 10-byte header. With no
    // tags set, the tag is this header alone.
    QByteArray out("ID3\x04\x00\x00", 6);
    out += syncSafe(quint32(body.size()));
    out += body;
    return out;
}

namespace {

// A feed title as part of a file name: no path separators, colons, wildcard
// or control characters, no leading dot or dash, at most 80 characters.
QString fileNamePart(const QString &title)
{
    QString out;
    out.reserve(title.size());
    for (const QChar c : title)
        out += (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c)) ? QLatin1Char(' ') : c;
    out = out.simplified();
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('-')))
        out.remove(0, 1);
    // trimmed() after the cut drops a space left at the 80-character edge.
    return out.left(80).trimmed();
}

} // namespace

QString freePath(const QString &directory, const Tags &tags, const QString &what, const QString &extension)
{
    const QDir dir(directory);
    const QString title = fileNamePart(tags.title);
    // An empty title makes the name start with the date.
    const QString stem = (title.isEmpty() ? QString() : title + QLatin1Char(' '))
        + tags.when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + QLatin1Char('-') + what;
    QString path = dir.filePath(stem + QLatin1Char('.') + extension);
    // A name whose ".part" file exists also counts as taken, so a feed still being recorded keeps
    // its name.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".part")); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(extension));
    return path;
}

Result saveClip(const QString &directory, const QString &what, Kind kind, const QList<Tape::Frame> &frames,
                const Tags &tags)
{
    if (kind == Kind::Unsupported)
        return {{}, QStringLiteral("this stream's format cannot be saved as a clip")};
    if (frames.isEmpty())
        return {{}, QStringLiteral("nothing has been received yet")};
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return {{}, QStringLiteral("the folder \"%1\" cannot be created").arg(directory)};
    const QString path = freePath(directory, tags, what, extension(kind));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {{}, file.errorString()};
    // Stops at the first failed write, so the error is taken before anything else touches the
    // file.
    bool written = file.write(id3Tag(tags)) >= 0;
    for (const Tape::Frame &f : frames) {
        if (!written)
            break;
        written = file.write(f.bytes) == f.bytes.size();
    }
    if (!written) {
        const QString error = file.errorString();
        // Discards the temporary file, so no partial clip appears.
        file.cancelWriting();
        return {{}, error};
    }
    if (!file.commit())
        return {{}, file.errorString()};
    return {path, {}};
}

FeedRecorder::~FeedRecorder()
{
    // A recorder destroyed while open gets its file finished and named, as stop() does.
    if (m_file.isOpen())
        stop();
}

bool FeedRecorder::start(const QString &directory, Kind kind, const Tags &tags)
{
    // Cleared before the checks, so even a refused start resets error() and bytesWritten().
    m_error.clear();
    m_written = 0;
    if (m_file.isOpen()) {
        m_error = QStringLiteral("already recording");
        return false;
    }
    if (kind == Kind::Unsupported) {
        m_error = QStringLiteral("this stream's format cannot be recorded");
        return false;
    }
    if (directory.isEmpty() || !QDir().mkpath(directory)) {
        m_error = QStringLiteral("the folder \"%1\" cannot be created").arg(directory);
        return false;
    }
    m_finalPath = freePath(directory, tags, QStringLiteral("feed"), extension(kind));
    m_file.setFileName(m_finalPath + QStringLiteral(".part"));
    // NewOnly refuses an existing ".part" file instead of writing over it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    const QByteArray tag = id3Tag(tags);
    // Kept so that append() can cut the file back to whole frames.
    m_headerBytes = tag.size();
    if (m_file.write(tag) != tag.size()) {
        m_error = m_file.errorString();
        m_file.close();
        // A failed start leaves no ".part" file behind.
        m_file.remove();
        return false;
    }
    return true;
}

bool FeedRecorder::append(const QByteArray &frame)
{
    if (!m_file.isOpen())
        return false;
    if (m_file.write(frame) != frame.size()) {
        m_error = m_file.errorString();
        // The whole frames written so far stay, under the final name.
        m_file.resize(m_headerBytes + m_written);
        m_file.close();
        QFile::rename(m_file.fileName(), m_finalPath);
        return false;
    }
    m_written += frame.size();
    return true;
}

Result FeedRecorder::stop()
{
    if (!m_file.isOpen())
        return {{}, m_error.isEmpty() ? QStringLiteral("not recording") : m_error};
    // The flush result is taken before close(). On failure, the ".part" file stays under that
    // name.
    const bool flushed = m_file.flush();
    m_file.close();
    if (!flushed) {
        m_error = m_file.errorString();
        return {{}, m_error};
    }
    // A failed rename also leaves the data in the ".part" file.
    if (!QFile::rename(m_file.fileName(), m_finalPath)) {
        m_error = QStringLiteral("the recording could not be named \"%1\"").arg(m_finalPath);
        return {{}, m_error};
    }
    return {m_finalPath, {}};
}

} // namespace clips
