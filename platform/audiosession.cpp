#include "platform/audiosession.h"

#include <QDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// Whether a Unix socket at `path` takes a connection.
bool socketAccepts(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

LinuxAudioSession::LinuxAudioSession(OutputProbe probe)
    : m_probe(std::move(probe))
{
}

bool LinuxAudioSession::soundOutputReachable()
{
    // PULSE_SERVER names servers to try in turn; a TCP one cannot be
    // checked without a round trip and counts as reachable.
    const QByteArray servers = qgetenv("PULSE_SERVER");
    if (!servers.isEmpty()) {
        for (QByteArray server : servers.split(' ')) {
            if (server.startsWith("unix:"))
                server = server.mid(5);
            if (server.startsWith('/')) {
                if (socketAccepts(server))
                    return true;
            } else if (!server.isEmpty()) {
                return true;
            }
        }
    } else if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"); !runtime.isEmpty()) {
        if (socketAccepts(runtime + "/pulse/native"))
            return true;
    }
    // ALSA's playback devices: /dev/snd/pcmC<card>D<device>p.
    return !QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*D*p")}, QDir::System).isEmpty();
}

QString LinuxAudioSession::noOutputError()
{
    return QStringLiteral("No sound output: no sound server (PulseAudio or PipeWire) or audio device was found.");
}

bool LinuxAudioSession::setCategory(Category category, int options, QString *)
{
    m_category = category;
    m_options = options;
    return true;
}

bool LinuxAudioSession::setActive(bool active, QString *error)
{
    if (active && !m_probe()) {
        if (error)
            *error = noOutputError();
        return false;
    }
    m_active = active;
    return true;
}

bool LinuxAudioSession::overrideOutputAudioPort(OutputPort port, QString *error)
{
    // The "speaker" of a desktop is the sound server's default output, where
    // the players already play: routing there needs an output to exist.
    if (port == OutputPort::Speaker && !m_probe()) {
        if (error)
            *error = noOutputError();
        return false;
    }
    m_port = port;
    return true;
}
