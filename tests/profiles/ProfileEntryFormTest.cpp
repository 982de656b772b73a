// The profile entry's confirmation check, without widgets.
#include <gtest/gtest.h>

#include <functional>

#include "profiles/ProfileEntryForm.h"

namespace tepora {
namespace {

using Box = TProfileEntryBox;

// An entry that passes every check.
TProfileEntryTexts GoodEntry()
{
    // Each text here passes its check, so a message in a case comes from the texts that case
    // changes. The lamp is off, so its two times count only where a case switches it on for a CO2
    // device.
    TProfileEntryTexts t;
    t.name = "Flask A";
    t.temp = "37";
    t.dur_d = "0";
    t.dur_hh = "01";
    t.dur_mm = "00";
    t.dur_ss = "00";
    t.co2 = "5";
    t.uvLamp = false;
    t.uvLamp_hh = "00";
    t.uvLamp_mm = "00";
    return t;
}

// The device name decides whether the CO2 and lamp texts are checked. The cases find "CO2" in the
// middle and at the start of a name, while "inc-co2" does not count, so letter case matters.
const char* const NoCO2 = "INC-6";
const char* const WithCO2 = "INC-CO2-6";

// A failed check does not end the checking. A later failure replaces the message, but the focus
// moves only for an empty name or a text that is no number, not for a number out of range. With an
// empty name and hours "24" the name sets both, then the hours replace the message alone and the
// focus stays on Name.
TEST(CheckProfileEntryTest, ChecksInOrderLastFailureWins)
{
    struct Case {
        const char* what;
        // Edits a fresh entry in place through the reference; an empty body leaves the good entry
        // as it is.
        std::function<void(TProfileEntryTexts&)> change;
        const char* device;
        // Compared as a whole, including the double blank in the Name message. An empty text means
        // that the entry passed.
        const char* message;
        // Box::None goes with a passed entry and also with a number out of range, so the focus
        // alone does not tell whether the entry is good.
        Box focus;
    };
    // The range cases sit one past a limit, such as 24 hours or 60 minutes, and the boundaries
    // case sits on the upper limits. Days "1.5" reads as a number but is no valid day count, so it
    // gives the range message without a focus.
    const Case cases[] = {
        {"good entry", [](auto&) {}, NoCO2, "", Box::None},
        {"boundaries", [](auto& t) { t.dur_d = "99"; t.dur_hh = "23"; t.dur_mm = "59"; t.dur_ss = "59"; },
         NoCO2, "", Box::None},
        {"name of blanks is not empty", [](auto& t) { t.name = "   "; }, NoCO2, "", Box::None},
        {"temperature with comma", [](auto& t) { t.temp = "37,5"; }, NoCO2, "", Box::None},
        {"empty name", [](auto& t) { t.name = ""; }, NoCO2,
         "Invalid value for Name  (may not be empty)", Box::Name},
        {"temperature not a number", [](auto& t) { t.temp = "warm"; }, NoCO2,
         "Invalid value for Temperature", Box::Temp},
        {"days 100", [](auto& t) { t.dur_d = "100"; }, NoCO2,
         "Duration d (days) is not between 00 and 99", Box::None},
        {"days -1", [](auto& t) { t.dur_d = "-1"; }, NoCO2,
         "Duration d (days) is not between 00 and 99", Box::None},
        {"hours 24", [](auto& t) { t.dur_hh = "24"; }, NoCO2,
         "Duration hh (hours) is not between 00 and 23", Box::None},
        {"minutes 60", [](auto& t) { t.dur_mm = "60"; }, NoCO2,
         "Duration mm (minutes) is not between 00 and 59", Box::None},
        {"seconds 60", [](auto& t) { t.dur_ss = "60"; }, NoCO2,
         "Duration ss (seconds) is not between 00 and 59", Box::None},
        {"days with a fraction pass the number check, fail the range",
         [](auto& t) { t.dur_d = "1.5"; }, NoCO2, "Duration d (days) is not between 00 and 99", Box::None},
        {"days not a number: range message last, focus from the number check",
         [](auto& t) { t.dur_d = "x"; }, NoCO2, "Duration d (days) is not between 00 and 99", Box::Dur_d},
        {"empty minutes", [](auto& t) { t.dur_mm = ""; }, NoCO2,
         "Duration mm (minutes) is not between 00 and 59", Box::Dur_mm},
        {"empty name and hours 24: hours message, focus on the name",
         [](auto& t) { t.name = ""; t.dur_hh = "24"; }, NoCO2,
         "Duration hh (hours) is not between 00 and 23", Box::Name},
        {"bad temperature and bad seconds text: the later box keeps the focus",
         [](auto& t) { t.temp = ""; t.dur_ss = "s"; }, NoCO2,
         "Duration ss (seconds) is not between 00 and 59", Box::Dur_ss},
        {"no CO2 device: CO2 and UV lamp never checked",
         [](auto& t) { t.co2 = "peCO2"; t.uvLamp = true; t.uvLamp_hh = "99"; t.uvLamp_mm = "x"; },
         NoCO2, "", Box::None},
        {"device name in other letter case is no CO2 device", [](auto& t) { t.co2 = "peCO2"; },
         "inc-co2", "", Box::None},
        {"CO2 device: CO2 not a number", [](auto& t) { t.co2 = "peCO2"; }, WithCO2,
         "Invalid value for CO2", Box::CO2},
        {"CO2 at the start of the name", [](auto& t) { t.co2 = ""; }, "CO2INC",
         "Invalid value for CO2", Box::CO2},
        {"CO2 device, lamp off: lamp times unchecked",
         [](auto& t) { t.uvLamp_hh = "24"; t.uvLamp_mm = "60"; }, WithCO2, "", Box::None},
        {"CO2 device, lamp on, good times",
         [](auto& t) { t.uvLamp = true; t.uvLamp_hh = "23"; t.uvLamp_mm = "59"; }, WithCO2, "", Box::None},
        {"CO2 device, lamp on, 24 hours", [](auto& t) { t.uvLamp = true; t.uvLamp_hh = "24"; }, WithCO2,
         "UV lamp duration hh (hours) is not between 00 and 23", Box::None},
        {"CO2 device, lamp on, 60 minutes", [](auto& t) { t.uvLamp = true; t.uvLamp_mm = "60"; }, WithCO2,
         "UV lamp duration mm (minutes) is not between 00 and 59", Box::None},
        {"empty name and bad CO2: the CO2 box keeps the focus",
         [](auto& t) { t.name = ""; t.co2 = "?"; t.uvLamp = true; t.uvLamp_hh = "-1"; }, WithCO2,
         "UV lamp duration hh (hours) is not between 00 and 23", Box::CO2},
    };
    for (const Case& c : cases) {
        // A new entry for each case keeps the change of one case out of the next.
        TProfileEntryTexts t = GoodEntry();
        c.change(t);
        const TProfileEntryVerdict v = CheckProfileEntry(t, c.device);
        // These checks do not end the test on failure, so the remaining cases still run; the
        // case's own text names the one that failed.
        EXPECT_EQ(v.message, c.message) << c.what;
        EXPECT_EQ(v.focus, c.focus) << c.what;
    }
}

// The first argument tells whether the check is wanted at all. The entry with the empty name gives
// no message on false and its error on true, and the good entry shows that true alone causes no
// message.
TEST(CheckProfileEntryTest, OnlyAnOkAsksForTheCheck)
{
    TProfileEntryTexts bad = GoodEntry();
    bad.name = "";
    EXPECT_EQ(ProfileEntryCloseVerdict(false, bad, NoCO2).message, "");
    EXPECT_EQ(ProfileEntryCloseVerdict(true, bad, NoCO2).message,
              "Invalid value for Name  (may not be empty)");
    EXPECT_EQ(ProfileEntryCloseVerdict(true, GoodEntry(), NoCO2).message, "");
}

} // namespace
} // namespace tepora
