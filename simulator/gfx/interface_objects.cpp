// GL and EGL objects on the object base, retired to the stray tables.
#include "gfx/interface_objects.h"

#include <memory>
#include <new>
#include <vector>

#include "gfx/stray_calls.h"
#include "objects/object.h"

namespace hsim {
namespace {

using GLObject = CountedObject<GLInterface>;
using EGLObject = CountedObject<EGLInterface>;

// Released objects, kept so that a call through one after its release is
// counted.
std::vector<std::unique_ptr<GLObject>> gReleasedGL;
std::vector<std::unique_ptr<EGLObject>> gReleasedEGL;

void RetireGL(GLObject* object) {
    object->Get()->ops = StrayGLTable();
    object->Core().Unlist();
    gReleasedGL.emplace_back(object);
}

void RetireEGL(EGLObject* object) {
    object->Get()->ops = StrayEGLTable();
    object->Core().Unlist();
    gReleasedEGL.emplace_back(object);
}

template <class Object, class Ops>
auto* New(const Ops* ops, ObjectKind kind, typename Object::AtZero retire) {
    auto* object = new (std::nothrow) Object(ops, kind, retire);
    return object ? object->Get() : nullptr;
}

}  // namespace

GLInterface* NewGLObject(const GLInterfaceOps* ops) { return New<GLObject>(ops, ObjectKind::kGL, RetireGL); }

EGLInterface* NewEGLObject(const EGLInterfaceOps* ops) { return New<EGLObject>(ops, ObjectKind::kEGL, RetireEGL); }

void SetObjectEntries(GLInterfaceOps* ops) {
    ops->AddRef = GLObject::AddRefEntry;
    ops->Release = GLObject::ReleaseEntry;
    ops->QueryInterface = GLObject::QuerySelf<PF_CLASS_GL>;
}

void SetObjectEntries(EGLInterfaceOps* ops) {
    ops->AddRef = EGLObject::AddRefEntry;
    ops->Release = EGLObject::ReleaseEntry;
    ops->QueryInterface = EGLObject::QuerySelf<PF_CLASS_EGL>;
}

}  // namespace hsim
