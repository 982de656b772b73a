#include "platform/qt/QtDialogs.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <cstdio>

#include "platform/qt/QtText.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

bool OnWindowThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && qobject_cast<QApplication*>(app);
}

void NoteOffThread(const char* kind, const std::string& text)
{
    std::string line = std::string("[dialog outside the window thread: ") + kind + "] " + text + "\n";
    std::fputs(line.c_str(), stderr);
}

QWidget* BoxParent()
{
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    // A box made the child of a window that takes no input (one held while an exchange
    // runs) would take none either and could never be answered.
    return parent && parent->isEnabled() ? parent : nullptr;
}

// A box with one "OK" button; the text is shown as typed, never as markup.
void OkBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, BoxParent());
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

void ShowOkBoxNowOrLater(QMessageBox::Icon icon, const QString& caption, const std::string& text,
                         const char* kind)
{
    if (OnWindowThread()) {
        OkBox(icon, caption, ToQString(text));
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !qobject_cast<QApplication*>(app)) {
        NoteOffThread(kind, text);
        return;
    }
    // Handed over: the calling thread does not wait for the operator.
    QString qtext = ToQString(text);
    QMetaObject::invokeMethod(
        app, [icon, caption, qtext] { OkBox(icon, caption, qtext); }, Qt::QueuedConnection);
}

// The save dialog insists on an existing folder before it accepts a name.
class ExistingFolderSaveDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo chosen(files.first());
            if (!chosen.isDir()) {
                const QString folder = chosen.absolutePath();
                if (!QFileInfo(folder).isDir()) {
                    OkBox(QMessageBox::Warning, QStringLiteral("Warnung"),
                          QDir::toNativeSeparators(folder) +
                              QStringLiteral("\nDer Pfad ist nicht vorhanden."));
                    return;
                }
            }
        }
        QFileDialog::accept();
    }
};

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// "(" + text + ")", built by appending (GCC 12 warns falsely on the chained form).
static std::string Parenthesised(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '(';
    out += text;
    out += ')';
    return out;
}

QString FileDialogFolder()
{
    if (IniFileName.empty())
        return QString();
    const QFileInfo settings(ToQString(IniFileName));
    return settings.absoluteDir().exists() ? settings.absolutePath() : QString();
}

std::vector<std::string> QtNameFilters(const std::string& filter)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto bar = filter.find('|', start);
        if (bar == std::string::npos) {
            parts.push_back(filter.substr(start));
            break;
        }
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<std::string> result;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string description = Trimmed(parts[i]);
        const std::string pattern = Trimmed(parts[i + 1]);
        std::string qtPattern = pattern;
        for (char& c : qtPattern)
            if (c == ';')
                c = ' ';
        qtPattern = Trimmed(qtPattern);
        if (qtPattern.empty())
            qtPattern = "*";
        if (!pattern.empty() && (EndsWith(description, Parenthesised(pattern)) ||
                                 EndsWith(description, Parenthesised(qtPattern)))) {
            result.push_back(description);
        } else if (description.empty()) {
            result.push_back(Parenthesised(qtPattern));
        } else {
            result.push_back(description + " " + Parenthesised(qtPattern));
        }
    }
    return result;
}

QtDialogs::~QtDialogs()
{
    if (busy_ && OnWindowThread())
        QGuiApplication::restoreOverrideCursor();
}

void QtDialogs::ShowMessage(const std::string& text)
{
    ShowOkBoxNowOrLater(QMessageBox::NoIcon, QString::fromUtf8(ProgramTitle), text, "message");
}

void QtDialogs::WarningOk(const std::string& text)
{
    ShowOkBoxNowOrLater(QMessageBox::Warning, QStringLiteral("Warnung"), text, "warning");
}

bool QtDialogs::WarningYesNo(const std::string& text)
{
    return AskYesNo(text, true);
}

bool QtDialogs::WarningYesNoDefaultNo(const std::string& text)
{
    return AskYesNo(text, false);
}

bool QtDialogs::AskYesNo(const std::string& text, bool yesIsDefault)
{
    if (!OnWindowThread()) {
        NoteOffThread("question, answered No", text);
        return false;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warnung"), ToQString(text),
                    QMessageBox::NoButton, BoxParent());
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    box.setDefaultButton(yesIsDefault ? yes : no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

int CaptionWidth(const QString& caption, const QFont& font)
{
    QFont title = font;
    title.setBold(true);
    constexpr int IconAndButtons = 4 * 32; // window icon, minimise, maximise, close
    constexpr int Margins = 24;
    return QFontMetrics(title).horizontalAdvance(caption) + IconAndButtons + Margins;
}

std::string QtDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                const std::string& defaultText)
{
    if (!OnWindowThread()) {
        NoteOffThread("input, cancelled", caption + ": " + prompt);
        return defaultText;
    }
    QInputDialog dialog(BoxParent());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ToQString(caption));
    dialog.setLabelText(ToQString(prompt));
    dialog.setTextValue(ToQString(defaultText));
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
    // Wide enough for the whole caption beside the title bar's icon and buttons. The
    // dialog's layout sets its size from its contents, so the width goes to the edit
    // box that the input mode has made.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMinimumWidth(CaptionWidth(dialog.windowTitle(), dialog.font()));
    if (dialog.exec() != QDialog::Accepted)
        return defaultText;
    return FromQString(dialog.textValue());
}

bool QtDialogs::SaveFile(const SaveDialogOptions& options, std::string& fileName)
{
    if (!OnWindowThread()) {
        NoteOffThread("save dialog, cancelled", options.title);
        return false;
    }
    ExistingFolderSaveDialog dialog(BoxParent(), ToQString(options.title));
    // Qt's own dialog: it asks before overwriting and lets the check above run.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(ToQString(options.defaultExtension));
    QStringList filters;
    for (const std::string& f : QtNameFilters(options.filter))
        filters << ToQString(f);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // In the folder of the program's files; a bare name proposed is taken there, a
    // path (the one chosen before) where it is.
    const QString folder = FileDialogFolder();
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!options.initialFileName.empty())
        dialog.selectFile(ToQString(options.initialFileName));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    fileName = FromQString(QDir::toNativeSeparators(chosen.first()));
    return true;
}

void QtDialogs::SetBusyCursor(bool busy)
{
    if (!OnWindowThread())
        return;
    if (busy && !busy_) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        busy_ = true;
    } else if (!busy && busy_) {
        QGuiApplication::restoreOverrideCursor();
        busy_ = false;
    }
}

} // namespace tepora
