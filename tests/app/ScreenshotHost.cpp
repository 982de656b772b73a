// The program with scripted message boxes that saves pictures of its main window, for
// the README: the same start-up as tepora (see TestHost.cpp), then at given seconds after
// the start a page is shown at a size and the window is grabbed into a PNG file; after
// the last picture the program closes.
//
// Usage: tepora-screenshots --exe PATH --shot SECONDS:PAGE:SIZE:FILE [--shot ...]
//   --exe   the executable whose folder holds the program's files (as tepora-testhost)
//   --shot  SIZE is WIDTHxHEIGHT of the window's inside, or "default" for the size the
//           window starts with; PAGE is a page's tab text ("Current", "Trend"; the
//           trend is shown with its shortest window, 10 minutes)
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shell/Windows.h"
#include "shell/app/Startup.h"
#include "shell/uMain.h"
#include "tests/support/ScriptedDialogs.h"
#include "trends/ui/uTrendPage.h"

namespace {

struct Shot {
    int seconds = 0;
    QString page;
    QSize size; // invalid: the starting size
    QString file;
};

bool ParseShot(const QString& text, Shot& shot)
{
    const QStringList parts = text.split(':');
    if (parts.size() != 4)
        return false;
    bool ok = false;
    shot.seconds = parts[0].toInt(&ok);
    if (!ok || shot.seconds < 0)
        return false;
    shot.page = parts[1];
    if (parts[2] != "default") {
        const QStringList wh = parts[2].split('x');
        bool okW = false, okH = false;
        if (wh.size() != 2)
            return false;
        shot.size = QSize(wh[0].toInt(&okW), wh[1].toInt(&okH));
        if (!okW || !okH || shot.size.isEmpty())
            return false;
    }
    shot.file = parts[3];
    return !shot.file.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    std::string exe;
    std::vector<Shot> shots;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--exe") {
            exe = argv[i + 1];
        } else if (opt == "--shot") {
            Shot shot;
            if (!ParseShot(QString::fromLocal8Bit(argv[i + 1]), shot)) {
                std::fprintf(stderr, "bad --shot %s\n", argv[i + 1]);
                return 2;
            }
            shots.push_back(shot);
        }
    }
    if (exe.empty() || shots.empty())
        return 2;

    tepora::testing::ScriptedDialogs dialogs;
    tepora::TStartOptions options;
    options.executablePath = exe;
    options.dialogs = &dialogs;
    auto failed = std::make_shared<bool>(false);
    options.afterStartUp = [shots, failed] {
        const QSize startSize = tepora::fMain->size();
        for (std::size_t i = 0; i < shots.size(); ++i) {
            const Shot shot = shots[i];
            const bool last = i + 1 == shots.size();
            QTimer::singleShot(shot.seconds * 1000, tepora::fMain, [shot, last, startSize, failed] {
                tepora::fMain->resize(shot.size.isValid() ? shot.size : startSize);
                if (!tepora::fMain->ShowPage(shot.page)) {
                    std::fprintf(stderr, "no page %s\n", qPrintable(shot.page));
                    *failed = true;
                }
                if (shot.page == "Trend" && tepora::fMain->TrendPage &&
                    !tepora::fMain->TrendPage->WindowButtons.empty())
                    tepora::fMain->TrendPage->WindowButtons.front()->click();
                // Let the layouts and the plots follow the new size before the grab.
                for (int n = 0; n < 5; ++n)
                    QApplication::processEvents();
                if (!tepora::fMain->grab().save(shot.file, "PNG")) {
                    std::fprintf(stderr, "could not write %s\n", qPrintable(shot.file));
                    *failed = true;
                }
                if (last)
                    tepora::fMain->close();
            });
        }
    };

    int qtArgc = 1;
    const int rc = tepora::RunTepora(qtArgc, argv, options);
    return *failed ? 1 : rc;
}
