#include "profiles/ui/uProfilesPage.h"

#include <QCheckBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <memory>

#include "common/AuditReason.h"
#include "platform/CommandGuard.h"
#include "platform/Dialogs.h"
#include "platform/SystemInfo.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Widgets.h"
#include "profiles/ProfileRun.h"
#include "profiles/ProfilesForm.h"
#include "profiles/ui/uProfileEntry.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

QString Q(const std::string& text) { return ToQString(text); }

QLabel* MakeNote(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    QLabel* label = MakeLabel(parent, name, QString(), left, top);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setGeometry(left, top, width, height);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

TfProfilesPage::TfProfilesPage(std::function<TfProfileEntry*()> entryDialog, QWidget* parent)
    : QWidget(parent), entryDialog_(std::move(entryDialog))
{
    setObjectName(QStringLiteral("ProfilesPage"));

    lbProfiles = new QListWidget(this);
    lbProfiles->setObjectName(QStringLiteral("lbProfiles"));
    lbProfiles->setGeometry(8, 8, 180, 170);
    btnNewProfile = MakeButton(this, "btnNewProfile", QStringLiteral("New profile..."), 8, 184, 180, 23);
    btnRenameProfile = MakeButton(this, "btnRenameProfile", QStringLiteral("Rename..."), 8, 210, 180, 23);
    btnDeleteProfile = MakeButton(this, "btnDeleteProfile", QStringLiteral("Delete profile"), 8, 236, 180, 23);

    lblProfileError = MakeNote(this, "lblProfileError", 196, 8, 550, 16);
    QPalette red = lblProfileError->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblProfileError->setPalette(red);

    sgSteps = new QTableWidget(0, 5, this);
    sgSteps->setObjectName(QStringLiteral("sgSteps"));
    sgSteps->setGeometry(196, 28, 460, 180);
    sgSteps->verticalHeader()->hide();
    sgSteps->verticalHeader()->setDefaultSectionSize(18);
    sgSteps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgSteps->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgSteps->setSelectionMode(QAbstractItemView::SingleSelection);
    sgSteps->setWordWrap(false);

    btnNewStep = MakeButton(this, "btnNewStep", QStringLiteral("New step..."), 664, 28, 82, 25);
    btnEditStep = MakeButton(this, "btnEditStep", QStringLiteral("Edit..."), 664, 56, 82, 25);
    btnDeleteStep = MakeButton(this, "btnDeleteStep", QStringLiteral("Delete"), 664, 84, 82, 25);
    btnMoveUp = MakeButton(this, "btnMoveUp", QStringLiteral("Move up"), 664, 112, 82, 25);
    btnMoveDown = MakeButton(this, "btnMoveDown", QStringLiteral("Move down"), 664, 140, 82, 25);
    btnRun = MakeButton(this, "btnRun", QStringLiteral("Run"), 196, 216, 75, 25);
    btnStop = MakeButton(this, "btnStop", QStringLiteral("Stop"), 276, 216, 75, 25);
    lblRun = MakeNote(this, "lblRun", 196, 246, 550, 32);
    lblCO2Note = MakeNote(this, "lblCO2Note", 196, 280, 550, 32);

    connect(lbProfiles, &QListWidget::currentRowChanged, this, [this] {
        ShowSteps();
        EnableButtons();
    });
    connect(sgSteps, &QTableWidget::itemSelectionChanged, this, [this] { EnableButtons(); });
    connect(sgSteps, &QTableWidget::cellDoubleClicked, this, [this] { btnEditStepClick(); });
    connect(btnNewProfile, &QPushButton::clicked, this, [this] { btnNewProfileClick(); });
    connect(btnRenameProfile, &QPushButton::clicked, this, [this] { btnRenameProfileClick(); });
    connect(btnDeleteProfile, &QPushButton::clicked, this, [this] { btnDeleteProfileClick(); });
    connect(btnNewStep, &QPushButton::clicked, this, [this] { btnNewStepClick(); });
    connect(btnEditStep, &QPushButton::clicked, this, [this] { btnEditStepClick(); });
    connect(btnDeleteStep, &QPushButton::clicked, this, [this] { btnDeleteStepClick(); });
    connect(btnMoveUp, &QPushButton::clicked, this, [this] { btnMoveUpClick(); });
    connect(btnMoveDown, &QPushButton::clicked, this, [this] { btnMoveDownClick(); });
    connect(btnRun, &QPushButton::clicked, this, [this] { btnRunClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });

    runTimer_ = new QTimer(this);
    runTimer_->setInterval(1000);
    connect(runTimer_, &QTimer::timeout, this, [this] { RefreshRun(); });

    RefreshProfilesInBackground();
    RefreshRun();
}

TfProfilesPage::~TfProfilesPage()
{
    // A list posted meanwhile goes with the page (queued calls to a deleted object are
    // dropped).
    if (lister_.joinable())
        lister_.join();
}

void TfProfilesPage::showEvent(QShowEvent* event)
{
    // Files may have been added or edited by hand meanwhile.
    RefreshProfilesInBackground();
    RefreshRun();
    runTimer_->start();
    QWidget::showEvent(event);
}

void TfProfilesPage::hideEvent(QHideEvent* event)
{
    runTimer_->stop();
    QWidget::hideEvent(event);
}

const TProfileListEntry* TfProfilesPage::Chosen() const
{
    const int row = lbProfiles->currentRow();
    if (row < 0 || row >= static_cast<int>(profiles_.size()))
        return nullptr;
    return &profiles_[row];
}

int TfProfilesPage::ChosenStep() const
{
    const QList<QTableWidgetItem*> selected = sgSteps->selectedItems();
    return selected.isEmpty() ? -1 : selected.front()->row();
}

void TfProfilesPage::RefreshProfiles()
{
    ++listGeneration_;
    ShowProfiles(ListProfiles(ProfilesFolder()));
}

void TfProfilesPage::RefreshProfilesInBackground()
{
    if (listing_) {
        listAgain_ = true; // files may have changed since that reading began
        return;
    }
    if (lister_.joinable())
        lister_.join(); // done: it posted its list
    listing_ = true;
    const unsigned generation = ++listGeneration_;
    const std::string folder = ProfilesFolder();
    lister_ = std::thread([this, generation, folder] {
        auto list = std::make_shared<std::vector<TProfileListEntry>>(ListProfiles(folder));
        QMetaObject::invokeMethod(
            this,
            [this, generation, list] {
                listing_ = false;
                if (generation == listGeneration_)
                    ShowProfiles(std::move(*list));
                if (listAgain_) {
                    listAgain_ = false;
                    RefreshProfilesInBackground();
                }
            },
            Qt::QueuedConnection);
    });
}

void TfProfilesPage::ShowProfiles(std::vector<TProfileListEntry> profiles)
{
    const TProfileListEntry* chosen = Chosen();
    const std::string keep = chosen ? chosen->path : std::string();
    profiles_ = std::move(profiles);
    const QSignalBlocker block(lbProfiles);
    lbProfiles->clear();
    for (const TProfileListEntry& e : profiles_) {
        auto* item = new QListWidgetItem(lbProfiles);
        if (e.read.ok) {
            item->setText(Q(e.read.profile.name));
        } else {
            item->setText(Q(e.fileName + ": " + e.read.error));
            item->setForeground(Qt::red);
        }
        item->setToolTip(Q(e.path));
    }
    SelectProfile(keep);
}

void TfProfilesPage::SelectProfile(const std::string& path)
{
    int row = profiles_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < profiles_.size(); ++i)
        if (profiles_[i].path == path)
            row = static_cast<int>(i);
    {
        const QSignalBlocker block(lbProfiles);
        lbProfiles->setCurrentRow(row);
    }
    ShowSteps();
    EnableButtons();
}

