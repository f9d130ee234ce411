#pragma once

#include <QColor>

class AudioSession;

// What the app does once at launch: colour every tab bar and put the audio
// session into the playback category so a stream keeps sounding while the
// window is hidden. Nothing else is prepared here; each screen creates what
// it needs when it is shown.
class AppDelegate
{
public:
    static const QColor tabBarTintColor;     // dark panel grey, 20/255
    static const QColor tabBarSelectedColor; // highlight orange (1, 149/255, 0)

    explicit AppDelegate(AudioSession &audioSession);

    // Applies the tab bar colours to the application (every tab bar created
    // afterwards uses them) and configures the audio session; prints
    // "error" when the session cannot be set up. Always returns true.
    bool didFinishLaunching();

    // The stylesheet that carries the tab bar colours.
    static QString tabBarStyleSheet();

private:
    AudioSession &m_audioSession;
};
