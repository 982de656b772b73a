#include "tests/support/ScriptedDialogs.h"

namespace tepora::testing {

void ScriptedDialogs::Record(DialogCall call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

bool ScriptedDialogs::WarningYesNo(const std::string& text)
{
    Record({"yesno", text, {}});
    return NextYesNo();
}

bool ScriptedDialogs::WarningYesNoDefaultNo(const std::string& text)
{
    Record({"yesno", text, {}, true});
    return NextYesNo();
}

bool ScriptedDialogs::NextYesNo()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (yesNo_.empty())
        return false;
    bool answer = yesNo_.front();
    yesNo_.pop_front();
    return answer;
}

std::string ScriptedDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText)
{
    Record({"input", caption + "|" + prompt, {}});
    std::lock_guard<std::mutex> lock(mutex_);
    if (inputs_.empty())
        return defaultText;
    auto [text, ok] = inputs_.front();
    inputs_.pop_front();
    return ok ? text : defaultText;
}

bool ScriptedDialogs::SaveFile(const SaveDialogOptions& options, std::string& fileName)
{
    Record({"save", options.title, options});
    std::lock_guard<std::mutex> lock(mutex_);
    if (saves_.empty())
        return false;
    std::string name = saves_.front();
    saves_.pop_front();
    if (name.empty())
        return false;
    fileName = name;
    return true;
}

void ScriptedDialogs::AnswerYesNo(bool yes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    yesNo_.push_back(yes);
}

void ScriptedDialogs::AnswerInput(const std::string& text, bool ok)
{
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.emplace_back(text, ok);
}

void ScriptedDialogs::AnswerSave(const std::string& fileName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    saves_.push_back(fileName);
}

std::vector<DialogCall> ScriptedDialogs::Calls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> ScriptedDialogs::Texts(const std::string& kind)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_)
        if (c.kind == kind)
            out.push_back(c.text);
    return out;
}

void ScriptedDialogs::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

} // namespace tepora::testing
