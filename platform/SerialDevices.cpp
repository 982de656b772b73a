#include "platform/SerialDevices.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tepora {

namespace {

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// "ttyS10" sorts after "ttyS2": the name before the digits, then the number.
bool NumberOrder(const std::string& a, const std::string& b)
{
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
            --i;
        const std::string digits = s.substr(i);
        return std::make_pair(s.substr(0, i), digits.empty() ? -1L : std::strtol(digits.c_str(), nullptr, 10));
    };
    return split(a) < split(b);
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// The folder part of a path and the target of a link relative to it, made one path.
std::string ResolveLink(const std::string& link)
{
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return link;
    std::string target(buf, static_cast<size_t>(n));
    if (target[0] == '/')
        return target;
    std::string folder = link.substr(0, link.rfind('/'));
    while (StartsWith(target, "../")) {
        target.erase(0, 3);
        folder = folder.substr(0, folder.rfind('/'));
    }
    while (StartsWith(target, "./"))
        target.erase(0, 2);
    return folder + "/" + target;
}

bool HasUart(const std::string& sys, const std::string& name)
{
    std::ifstream in(sys + "/class/tty/" + name + "/type");
    int type = 0;
    return in >> type && type != 0; // 0: no UART behind the port
}

} // namespace

std::string UdevDescription(const std::string& node)
{
    udev* u = udev_new();
    if (!u)
        return "";
    std::string text;
    const std::string name = node.substr(node.rfind('/') + 1);
    if (udev_device* d = udev_device_new_from_subsystem_sysname(u, "tty", name.c_str())) {
        auto property = [d](const char* a, const char* b) {
            const char* v = udev_device_get_property_value(d, a);
            if (!v || !*v)
                v = udev_device_get_property_value(d, b);
            return std::string(v ? v : "");
        };
        std::string vendor = property("ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
        std::string model = property("ID_MODEL_FROM_DATABASE", "ID_MODEL");
        std::replace(vendor.begin(), vendor.end(), '_', ' ');
        std::replace(model.begin(), model.end(), '_', ' ');
        text = vendor.empty() ? model : model.empty() ? vendor : vendor + " " + model;
        udev_device_unref(d);
    }
    udev_unref(u);
    return text;
}

std::vector<TSerialDevice> PresentSerialDevices(const TDeviceRoots& roots)
{
    const auto describe = roots.describe ? roots.describe : UdevDescription;
    std::vector<TSerialDevice> devices;
    auto add = [&](const std::string& path, const std::string& node) {
        devices.push_back({path, node, describe(node)});
    };

    const std::string byId = roots.dev + "/serial/by-id";
    std::vector<std::string> links = Entries(byId);
    std::sort(links.begin(), links.end());
    for (const std::string& link : links)
        add(byId + "/" + link, ResolveLink(byId + "/" + link));

    std::vector<std::string> nodes;
    for (const std::string& name : Entries(roots.dev))
        if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM") ||
            (StartsWith(name, "ttyS") && HasUart(roots.sys, name)))
            nodes.push_back(name);
    auto group = [](const std::string& n) { return StartsWith(n, "ttyUSB") ? 0 : StartsWith(n, "ttyACM") ? 1 : 2; };
    std::sort(nodes.begin(), nodes.end(), [&](const std::string& a, const std::string& b) {
        return group(a) != group(b) ? group(a) < group(b) : NumberOrder(a, b);
    });
    for (const std::string& name : nodes)
        add(roots.dev + "/" + name, roots.dev + "/" + name);
    return devices;
}

} // namespace tepora