void TfProfilesPage::ShowSteps()
{
    const bool co2 = IsCO2Device(DeviceName);
    QStringList headers = {QStringLiteral("No."), QStringLiteral("Name"), QStringLiteral("Active"),
                           QStringLiteral("Duration"), QString::fromUtf8("Temp. (\u00B0C)")};
    if (co2)
        headers << QStringLiteral("CO2 (vol%)") << QStringLiteral("UV lamp");
    sgSteps->setColumnCount(headers.size());
    sgSteps->setHorizontalHeaderLabels(headers);
    const int widths[] = {30, 118, 44, 76, 70, 64, 56};
    for (int c = 0; c < headers.size(); ++c)
        sgSteps->setColumnWidth(c, widths[c]);
    lblCO2Note->setText(co2 ? QString::fromUtf8(CO2NotSentNote) : QString());

    const TProfileListEntry* chosen = Chosen();
    lblProfileError->setText(chosen && !chosen->read.ok
                                 ? Q("This file cannot be used: " + chosen->read.error)
                                 : QString());
    const std::vector<TProfileStep> none;
    const std::vector<TProfileStep>& steps = chosen && chosen->read.ok ? chosen->read.profile.steps : none;
    const TRunStatus run = ProfileRun().Status();
    const int runningRow = chosen && run.active && run.file == chosen->path ? run.position.step : -1;
    runFileShown_ = run.active ? run.file : std::string();
    runStepShown_ = run.active ? run.position.step : -1;

    sgSteps->setRowCount(static_cast<int>(steps.size()));
    for (int r = 0; r < static_cast<int>(steps.size()); ++r) {
        const TProfileStep& s = steps[r];
        QStringList cells = {QString::number(r + 1), Q(s.name), s.active ? QStringLiteral("yes") : QStringLiteral("no"),
                             Q(DurationText(s.duration)), Q(NumberText(s.temperature))};
        if (co2)
            cells << Q(NumberText(s.co2))
                  << (s.uvLamp ? Q("on " + UVLampDurationText(s.uvLampMinutes)) : QStringLiteral("off"));
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (r == runningRow) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            sgSteps->setItem(r, c, item);
        }
    }
}

