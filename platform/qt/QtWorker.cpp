#include "platform/qt/QtWorker.h"

#include <QCloseEvent>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "platform/qt/QtText.h"

namespace tepora {

QtWindowThread::QtWindowThread() : context_(std::make_unique<QObject>()) {}

QtWindowThread::~QtWindowThread() = default;

void QtWindowThread::Post(std::function<void()> fn)
{
    // Queued calls are delivered first in, first out, together with every other event
    // posted to the window thread.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, fn = std::move(fn)] {
            fn();
            // The call may have made RunUntil's condition true. Qt's event dispatcher
            // without glib (QT_NO_GLIB=1) runs the posted calls it finds and then goes
            // on waiting for an event of another kind; a waiting RunUntil is woken so
            // that it looks again at once.
            if (waiting_ > 0)
                if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
                    dispatcher->wakeUp();
        },
        Qt::QueuedConnection);
}

void QtWindowThread::RunUntil(const std::function<bool()>& done)
{
    ++waiting_;
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    --waiting_;
}

QtProgressWindow::QtProgressWindow()
{
    setObjectName("fProgress");
    setWindowTitle(QCoreApplication::applicationName());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    lblText = new QLabel(this);
    lblText->setObjectName("lblText");
    lblText->setTextFormat(Qt::PlainText);
    lblText->setMinimumWidth(340);
    layout->addWidget(lblText);
    pbCount = new QProgressBar(this);
    pbCount->setObjectName("pbCount");
    pbCount->setTextVisible(true);
    layout->addWidget(pbCount);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    connect(btnCancel, &QPushButton::clicked, this, [this] { CancelOnce(); });
}

void QtProgressWindow::ShowProgress(const std::string& text, std::function<void()> cancel)
{
    cancel_ = std::move(cancel);
    const bool wasShown = shown_;
    shown_ = true;
    btnCancel->setEnabled(true);
    lblText->setText(ToQString(text));
    if (!wasShown)
        SetProgressCount(0, 0);
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (!wasShown) {
        // In front of the window the operator works in: a modal dialog when one is
        // open (then this one is modal too, or that dialog would block it), else the
        // active window, else the first one on screen.
        QWidget* owner = QApplication::activeModalWidget();
        setWindowModality(owner ? Qt::ApplicationModal : Qt::NonModal);
        if (!owner)
            owner = QApplication::activeWindow();
        if (!owner || owner == this)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != this && w->isVisible()) {
                    owner = w;
                    break;
                }
        HoldOtherWindows();
        create();
        if (QWindow* own = windowHandle())
            own->setTransientParent(owner && owner != this ? owner->window()->windowHandle() : nullptr);
    }
    show();
    raise();
    activateWindow();
}

void QtProgressWindow::HoldOtherWindows()
{
    // Only windows that take input now are disabled (and later enabled again); one
    // disabled by the program, or by its own disabled parent, keeps that state.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isEnabled()) {
            w->setEnabled(false);
            held_.emplace_back(w);
        }
}

void QtProgressWindow::ReleaseOtherWindows()
{
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        if (*it)
            (*it)->setEnabled(true);
    held_.clear();
}

void QtProgressWindow::SetProgressText(const std::string& text)
{
    if (shown_)
        lblText->setText(ToQString(text));
}

void QtProgressWindow::SetProgressCount(int done, int total)
{
    if (total <= 0) {
        pbCount->setRange(0, 0); // busy
        pbCount->setFormat(QString());
        return;
    }
    pbCount->setRange(0, total);
    pbCount->setValue(std::clamp(done, 0, total));
    pbCount->setFormat(QStringLiteral("%v of %m"));
}

void QtProgressWindow::HideProgress()
{
    shown_ = false;
    cancel_ = nullptr;
    hide();
    ReleaseOtherWindows();
}

void QtProgressWindow::CancelOnce()
{
    if (!cancel_)
        return;
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    btnCancel->setEnabled(false);
    cancel();
}

void QtProgressWindow::reject() { CancelOnce(); }

void QtProgressWindow::closeEvent(QCloseEvent* event)
{
    // The operator's close box asks the job to stop; the window goes when the job has
    // ended. While the program ends the close is taken: quitting closes every window
    // and gives up when one stays.
    if (shown_) {
        CancelOnce();
        if (!ExchangesQuitting()) {
            event->ignore();
            return;
        }
    }
    // Not QDialog's own handling: it would reject(), which here only cancels, and so
    // refuse the close.
    event->accept();
}

} // namespace tepora
