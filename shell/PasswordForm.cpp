#include "shell/PasswordForm.h"

#include "common/StringList.h"
#include "platform/IniFile.h"

namespace tepora {

std::string InitialPassword(const TIniFile* ini)
{
    return ini ? ini->ReadString("General", "Password", "") : std::string();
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
