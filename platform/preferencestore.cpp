#include "platform/preferencestore.h"

#include "platform/appconfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

Q_LOGGING_CATEGORY(lcPrefs, "talvex.preferences", QtWarningMsg)

namespace {

// Keys are stored as given; QSettings would treat "/" as a group separator
// and needs nothing else escaped for our fixed key set.
QString printedForm(const QVariant &v)
{
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

} // namespace

SettingsPreferenceStore::SettingsPreferenceStore(const QString &filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    if (m_settings->status() == QSettings::FormatError) {
        // Keep the damaged file so nothing the user had is lost, then start
        // from an empty store.
        const QString aside = filePath + QStringLiteral(".corrupt-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        m_settings.reset();
        QFile::rename(filePath, aside);
        qCWarning(lcPrefs) << "preference file could not be read; kept as" << aside;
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

void SettingsPreferenceStore::setData(const QString &key, const QByteArray &value)
{
    m_settings->setValue(key, value);
    // Written as changes happen: a crash right after a change loses nothing.
    m_settings->sync();
}

void SettingsPreferenceStore::setBool(const QString &key, bool value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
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
