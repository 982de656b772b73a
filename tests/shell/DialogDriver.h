#pragma once
// Drives a modal dialog: the given steps run once the dialog's own event loop is
// running (after its show handlers). A dialog that the steps leave open is rejected by
// a guard, and the test is told, so a faulty dialog fails the test instead of hanging it.
// Both timers belong to the driver, so nothing of it fires after the test.
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace tepora::testing {

class ModalDriver {
public:
    // Construct before the command that runs dlg->exec().
    ModalDriver(QDialog* dlg, std::function<void()> steps) : dlg_(dlg), steps_(std::move(steps))
    {
        step_.setSingleShot(true);
        QObject::connect(&step_, &QTimer::timeout, [this] {
            ran_ = true;
            steps_();
        });
        step_.start(0);
        guard_.setSingleShot(true);
        QObject::connect(&guard_, &QTimer::timeout, [this] {
            if (dlg_ && dlg_->isVisible()) {
                leftOpen_ = true;
                dlg_->reject();
            }
        });
        guard_.start(20000);
    }
    ~ModalDriver()
    {
        EXPECT_TRUE(ran_) << "the dialog was never shown modally";
        EXPECT_FALSE(leftOpen_) << "the dialog stayed open after the steps";
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

private:
    QPointer<QDialog> dlg_;
    std::function<void()> steps_;
    QTimer step_;
    QTimer guard_;
    bool ran_ = false;
    bool leftOpen_ = false;
};

} // namespace tepora::testing
