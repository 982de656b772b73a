#include "reports/ui/uReportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>

#include "common/Msgs.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "reports/Report.h"
#include "reports/ui/ReportPdf.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// A local date-time of the program's scale as the edit's value, and back (no time zones:
// both are local).
QDateTime ToQDateTime(TrendTime t)
{
    return QDateTime(QDate(1899, 12, 30).addDays(DayStart(t) / TrendDay), QTime(0, 0).addMSecs(int(t - DayStart(t))));
}

TrendTime FromQDateTime(const QDateTime& d)
{
    return QDate(1899, 12, 30).daysTo(d.date()) * TrendDay + d.time().msecsSinceStartOfDay();
}

} // namespace

void ShowReportDialog(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ReportDialog"));
    dialog.setWindowTitle(QStringLiteral("Report"));
    auto* form = new QFormLayout(&dialog);
    const TrendTime today = DayStart(TrendTimeOf(Clock().Now()));
    auto* from = new QDateTimeEdit(ToQDateTime(today - TrendDay), &dialog);
    auto* to = new QDateTimeEdit(ToQDateTime(today), &dialog);
    for (QDateTimeEdit* e : {from, to}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        e->setCalendarPopup(true);
    }
    from->setObjectName(QStringLiteral("ReportFrom"));
    to->setObjectName(QStringLiteral("ReportTo"));
    auto* csv = new QCheckBox(QStringLiteral("Also the day table as CSV"), &dialog);
    csv->setObjectName(QStringLiteral("ReportCsv"));
    form->addRow(QStringLiteral("From:"), from);
    form->addRow(QStringLiteral("To (not included):"), to);
    form->addRow(csv);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;

    ReportRequest request;
    request.from = FromQDateTime(from->dateTime());
    request.to = FromQDateTime(to->dateTime());
    if (const std::string why = CheckReportPeriod(request.from, request.to); !why.empty()) {
        Dialogs().WarningOk("No report: " + why);
        return;
    }
    // The files are named after the settings file's path without its "Ini".
    request.basePath = IniFileName.size() > 4 ? IniFileName.substr(0, IniFileName.size() - 4) : IniFileName;
    request.csv = csv->isChecked();
    request.user = UserName;
    request.now = TrendTimeOf(Clock().Now());
    // A week at a sample a second takes a few seconds: the window waits with the cursor
    // saying so (the polling goes on on its own thread).
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const ReportOutcome outcome = MakeReportFiles(request);
    QGuiApplication::restoreOverrideCursor();
    if (!outcome.ok) {
        Dialogs().WarningOk("No report: " + outcome.error);
        return;
    }
    std::string text = "Report written to " + outcome.pdf;
    if (!outcome.csv.empty())
        text += "\nDay table written to " + outcome.csv;
    if (outcome.samples == 0)
        text += "\n(no data in this period)";
    Dialogs().ShowMessage(text);
}

} // namespace tepora
