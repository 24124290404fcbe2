// A shadow's fields in a state file: one list of them (Visit), walked by
// the writer and by the reader, so the two cannot drift apart.
#include <cstring>

#include "gfx/layers/gl_shadow.h"

namespace hsim {
namespace {

// No field is named or tagged in the stream, so the order of the io calls in the Visit functions
// is itself the file's layout. Adding, removing or moving one shifts all that follows it, and a
// state file written before the change no longer reads back right.
template <class Io>
void Visit(Io& io, GLShadow::Array& a) {
    io(a.enabled), io(a.size), io(a.type), io(a.stride), io(a.pointer);
}
template <class Io>
void Visit(Io& io, GLShadow::Patch& p) {
    io(p.compressed), io(p.x), io(p.y), io(p.width), io(p.height), io(p.format), io(p.type), io(p.bytes);
}
template <class Io>
void Visit(Io& io, GLShadow::Level& l) {
    io(l.compressed), io(l.copied), io(l.internalFormat), io(l.width), io(l.height), io(l.format), io(l.type);
    io(l.bytes), io(l.patches);
}
template <class Io>
void Visit(Io& io, GLShadow::Texture& t) {
    io(t.minFilter), io(t.magFilter), io(t.wrapS), io(t.wrapT), io(t.levels);
}
template <class Io>
void Visit(Io& io, GLShadow::Light& l) {
    io(l.ambient), io(l.diffuse), io(l.specular), io(l.position), io(l.spotDirection), io(l.spotExponent);
    io(l.spotCutoff), io(l.constantAttenuation), io(l.linearAttenuation), io(l.quadraticAttenuation);
}
template <class Io>
void Visit(Io& io, GLShadow::Unit& u) {
    io(u.texture2D), io(u.bound), io(u.envMode), io(u.envColor), io(u.texCoord), io(u.texCoordArray);
    io(u.textureStack);
}
template <class Io>
void Visit(Io& io, GLShadow& s) {
    io(s.caps), io(s.lightEnabled), io(s.matrixMode), io(s.modelview), io(s.projection);
    io(s.vertexArray), io(s.normalArray), io(s.colorArray), io(s.clientUnit), io(s.activeUnit), io(s.units);
    io(s.color), io(s.normal), io(s.textures);
    io(s.blendSrc), io(s.blendDst), io(s.depthFunc), io(s.depthMask), io(s.depthNear), io(s.depthFar);
    io(s.colorMask), io(s.clearColor), io(s.clearDepth), io(s.clearStencil), io(s.cullFace), io(s.frontFace);
    io(s.shadeModel), io(s.alphaFunc), io(s.alphaRef), io(s.stencilFunc), io(s.stencilRef);
    io(s.stencilValueMask), io(s.stencilWriteMask), io(s.stencilFail), io(s.stencilZFail), io(s.stencilZPass);
    io(s.logicOp), io(s.sampleCoverage), io(s.sampleCoverageInvert), io(s.boxesKnown), io(s.scissor);
    io(s.viewport), io(s.polygonOffsetFactor), io(s.polygonOffsetUnits), io(s.lineWidth), io(s.pointSize);
    io(s.packAlignment), io(s.unpackAlignment), io(s.lights), io(s.lightModelAmbient), io(s.lightModelTwoSide);
    io(s.materialAmbient), io(s.materialDiffuse), io(s.materialSpecular), io(s.materialEmission);
    io(s.materialShininess), io(s.fogMode), io(s.fogDensity), io(s.fogStart), io(s.fogEnd), io(s.fogColor);
    io(s.hintPerspective), io(s.hintPointSmooth), io(s.hintLineSmooth), io(s.hintFog), io(s.pendingError);
}

// The writing side. Its overloads take non-const references because Visit is shared with Get,
// which must assign; Put itself changes none of the fields.
struct Put {
    StateWriter& out;
    void operator()(bool v) { out.Bool(v); }
    void operator()(uint32_t v) { out.U32(v); }
    // The sign survives as the bit pattern: -1 goes out as 0xFFFFFFFF, and Get casts it back to
    // -1.
    void operator()(int32_t v) { out.U32(static_cast<uint32_t>(v)); }
    void operator()(float v) {
        // The bits are copied, not the value converted, so -0.0 and NaNs come back exactly as they
        // were.
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        out.U32(bits);
    }
    // Only the address goes out, widened to 64 bits so that the layout does not depend on the
    // host's pointer size; what it points at is not written.
    void operator()(const void*& p) { out.U64(reinterpret_cast<uintptr_t>(p)); }
    // Being no template, this wins over the general vector overload below, so bytes go out as one
    // block and not one element at a time.
    void operator()(std::vector<uint8_t>& v) { out.Bytes(v); }
    template <class T, size_t N>
    void operator()(std::array<T, N>& a) {
        // No length is written, as N is part of the type; changing N changes the layout.
        for (T& x : a) (*this)(x);
    }
    template <class T>
    void operator()(std::vector<T>& v) {
        out.U64(v.size());
        for (T& x : v) (*this)(x);
    }
    template <class K, class V>
    void operator()(std::map<K, V>& m) {
        out.U64(m.size());
        for (auto& [key, value] : m) {
            // A map's keys are const and the overloads may want a non-const reference, hence the
            // copy.
            K k = key;
            (*this)(k);
            (*this)(value);
        }
    }
    // The return type drops this overload for a type without a Visit, so it serves only the nested
    // structs, which recurse field by field.
    template <class T>
    auto operator()(T& t) -> decltype(Visit(*this, t)) {
        Visit(*this, t);
    }
};

// The reading side, which must match Put overload for overload: each read has to consume just what
// the matching write produced. Failures are not tested field by field; the reader keeps them until
// DecodeShadow asks.
struct Get {
    StateReader& in;
    void operator()(bool& v) { v = in.Bool(); }
    void operator()(uint32_t& v) { v = in.U32(); }
    void operator()(int32_t& v) { v = static_cast<int32_t>(in.U32()); }
    void operator()(float& v) {
        const uint32_t bits = in.U32();
        std::memcpy(&v, &bits, sizeof v);
    }
    void operator()(const void*& p) { p = reinterpret_cast<const void*>(static_cast<uintptr_t>(in.U64())); }
    void operator()(std::vector<uint8_t>& v) { v = in.Bytes(); }
    template <class T, size_t N>
    void operator()(std::array<T, N>& a) {
        for (T& x : a) (*this)(x);
    }
    template <class T>
    void operator()(std::vector<T>& v) {
        // The old contents go and every element is value-initialized first, then read in place.
        v.assign(in.Count(4), T{});
        for (T& x : v) (*this)(x);
    }
    template <class K, class V>
    void operator()(std::map<K, V>& m) {
        // The target may hold entries already; without this they would mix with those read.
        m.clear();
        const uint64_t n = in.Count(8);
        // Stops at the reader's first failure, so a broken file does not run through the rest of
        // its count.
        for (uint64_t i = 0; i < n && in.Ok(); ++i) {
            K key{};
            (*this)(key);
            V value{};
            (*this)(value);
            // Put walks a map and so cannot write a key twice. A repeated key means a damaged
            // file, and failing the reader makes DecodeShadow return false.
            if (!m.emplace(key, std::move(value)).second) in.Fail();
        }
    }
    template <class T>
    auto operator()(T& t) -> decltype(Visit(*this, t)) {
        Visit(*this, t);
    }
};

// Bytes a packed image of `width` x `height` takes, or 0 for a format and
// type the profile lacks.
size_t PackedBytes(GLenum format, GLenum type, GLsizei width, GLsizei height) {
    // Rows are taken without padding: 3 x 2 texels of GL_RGB bytes are 3 * 3 * 2 = 18, where rows
    // aligned to 4 would take 24. The 16-bit types hold a whole texel in 2 bytes, whatever the
    // format.
    int texel = 0;
    if (type == GL_UNSIGNED_BYTE)
        texel = format == GL_ALPHA || format == GL_LUMINANCE ? 1
                : format == GL_LUMINANCE_ALPHA              ? 2
                : format == GL_RGB                          ? 3
                : format == GL_RGBA                         ? 4
                                                            : 0;
    else if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1)
        texel = 2;
    // Must come before the casts, which would turn a negative size into a huge one. The bound also
    // keeps the product at 4 * 4096 * 4096 bytes or less.
    if (width < 0 || height < 0 || width > 4096 || height > 4096) return 0;
    return static_cast<size_t>(texel) * static_cast<size_t>(width) * static_cast<size_t>(height);
}

// What the restore relies on: images as long as their sizes say (it hands
// them to the driver as they are), stacks with a top, units in range.
bool Sound(const GLShadow& s) {
    const auto stackOk = [](const std::vector<GLShadow::Matrix>& stack) { return !stack.empty() && stack.size() <= 64; };
    if (!stackOk(s.modelview) || !stackOk(s.projection)) return false;
    for (const GLShadow::Unit& u : s.units)
        if (!stackOk(u.textureStack)) return false;
    if (s.activeUnit < 0 || s.activeUnit >= GLShadow::kUnits || s.clientUnit < 0 || s.clientUnit >= GLShadow::kUnits)
        return false;
    if (s.matrixMode != GL_MODELVIEW && s.matrixMode != GL_PROJECTION && s.matrixMode != GL_TEXTURE) return false;
    for (const auto& [name, texture] : s.textures)
        for (const auto& [level, l] : texture.levels) {
            // A level without bytes passes at any size; one with bytes must match exactly, so a 2
            // x 2 GL_RGBA level of unsigned bytes has 16 or none.
            if (!l.compressed && !l.bytes.empty() && l.bytes.size() != PackedBytes(l.format, l.type, l.width, l.height))
                return false;
            // A patch gets no such exemption: an empty one passes only where PackedBytes gives 0,
            // as for a width of 0.
            for (const GLShadow::Patch& p : l.patches)
                if (!p.compressed && p.bytes.size() != PackedBytes(p.format, p.type, p.width, p.height)) return false;
        }
    return true;
}

}  // namespace

void EncodeShadow(const GLShadow& shadow, StateWriter& out) {
    Put put{out};
    // The cast only satisfies Visit's signature; Put reads the shadow and does not write to it.
    put(const_cast<GLShadow&>(shadow));
}

// Fields are read straight into `shadow`, so after false it may be partly overwritten and must not
// be used. Sound looks at the values only once the reader has reported no failure.
bool DecodeShadow(StateReader& in, GLShadow* shadow) {
    Get get{in};
    get(*shadow);
    return in.Ok() && Sound(*shadow);
}

}  // namespace hsim
