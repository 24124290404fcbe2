/*
 * Keeps the pending timers in two structures that must stay in step: a set ordered by due time,
 * which holds the timers, and a map from callback and data to the timer's place in that set. Set
 * uses the map to find the timer a repeated request replaces, and the pop methods work from the
 * set. Each removal takes out both entries, since an iterator left in the map would dangle.
 */
#include "objects/timer_queue.h"

#include <algorithm>
#include <set>

namespace hsim {

bool TimerQueue::Set(int64_t dueUs, TimerCallback callback, void* data, TimerOwner owner) {
    const Key key{callback, data};
    const auto pending = byKey_.find(key);
    // Tested before anything is erased, so a refusal changes nothing; at 1024 pending, a known key
    // still passes, as its old timer makes room.
    if (pending == byKey_.end() && byDue_.size() >= kMaxPending) return false;
    if (pending != byKey_.end()) {
        byDue_.erase(pending->second);
        byKey_.erase(pending);
    }
    // A replacement takes a new sequence, so on a tie it fires after timers requested before it.
    const auto placed = byDue_.insert(Timer{dueUs, nextSequence_++, callback, data, owner}).first;
    byKey_.emplace(key, placed);
    return true;
}

void TimerQueue::DropOwner(TimerOwner owner) {
    for (auto it = byDue_.begin(); it != byDue_.end();) {
        if (it->owner != owner) {
            ++it;
            continue;
        }
        // The key is read through `it`, so the map entry goes first; erasing from the set then
        // gives the next position.
        byKey_.erase(Key{it->callback, it->data});
        it = byDue_.erase(it);
    }
}

std::optional<int64_t> TimerQueue::NextDue() const {
    if (byDue_.empty()) return std::nullopt;
    return byDue_.begin()->dueUs;
}

std::optional<Timer> TimerQueue::PopDue(int64_t nowUs) {
    if (byDue_.empty() || byDue_.begin()->dueUs > nowUs) return std::nullopt;
    // Copied out before the erase destroys the element.
    Timer t = *byDue_.begin();
    byKey_.erase(Key{t.callback, t.data});
    byDue_.erase(byDue_.begin());
    return t;
}

auto TimerQueue::OfRequest(uint64_t sequence) const -> std::set<Timer, Earlier>::const_iterator {
    return std::find_if(byDue_.begin(), byDue_.end(), [sequence](const Timer& t) { return t.sequence == sequence; });
}

std::optional<Timer> TimerQueue::PopRequest(uint64_t sequence) {
    const auto it = OfRequest(sequence);
    if (it == byDue_.end()) return std::nullopt;
    Timer t = *it;
    byKey_.erase(Key{t.callback, t.data});
    byDue_.erase(it);
    return t;
}

std::optional<int64_t> TimerQueue::DueOf(uint64_t sequence) const {
    const auto it = OfRequest(sequence);
    if (it == byDue_.end()) return std::nullopt;
    return it->dueUs;
}

TimerQueue::Image TimerQueue::Capture() const {
    return Image{std::vector<Timer>(byDue_.begin(), byDue_.end()), nextSequence_};
}

// Rebuilt rather than copied: the index by key points into the set.
void TimerQueue::Restore(const Image& image) {
    byDue_.clear();
    byKey_.clear();
    for (const Timer& t : image.pending) byKey_.emplace(Key{t.callback, t.data}, byDue_.insert(t).first);
    nextSequence_ = image.nextSequence;
}

void TimerQueue::Image::Encode(StateWriter& out) const {
    out.U64(pending.size());
    for (const Timer& t : pending) {
        out.I64(t.dueUs);
        out.U64(t.sequence);
        // Written as plain addresses, which mean something only to a process with the same code
        // and data at the same places.
        out.U64(reinterpret_cast<uintptr_t>(t.callback));
        out.U64(reinterpret_cast<uintptr_t>(t.data));
        out.U64(t.owner);
    }
    out.U64(nextSequence);
}

// Appends to `image`, so pass an empty one, and discard it on false, as it may be partly filled.
bool TimerQueue::Image::Decode(StateReader& in, Image* image) {
    // 40 is what Encode writes for one timer: five 64-bit values of 8 bytes.
    const uint64_t n = in.Count(40);
    if (n > kMaxPending) return false;
    std::set<Key> keys;
    for (uint64_t i = 0; i < n && in.Ok(); ++i) {
        Timer t;
        t.dueUs = in.I64();
        t.sequence = in.U64();
        t.callback = reinterpret_cast<TimerCallback>(static_cast<uintptr_t>(in.U64()));
        t.data = reinterpret_cast<void*>(static_cast<uintptr_t>(in.U64()));
        t.owner = in.U64();
        if (!keys.insert({t.callback, t.data}).second) return false;
        image->pending.push_back(t);
    }
    image->nextSequence = in.U64();
    // Otherwise a later request could be given a sequence already in use.
    for (const Timer& t : image->pending)
        if (t.sequence >= image->nextSequence) return false;
    return in.Ok();
}

}  // namespace hsim
