#pragma once
// Runs a step on the next modal widget that opens (a message box, an input box, a file
// dialog), from inside its own event loop. A widget that the step leaves open is closed
// by a guard after a while and the test is told, so a fault fails the test instead of
// hanging it.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace tepora::testing {

class ModalWatch {
public:
    explicit ModalWatch(std::function<void(QWidget*)> step) : step_(std::move(step))
    {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == ignored_)
                return;
            poll_.stop();
            ran_ = true;
            widget_ = modal;
            step_(modal);
            guard_.start(20000);
        });
        poll_.start();
        guard_.setSingleShot(true);
        QObject::connect(&guard_, &QTimer::timeout, [this] {
            if (widget_ && widget_->isVisible()) {
                leftOpen_ = true;
                widget_->close();
            }
        });
    }
    ~ModalWatch()
    {
        EXPECT_FALSE(leftOpen_) << "the modal widget stayed open after the step";
    }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    // A modal widget that is already open and is not the one to watch for.
    void Ignore(QWidget* widget) { ignored_ = widget; }
    bool Ran() const { return ran_; }

private:
    std::function<void(QWidget*)> step_;
    QTimer poll_;
    QTimer guard_;
    QPointer<QWidget> widget_;
    QWidget* ignored_ = nullptr;
    bool ran_ = false;
    bool leftOpen_ = false;
};

} // namespace tepora::testing