void TfProfilesPage::EnableButtons()
{
    const TProfileListEntry* chosen = Chosen();
    const bool ok = chosen && chosen->read.ok;
    const int step = ChosenStep();
    const int count = ok ? static_cast<int>(chosen->read.profile.steps.size()) : 0;
    btnRenameProfile->setEnabled(ok);
    btnDeleteProfile->setEnabled(chosen != nullptr);
    btnNewStep->setEnabled(ok);
    btnEditStep->setEnabled(ok && step >= 0);
    btnDeleteStep->setEnabled(ok && step >= 0);
    btnMoveUp->setEnabled(ok && step > 0);
    btnMoveDown->setEnabled(ok && step >= 0 && step + 1 < count);
    btnRun->setEnabled(ok);
    btnStop->setEnabled(ProfileRun().Active());
}

void TfProfilesPage::RefreshRun()
{
    const TRunStatus run = ProfileRun().Status();
    lblRun->setText(Q(RunStatusText(run, NowUtc())));
    // The running step is shown in bold: redraw the steps when it moved on.
    const std::string file = run.active ? run.file : std::string();
    const int step = run.active ? run.position.step : -1;
    if (file != runFileShown_ || step != runStepShown_) {
        const int row = ChosenStep();
        ShowSteps();
        if (row >= 0 && row < sgSteps->rowCount())
            sgSteps->selectRow(row);
    }
    EnableButtons();
}

void TfProfilesPage::btnNewProfileClick()
{
    const std::string name = Dialogs().InputBox("New profile", "Name of the new profile:", "");
    if (name.empty())
        return;
    std::string path;
    const std::string error = CreateProfile(ProfilesFolder(), name, path);
    if (!error.empty()) {
        Dialogs().WarningOk(error);
        return;
    }
    RefreshProfiles();
    SelectProfile(path);
}

