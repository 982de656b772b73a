// The reason question of the recorded commands, with scripted dialogs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "common/AuditReason.h"
#include "common/SettingsTable.h"
#include "platform/IniFile.h"
#include "tests/support/ProgramState.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

TEST(AuditReason, AskedOnlyWhenTheSettingIsOnAndCancelOrABlankReasonStopsTheCommand)
{
    const struct {
        const char* name;
        std::optional<std::string> setting; // [Audit] AskReason; nullopt: no settings file
        std::optional<std::string> answer;  // typed and OK; nullopt: Cancel
        bool asked;
        bool go;
        std::string suffix;
    } cases[] = {
        {"no settings file", std::nullopt, "x", false, true, ""},
        {"key missing", "", "x", false, true, ""},
        {"off", "0", "x", false, true, ""},
        {"not a flag", "yes", "x", false, true, ""},
        {"cancel", "1", std::nullopt, true, false, ""},
        {"blank", "1", " \t ", true, false, ""},
        {"trimmed", "1", "  new lot  ", true, true, " (reason: new lot)"},
        {"control characters stay on the line", "1", "a\nb\x7f", true, true, " (reason: a\\x0Ab\\x7F)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedProgramState state;
        testing::TempDir dir;
        testing::ScopedDialogs dialogs;
        if (c.setting) {
            IniFile = std::make_unique<TIniFile>(dir.File("tepora.Ini"));
            if (!c.setting->empty())
                IniFile->WriteString("Audit", "AskReason", *c.setting);
        }
        dialogs.dialogs.AnswerInput(c.answer.value_or(""), c.answer.has_value());
        const TReasonAnswer answer = AskReason("Stop data logging");
        EXPECT_EQ(dialogs.dialogs.Texts("input").size(), c.asked ? 1u : 0u);
        EXPECT_EQ(answer.go, c.go);
        EXPECT_EQ(answer.suffix, c.suffix);
    }
}

} // namespace
} // namespace tepora
