#pragma once
// The text table: user-visible texts fetched by scope and name with a built-in
// default. The table is empty for the whole run, so every lookup gives its default.
#include <string>

namespace tepora {

struct TStringListEntry {
    std::string Scope;
    std::string Ident;
    std::string Text;
};

inline constexpr int StringListSize = 500;
extern TStringListEntry StringList[StringListSize + 1]; // entries 1..500
extern int StringListCount;

std::string LookupText(const std::string& scope, const std::string& ident,
                       const std::string& defaultText);
std::string LookupMsg(const std::string& scope, const std::string& ident,
                      const std::string& defaultText, const std::string& a1,
                      const std::string& a2, const std::string& a3, const std::string& a4);

} // namespace tepora
