// The object core's count and listing, and the process's registry.
#include "objects/object.h"

namespace hsim {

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

ObjectCore::ObjectCore(ObjectKind kind, const void* handle) : kind_(kind), handle_(handle) {
    ObjectRegistry::Process().Add(this);
}

ObjectCore::~ObjectCore() { Unlist(); }

void ObjectCore::Unlist() {
    if (listed_) ObjectRegistry::Process().Remove(this);
}

ObjectRegistry& ObjectRegistry::Process() {
    // Never destroyed: objects of static storage unlist themselves at exit.
    static ObjectRegistry& registry = *new ObjectRegistry;
    return registry;
}

void ObjectRegistry::Add(ObjectCore* object) {
    object->prev_ = last_;
    object->next_ = nullptr;
    (last_ ? last_->next_ : first_) = object;
    last_ = object;
    object->listed_ = true;
    ++counts_[static_cast<std::size_t>(object->kind_)];
}

void ObjectRegistry::Remove(ObjectCore* object) {
    (object->prev_ ? object->prev_->next_ : first_) = object->next_;
    (object->next_ ? object->next_->prev_ : last_) = object->prev_;
    object->prev_ = object->next_ = nullptr;
    object->listed_ = false;
    --counts_[static_cast<std::size_t>(object->kind_)];
}

std::vector<ObjectRegistry::Entry> ObjectRegistry::List() const {
    std::vector<Entry> entries;
    for (const ObjectCore* o = first_; o; o = o->next_) entries.push_back({o->kind_, o->refs_, o->handle_});
    return entries;
}

int ObjectRegistry::Count(std::initializer_list<ObjectKind> kinds) const {
    int total = 0;
    for (ObjectKind kind : kinds) total += Count(kind);
    return total;
}

}  // namespace hsim
