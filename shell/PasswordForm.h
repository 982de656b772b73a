#pragma once
// What the password dialog shows and decides, without widgets: the captions from the
// text table, and the password guard of the commands that change the record or the
// incubator.
#include <string>

namespace tepora {

class TIniFile;

// The label's and the two buttons' captions: the text table's entries
// (frmPassWd.lblPassword, *.btnOK, *.btnCancel), each the design-time caption
// ("Password", "OK", "Cancel") when the table has none.
struct TPasswordCaptions {
    std::string lblPassword = "Password";
    std::string btnOK = "OK";
    std::string btnCancel = "Cancel";
};
TPasswordCaptions PasswordCaptions();

// [Password] Hash of the settings file (common/PasswordHash.h); empty when none is set or
// there is no settings file (ini nullptr).
std::string PasswordHashSetting(const TIniFile* ini);

// The message-log line for a settings file that still holds [General] Password, which
// is no longer read; empty when it has none.
std::string OldPasswordKeyNote(const TIniFile* ini);

// Asks for the password once: false when the operator cancels. try_ counts from 1.
class IPasswordPrompt {
public:
    virtual ~IPasswordPrompt() = default;
    virtual bool Ask(int try_, std::string& password) = 0;
};

inline constexpr int PasswordTries = 3;

enum class TGuardOutcome {
    Allowed,   // no password set, or the right one given
    Cancelled, // the operator cancelled: the command is not done, nothing is logged
    Refused,   // three wrong passwords, or a hash that is no valid one: one {Warning} line
};

// The guard of one command: without a hash it is allowed at once; otherwise the prompt
// asks up to three times. Three wrong passwords write one {Warning} line naming the
// command and refuse it.
TGuardOutcome GuardWithPassword(const std::string& hash, const std::string& command, IPasswordPrompt& prompt);

} // namespace tepora
