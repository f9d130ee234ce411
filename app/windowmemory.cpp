/*
 * Keeps the main window's place, maximised flag and last tab as text preferences, and decides
 * where a kept window reopens. load() falls back to defaults for any missing or malformed entry.
 * save() reads the kept state first and writes only the keys that differ or do not exist yet.
 * place() is pure, so the caller supplies the current screens' available areas.
 */
#include "app/windowmemory.h"

#include "core/preferencestore.h"
#include "library/preferencekeys.h"

#include <QByteArrayList>

namespace {

// The stored names of the tabs, in the main window's order.
const char *const tabNames[WindowMemory::tabCount] = {"home", "feeds", "favourites", "settings"};

// Accepts "x,y,w,h" with optional spaces: "10, 20, 800, 600" gives QRect(10,20,800,600). The wrong
// number of parts, any non-integer, or a zero or negative size gives nullopt, so load() keeps no
// geometry.
std::optional<QRect> parseGeometry(const QByteArray &text)
{
    const QByteArrayList parts = text.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QRect rect(values[0], values[1], values[2], values[3]);
    if (rect.width() <= 0 || rect.height() <= 0)
        return std::nullopt;
    return rect;
}

// Writes the same comma form that parseGeometry reads, with no spaces.
QByteArray formatGeometry(const QRect &rect)
{
    return QByteArray::number(rect.x()) + ',' + QByteArray::number(rect.y()) + ',' + QByteArray::number(rect.width())
        + ',' + QByteArray::number(rect.height());
}

// `rect` shrunk to fit `area` and moved the least distance to lie in it.
QRect fitted(QRect rect, const QRect &area)
{
    // Shrinking first keeps the qBound limits ordered (lower never above upper).
    rect.setWidth(qMin(rect.width(), area.width()));
    rect.setHeight(qMin(rect.height(), area.height()));
    // area.right() is left+width-1, hence the +1. In a 1920-wide area at x=0, a 400-wide rect at
    // x=1800 may start at most at 1520, so it moves there.
    rect.moveLeft(qBound(area.left(), rect.left(), area.right() + 1 - rect.width()));
    rect.moveTop(qBound(area.top(), rect.top(), area.bottom() + 1 - rect.height()));
    return rect;
}

} // namespace

WindowMemory::WindowMemory(PreferenceStore &preferences)
    : m_preferences(preferences)
{
}

WindowMemory::State WindowMemory::load() const
{
    State state;
    if (const std::optional<QByteArray> geometry = m_preferences.data(PreferenceKeys::windowGeometry))
        state.geometry = parseGeometry(*geometry);
    state.maximized = m_preferences.boolValue(PreferenceKeys::windowMaximized);
    // An unrecognised tab name leaves the tab at Home (0).
    if (const std::optional<QByteArray> tab = m_preferences.data(PreferenceKeys::lastTab)) {
        for (int i = 0; i < tabCount; ++i) {
            if (*tab == tabNames[i])
                state.tab = i;
        }
    }
    return state;
}

bool WindowMemory::save(const State &state)
{
    // A State without geometry never erases stored geometry. A flag or tab equal to the default is
    // still written when its key is absent, so the first save stores both.
    const State kept = load();
    bool written = true;
    if (state.geometry && state.geometry != kept.geometry)
        written &= m_preferences.setData(PreferenceKeys::windowGeometry, formatGeometry(*state.geometry));
    if (state.maximized != kept.maximized || !m_preferences.exists(PreferenceKeys::windowMaximized))
        written &= m_preferences.setBool(PreferenceKeys::windowMaximized, state.maximized);
    // An out-of-range tab is not written at all.
    if (state.tab >= 0 && state.tab < tabCount
        && (state.tab != kept.tab || !m_preferences.exists(PreferenceKeys::lastTab)))
        written &= m_preferences.setData(PreferenceKeys::lastTab, QByteArray(tabNames[state.tab]));
    return written;
}

QRect WindowMemory::place(const QRect &saved, const QList<QRect> &screens, const QRect &primary)
{
    // The first screen containing the saved centre wins, even when screens overlap.
    for (const QRect &screen : screens) {
        if (screen.contains(saved.center()))
            return fitted(saved, screen);
    }
    // The size is first capped to the primary screen, then centred on it. The final fit clamps any
    // pixel that the centring rounding pushed past an edge.
    QRect centred = fitted(QRect(QPoint(0, 0), saved.size()), QRect(QPoint(0, 0), primary.size()));
    centred.moveCenter(primary.center());
    return fitted(centred, primary);
}
