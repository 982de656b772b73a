// The Qt dialogs: captions and button texts, answers, the filter text, the folder
// check of the save dialog, the busy cursor, and calls from another thread.
#include <QFontMetrics>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtText.h"
#include "tests/gui/ModalWatch.h"
#include "values/ProgramValues.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

std::vector<std::string> ButtonTexts(QMessageBox* box)
{
    std::vector<std::string> texts;
    for (QAbstractButton* b : box->buttons())
        texts.push_back(FromQString(b->text()));
    return texts;
}

QAbstractButton* ButtonWithText(QMessageBox* box, const char* text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QString::fromUtf8(text))
            return b;
    return nullptr;
}

TEST(QtDialogsTest, MessageBoxesCarryTheirCaptionsAndButtons)
{
    QtDialogs dialogs;
    struct Seen {
        std::string caption, text;
        std::vector<std::string> buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    auto watchBox = [](Seen& seen) {
        return [&seen](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            seen = {FromQString(box->windowTitle()), FromQString(box->text()), ButtonTexts(box), box->icon()};
            ButtonWithText(box, "OK")->click();
        };
    };
    {
        Seen seen;
        ModalWatch watch(watchBox(seen));
        dialogs.ShowMessage("No response from serial device COM1 !");
        EXPECT_TRUE(watch.Ran());
        EXPECT_EQ(seen.caption, "Tepora/Win");
        EXPECT_EQ(seen.text, "No response from serial device COM1 !");
        EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
    }
    {
        Seen seen;
        ModalWatch watch(watchBox(seen));
        // Markup-like text is shown as it is.
        dialogs.WarningOk("<b>Serial connection broken !</b>");
        EXPECT_TRUE(watch.Ran());
        EXPECT_EQ(seen.caption, "Warnung");
        EXPECT_EQ(seen.text, "<b>Serial connection broken !</b>");
        EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
    }
}

TEST(QtDialogsTest, YesNoQuestionAnswersWhatWasClicked)
{
    QtDialogs dialogs;
    struct Case {
        const char* click; // nullptr: the box is closed by Escape
        bool answer;
    };
    const Case cases[] = {{"&Ja", true}, {"&Nein", false}, {nullptr, false}};
    for (const Case& c : cases) {
        std::string caption;
        std::vector<std::string> buttons;
        ModalWatch watch([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            caption = FromQString(box->windowTitle());
            buttons = ButtonTexts(box);
            if (c.click)
                ButtonWithText(box, c.click)->click();
            else
                box->reject();
        });
        EXPECT_EQ(dialogs.WarningYesNo("Delete all messages ?"), c.answer) << (c.click ? c.click : "Escape");
        EXPECT_EQ(caption, "Warnung");
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, (std::vector<std::string>{"&Ja", "&Nein"}));
    }
}

// Enter answers the default button: Yes for an ordinary question, No for one whose Yes
// gives something up.
TEST(QtDialogsTest, YesNoQuestionsHaveTheirDefaultButton)
{
    QtDialogs dialogs;
    for (bool defaultNo : {false, true}) {
        std::string defaultButton;
        ModalWatch watch([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->defaultButton(), nullptr);
            defaultButton = FromQString(box->defaultButton()->text());
            box->defaultButton()->click();
        });
        const bool yes = defaultNo ? dialogs.WarningYesNoDefaultNo("Delete all messages ?")
                                   : dialogs.WarningYesNo("Go on?");
        EXPECT_EQ(defaultButton, defaultNo ? "&Nein" : "&Ja");
        EXPECT_EQ(yes, !defaultNo);
    }
}

// InputQuery tells OK from Cancel, whatever the text.
TEST(QtDialogsTest, InputQueryTellsOkFromCancel)
{
    QtDialogs dialogs;
    for (bool ok : {true, false}) {
        ModalWatch watch([&](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(input, nullptr);
            input->setTextValue(QString());
            if (ok)
                input->accept();
            else
                input->reject();
        });
        std::string text = "kept";
        EXPECT_EQ(dialogs.InputQuery("Acknowledge alarms", "Comment:", text), ok);
        EXPECT_EQ(text, ok ? "" : "kept");
    }
}

