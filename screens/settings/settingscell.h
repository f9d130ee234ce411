#pragma once

#include <QWidget>

class QLabel;

// One row of the settings list: a single label.
class SettingsCell : public QWidget
{
    Q_OBJECT
public:
    static inline const QString reuseIdentifier = QStringLiteral("settingsCell");

    explicit SettingsCell(QWidget *parent = nullptr);
    QLabel *settingsLabel() const { return m_settingsLabel; }

private:
    QLabel *m_settingsLabel;
};