void TfProfilesPage::btnRenameProfileClick()
{
    const TProfileListEntry* chosen = Chosen();
    if (!chosen || !chosen->read.ok)
        return;
    if (ProfileRun().Status().file == chosen->path && ProfileRun().Active()) {
        Dialogs().WarningOk("The profile '" + chosen->read.profile.name + "' is running; stop it first.");
        return;
    }
    const std::string old = chosen->read.profile.name;
    const std::string name = Dialogs().InputBox("Rename profile", "New name of the profile:", old);
    if (name.empty() || name == old)
        return;
    std::string newPath;
    const std::string error = RenameProfile(chosen->path, chosen->read.profile, name, IsCO2Device(DeviceName), newPath);
    if (!error.empty())
        Dialogs().WarningOk(error);
    RefreshProfiles();
    if (error.empty())
        SelectProfile(newPath);
}

void TfProfilesPage::btnDeleteProfileClick()
{
    const TProfileListEntry* chosen = Chosen();
    if (!chosen)
        return;
    if (ProfileRun().Status().file == chosen->path && ProfileRun().Active()) {
        Dialogs().WarningOk("The profile '" + chosen->read.profile.name + "' is running; stop it first.");
        return;
    }
    const std::string label = chosen->read.ok ? "'" + chosen->read.profile.name + "'" : chosen->fileName;
    if (!Dialogs().WarningYesNo("Delete the profile " + label + " (" + chosen->path + ")?"))
        return;
    if (!DeleteFileAt(chosen->path))
        Dialogs().WarningOk("The profile file " + chosen->path + " cannot be deleted.");
    RefreshProfiles();
}

bool TfProfilesPage::EditInDialog(TProfileStep& step)
{
    TfProfileEntry* dlg = entryDialog_ ? entryDialog_() : nullptr;
    if (!dlg)
        return false;
    const TStepTexts t = StepTexts(step);
    dlg->peName->setText(Q(t.name));
    dlg->peActive->setChecked(t.active);
    dlg->peTemp->setText(Q(t.temp));
    dlg->peDur_d->setText(Q(t.dur_d));
    dlg->peDur_hh->setText(Q(t.dur_hh));
    dlg->peDur_mm->setText(Q(t.dur_mm));
    dlg->peDur_ss->setText(Q(t.dur_ss));
    dlg->peCO2->setText(Q(t.co2));
    dlg->cbUVLamp->setChecked(t.uvLamp);
    dlg->peUVLamp_hh->setText(Q(t.uvLamp_hh));
    dlg->peUVLamp_mm->setText(Q(t.uvLamp_mm));
    dlg->lblErrorMsg->clear();
    dlg->OKClicked = false;
    dlg->peName->setFocus();
    if (dlg->exec() != QDialog::Accepted || !dlg->OKClicked)
        return false;
    const TProfileEntryTexts e = dlg->Texts();
    TStepTexts confirmed;
    confirmed.name = e.name;
    confirmed.active = dlg->peActive->isChecked();
    confirmed.temp = e.temp;
    confirmed.dur_d = e.dur_d;
    confirmed.dur_hh = e.dur_hh;
    confirmed.dur_mm = e.dur_mm;
    confirmed.dur_ss = e.dur_ss;
    confirmed.co2 = e.co2;
    confirmed.uvLamp = e.uvLamp;
    confirmed.uvLamp_hh = e.uvLamp_hh;
    confirmed.uvLamp_mm = e.uvLamp_mm;
    step = StepFromTexts(confirmed, IsCO2Device(DeviceName), step);
    return true;
}

