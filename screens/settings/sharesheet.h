#pragma once

#include "widgets/viewcontroller.h"

class QLabel;

// A small sheet that offers one text to share: shown with a Copy button
// that puts it on the clipboard, and Close.
class ShareSheet : public ViewController
{
    Q_OBJECT
public:
    explicit ShareSheet(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void copy();

protected:

private:
    QString m_text;
    QLabel *m_status;
};
