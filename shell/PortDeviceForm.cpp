#include "shell/PortDeviceForm.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "common/NumTools.h"
#include "platform/IniFile.h"

namespace tepora {

namespace {

// The device node a path leads to (links followed); the path itself when it leads
// nowhere.
std::string NodeOf(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Set on the window thread by the dialog's OK, read there by the save.
TPortDeviceChoice& Pending()
{
    static TPortDeviceChoice choice;
    return choice;
}

} // namespace

std::vector<std::string> DeviceEntries(const std::vector<TSerialDevice>& devices)
{
    std::vector<std::string> entries;
    for (const TSerialDevice& d : devices)
        entries.push_back(d.description.empty() ? d.path : d.path + "  (" + d.description + ")");
    return entries;
}

int EntryForPath(const std::vector<TSerialDevice>& devices, const std::string& path)
{
    if (path.empty())
        return -1;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].path == path)
            return static_cast<int>(i);
    const std::string node = NodeOf(path);
    for (size_t i = 0; i < devices.size(); ++i)
        if (NodeOf(devices[i].path) == node)
            return static_cast<int>(i);
    return -1;
}

std::string MappingText(int comNo, const std::string& mapped, const std::string& chosen,
                        const std::function<bool(const std::string&)>& present)
{
    const auto absent = [&present](const std::string& path) {
        return present && !present(path) ? std::string(" (not present)") : std::string();
    };
    const std::string port = "COM" + IntToText(comNo, 0);
    std::string text = port + " is " + (mapped.empty() ? std::string("no device") : mapped + absent(mapped));
    if (!chosen.empty() && chosen != mapped)
        text += "; saving makes it " + chosen + absent(chosen);
    return text;
}

bool DevicePathExists(const std::string& path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string TypedDevicePath(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void SetPortDeviceChoice(const TPortDeviceChoice& choice)
{
    Pending() = choice;
}

TPortDeviceChoice PortDeviceChoice()
{
    return Pending();
}

void SavePortDeviceChoice(TIniFile& ini)
{
    const TPortDeviceChoice choice = Pending();
    if (choice.comNo < 1 || choice.path.empty())
        return;
    ini.WriteString("Ports", "COM" + IntToText(choice.comNo, 0), choice.path);
    Pending() = {};
}

} // namespace tepora
