#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

class QSettings;
class QVariant;

// The per-user key-value preference store: the app's only persistence.
// Values are data (encoded lists) or booleans; a boolean never written
// reads as false.
class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;

    virtual bool exists(const QString &key) const = 0;
    // The stored bytes, or nothing when the key holds no value.
    virtual std::optional<QByteArray> data(const QString &key) const = 0;
    virtual bool boolValue(const QString &key) const = 0;
    // Written to disk at once; false when that failed (an unwritable or full
    // folder), and then the store keeps holding the previous value, so what
    // is read matches what is on disk.
    virtual bool setData(const QString &key, const QByteArray &value) = 0;
    virtual bool setBool(const QString &key, bool value) = 0;
    // Writes pending changes to disk; false when that failed.
    virtual bool synchronize() = 0;
    // Every entry as (key, printed form of the value), keys sorted.
    virtual QList<QPair<QString, QString>> allEntries() const = 0;
};

// The real store: an INI file written through QSettings, which replaces the
// file atomically on every write. A file that cannot be parsed is kept aside
// as "<name>.corrupt-<time>" before anything new is written over it.
class SettingsPreferenceStore final : public PreferenceStore
{
public:
    explicit SettingsPreferenceStore(const QString &filePath);
    ~SettingsPreferenceStore() override;

    // preferences.ini under TALVEX_DATA_DIR, else under the XDG config dir.
    static QString defaultFilePath();

    QString filePath() const;

    bool exists(const QString &key) const override;
    std::optional<QByteArray> data(const QString &key) const override;
    bool boolValue(const QString &key) const override;
    bool setData(const QString &key, const QByteArray &value) override;
    bool setBool(const QString &key, bool value) override;
    bool synchronize() override;
    QList<QPair<QString, QString>> allEntries() const override;

private:
    bool write(const QString &key, const QVariant &value);

    std::unique_ptr<QSettings> m_settings;
};
