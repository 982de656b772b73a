#include "profiles/ProfileEntryForm.h"

#include "common/DurationFields.h"
#include "common/NumTools.h"

namespace tepora {

namespace {
const TProfileEntryBox DurationBoxes[4] = {TProfileEntryBox::Dur_d, TProfileEntryBox::Dur_hh,
                                           TProfileEntryBox::Dur_mm, TProfileEntryBox::Dur_ss};
} // namespace

TProfileEntryVerdict CheckProfileEntry(const TProfileEntryTexts& t, const std::string& deviceName)
{
    TProfileEntryVerdict v;
    auto fail = [&v](const std::string& message, TProfileEntryBox focus) {
        v.message = message;
        if (focus != TProfileEntryBox::None)
            v.focus = focus;
    };

    if (t.name.empty())
        fail("Invalid value for Name  (may not be empty)", TProfileEntryBox::Name);
    if (!IsNumberText(t.temp))
        fail("Invalid value for Temperature", TProfileEntryBox::Temp);
    // The duration's number checks move the focus, its range checks do not.
    const TDurationCheck duration =
        CheckDurationFields("Duration", t.dur_d, t.dur_hh, t.dur_mm, t.dur_ss);
    if (!duration.message.empty())
        fail(duration.message,
             duration.focusPart < 0 ? TProfileEntryBox::None : DurationBoxes[duration.focusPart]);
    if (deviceName.find("CO2") != std::string::npos) {
        if (!IsNumberText(t.co2))
            fail("Invalid value for CO2", TProfileEntryBox::CO2);
        if (t.uvLamp) {
            if (!DurationPartInRange(t.uvLamp_hh, DurHours))
                fail(DurationRangeMessage("UV lamp duration", DurHours), TProfileEntryBox::None);
            if (!DurationPartInRange(t.uvLamp_mm, DurMinutes))
                fail(DurationRangeMessage("UV lamp duration", DurMinutes), TProfileEntryBox::None);
        }
    }
    return v;
}

TProfileEntryVerdict ProfileEntryCloseVerdict(bool okClicked, const TProfileEntryTexts& texts,
                                              const std::string& deviceName)
{
    if (!okClicked)
        return {};
    return CheckProfileEntry(texts, deviceName);
}

} // namespace tepora
