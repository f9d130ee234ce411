#include "core/preferencestore.h"

#include "core/appconfig.h"
#include "core/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUtf8StringView>
#include <QVariant>

namespace {

// Keys are stored as given; QSettings would treat "/" as a group separator
// and needs nothing else escaped for our fixed key set.
QString printedForm(const QVariant &v)
{
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

// QSettings reads almost any bytes as an INI file without complaint (binary
// junk simply yields no keys) and would then overwrite them on the next
// write. A file we wrote is UTF-8 text of section headers, comments and
// "key=value" lines; anything else is damage to be kept aside.
bool looksLikeOurIniFile(const QByteArray &bytes)
{
    if (bytes.contains('\0') || !QUtf8StringView(bytes).isValidUtf8())
        return false;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']'))
            continue;
        if (line.indexOf('=') > 0)
            continue;
        return false;
    }
    return true;
}

bool fileLooksDamaged(const QString &filePath)
{
    QFile file(filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    return !looksLikeOurIniFile(file.readAll());
}

// Moves the damaged file out of the way under a name no earlier damaged copy
// uses; copies it when it cannot be moved, so it is never written over.
void keepAside(const QString &filePath)
{
    const QString stem = filePath + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString aside = stem;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(filePath, aside) || (QFile::copy(filePath, aside) && QFile::remove(filePath)))
        qCWarning(lcPreferences) << "preference file could not be read; kept as" << aside;
    else
        qCWarning(lcPreferences) << "preference file could not be read nor kept aside:" << filePath;
}

} // namespace

SettingsPreferenceStore::SettingsPreferenceStore(const QString &filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    if (fileLooksDamaged(filePath))
        keepAside(filePath);
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    if (m_settings->status() == QSettings::FormatError) {
        // Keep the damaged file so nothing the user had is lost, then start
        // from an empty store.
        m_settings.reset();
        keepAside(filePath);
        m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    }
}

SettingsPreferenceStore::~SettingsPreferenceStore()
{
    if (m_settings)
        m_settings->sync();
}

QString SettingsPreferenceStore::defaultFilePath()
{
    return QDir(AppConfig::dataDirectory()).filePath(QStringLiteral("preferences.ini"));
}

QString SettingsPreferenceStore::filePath() const
{
    return m_settings->fileName();
}

bool SettingsPreferenceStore::exists(const QString &key) const
{
    return m_settings->contains(key);
}

std::optional<QByteArray> SettingsPreferenceStore::data(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return std::nullopt;
}

bool SettingsPreferenceStore::boolValue(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // INI files hand booleans back as the text "true"/"false".
    const QString text = v.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

bool SettingsPreferenceStore::setData(const QString &key, const QByteArray &value)
{
    return write(key, value);
}

bool SettingsPreferenceStore::setBool(const QString &key, bool value)
{
    return write(key, value);
}

bool SettingsPreferenceStore::write(const QString &key, const QVariant &value)
{
    const QVariant previous = m_settings->value(key);
    m_settings->setValue(key, value);
    // Written as changes happen: a crash right after a change loses nothing.
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    // Not on disk: QSettings would go on handing out the new value from its
    // cache, so the previous one is put back.
    if (previous.isValid())
        m_settings->setValue(key, previous);
    else
        m_settings->remove(key);
    return false;
}

bool SettingsPreferenceStore::synchronize()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

QList<QPair<QString, QString>> SettingsPreferenceStore::allEntries() const
{
    QList<QPair<QString, QString>> entries;
    QStringList keys = m_settings->allKeys();
    keys.sort();
    for (const QString &k : std::as_const(keys))
        entries.append({k, printedForm(m_settings->value(k))});
    return entries;
}
