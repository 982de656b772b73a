// The page's decisions without a window: new and renamed profile files, a confirmed
// entry stored into a step, moving steps, and the run's status line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/ProfilesForm.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// A file name is derived from the profile name by replacing characters such as '/' and ':' with
// '_', while the Name entry inside the file keeps the text as typed. The clash check therefore
// works on file names, not on profile names: "Night/run" and "Night_run" differ, yet both map to
// Night_run.Ini, so the second one is refused.
TEST(ProfilesForm, NewAndRenamedProfilesNeverTakeAnotherFile)
{
    TempDir dir;
    const std::string folder = dir.File("Profiles"); // made on the first use
    std::string path;
    EXPECT_EQ(CreateProfile(folder, "Night/run", path), "");
    EXPECT_EQ(path, folder + "/Night_run.Ini");
    EXPECT_TRUE(ReadProfileFile(path).ok);
    EXPECT_EQ(ReadProfileFile(path).profile.name, "Night/run");
    EXPECT_EQ(CreateProfile(folder, "Night_run", path),
              "There is a profile file Night_run.Ini already; choose another name.");
    // A name made only of spaces counts as no name.
    EXPECT_EQ(CreateProfile(folder, "  ", path), "A profile needs a name.");

    std::string other;
    ASSERT_EQ(CreateProfile(folder, "Day", other), "");
    const TProfile night = ReadProfileFile(folder + "/Night_run.Ini").profile;
    std::string renamed;
    EXPECT_EQ(RenameProfile(folder + "/Night_run.Ini", night, "Day", false, renamed),
              "There is a profile file Day.Ini already; choose another name.");
    EXPECT_EQ(ReadProfileFile(other).profile.name, "Day"); // untouched
    EXPECT_EQ(RenameProfile(folder + "/Night_run.Ini", night, "Overnight", false, renamed), "");
    EXPECT_EQ(renamed, folder + "/Overnight.Ini");
    EXPECT_EQ(ReadProfileFile(renamed).profile.name, "Overnight");
    // A successful rename leaves one file behind: the old path can no longer be read.
    EXPECT_FALSE(ReadProfileFile(folder + "/Night_run.Ini").ok);
    // A new name that maps to the same file only rewrites the name.
    ASSERT_EQ(RenameProfile(renamed, ReadProfileFile(renamed).profile, "Over/night", false, renamed), "");
    // Both names map to Over_night.Ini, so the target file exists already but is the profile's own
    // and must not count as taken. The same string is passed as the old path and as the result.
    EXPECT_EQ(RenameProfile(renamed, ReadProfileFile(renamed).profile, "Over:night", false, renamed), "");
    EXPECT_EQ(renamed, folder + "/Over_night.Ini");
    EXPECT_EQ(ReadProfileFile(renamed).profile.name, "Over:night");
}

TEST(ProfilesForm, AConfirmedEntryIsStoredIntoTheStep)
{
    TProfileStep before;
    before.name = "old";
    before.co2 = 5;
    before.uvLamp = true;
    before.uvLampMinutes = 90;
    TStepTexts t = StepTexts(before);
    // The duration was never set here, so these two texts show the default of a new step.
    EXPECT_EQ(t.dur_d, "0");
    EXPECT_EQ(t.dur_hh, "01");
    EXPECT_EQ(t.uvLamp_hh, "01");
    EXPECT_EQ(t.uvLamp_mm, "30");
    t.name = "new";
    t.active = false;
    // A decimal comma is accepted as well as a point.
    t.temp = "25,5";
    t.dur_d = "2";
    // One digit is enough for the hours, although StepTexts writes two.
    t.dur_hh = "3";
    t.dur_mm = "04";
    t.dur_ss = "05";
    t.co2 = "junk"; // never checked for a device without CO2
    t.uvLamp = false;
    // With false for the CO2 argument, the CO2 value and both lamp values come from the step as it
    // was: 5, true and 90, not "junk" and the lamp switched off.
    const TProfileStep plain = StepFromTexts(t, false, before);
    EXPECT_EQ(plain, (TProfileStep{"new", false, 2 * 86400 + 3 * 3600 + 4 * 60 + 5, 25.5, 5, true, 90}));

    t.co2 = "6.5";
    t.uvLamp_hh = "xx"; // the lamp is off: its boxes are not checked
    const TProfileStep co2 = StepFromTexts(t, true, before);
    EXPECT_EQ(co2.co2, 6.5);
    EXPECT_FALSE(co2.uvLamp);
    // The minutes survive switching the lamp off, so the old 01:30 is still there when it is
    // switched on again.
    EXPECT_EQ(co2.uvLampMinutes, 90);
}

TEST(ProfilesForm, MoveStepKeepsWithinTheList)
{
    std::vector<TProfileStep> steps = {NewStep(1), NewStep(2), NewStep(3)};
    EXPECT_FALSE(MoveStep(steps, 0, -1));
    EXPECT_FALSE(MoveStep(steps, 2, +1));
    // Here -1 + 1 gives 0, a valid target, so the source index needs its own check.
    EXPECT_FALSE(MoveStep(steps, -1, +1));
    EXPECT_TRUE(MoveStep(steps, 2, -1));
    EXPECT_EQ(steps[1].name, "Step 3");
    EXPECT_EQ(steps[2].name, "Step 2");
}

TEST(ProfilesForm, RunStatusLine)
{
    EXPECT_EQ(RunStatusText(TRunStatus{}, 0), "No profile is running.");
    TRunStatus s;
    s.active = true;
    s.profileName = "P";
    s.stepName = "Warm";
    s.stepTemperature = 37;
    s.position.step = 1;
    // The time left is 10000.4 - 6339 = 3661.4 s. It is rounded up to 3662 s, hence 01:01:02 and
    // not 01:01:01.
    s.position.stepEnd = 10000.4;
    s.position.runEnd = 20000;
    const std::string running = RunStatusText(s, 10000 - 3661);
    // Finding the text at position 0 makes this a prefix check; the end time that follows is not
    // compared. Position 1 reads as step 2, because steps are shown counted from 1.
    EXPECT_EQ(running.rfind("Running 'P': step 2 'Warm' at 37.0 \u00B0C, 0 01:01:02 left; the run ends ", 0), 0u)
        << running;
    s.waitingForConnection = true;
    EXPECT_NE(RunStatusText(s, 0).find(", waiting for the connection; the run ends "), std::string::npos);
}

} // namespace
} // namespace tepora
