// File > Report...: the dialog's period and CSV choice reach the files written beside
// the program's files, and a refused period gets its box instead of a report.
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>

#include <filesystem>

#include <gtest/gtest.h>

#include "reports/ui/uReportDialog.h"
#include "tests/gui/ModalWatch.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "values/ProgramValues.h"

namespace tepora::testing {
namespace {

struct ReportDialogCase {
    const char* what;
    QDateTime from, to;
    bool csv;
    std::string box;      // "message" or "warning"
    std::string boxHas;   // a part of its text
    std::string csvHas;   // "" : no CSV
};

TEST(ReportDialogTest, WritesThePeriodsReportOrSaysWhyNot)
{
    TempDir dir;
    const std::string line = ";0;0;0;0;45;1;1;1;1;1;1;0;0;0;0;0;0;60;60;60;60;60;60\r\n";
    WriteFileBytes(dir.File("tepora.CSV"), "2027-01-05 10:00:00;37.0;0" + line + "2027-01-05 10:00:10;37.4;1" + line +
                                               "2027-01-05 10:00:20;36.9;0" + line);
    const std::string before = IniFileName;
    IniFileName = dir.File("tepora.Ini");
    const QDate day(2027, 1, 5);
    const std::vector<ReportDialogCase> cases = {
        {"a day with its CSV", QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0)), true, "message",
         "Report written to " + dir.File("Reports/tepora-2027-01-05-2027-01-06.pdf") + "\nDay table written to " +
             dir.File("Reports/tepora-2027-01-05-2027-01-06.csv"),
         "2027-01-05,3,36.9,37.4,37.10,0,20,10,0,0"},
        {"a period without data says so", QDateTime(day.addDays(3), QTime(6, 0)), QDateTime(day.addDays(3), QTime(7, 0)),
         false, "message", "(no data in this period)", ""},
        {"an end before the start is refused", QDateTime(day, QTime(12, 0)), QDateTime(day, QTime(11, 0)), false,
         "warning", "No report: the period's end (2027-01-05 11:00:00) is not after its start", ""},
    };
    for (const ReportDialogCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedDialogs boxes;
        ModalWatch watch([&](QWidget* w) {
            auto* dialog = qobject_cast<QDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QDateTimeEdit*>("ReportFrom")->setDateTime(c.from);
            dialog->findChild<QDateTimeEdit*>("ReportTo")->setDateTime(c.to);
            dialog->findChild<QCheckBox*>("ReportCsv")->setChecked(c.csv);
            dialog->accept();
        });
        ShowReportDialog(nullptr);
        EXPECT_TRUE(watch.Ran());
        const std::vector<std::string> texts = boxes.dialogs.Texts(c.box);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(c.boxHas), std::string::npos) << texts[0];
        if (!c.csvHas.empty()) {
            const std::string csv = ReadFileBytes(dir.File("Reports/tepora-2027-01-05-2027-01-06.csv"));
            EXPECT_NE(csv.find(c.csvHas), std::string::npos) << csv;
        }
    }
    IniFileName = before;
}

} // namespace
} // namespace tepora::testing
