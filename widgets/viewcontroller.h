#pragma once

#include <QPointer>
#include <QWidget>

class QKeyEvent;

// A screen: a widget with the load / appear / disappear lifecycle the app's
// screens are written against, and presentation of another screen over it.
//
// - viewDidLoad() runs once, before the first appearance (or on
//   loadViewIfNeeded()).
// - Containers (the main window's tabs) call beginAppearance()/
//   endAppearance() and beginDisappearance()/endDisappearance() as screens
//   come and go.
// - present() shows a screen over the presenter's window ("over current
//   context"): the presenter stays underneath and gets no disappear/appear
//   calls. dismiss() closes a presented screen (it gets viewWillDisappear and
//   viewDidDisappear) and deletes it afterwards.
class ViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ViewController(QWidget *parent = nullptr);
    ~ViewController() override;

    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_loaded; }
    bool isAppeared() const { return m_appeared; }

    void beginAppearance();
    void endAppearance();
    void beginDisappearance();
    void endDisappearance();

    void present(ViewController *screen, bool animated);
    void dismiss(bool animated);
    ViewController *presentedViewController() const { return m_presented; }
    ViewController *presentingViewController() const { return m_presenting; }

    // Tests switch the slide animations off so presentation is immediate.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();
    static constexpr int kAnimationMs = 250;

Q_SIGNALS:
    // Emitted after a presented screen has been dismissed (before deletion).
    void dismissed();

protected:
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    bool eventFilter(QObject *watched, QEvent *event) override;
    // Escape closes a presented screen (a desktop has no swipe-down).
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_loaded = false;
    bool m_appeared = false;
    bool m_dismissing = false;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
};
