#pragma once

#include "widgets/viewcontroller.h"

#include <QList>
#include <QString>

class QLabel;

// The keyboard shortcuts page, reached from the settings screen: every key
// the app answers to, each with what it does. The keys are written
// as the desktop writes them (QKeySequence's native text).
class ShortcutsViewController : public ViewController
{
    Q_OBJECT
public:
    struct Entry
    {
        QString keys;
        QString action;
    };

    explicit ShortcutsViewController(QWidget *parent = nullptr);

    // Every shortcut, in the order the page lists them.
    static QList<Entry> entries();

    // One keys label and one explanation label an entry, in entries' order.
    const QList<QLabel *> &keyLabels() const { return m_keyLabels; }
    const QList<QLabel *> &actionLabels() const { return m_actionLabels; }

private:
    QList<QLabel *> m_keyLabels;
    QList<QLabel *> m_actionLabels;
};
