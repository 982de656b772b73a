#pragma once
// The program's windows: created once at start-up, alive until the end. Each class is
// default-constructible (no parent) and shown modally on demand.
#include <string>

namespace tepora {

class TfMain;              // shell/uMain.h
class TfConfiguration_Inc; // incubator/ui/uConfiguration_Inc.h
class TfStatus;            // shell/uStatus.h
class TfProfileEntry;      // profiles/ui/uProfileEntry.h
class TfrmPassWd;          // shell/uPassWdDlg.h
class TfConfiguration;     // shell/uConfiguration.h

extern TfMain* fMain;
extern TfConfiguration_Inc* fConfiguration_Inc;
extern TfStatus* fStatus;
extern TfProfileEntry* fProfileEntry;
extern TfrmPassWd* frmPassWd;
extern TfConfiguration* fConfiguration;

// The commands that the main window's tool bar and menu call.
void sbStatusClick(); // status dialog: fill from the settings file and show
void sbConfigClick(); // settings dialog, then the save question

} // namespace tepora
