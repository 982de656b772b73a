#pragma once
// What the password dialog shows, without widgets: the box's initial text and the
// captions from the text table.
#include <string>

namespace tepora {

class TIniFile;

// The box's initial text: [General] Password of the settings file, empty when the key
// is absent or there is no settings file (ini nullptr).
std::string InitialPassword(const TIniFile* ini);

// The label's and the two buttons' captions: the text table's entries
// (frmPassWd.lblPassword, *.btnOK, *.btnCancel), each the design-time caption
// ("Password", "OK", "Cancel") when the table has none.
struct TPasswordCaptions {
    std::string lblPassword = "Password";
    std::string btnOK = "OK";
    std::string btnCancel = "Cancel";
};
TPasswordCaptions PasswordCaptions();

} // namespace tepora
