#include "shell/PasswordForm.h"

#include "common/StringList.h"
#include "common/SettingsTable.h"

namespace tepora {

std::string InitialPassword(const TIniFile* ini)
{
    return SettingText(ini, "General", "Password");
}

TPasswordCaptions PasswordCaptions()
{
    TPasswordCaptions c;
    c.lblPassword = LookupText("frmPassWd", "lblPassword", c.lblPassword);
    c.btnOK = LookupText("*", "btnOK", c.btnOK);
    c.btnCancel = LookupText("*", "btnCancel", c.btnCancel);
    return c;
}

} // namespace tepora
