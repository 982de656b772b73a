#pragma once
// The Qt side of the exchange worker: the window thread's event queue and a small
// progress window with a Cancel button.
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Worker.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tepora {

// Posts to the application's event queue; RunUntil handles events (no event loop of
// its own, so it keeps working after the application has been told to quit).
// Functions still queued when the object is destroyed are dropped.
class QtWindowThread final : public IWindowThread {
public:
    QtWindowThread();
    ~QtWindowThread() override;
    void Post(std::function<void()> fn) override;
    void RunUntil(const std::function<bool()>& done) override;

private:
    std::unique_ptr<QObject> context_;
    int waiting_ = 0; // RunUntil calls in progress (window thread only)
};

// "Searching for the incubator ..." with a Cancel button, in front of the program's
// windows while shown. Cancel, Escape and the close box call the cancel function (once
// per showing) and leave the window up until the job has ended; a close by the program
// while the program ends is taken.
// The operator can start nothing else meanwhile: the program's other windows take no
// input while it is shown, and get back exactly the enabled state they had. It is not
// modal itself, so the main window's close box still reaches the main window (Qt drops
// a close asked of a window that a modal one blocks). Shown while a modal dialog is
// open, it is modal in front of that dialog, which blocks the rest anyway.
class QtProgressWindow final : public QDialog, public IProgressView {
    Q_OBJECT
public:
    QtProgressWindow();
    void ShowProgress(const std::string& text, std::function<void()> cancel) override;
    void SetProgressText(const std::string& text) override;
    void SetProgressCount(int done, int total) override;
    void HideProgress() override;

    QLabel* lblText;
    // Busy while the job names no count, else "done of total".
    QProgressBar* pbCount;
    QPushButton* btnCancel;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CancelOnce();
    void HoldOtherWindows();
    void ReleaseOtherWindows();
    std::function<void()> cancel_;
    std::vector<QPointer<QWidget>> held_; // windows this one disabled, in that order
    bool shown_ = false;
};

} // namespace tepora
