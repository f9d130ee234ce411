/*
 * Launch-time setup that first applies the dark theme, with a tab bar stylesheet built from the
 * two colour constants, and then puts the audio session into the playback category and activates
 * it.
 */
#include "app/appdelegate.h"

#include "core/console.h"
#include "platform/audiosession.h"
#include "widgets/theme.h"

#include <QApplication>

// 20/255 on every channel, so name() gives "#141414", which fills each %1 in the tab bar
// stylesheet.
const QColor AppDelegate::tabBarTintColor = QColor::fromRgbF(20.0f / 255.0f, 20.0f / 255.0f, 20.0f / 255.0f, 1.0f);
// The selected tab colour; name() gives "#ff9500", which fills %2.
const QColor AppDelegate::tabBarSelectedColor = QColor::fromRgbF(1.0f, 149.0f / 255.0f, 0.0f, 1.0f);

AppDelegate::AppDelegate(AudioSession &audioSession)
    : m_audioSession(audioSession)
{}

QString AppDelegate::tabBarStyleSheet()
{
    return QStringLiteral(
               "QTabBar { background: %1; }"
               "QTabWidget::tab-bar { background: %1; }"
               "QTabBar::tab { background: %1; color: #8e8e93; padding: 8px 12px; border: none; }"
               "QTabBar::tab:selected { color: %2; }")
        .arg(tabBarTintColor.name(), tabBarSelectedColor.name());
}

// The theme is applied only when the running instance is a QApplication, because the cast is null
// otherwise.
bool AppDelegate::didFinishLaunching()
{
    // One dark look for every window, dialogs and message boxes included.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        Theme::apply(*app, tabBarStyleSheet());

    QString error;
    bool ok = m_audioSession.setCategory(AudioSession::Category::Playback, AudioSession::NoOptions, &error);
    // Activation is only attempted once the category is in place.
    if (ok)
        ok = m_audioSession.setActive(true, &error);
    // Either failing step ends up here, and launching still counts as finished.
    if (!ok)
        Console::print(QStringLiteral("error"));
    return true;
}
