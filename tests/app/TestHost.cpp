// The program with scripted message boxes, for the process-level tests: the same
// start-up, message loop and shutdown as tepora, but every box is answered at once
// (OK, No, Cancel) and recorded, so a test can run it without a screen or an operator.
//
// Usage: tepora-testhost --exe PATH [--boxes FILE] [--title FILE] [--log-rate SECONDS]
//                        [--profile FILE]
//                        [--template FILE]
//   --exe       the executable that the rule for the files' folder is applied to (its
//               files are PATH.Ini, PATH.Msg, ... when its folder can be written)
//   --template  the settings file's first-run template (default: none)
//   --boxes     write every box as "<kind>: <text>" lines to FILE at the end
//   --title     write the main window's caption to FILE at the end
//   --log-rate  start data logging at this sample rate (seconds) after the start-up
//   --profile   as the program's --profile: run this temperature profile from the start
//   --port-folder DIR  COMn without a [Ports] line is DIR/ttyS(n-1) instead of
//               /dev/ttyS(n-1) (the tests give a folder that does not exist)
//   --set-config FILE  once the message loop runs, "Set configuration" with the record's
//               values and the set point changed to 30.0; FILE is written just before
#include <QString>
#include <QTimer>

#include <fstream>
#include <string>

#include "incubator/ConfigForm.h"
#include "incubator/ui/uConfiguration_Inc.h"
#include "monitoring/DataLogging.h"
#include "serial/ComPort.h"
#include "shell/Windows.h"
#include "shell/app/Startup.h"
#include "shell/uMain.h"
#include "values/ProgramValues.h"
#include "tests/support/ScriptedDialogs.h"

int main(int argc, char** argv)
{
    std::string exe, boxesFile, titleFile, templateFile, profileFile, setConfigFile;
    int logRate = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--exe")
            exe = argv[i + 1];
        else if (opt == "--boxes")
            boxesFile = argv[i + 1];
        else if (opt == "--title")
            titleFile = argv[i + 1];
        else if (opt == "--template")
            templateFile = argv[i + 1];
        else if (opt == "--profile")
            profileFile = argv[i + 1];
        else if (opt == "--log-rate")
            logRate = std::stoi(argv[i + 1]);
        else if (opt == "--set-config")
            setConfigFile = argv[i + 1];
        else if (opt == "--port-folder")
            tepora::SetDefaultPortFolder(argv[i + 1]);
    }
    if (exe.empty())
        return 2;

    tepora::testing::ScriptedDialogs dialogs;
    tepora::TStartOptions options;
    options.executablePath = exe;
    options.settingsTemplate = templateFile;
    options.commandLine.profile = profileFile;
    options.dialogs = &dialogs;
    options.afterStartUp = [logRate, setConfigFile] {
        if (logRate > 0) {
            tepora::SampleRate = logRate;
            tepora::fMain->btnStartClick();
        }
        if (!setConfigFile.empty()) {
            QTimer::singleShot(0, [setConfigFile] {
                tepora::TConfigFormValues v = tepora::ConfigFormFromRecord(tepora::ZEVO_Inc);
                v.txtTempSetpoint = "30.0";
                tepora::fConfiguration_Inc->ShowFormValues(v);
                std::ofstream(setConfigFile, std::ios::binary) << "set\n";
                tepora::fConfiguration_Inc->btnSetConfigClick();
            });
        }
    };
    options.beforeWindowsClose = [titleFile] {
        if (!titleFile.empty() && tepora::fMain) {
            std::ofstream out(titleFile, std::ios::binary);
            out << tepora::fMain->windowTitle().toStdString();
        }
    };

    int qtArgc = 1;
    const int rc = tepora::RunTepora(qtArgc, argv, options);

    if (!boxesFile.empty()) {
        std::ofstream out(boxesFile, std::ios::binary);
        for (const auto& call : dialogs.Calls())
            if (call.kind != "cursor")
                out << call.kind << ": " << call.text << "\n";
    }
    return rc;
}
