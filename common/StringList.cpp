#include "common/StringList.h"

#include "common/StringTools.h"

namespace tepora {

TStringListEntry StringList[StringListSize + 1];
int StringListCount = 0;

std::string LookupText(const std::string& scope, const std::string& ident,
                       const std::string& defaultText)
{
    const std::string upScope = UpCaseStr(scope);
    const std::string upIdent = UpCaseStr(ident);
    const int count = StringListCount < StringListSize ? StringListCount : StringListSize;
    for (int i = 1; i <= count; ++i) {
        const TStringListEntry& e = StringList[i];
        bool scopeMatches = scope == "*" || UpCaseStr(e.Scope) == upScope;
        if (scopeMatches && UpCaseStr(e.Ident) == upIdent)
            return e.Text;
    }
    return defaultText;
}

std::string LookupMsg(const std::string& scope, const std::string& ident,
                      const std::string& defaultText, const std::string& a1,
                      const std::string& a2, const std::string& a3, const std::string& a4)
{
    std::string t = LookupText(scope, ident, defaultText);
    for (const std::string* arg : {&a1, &a2, &a3, &a4}) {
        std::string::size_type p = t.find("%s");
        if (p != std::string::npos)
            t.replace(p, 2, *arg);
    }
    return t;
}

} // namespace tepora
