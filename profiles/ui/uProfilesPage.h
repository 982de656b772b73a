#pragma once
// The "Profiles" page of the main window: the profiles of the profiles folder (a file
// that does not read is listed with its error), the chosen one's steps, and the run.
// New and Edit open the profile entry dialog; a confirmed entry is stored into the step
// and the file written at once. The window thread runs every handler; the run's state
// is read from the profile run once a second. At start-up and on each visit the folder
// is read on a worker thread (a folder of long profiles takes its time), whose list
// the window thread then shows; after the page's own changes it is read at once.
#include <QWidget>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "profiles/ProfileFile.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tepora {

class TfProfileEntry;

class TfProfilesPage final : public QWidget {
    Q_OBJECT
public:
    // entryDialog gives the profile entry dialog to open (the program's one).
    explicit TfProfilesPage(std::function<TfProfileEntry*()> entryDialog, QWidget* parent = nullptr);
    ~TfProfilesPage() override;

    // Read the profiles folder again, keeping the chosen profile when it is still there.
    void RefreshProfiles();
    // The same on the worker: the list shown changes when it is done.
    void RefreshProfilesInBackground();
    // A reading on the worker is under way.
    bool Listing() const { return listing_; }
    // Show the run's state (the timer calls it every second).
    void RefreshRun();

    void btnNewProfileClick();
    void btnRenameProfileClick();
    void btnDeleteProfileClick();
    void btnNewStepClick();
    void btnEditStepClick();
    void btnDeleteStepClick();
    void btnMoveUpClick();
    void btnMoveDownClick();
    void btnRunClick();
    void btnStopClick();

    // The chosen profile's entry, or nullptr.
    const TProfileListEntry* Chosen() const;

    QListWidget* lbProfiles = nullptr;
    QPushButton* btnNewProfile = nullptr;
    QPushButton* btnRenameProfile = nullptr;
    QPushButton* btnDeleteProfile = nullptr;
    QLabel* lblProfileError = nullptr;
    QTableWidget* sgSteps = nullptr;
    QPushButton* btnNewStep = nullptr;
    QPushButton* btnEditStep = nullptr;
    QPushButton* btnDeleteStep = nullptr;
    QPushButton* btnMoveUp = nullptr;
    QPushButton* btnMoveDown = nullptr;
    QPushButton* btnRun = nullptr;
    QPushButton* btnStop = nullptr;
    QLabel* lblRun = nullptr;
    QLabel* lblCO2Note = nullptr;

protected:
    // The run's line follows the clock only while the page is shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowSteps();
    void EnableButtons();
    void ShowProfiles(std::vector<TProfileListEntry> profiles);
    int ChosenStep() const;
    void SelectProfile(const std::string& path);
    // Write the chosen profile with its steps changed; false (after a box) on failure.
    bool SaveSteps(std::vector<TProfileStep> steps, int selectRow);
    // Fill the entry dialog from step, show it; true with the confirmed values in step.
    bool EditInDialog(TProfileStep& step);

    std::function<TfProfileEntry*()> entryDialog_;
    std::vector<TProfileListEntry> profiles_;
    QTimer* runTimer_ = nullptr;
    std::thread lister_;
    bool listing_ = false;        // window thread only
    bool listAgain_ = false;      // a visit came while the worker was reading
    unsigned listGeneration_ = 0; // a list read before a newer one is not shown
    std::string runFileShown_;
    int runStepShown_ = -2;
};

} // namespace tepora