TEST(QtDialogsTest, InputBoxGivesTheTextOrTheDefaultOnCancel)
{
    QtDialogs dialogs;
    for (bool ok : {true, false}) {
        std::string title, label, start, okText, cancelText;
        int width = 0, captionAdvance = 0;
        ModalWatch watch([&](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(input, nullptr);
            width = input->width();
            QFont bold = input->font();
            bold.setBold(true);
            captionAdvance = QFontMetrics(bold).horizontalAdvance(input->windowTitle());
            title = FromQString(input->windowTitle());
            label = FromQString(input->labelText());
            start = FromQString(input->textValue());
            okText = FromQString(input->okButtonText());
            cancelText = FromQString(input->cancelButtonText());
            input->setTextValue(QString::fromUtf8("Probe 4 \xC3\xBC" "berpr\xC3\xBC" "ft"));
            if (ok)
                input->accept();
            else
                input->reject();
        });
        const std::string result = dialogs.InputBox("Insert new message", "New message text:", "start");
        EXPECT_EQ(title, "Insert new message");
        // The whole caption fits beside the title bar's icon and buttons.
        EXPECT_GE(width, captionAdvance + 128);
        EXPECT_EQ(label, "New message text:");
        EXPECT_EQ(start, "start");
        EXPECT_EQ(okText, "OK");
        EXPECT_EQ(cancelText, "Abbrechen");
        EXPECT_EQ(result, ok ? "Probe 4 \xC3\xBC" "berpr\xC3\xBC" "ft" : "start");
    }
}

TEST(QtDialogsTest, FilterTextBecomesQtNameFilters)
{
    struct Case {
        const char* filter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Tepora/Win message file (*.Msg)|*.Msg|All files (*.*)|*.*",
         {"Tepora/Win message file (*.Msg)", "All files (*.*)"}},
        {"Data files|*.TXT|Everything|*", {"Data files (*.TXT)", "Everything (*)"}},
        {"Texts|*.txt;*.csv", {"Texts (*.txt *.csv)"}},
        // A description whose parentheses hold another pattern gets the real one added.
        {"Old (*.dat)|*.csv", {"Old (*.dat) (*.csv)"}},
        {"No pattern|", {"No pattern (*)"}},
        {"Dangling", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtNameFilters(c.filter), c.expected) << c.filter;
}

TEST(QtDialogsTest, SaveDialogTakesItsSettingsAndWantsAnExistingFolder)
{
    TempDir dir;
    QtDialogs dialogs;
    SaveDialogOptions options;
    options.title = "Save messages to file";
    options.defaultExtension = "Msg";
    options.filter = "Tepora/Win message file (*.Msg)|*.Msg|All files (*.*)|*.*";

    std::string title, suffix, missingFolderBox;
    QStringList filters;
    bool confirmsOverwrite = false;
    bool stayedOpenForMissingFolder = false;
    ModalWatch watch([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        title = FromQString(dialog->windowTitle());
        suffix = FromQString(dialog->defaultSuffix());
        filters = dialog->nameFilters();
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);

        // A name in a folder that does not exist is refused with a box.
        ModalWatch box([&](QWidget* b) {
            auto* message = qobject_cast<QMessageBox*>(b);
            ASSERT_NE(message, nullptr);
            missingFolderBox = FromQString(message->text());
            message->accept();
        });
        box.Ignore(dialog);
        dialog->selectFile(QString::fromStdString(dir.File("missing/log")));
        static_cast<QDialog*>(dialog)->accept();
        stayedOpenForMissingFolder = dialog->isVisible();

        dialog->selectFile(QString::fromStdString(dir.File("saved")));
        static_cast<QDialog*>(dialog)->accept();
    });
    std::string chosen;
    ASSERT_TRUE(dialogs.SaveFile(options, chosen));
    EXPECT_EQ(title, "Save messages to file");
    EXPECT_EQ(suffix, "Msg");
    EXPECT_EQ(filters, (QStringList{"Tepora/Win message file (*.Msg)", "All files (*.*)"}));
    EXPECT_TRUE(confirmsOverwrite);
    EXPECT_TRUE(stayedOpenForMissingFolder);
    EXPECT_NE(missingFolderBox.find("missing"), std::string::npos) << missingFolderBox;
    EXPECT_EQ(chosen, dir.File("saved.Msg")) << "the default extension is added";
}

