#pragma once

#include "screens/lists/listrowview.h"

#include <QColor>
#include <QMargins>
#include <QString>

class ImageButton;
class QLabel;

// A feed row of any feed list: title, place, department and listener labels
// and the play/pause button carrying the row number in its tag. The lists
// differ only in the outlet names, the department suffix and the style
// (the feeds screen's rows, or the played-feeds rows of Home and
// Favourites), which their row views pass in.
class FeedRowView : public ListRowView
{
    Q_OBJECT
public:
    struct Outlets
    {
        QString title;
        QString place;
        QString department;
        QString listeners;
        QString playButton;
        // The row itself; empty leaves it unnamed.
        QString row = {};
    };

    // How a row looks and takes the pointer and the keyboard.
    struct Style
    {
        QMargins margins;
        // Between the labels; -1 is the widget style's spacing.
        int textSpacing;
        // Point sizes; 0 keeps the app's font (the title then 15 % larger).
        int titlePointSize;
        int textPointSize;
        QColor title;
        QColor place;
        QColor department;
        QColor listeners;
        // Whether Tab stops on the play button.
        bool buttonTakesFocus;
        // Whether a press on the row stays with it (ListRowView::setKeepsPresses).
        bool keepsPresses;

        // Local, Top 100 and Browse's feeds: white labels in the app's font,
        // the list keeps the keyboard.
        static Style feedsScreen();
        // Home's recents and Favourites: a 14 pt title and greyer 11 pt
        // details; the play buttons are in the Tab chain.
        static Style playedFeeds();
    };

    FeedRowView(int listIdentity, const Outlets &outlets, const QString &departmentSuffix,
                const Style &style = Style::feedsScreen(), QWidget *parent = nullptr);

    int listIdentity() const { return m_listIdentity; }

    // Tag = row, the play image from the model, then the labels at once.
    void fill(const QModelIndex &index) override;

    QLabel *titleLabel() const { return m_title; }
    QLabel *placeLabel() const { return m_place; }
    QLabel *departmentLabel() const { return m_department; }
    QLabel *listenersLabel() const { return m_listeners; }
    ImageButton *rowPlayButton() const { return m_playButton; }

Q_SIGNALS:
    void playPressed(ImageButton *sender);

protected:
    QLabel *m_title;
    QLabel *m_place;
    QLabel *m_department;
    QLabel *m_listeners;
    ImageButton *m_playButton;

private:
    int m_listIdentity;
    QString m_departmentSuffix;
};