bool TfProfilesPage::SaveSteps(std::vector<TProfileStep> steps, int selectRow)
{
    const TProfileListEntry* chosen = Chosen();
    if (!chosen || !chosen->read.ok)
        return false;
    TProfile profile = chosen->read.profile;
    profile.steps = std::move(steps);
    const std::string path = chosen->path;
    std::string error;
    const bool ok = WriteProfileFile(path, profile, IsCO2Device(DeviceName), error);
    if (!ok)
        Dialogs().WarningOk(error);
    RefreshProfiles();
    SelectProfile(path);
    if (selectRow >= 0 && selectRow < sgSteps->rowCount())
        sgSteps->selectRow(selectRow);
    return ok;
}

void TfProfilesPage::btnNewStepClick()
{
    const TProfileListEntry* chosen = Chosen();
    if (!chosen || !chosen->read.ok)
        return;
    std::vector<TProfileStep> steps = chosen->read.profile.steps;
    TProfileStep step = NewStep(static_cast<int>(steps.size()) + 1);
    if (!EditInDialog(step))
        return;
    // After the chosen step, or at the end.
    const int at = ChosenStep() >= 0 ? ChosenStep() + 1 : static_cast<int>(steps.size());
    steps.insert(steps.begin() + at, step);
    SaveSteps(std::move(steps), at);
}

void TfProfilesPage::btnEditStepClick()
{
    const TProfileListEntry* chosen = Chosen();
    const int row = ChosenStep();
    if (!chosen || !chosen->read.ok || row < 0)
        return;
    std::vector<TProfileStep> steps = chosen->read.profile.steps;
    if (!EditInDialog(steps[row]))
        return;
    SaveSteps(std::move(steps), row);
}

void TfProfilesPage::btnDeleteStepClick()
{
    const TProfileListEntry* chosen = Chosen();
    const int row = ChosenStep();
    if (!chosen || !chosen->read.ok || row < 0)
        return;
    std::vector<TProfileStep> steps = chosen->read.profile.steps;
    if (!Dialogs().WarningYesNo("Delete step " + std::to_string(row + 1) + " '" + steps[row].name + "'?"))
        return;
    steps.erase(steps.begin() + row);
    SaveSteps(std::move(steps), row < static_cast<int>(steps.size()) ? row : row - 1);
}

void TfProfilesPage::btnMoveUpClick()
{
    const TProfileListEntry* chosen = Chosen();
    const int row = ChosenStep();
    if (!chosen || !chosen->read.ok)
        return;
    std::vector<TProfileStep> steps = chosen->read.profile.steps;
    if (MoveStep(steps, row, -1))
        SaveSteps(std::move(steps), row - 1);
}

void TfProfilesPage::btnMoveDownClick()
{
    const TProfileListEntry* chosen = Chosen();
    const int row = ChosenStep();
    if (!chosen || !chosen->read.ok)
        return;
    std::vector<TProfileStep> steps = chosen->read.profile.steps;
    if (MoveStep(steps, row, +1))
        SaveSteps(std::move(steps), row + 1);
}

void TfProfilesPage::btnRunClick()
{
    const TProfileListEntry* chosen = Chosen();
    if (!chosen || !chosen->read.ok)
        return;
    const TRunStatus run = ProfileRun().Status();
    if (run.active && !Dialogs().WarningYesNo("The profile '" + run.profileName + "' is running. Stop it and run '" +
                                              chosen->read.profile.name + "' instead?"))
        return;
    if (run.active && !CommandAllowed("Stop the profile"))
        return;
    const TReasonAnswer reason = AskReason("Run the profile");
    if (!reason.go)
        return;
    const std::string refusal = RunProfileFile(chosen->path, OperatorNote(reason.suffix));
    if (!refusal.empty())
        Dialogs().WarningOk(refusal);
    RefreshRun();
}

void TfProfilesPage::btnStopClick()
{
    if (!ProfileRun().Status().active)
        return;
    if (!CommandAllowed("Stop the profile"))
        return;
    const TReasonAnswer reason = AskReason("Stop the profile");
    if (!reason.go)
        return;
    ProfileRun().Stop(OperatorNote(reason.suffix));
    RefreshRun();
}

} // namespace tepora
