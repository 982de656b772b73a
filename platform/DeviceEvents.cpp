#include "platform/DeviceEvents.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tepora {

namespace {

std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

} // namespace

bool EventNamesDevice(const TDeviceEvent& event, const std::string& path)
{
    if (path.empty() || event.node.empty())
        return false;
    if (path == event.node)
        return true;
    for (const std::string& link : event.links)
        if (path == link)
            return true;
    const std::string target = RealPath(path);
    return !target.empty() && target == RealPath(event.node);
}

struct TDeviceEventWatch::Monitor {
    udev* u = nullptr;
    udev_monitor* monitor = nullptr;
    ~Monitor()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (u)
            udev_unref(u);
    }
};

TDeviceEventWatch::TDeviceEventWatch() = default;

TDeviceEventWatch::~TDeviceEventWatch()
{
    Stop();
}

bool TDeviceEventWatch::Start(Handler handler)
{
    if (Running())
        return true;
    error_.clear();
    auto m = std::make_unique<Monitor>();
    m->u = udev_new();
    if (!m->u) {
        error_ = "udev_new failed";
        return false;
    }
    // The daemon's events carry the links it made; without a daemon (a container, a
    // minimal system) the kernel's own events are all there is.
    source_ = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    m->monitor = udev_monitor_new_from_netlink(m->u, source_.c_str());
    if (!m->monitor) {
        error_ = "no " + source_ + " event monitor: " + std::strerror(errno);
        return false;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(m->monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m->monitor) < 0) {
        error_ = "the " + source_ + " event monitor does not receive: " + std::strerror(errno);
        return false;
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        error_ = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    monitor_ = std::move(m);
    thread_ = std::thread([this, handler = std::move(handler)] { Run(handler); });
    return true;
}

void TDeviceEventWatch::Stop()
{
    if (thread_.joinable()) {
        const uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0)
        ::close(stopFd_);
    stopFd_ = -1;
    monitor_.reset();
}

void TDeviceEventWatch::Run(Handler handler)
{
    const int fd = udev_monitor_get_fd(monitor_->monitor);
    for (;;) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return; // the source went away: the interval's attempts remain
        if ((fds[1].revents & POLLIN) == 0)
            continue;
        udev_device* d = udev_monitor_receive_device(monitor_->monitor);
        if (!d)
            continue; // a message that was not for us, or lost: the next one
        const char* action = udev_device_get_action(d);
        const char* node = udev_device_get_devnode(d);
        if (action && node && std::strcmp(action, "add") == 0) {
            TDeviceEvent event;
            event.node = node;
            for (udev_list_entry* e = udev_device_get_devlinks_list_entry(d); e; e = udev_list_entry_get_next(e))
                if (const char* link = udev_list_entry_get_name(e))
                    event.links.push_back(link);
            handler(event);
        }
        udev_device_unref(d);
    }
}

} // namespace tepora
