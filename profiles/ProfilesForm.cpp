/*
 * Does the profile page's work that needs no window: it creates and renames profile files, turns
 * steps into edit texts and back, reorders steps and words the run's status. The file operations
 * return an empty string on success and otherwise a message to show, with the resulting path in an
 * out parameter. StepFromTexts reverses StepTexts, but builds on the earlier step so that values
 * not edited survive.
 */
#include "profiles/ProfilesForm.h"

#include <cmath>
#include <utility>

#include "common/NumTools.h"
#include "platform/Folder.h"
#include "platform/LocalTime.h"
#include "platform/SystemInfo.h"

namespace tepora {

namespace {

std::string TwoDigits(int value)
{
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

// "a/b.Ini" gives "a"; a bare file name gives ".", the current folder.
std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

// Matches anywhere in the name, but only in capitals.
bool IsCO2Device(const std::string& deviceName) { return deviceName.find("CO2") != std::string::npos; }

std::string CreateProfile(const std::string& folder, const std::string& name, std::string& path)
{
    const std::string file = SafeProfileFileName(name);
    if (file.empty())
        return "A profile needs a name.";
    if (!MakeFolder(folder))
        return "The profiles folder " + folder + " cannot be made: " + LastSystemError();
    path = folder + "/" + file;
    // Different names can share a file name: "A/B" and "A:B" both become "A_B.Ini", so the second
    // is refused here. The name as typed is kept inside the file.
    if (FileExists(path))
        return "There is a profile file " + file + " already; choose another name.";
    TProfile profile;
    profile.name = name;
    std::string error;
    if (!WriteProfileFile(path, profile, false, error))
        return error;
    return std::string();
}

std::string RenameProfile(const std::string& path, const TProfile& profile, const std::string& newName,
                          bool co2Device, std::string& newPath)
{
    const std::string file = SafeProfileFileName(newName);
    if (file.empty())
        return "A profile needs a name.";
    newPath = FolderOf(path) + "/" + file;
    // Going from "A/B" to "A:B" leaves the path the same; then only the name inside the file is
    // rewritten.
    if (newPath != path && !RenameFileKeepingOthers(path, newPath))
        return FileExists(newPath) ? "There is a profile file " + file + " already; choose another name."
                                   : "The profile file cannot be renamed: " + LastSystemError();
    TProfile renamed = profile;
    renamed.name = newName;
    std::string error;
    if (!WriteProfileFile(newPath, renamed, co2Device, error))
        return error;
    return std::string();
}

TStepTexts StepTexts(const TProfileStep& step)
{
    TStepTexts t;
    int d, h, m, s;
    // 93784 seconds split into 1, 2, 3 and 4, shown as "1", "02", "03" and "04"; the days stay
    // unpadded.
    SplitSeconds(step.duration, d, h, m, s);
    t.name = step.name;
    t.active = step.active;
    t.temp = NumberText(step.temperature);
    t.dur_d = std::to_string(d);
    t.dur_hh = TwoDigits(h);
    t.dur_mm = TwoDigits(m);
    t.dur_ss = TwoDigits(s);
    t.co2 = NumberText(step.co2);
    t.uvLamp = step.uvLamp;
    t.uvLamp_hh = TwoDigits(step.uvLampMinutes / 60);
    t.uvLamp_mm = TwoDigits(step.uvLampMinutes % 60);
    return t;
}

TProfileStep StepFromTexts(const TStepTexts& t, bool co2Device, const TProfileStep& before)
{
    // Without a CO2 device the CO2 and lamp values come from before unchanged, so editing a step
    // does not lose them.
    TProfileStep s = before;
    s.name = t.name;
    s.active = t.active;
    // Adds the parts as they are, without a range check: 1, 02, 03, 04 gives 93784. The largest
    // duration, 8639999, fits an int easily.
    s.duration = TextToInt(t.dur_d) * 86400 + TextToInt(t.dur_hh) * 3600 + TextToInt(t.dur_mm) * 60 +
                 TextToInt(t.dur_ss);
    s.temperature = TextToNumber(t.temp);
    if (co2Device) {
        s.co2 = TextToNumber(t.co2);
        s.uvLamp = t.uvLamp;
        const int hh = TextToInt(t.uvLamp_hh);
        const int mm = TextToInt(t.uvLamp_mm);
        // With the lamp off, a time out of range such as 24:00 leaves the earlier minutes in
        // place.
        if (hh >= 0 && hh <= 23 && mm >= 0 && mm <= 59)
            s.uvLampMinutes = hh * 60 + mm;
        else if (t.uvLamp)
            s.uvLampMinutes = 0; // cannot happen: the dialog's check refuses it
    }
    return s;
}

// number is the one shown, counted from 1; the rest are the defaults, an active hour at 37.0 °C.
TProfileStep NewStep(int number)
{
    TProfileStep s;
    s.name = "Step " + std::to_string(number);
    return s;
}

// The two steps trade places and those between stay put. Index 0 with delta -1 gives -1 and is
// refused; false means nothing changed.
bool MoveStep(std::vector<TProfileStep>& steps, int index, int delta)
{
    const int to = index + delta;
    const int n = static_cast<int>(steps.size());
    if (index < 0 || index >= n || to < 0 || to >= n || to == index)
        return false;
    std::swap(steps[index], steps[to]);
    return true;
}

std::string RunStatusText(const TRunStatus& status, double nowUtc)
{
    if (!status.active)
        return "No profile is running.";
    const TRunPosition& p = status.position;
    std::string text = "Running '" + status.profileName + "': step " + std::to_string(p.step + 1) + " '" +
                       status.stepName + "' at " + TenthsText(status.stepTemperature) + " \u00B0C";
    if (status.waitingForConnection) {
        text += ", waiting for the connection";
    } else {
        // Rounded up, so 59.2 seconds shows as a full minute. The position dates from the last
        // Tick, so nowUtc may already be past stepEnd; that shows as zero.
        const double left = std::ceil(p.stepEnd - nowUtc);
        text += ", " + DurationText(left > 0 ? static_cast<int>(left) : 0) + " left";
    }
    text += "; the run ends " + DateTimeText(UtcSecondsToLocal(p.runEnd));
    return text + ".";
}

} // namespace tepora
