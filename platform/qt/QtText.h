#pragma once
// Texts between the program's byte strings and Qt. The program's texts are UTF-8; a
// text that is not valid UTF-8 (a line from an old log written in an 8-bit code page)
// is read as Latin-1, so every byte shows as some character instead of being lost.
#include <QString>

#include <string>

namespace tepora {

QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

} // namespace tepora
