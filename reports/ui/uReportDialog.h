#pragma once
// File > Report...: the period (FROM inclusive, TO exclusive, local times), whether the
// day table's CSV goes beside the PDF; the report is written to Reports/ beside the
// program's files, as tepora --report does, and a box says where.
class QWidget;

namespace tepora {

void ShowReportDialog(QWidget* parent);

} // namespace tepora
