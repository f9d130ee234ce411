#pragma once

#include <QList>
#include <QRect>

#include <optional>

class PreferenceStore;

// How the main window was left: its place and size, whether it was
// maximised and which tab it showed, kept in the preference file so the next
// start opens the same way. Where the window goes is decided against the
// screens there are at that start (place()), so a window left on a monitor
// that has since been unplugged still opens where it can be seen.
class WindowMemory
{
public:
    // Tab numbers as the main window counts them (Home 0 ... Settings 3).
    static constexpr int tabCount = 4;

    struct State
    {
        // The window's normal (not maximised) place and size; nothing
        // before the first window was ever kept.
        std::optional<QRect> geometry;
        bool maximized = false;
        int tab = 0;
        bool operator==(const State &) const = default;
    };

    explicit WindowMemory(PreferenceStore &preferences);

    // What was kept; the defaults (no place, Home) for anything missing or
    // unreadable.
    State load() const;
    // Writes what differs from what is kept; false when a write failed.
    bool save(const State &state);

    // Where a window kept at `saved` opens, given the screens' available
    // areas now (`primary` is one of them): where it was when its centre is
    // on one of them, moved and shrunk as little as needed to lie wholly on
    // that screen; otherwise centred on the primary screen, shrunk to it if
    // need be.
    static QRect place(const QRect &saved, const QList<QRect> &screens, const QRect &primary);

private:
    PreferenceStore &m_preferences;
};
