#pragma once

#include "screens/lists/listrowview.h"

class QLabel;

// A state or county row of the browse list ("secendbrowsercell").
class SecendBrowserTableViewCell final : public ListRowView
{
    Q_OBJECT
public:
    explicit SecendBrowserTableViewCell(QWidget *parent = nullptr);

    void fill(const QModelIndex &index) override;

    QLabel *stateNameLabel;
};
