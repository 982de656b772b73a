// The read-only view's window: what the feed fetched, handed over to the window thread.
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "common/NumTools.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "shell/app/ReadOnlyView.h"
#include "shell/app/RequestService.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

class TReadOnlyWindow final : public QWidget {
public:
    explicit TReadOnlyWindow(const std::string& folder)
        : folder_(folder),
          feed_([path = RequestSocketPathFor(folder)](const std::string& request) {
                    return CallLocalServer(path, request, 10);
                },
                folder,
                [this](const TFeedUpdate& u) {
                    QMetaObject::invokeMethod(this, [this, u] { Show(u); }, Qt::QueuedConnection);
                })
    {
        setObjectName("ReadOnlyView");
        setWindowTitle(Q(std::string(ProgramTitle) + " (read-only view): " + folder));
        auto* layout = new QVBoxLayout(this);
        device_ = new QLabel(this);
        values_ = new QLabel(this);
        values_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(device_);
        layout->addWidget(values_);
        layout->addWidget(new QLabel("Alarms:", this));
        alarms_ = new QListWidget(this);
        alarms_->setMaximumHeight(110);
        layout->addWidget(alarms_);
        auto* row = new QHBoxLayout();
        acknowledge_ = new QPushButton("Acknowledge...", this);
        acknowledge_->setEnabled(false);
        row->addWidget(acknowledge_);
        row->addStretch();
        layout->addLayout(row);
        layout->addWidget(new QLabel("Newest messages:", this));
        messages_ = new QListWidget(this);
        layout->addWidget(messages_, 1);
        state_ = new QLabel("Asking the running program...", this);
        layout->addWidget(state_);
        device_->setObjectName("Device");
        values_->setObjectName("Values");
        alarms_->setObjectName("Alarms");
        acknowledge_->setObjectName("Acknowledge");
        messages_->setObjectName("Messages");
        state_->setObjectName("State");
        resize(640, 560);
        QObject::connect(acknowledge_, &QPushButton::clicked, [this] { Acknowledge(); });
        feed_.Start();
    }
    ~TReadOnlyWindow() override { feed_.Stop(); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        feed_.Stop();
        event->accept();
        if (quitOnClose_)
            QCoreApplication::quit();
    }

public:
    bool quitOnClose_ = false;

private:

private:
    void Show(const TFeedUpdate& u)
    {
        const std::string now = DateTimeText(Clock().Now());
        if (!u.ok) {
            state_->setText(Q(u.why + " (" + now + ")"));
            acknowledge_->setEnabled(false);
            return;
        }
        const TReadOnlyTexts t = ReadOnlyTexts(u.status, DateTimeText);
        device_->setText(Q(t.device));
        std::string values;
        for (const std::string& v : t.values)
            values += (values.empty() ? "" : "\n") + v;
        values_->setText(Q(values));
        alarms_->clear();
        for (const std::string& a : t.alarms)
            alarms_->addItem(Q(a));
        if (t.alarms.empty())
            alarms_->addItem("none");
        acknowledge_->setEnabled(t.canAcknowledge && !asking_);
        messages_->clear();
        for (const std::string& m : t.messages)
            messages_->addItem(Q(m));
        state_->setText(Q("Updated " + now));
    }

    void Acknowledge()
    {
        std::string comment;
        if (!Dialogs().InputQuery("Acknowledge alarms", "Comment:", comment))
            return;
        asking_ = true;
        acknowledge_->setEnabled(false);
        feed_.Send(AckRequest(comment), [this](bool ok, const std::string& text) {
            QMetaObject::invokeMethod(
                this,
                [this, ok, text] {
                    asking_ = false;
                    if (ok)
                        state_->setText(Q(text));
                    else
                        Dialogs().WarningOk(text);
                },
                Qt::QueuedConnection);
        });
    }

    std::string folder_;
    TReadOnlyFeed feed_;
    QLabel* device_ = nullptr;
    QLabel* values_ = nullptr;
    QListWidget* alarms_ = nullptr;
    QPushButton* acknowledge_ = nullptr;
    QListWidget* messages_ = nullptr;
    QLabel* state_ = nullptr;
    bool asking_ = false;
};

} // namespace

int RunReadOnlyView(const std::string& folder)
{
    TReadOnlyWindow window(folder);
    window.quitOnClose_ = true;
    window.show();
    QApplication::exec();
    return 0;
}

std::unique_ptr<QWidget> MakeReadOnlyWindow(const std::string& folder)
{
    return std::make_unique<TReadOnlyWindow>(folder);
}

} // namespace tepora
