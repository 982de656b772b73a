#include "shell/app/Services.h"

#include <utility>

namespace tepora {

TServices::~TServices()
{
    Stop();
}

void TServices::Add(std::string name, std::function<void()> start, std::function<void()> stop)
{
    services_.push_back(TService{std::move(name), std::move(start), std::move(stop)});
}

void TServices::Start()
{
    for (size_t i = 0; i < services_.size(); ++i) {
        if (services_[i].started)
            continue;
        services_[i].started = true;
        startOrder_.push_back(i);
        if (const std::function<void()> start = services_[i].start)
            start();
    }
}

void TServices::Stop()
{
    while (!startOrder_.empty()) {
        const size_t i = startOrder_.back();
        startOrder_.pop_back();
        // Taken off the list before its stop runs: a quit that comes back here from
        // inside it (a nested event loop) does not stop it twice.
        if (const std::function<void()> stop = services_[i].stop)
            stop();
    }
}

std::vector<std::string> TServices::Names() const
{
    std::vector<std::string> names;
    for (const TService& s : services_)
        names.push_back(s.name);
    return names;
}

int TServices::Running() const
{
    return static_cast<int>(startOrder_.size());
}

} // namespace tepora
