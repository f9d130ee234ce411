#pragma once

#include "screens/lists/listrowview.h"

#include <QString>

class ImageButton;
class QLabel;

// A feed row: title, place, department and listener labels and the play/pause
// button carrying the row number in its tag. The three feed lists differ
// only in the outlet names and the department suffix, which their row view
// classes pass in.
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
    };

    FeedRowView(int listIdentity, const Outlets &outlets, const QString &departmentSuffix,
                QWidget *parent = nullptr);

    int listIdentity() const { return m_listIdentity; }

    // Tag = row, the play image from the model, then the labels at once.
    void fill(const QModelIndex &index) override;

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
