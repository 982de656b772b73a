#include "shell/PasswordForm.h"

#include "common/Msgs.h"
#include "common/PasswordHash.h"
#include "common/StringList.h"
#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "platform/IniFile.h"

namespace tepora {

TPasswordCaptions PasswordCaptions()
{
    TPasswordCaptions c;
    c.lblPassword = LookupText("frmPassWd", "lblPassword", c.lblPassword);
    c.btnOK = LookupText("*", "btnOK", c.btnOK);
    c.btnCancel = LookupText("*", "btnCancel", c.btnCancel);
    return c;
}

std::string PasswordHashSetting(const TIniFile* ini)
{
    return ini ? TrimBlanks(SettingText(ini, "Password", "Hash")) : std::string();
}

std::string OldPasswordKeyNote(const TIniFile* ini)
{
    const std::string absent = "\x01";
    if (!ini || ini->ReadString("General", "Password", absent) == absent)
        return std::string();
    return "{Settings} [General] Password is no longer read: the password is set with tepora --set-password "
           "and kept as [Password] Hash";
}

TGuardOutcome GuardWithPassword(const std::string& hash, const std::string& command, IPasswordPrompt& prompt)
{
    if (hash.empty())
        return TGuardOutcome::Allowed;
    if (!IsPasswordHash(hash)) {
        WriteMsg("{Warning} [Password] Hash is no valid password hash: " + command +
                     " is not done (set the password again with tepora --set-password)",
                 true);
        return TGuardOutcome::Refused;
    }
    for (int n = 1; n <= PasswordTries; ++n) {
        std::string password;
        if (!prompt.Ask(n, password))
            return TGuardOutcome::Cancelled;
        if (PasswordMatches(password, hash))
            return TGuardOutcome::Allowed;
    }
    WriteMsg("{Warning} Wrong password given " + std::to_string(PasswordTries) + " times: " + command +
                 " is not done",
             true);
    return TGuardOutcome::Refused;
}

} // namespace tepora
