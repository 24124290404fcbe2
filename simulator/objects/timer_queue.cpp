#include "objects/timer_queue.h"

#include <algorithm>

namespace hsim {

void TimerQueue::Set(int64_t dueUs, TimerCallback callback, void* data, TimerOwner owner) {
    std::erase_if(timers_, [&](const Timer& t) { return t.callback == callback && t.data == data; });
    timers_.push_back(Timer{dueUs, nextSequence_++, callback, data, owner});
}

void TimerQueue::DropOwner(TimerOwner owner) {
    std::erase_if(timers_, [&](const Timer& t) { return t.owner == owner; });
}

std::vector<Timer>::const_iterator TimerQueue::Earliest() const {
    return std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
        return a.dueUs != b.dueUs ? a.dueUs < b.dueUs : a.sequence < b.sequence;
    });
}

std::optional<int64_t> TimerQueue::NextDue() const {
    if (timers_.empty()) return std::nullopt;
    return Earliest()->dueUs;
}

std::optional<Timer> TimerQueue::PopDue(int64_t nowUs) {
    if (timers_.empty()) return std::nullopt;
    auto it = Earliest();
    if (it->dueUs > nowUs) return std::nullopt;
    Timer t = *it;
    timers_.erase(it);
    return t;
}

}  // namespace hsim
