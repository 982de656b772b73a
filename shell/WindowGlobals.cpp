// The window instances: created by the start-up, alive until the program ends.
#include "shell/Windows.h"

namespace tepora {

TfMain* fMain = nullptr;
TfConfiguration_Inc* fConfiguration_Inc = nullptr;
TfStatus* fStatus = nullptr;
TfProfileEntry* fProfileEntry = nullptr;
TfrmPassWd* frmPassWd = nullptr;
TfConfiguration* fConfiguration = nullptr;

} // namespace tepora
