/*
 * Builds the keyboard-shortcuts page: a fixed, ordered list of key texts with their explanations,
 * shown in a vertically scrolling column under a title bar with a Done button. entries() produces
 * the list, converting each QKeySequence to the platform's native text; the constructor turns each
 * entry into a bold orange keys label above a wrapped action label. The created labels are kept in
 * two parallel lists whose indices match entries(), so callers can look up the labels of entry i.
 * Done dismisses the page through ViewController::dismiss.
 */
#include "screens/settings/shortcutsviewcontroller.h"

#include "widgets/columnlayout.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// One sequence as the desktop writes it, e.g. "Ctrl+Q" on most desktops and "⌘Q" on macOS.
QString keys(const QKeySequence &sequence)
{
    return sequence.toString(QKeySequence::NativeText);
}

// Several sequences that share one explanation, joined with ", ", e.g. Up and Down give "Up,
// Down".
QString keys(std::initializer_list<QKeySequence> sequences)
{
    QStringList texts;
    for (const QKeySequence &s : sequences)
        texts.append(keys(s));
    return texts.join(QStringLiteral(", "));
}

} // namespace

// Built anew on each call, so the constructor and any other caller see the same order; some keys
// (Escape, Left, Backspace) appear in more than one entry, once for each context in which they
// mean something different.
QList<ShortcutsViewController::Entry> ShortcutsViewController::entries()
{
    const QStringList tabs{QStringLiteral("Home"), QStringLiteral("Feeds"), QStringLiteral("Favourites"),
                           QStringLiteral("Settings")};
    QList<Entry> list;
    // Ctrl+1 to Ctrl+4 show the tabs in the order of `tabs`: i = 2 gives Ctrl+3 and "Show
    // Favourites". Adding Key_1 + i relies on Qt's digit key codes being consecutive, so the loop
    // works only for up to nine tabs.
    for (int i = 0; i < tabs.size(); ++i)
        list.append({keys(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i))), QStringLiteral("Show %1").arg(tabs[i])});
    list.append({
        {keys(QKeySequence(Qt::Key_Space)), QStringLiteral("Play or pause the feed")},
        {keys(QKeySequence(Qt::Key_M)), QStringLiteral("Mute, or bring the volume back")},
        {keys({QKeySequence(Qt::Key_Up), QKeySequence(Qt::Key_Down)}), QStringLiteral("Move between the rows of a list")},
        {keys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}),
         QStringLiteral("Play or pause the row's feed (in Browse: open the row; in Settings: open it)")},
        {keys(QKeySequence(Qt::CTRL | Qt::Key_P)), QStringLiteral("Open the player for the feed that plays")},
        {keys(QKeySequence(QKeySequence::Find)), QStringLiteral("Search the feeds (on Feeds)")},
        {keys(QKeySequence(Qt::Key_Delete)), QStringLiteral("Remove the chosen favourite (on Favourites)")},
        {keys({QKeySequence(Qt::Key_Left), QKeySequence(Qt::Key_Right)}),
         QStringLiteral("Previous or next list: Local, Top 100, Browse (on Feeds)")},
        {keys({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Left)}),
         QStringLiteral("Leave the player")},
        {keys(QKeySequence(Qt::Key_Left)), QStringLiteral("Back 10 seconds (in the player)")},
        {keys(QKeySequence(Qt::Key_R)), QStringLiteral("Replay the last transmission (in the player)")},
        {keys({QKeySequence(Qt::Key_L), QKeySequence(Qt::Key_End)}), QStringLiteral("Back to live (in the player)")},
        {keys(QKeySequence(Qt::Key_Home)), QStringLiteral("The oldest audio kept (in the player)")},
        {keys(QKeySequence(Qt::Key_C)), QStringLiteral("Save a clip (in the player)")},
        {keys(QKeySequence(Qt::Key_Escape)), QStringLiteral("Close a page or sheet (About, the sleep timer…)")},
        {keys(QKeySequence(Qt::Key_Backspace)), QStringLiteral("One level up in Browse (on Feeds)")},
        {keys(QKeySequence(Qt::CTRL | Qt::Key_Q)), QStringLiteral("Quit Talvex")},
        {keys({QKeySequence(Qt::Key_MediaTogglePlayPause), QKeySequence(Qt::Key_MediaPlay),
               QKeySequence(Qt::Key_MediaPause)}),
         QStringLiteral("Play or pause, also from other windows (through the desktop's media controls, MPRIS)")},
    });
    // 4 tab entries plus the 20 listed after them, 24 in all.
    return list;
}

ShortcutsViewController::ShortcutsViewController(QWidget *parent)
    : ViewController(parent)
{
    setObjectName(QStringLiteral("ShortcutsViewController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ShortcutsViewController { background: rgb(20, 20, 20); }"
                                 "#ShortcutsViewController QLabel { color: white; }"
                                 "#ShortcutsViewController QPushButton { color: rgb(255, 149, 0); }"));

    auto *outer = new ColumnLayout(this);
    outer->setContentsMargins(16, 8, 16, 16);
    auto *bar = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Keyboard shortcuts"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    bar->addWidget(title, 1);
    auto *close = new QPushButton(QStringLiteral("Done"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, [this] { dismiss(true); });
    bar->addWidget(close);
    outer->addLayout(bar);

    // Keys above what they do: long key names and explanations both fit a
    // phone's width.
    auto *scroll = new QScrollArea(this);
    // Resizable content follows the viewport's width, which lets the word-wrapped labels break
    // lines instead of growing sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scrolling, long key names and explanations must wrap to the page's width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the scroll area and its viewport transparent, so the page's dark background shows
    // behind the rows.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Created without a parent; scroll->setWidget below takes ownership of it.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("shortcutsList"));
    content->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    auto *rows = new QVBoxLayout(content);
    rows->setSpacing(2);
    for (const Entry &entry : entries()) {
        auto *keysLabel = new QLabel(entry.keys, content);
        keysLabel->setObjectName(QStringLiteral("shortcutKeys"));
        keysLabel->setWordWrap(true);
        keysLabel->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(255, 149, 0);"));
        auto *actionLabel = new QLabel(entry.action, content);
        actionLabel->setObjectName(QStringLiteral("shortcutAction"));
        actionLabel->setWordWrap(true);
        // Space before each keys/action pair keeps separate entries apart, while the pair itself
        // stays close under the layout's spacing of 2.
        rows->addSpacing(10);
        rows->addWidget(keysLabel);
        rows->addWidget(actionLabel);
        // Appended in the same loop as the rows, so index i of both lists belongs to entries()[i].
        m_keyLabels.append(keysLabel);
        m_actionLabels.append(actionLabel);
    }
    // Keeps the rows at the top when the list is shorter than the viewport.
    rows->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
}
