/*
 * A settings row: a white label with side margins, transparent to the mouse so that clicks reach
 * the list row underneath it.
 */
#include "screens/settings/settingscell.h"

#include <QHBoxLayout>
#include <QLabel>

SettingsCell::SettingsCell(QWidget *parent)
    : QWidget(parent)
    , m_settingsLabel(new QLabel(this))
{
    setObjectName(reuseIdentifier);
    m_settingsLabel->setObjectName(QStringLiteral("settingsLabel"));
    m_settingsLabel->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(m_settingsLabel);
    // Clicks fall through to the list row underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
