// The object core's count and listing, and the process's registry.
#include "objects/object.h"

#include "common/log.h"

namespace hsim {

// Counts the references on each object handed to the applet, keeps those objects in one
// process-wide list, and works out leaks from the two. An ObjectCore joins the list when it is
// made and leaves it when unlisted or destroyed; the links are in the cores themselves.
// ReferenceSnapshot records the applet's counts by serial at one moment, Held compares the present
// counts with them, and Leaks words the result.
const char* KindName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::kShell: return "shell";
        case ObjectKind::kDisplay: return "display";
        case ObjectKind::kBitmap: return "bitmap";
        case ObjectKind::kView: return "view";
        case ObjectKind::kGL: return "GL";
        case ObjectKind::kEGL: return "EGL";
    }
    return "?";
}

namespace {

// A label for an object nobody has named.
const char* KindLabel(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::kShell: return "the shell";
        case ObjectKind::kDisplay: return "the display";
        case ObjectKind::kBitmap: return "a bitmap";
        case ObjectKind::kView: return "a view";
        case ObjectKind::kGL: return "a GL object";
        case ObjectKind::kEGL: return "an EGL object";
    }
    return "an object";
}

}  // namespace

ObjectCore::ObjectCore(ObjectKind kind, const void* handle, Holder first)
    : kind_(kind), handle_(handle), label_(KindLabel(kind)) {
    // Counted before it is listed, so the registry never shows a new object with no references.
    AddRef(first);
    ObjectRegistry::Process().Add(this);
}

bool ObjectCore::Drop(Holder holder) {
    // Each holder spends only its own count. With none of the applet's and one of hsim's left, a
    // further applet release is refused and hsim's reference stays.
    uint32_t& count = holder == Holder::kApplet ? applet_ : host_;
    if (count > 0) {
        --count;
        return true;
    }
    if (holder == Holder::kHost) {
        Log::Get().Printf("hsim: internal: %s released once more than hsim referenced it", label_.c_str());
        return false;
    }
    // Every refused applet release adds to the total, though only the first on each object is
    // logged.
    ++ObjectRegistry::Process().refused_;
    if (!refusalLogged_)
        Log::Get().Printf("hsim: the applet released %s once more than it referenced it, frame %llu", label_.c_str(),
                          static_cast<unsigned long long>(Log::Get().Frame()));
    refusalLogged_ = true;
    return false;
}

ObjectCore::~ObjectCore() { Unlist(); }

void ObjectCore::Unlist() {
    // The destructor comes here again after an explicit Unlist. A second Remove would find both
    // links null, empty the whole list and lower the kind's count twice.
    if (listed_) ObjectRegistry::Process().Remove(this);
}

ObjectRegistry& ObjectRegistry::Process() {
    // Never destroyed: objects of static storage unlist themselves at exit.
    static ObjectRegistry& registry = *new ObjectRegistry;
    return registry;
}

void ObjectRegistry::Add(ObjectCore* object) {
    // Appending at the tail is what keeps the list oldest first; in an empty list the object
    // becomes both ends.
    object->prev_ = last_;
    object->next_ = nullptr;
    (last_ ? last_->next_ : first_) = object;
    last_ = object;
    object->listed_ = true;
    // Serials start at 1, so 0 means none given yet.
    if (object->serial_ == 0) object->serial_ = nextSerial_++;
    ++counts_[static_cast<std::size_t>(object->kind_)];
}

// Joins the two neighbours, or moves first_ or last_ when the object is at an end. Removing A from
// A, B, C makes B first with a null prev_. The object must be listed.
void ObjectRegistry::Remove(ObjectCore* object) {
    (object->prev_ ? object->prev_->next_ : first_) = object->next_;
    (object->next_ ? object->next_->prev_ : last_) = object->prev_;
    object->prev_ = object->next_ = nullptr;
    object->listed_ = false;
    --counts_[static_cast<std::size_t>(object->kind_)];
}

// The entries are copies, labels included, so they stay readable after an object goes; the handle
// is then only a value to compare.
std::vector<ObjectRegistry::Entry> ObjectRegistry::List() const {
    std::vector<Entry> entries;
    for (const ObjectCore* o = first_; o; o = o->next_) 
        entries.push_back({o->kind_, o->References(), o->handle_, o->applet_, o->serial_, o->label_});
    return entries;
}

bool ObjectRegistry::Lists(const void* handle, ObjectKind kind) const {
    for (const ObjectCore* o = first_; o; o = o->next_)
        if (o->handle_ == handle && o->kind_ == kind) return true;
    return false;
}

int ObjectRegistry::Count(std::initializer_list<ObjectKind> kinds) const {
    int total = 0;
    for (ObjectKind kind : kinds) total += Count(kind);
    return total;
}

ReferenceSnapshot ReferenceSnapshot::Take() {
    ReferenceSnapshot snapshot;
    // Objects the applet holds nothing on are left out, and Held reads a missing serial as zero.
    for (const ObjectRegistry::Entry& e : ObjectRegistry::Process().List())
        if (e.appletReferences) snapshot.applet_[e.serial] = e.appletReferences;
    snapshot.refused_ = ObjectRegistry::Process().RefusedReleases();
    return snapshot;
}

std::vector<HeldReferences> ReferenceSnapshot::Held() const {
    std::vector<HeldReferences> held;
    for (const ObjectRegistry::Entry& e : ObjectRegistry::Process().List()) {
        const auto then = applet_.find(e.serial);
        // Matching by serial keeps a new object at a reused address from inheriting an old count;
        // one made since the snapshot starts from 0.
        const uint32_t before = then == applet_.end() ? 0 : then->second;
        // The test also keeps the unsigned subtraction from wrapping when the applet now holds
        // fewer. One reference then and three now reports 2.
        if (e.appletReferences > before) held.push_back({e.kind, e.label, e.appletReferences - before});
    }
    return held;
}

std::vector<std::string> ReferenceSnapshot::Leaks() const {
    std::vector<std::string> lines;
    for (const HeldReferences& h : Held()) {
        // The shell's line reads as it always has.
        if (h.kind == ObjectKind::kShell)
            lines.push_back("leak: the module still holds " + std::to_string(h.count) + " shell reference(s)");
        else
            lines.push_back("leak: the applet still holds " + std::to_string(h.count) +
                            (h.count == 1 ? " reference to " : " references to ") + h.label);
    }
    return lines;
}

}  // namespace hsim
