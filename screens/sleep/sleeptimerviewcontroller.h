#pragma once

#include <QColor>
#include <QWidget>

class QListWidget;
class QPushButton;
class QToolButton;
class sleeptimer;

// The sleep-timer sheet: a picker of 10 to 60 minutes (30 chosen at first),
// an apply button, "Off" for a countdown that runs, and a close mark. It lies over the player screen, dimming
// it, and reports the choice to its `sleepTimerDelegate`; it goes away after
// apply or close.
class SleepTimerViewController : public QWidget
{
    Q_OBJECT
public:
    explicit SleepTimerViewController(QWidget *parent = nullptr);

    // The chosen duration in minutes (the name is the one the sheet has
    // always used).
    int secondsRemaining = 30;
    // Not owned; the screen that presents the sheet.
    sleeptimer *sleepTimerDelegate = nullptr;

    QListWidget *picker = nullptr;
    QPushButton *applyButton = nullptr;
    // Turns a running countdown off; enabled only while one runs.
    QPushButton *offButton = nullptr;
    QWidget *crossView = nullptr;
    QToolButton *crossButtonAction = nullptr;

    // Covers `host` (following its size) and shows the sheet there.
    void presentOver(QWidget *host);
    // Shows `minutes` (10..60) as the chosen row, e.g. a countdown that runs.
    void selectMinutes(int minutes);
    // Whether a countdown runs (so "Off" has something to turn off).
    void setCountdownRunning(bool running);
    void setBackgroundColor(const QColor &color);

    // Picker data source and delegate.
    int numberOfComponents() const { return 1; }
    int numberOfRows() const { return 6; }
    QString titleForRow(int row) const;
    void didSelectRow(int row);

    void applyButtonPressed();
    void offButtonPressed();
    void crossButtonPressed();
    void crossPreseed();

Q_SIGNALS:
    // The sheet has closed itself; it is deleted soon after.
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void dismiss();

    QColor m_background{0, 0, 0, 128};
};
