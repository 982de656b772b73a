#pragma once
// The Qt side of the exchange worker: the window thread's event queue and a small
// modal progress window with a Cancel button.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "platform/Worker.h"

class QLabel;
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
};

// "Searching for the incubator ..." with a Cancel button, modal for the whole program
// while shown. Cancel, Escape and the close box call the cancel function (once per
// showing) and leave the window up until the job has ended; a close by the program
// while the program ends is taken.
class QtProgressWindow final : public QDialog, public IProgressView {
    Q_OBJECT
public:
    QtProgressWindow();
    void ShowProgress(const std::string& text, std::function<void()> cancel) override;
    void SetProgressText(const std::string& text) override;
    void HideProgress() override;

    QLabel* lblText;
    QPushButton* btnCancel;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CancelOnce();
    std::function<void()> cancel_;
    bool shown_ = false;
};

} // namespace tepora
