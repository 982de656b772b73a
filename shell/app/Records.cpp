#include "shell/app/Records.h"

#include <cstdio>

#include "common/MsgChain.h"
#include "platform/FileLocation.h"

namespace tepora {

int RunVerifyLog(const TCommandLine& options)
{
    std::string path = options.verifyLogFile;
    if (path.empty()) {
        const TFileLocation location = ChooseFileLocation(CurrentFileLocationInput(options.dir));
        path = FileBesideExecutable(location.basePath, "Msg");
    }
    const TLogCheck check = CheckLog(path);
    std::fputs(check.text.c_str(), stdout);
    std::fflush(stdout);
    return check.ok ? 0 : 1;
}

} // namespace tepora
