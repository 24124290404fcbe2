// GL and EGL objects on the object base, retired to the stray tables.
#include "gfx/layers/interface_objects.h"

#include <new>

#include "gfx/layers/gfx_state.h"
#include "gfx/layers/stray_calls.h"

namespace hsim {
namespace {

using GLObject = CountedObject<GLInterface>;
using EGLObject = CountedObject<EGLInterface>;

// Released objects, kept so that a call through one after its release is
// counted. An applet that makes and releases objects for ever must not grow
// them for ever: past this many, the oldest one's memory becomes the next new
// object (a call through a pointer that old then reaches the new object, as
// it would on a handset that reused the memory).
constexpr size_t kKeptReleased = 4096;

void RetireGL(GLObject* object) {
    object->Get()->ops = StrayGLTable();
    object->Core().Unlist();
    ProcessGfx().released.gl.emplace_back(object);
}

void RetireEGL(EGLObject* object) {
    object->Get()->ops = StrayEGLTable();
    object->Core().Unlist();
    ProcessGfx().released.egl.emplace_back(object);
}

template <class Object, class Ops>
auto* New(const Ops* ops, ObjectKind kind, typename Object::AtZero retire,
          std::deque<std::unique_ptr<Object>>& released) {
    if (released.size() >= kKeptReleased) {
        Object* reused = released.front().release();
        released.pop_front();
        reused->~Object();
        return (::new (reused) Object(ops, kind, retire))->Get();
    }
    auto* object = new (std::nothrow) Object(ops, kind, retire);
    return object ? object->Get() : nullptr;
}

}  // namespace

GLInterface* NewGLObject(const GLInterfaceOps* ops) {
    return New<GLObject>(ops, ObjectKind::kGL, RetireGL, ProcessGfx().released.gl);
}

EGLInterface* NewEGLObject(const EGLInterfaceOps* ops) {
    return New<EGLObject>(ops, ObjectKind::kEGL, RetireEGL, ProcessGfx().released.egl);
}

void ObjectEntries::Fill(GLInterfaceOps* ops) {
    ops->AddRef = GLObject::AddRefEntry;
    ops->Release = GLObject::ReleaseEntry;
    ops->QueryInterface = GLObject::QuerySelf<PF_CLASS_GL>;
}

void ObjectEntries::Fill(EGLInterfaceOps* ops) {
    ops->AddRef = EGLObject::AddRefEntry;
    ops->Release = EGLObject::ReleaseEntry;
    ops->QueryInterface = EGLObject::QuerySelf<PF_CLASS_EGL>;
}

}  // namespace hsim
