#pragma once
// What the "Profiles" page decides, over plain values: creating, renaming and deleting
// profile files, a step from the profile entry dialog's texts and back, moving steps,
// and the texts that show a run. The page only copies its controls in and out.
#include <string>
#include <vector>

#include "profiles/ProfileFile.h"
#include "profiles/ProfileRunner.h"

namespace tepora {

// A device whose name holds "CO2" (case-sensitive, as the entry dialog's check).
bool IsCO2Device(const std::string& deviceName);

// A new, empty profile file for name in folder (created when missing). Empty on
// success with the file in path; otherwise the message for the operator.
std::string CreateProfile(const std::string& folder, const std::string& name, std::string& path);
// Give the profile in path a new name: the file is renamed after it (never onto another
// profile's file) and [Profile] Name rewritten. Empty on success with the new path.
std::string RenameProfile(const std::string& path, const TProfile& profile, const std::string& newName,
                          bool co2Device, std::string& newPath);

// The profile entry dialog's boxes as texts (and its two check boxes).
struct TStepTexts {
    std::string name;
    bool active = false;
    std::string temp;
    std::string dur_d, dur_hh, dur_mm, dur_ss;
    std::string co2;
    bool uvLamp = false;
    std::string uvLamp_hh, uvLamp_mm;
};

// The entry dialog's texts for a step.
TStepTexts StepTexts(const TProfileStep& step);
// A confirmed entry (its checks passed) stored into the step: name, active, duration and
// temperature; CO2 and UV lamp only for a CO2 device (the boxes are checked only then,
// so otherwise the step keeps what it had). UV lamp times are kept when the lamp is off
// and its boxes do not hold a time.
TProfileStep StepFromTexts(const TStepTexts& texts, bool co2Device, const TProfileStep& before);
// A step for "New step": "Step <n>", active, one hour at 37 °C.
TProfileStep NewStep(int number);

// Move the step at index by delta (-1 up, +1 down); false when it cannot move.
bool MoveStep(std::vector<TProfileStep>& steps, int index, int delta);

// One line about the run: "No profile is running." or the profile, the due step with
// its set point, the time left in it (d hh:mm:ss) and the end of the run (local date
// and time), or that it waits for the connection.
std::string RunStatusText(const TRunStatus& status, double nowUtc);

// The page's note for a CO2 device.
inline const char* const CO2NotSentNote =
    "CO2 and UV lamp values are kept with the steps and shown, but not sent: the "
    "incubator's protocol has no command for them.";

} // namespace tepora