// The save dialog starts in the folder of the program's files, with the proposed name.
TEST(QtDialogsTest, SaveDialogStartsInTheProgramsFolder)
{
    TempDir dir;
    const std::string saved = IniFileName;
    IniFileName = dir.File("tepora.Ini");
    EXPECT_EQ(FileDialogFolder(), QDir(ToQString(dir.Path().string())).absolutePath());
    QtDialogs dialogs;
    SaveDialogOptions options;
    options.title = "Export visible range as CSV";
    options.defaultExtension = "csv";
    options.initialFileName = "INC-6-20261221T140509-20261221T150509.csv";
    QString folder;
    QStringList selected;
    ModalWatch watch([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        folder = dialog->directory().absolutePath();
        selected = dialog->selectedFiles();
        dialog->reject();
    });
    std::string chosen;
    EXPECT_FALSE(dialogs.SaveFile(options, chosen));
    EXPECT_EQ(folder, FileDialogFolder());
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(FromQString(selected.first()), dir.File("INC-6-20261221T140509-20261221T150509.csv"));
    IniFileName = "";
    EXPECT_TRUE(FileDialogFolder().isEmpty()); // the working folder, while none is known
    IniFileName = saved;
}

TEST(QtDialogsTest, SaveDialogCancelledGivesNoName)
{
    QtDialogs dialogs;
    SaveDialogOptions options;
    options.title = "Data file name";
    ModalWatch watch([](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    std::string chosen = "unchanged";
    EXPECT_FALSE(dialogs.SaveFile(options, chosen));
    EXPECT_EQ(chosen, "unchanged");
}

TEST(QtDialogsTest, BusyCursorIsBalanced)
{
    QtDialogs dialogs;
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    dialogs.SetBusyCursor(true);
    dialogs.SetBusyCursor(true);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    dialogs.SetBusyCursor(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    dialogs.SetBusyCursor(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        QtDialogs leftBusy;
        leftBusy.SetBusyCursor(true);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(QtDialogsTest, CallsFromAnotherThreadNeverWait)
{
    QtDialogs dialogs;
    bool yes = true;
    std::string input;
    bool saved = true;
    std::thread other([&] {
        yes = dialogs.WarningYesNo("Delete all messages ?");
        input = dialogs.InputBox("Insert new message", "New message text:", "default");
        std::string name;
        saved = dialogs.SaveFile(SaveDialogOptions{}, name);
        dialogs.WarningOk("handed over");
    });
    other.join();
    EXPECT_FALSE(yes);
    EXPECT_EQ(input, "default");
    EXPECT_FALSE(saved);

    // The warning is shown on the window thread once it runs its events.
    std::string text;
    ModalWatch watch([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = FromQString(box->text());
        box->accept();
    });
    for (int i = 0; i < 200 && text.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(text, "handed over");
}

TEST(QtTextTest, Utf8AndOtherBytes)
{
    EXPECT_EQ(ToQString("Temperatur (\xC2\xB0" "C)"), QString::fromUtf8("Temperatur (\xC2\xB0" "C)"));
    // A Latin-1 byte that is not UTF-8 still shows as its character.
    EXPECT_EQ(ToQString("Temperatur (\xB0" "C)"), QString::fromUtf8("Temperatur (\xC2\xB0" "C)"));
    EXPECT_EQ(ToQString(std::string("a\0b", 3)).size(), 3);
    EXPECT_EQ(FromQString(ToQString("\xEF\xBB\xBFstart")), "\xEF\xBB\xBFstart");
}

} // namespace
} // namespace tepora::testing
