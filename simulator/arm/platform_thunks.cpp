// The platform's thunks: each entry of the shell's, the display's, the
// bitmap's, the view's, the GL's and the EGL's tables as the applet sees
// them, crossing to the host object's own table; the file ends with the
// tables themselves.
#include "arm/platform_thunks.h"

#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arm/calling_convention.h"
#include "arm/module_slots.h"
#include "gfx/layers/gl_check.h"
#include "gfx/layers/gl_functions.h"

namespace hsim::arm {
namespace {

// Checks the call's pointers over their extents (the table's rules for
// entry `Name`, which must cover each of its pointers): false after a fault.
template <auto Member, bool handles, EntryName Name>
bool ExtentsHold(Bridge& b, CallWords* words = nullptr) {
    using Params = DataParams<EntryType<Member>, handles>;
    // With handles set, void* parameters carry no rule and the other pointers do. For
    // eglChooseConfig the display is left out and parameters 1, 2 and 4 give the mask 2 + 4 + 16 =
    // 22, which the table must match bit for bit.
    static_assert(EveryPointerHasItsRule<Member, handles>(Name.View()),
                  "every pointer parameter of a platform entry has its rule in bridge_extents.h");
    static_assert(Params::kCount <= kMaxCallWords, "a call's words fit CallWords");
    // Counts the parameters that have a rule, which is also the size RulesOf fills. A second rule
    // for the same parameter would not raise the count, and RulesOf would then write past its
    // array and fail to compile.
    constexpr uint32_t kRules = std::popcount(RuleMask(Name.View()));
    if constexpr (kRules == 0) {
        // No pointer needs checking, but a draw still wants its words: glDrawArrays has no pointer
        // parameter, and CheckDraw works from its arguments.
        if (words) *words = ReadCallWords(b, Params::kCount);
        return true;
    } else {
        static constexpr std::array<ExtentRule, kRules> kRulesOf = RulesOf<kRules>(Name.View());
        // Word 0 is the first core register, so for an operation it holds the object, which is how
        // the table numbers its parameters. Invoke reads the registers again for itself.
        const CallWords read = ReadCallWords(b, Params::kCount);
        if (words) *words = read;
        return CheckExtents(b, Name.View(), kRulesOf, read);
    }
}

constexpr bool Draws(std::string_view name) { return name == "glDrawArrays" || name == "glDrawElements"; }

// Checks run from cheap to specific: a GL object must exist, then the call's own pointers must
// hold, then for a draw the client arrays set by earlier calls. The host function is reached only
// when none of them has stopped the call.
template <auto Member, int F, EntryName Name>
void GLThunk(Bridge& b) {
    if (!b.GLOps()) return b.Fault("a GL call before the applet had a GL object");
    CallWords words{};
    if (!ExtentsHold<Member, false, Name>(b, Draws(Name.View()) ? &words : nullptr)) return;
    if constexpr (Draws(Name.View()))
        if (!CheckDraw(b, Name.View(), words)) return;
    // The checking GL is on when it has a target.
    b.SetGLPointerChecked(GLCheck::ChecksPointerOf(F) && GLCheck::Process().Real());
    // Invoke both converts the pointer arguments and makes the call, so the flag has to be set
    // before it. It is cleared straight after, because it lives on the bridge and would otherwise
    // carry over to the next crossing.
    Invoke<Mode::kGL>(b, b.GLOps()->*Member);
    b.SetGLPointerChecked(false);
}

// Here void* arguments are handles: Args turns one into a host object if the bridge mirrors that
// address, and otherwise widens the 32-bit value unchanged.
template <auto Member, EntryName Name>
void EGLThunk(Bridge& b) {
    if (!b.EGLOps()) return b.Fault("an EGL call before the applet had an EGL object");
    if (!ExtentsHold<Member, true, Name>(b)) return;
    Invoke<Mode::kEGL>(b, b.EGLOps()->*Member);
}

// An operation of an object the host made, through the host's own table.
template <typename Object, ObjectKind K, auto Member, EntryName Name>
void ObjectThunk(Bridge& b) {
    auto* host = static_cast<Object*>(b.HostObject(b.Core().Reg(0), K));
    // The object's table is read through host below, so a word that names no object of kind K has
    // to end the call here.
    if (!host) return;
    if (!ExtentsHold<Member, false, Name>(b)) return;
    // The object itself is not passed along: Invoke starts at r0 and converts it again as the
    // function's first argument.
    Invoke<Mode::kObject>(b, host->ops->*Member);
}

// Kinds a create-instance or query gives, by the class asked for.
std::optional<ObjectKind> KindOfClass(uint32_t id) {
    switch (id) {
        case PF_CLASS_DISPLAY: return ObjectKind::kDisplay;
        case PF_CLASS_GL: return ObjectKind::kGL;
        case PF_CLASS_EGL: return ObjectKind::kEGL;
        case PF_IID_DIB: return ObjectKind::kView;
        // The caller falls back to the kind of the object that was asked.
        default: return std::nullopt;
    }
}

// CreateInstance and QueryInterface: (self, id, void** out) -> int32.
template <typename Object, ObjectKind K, auto Member, EntryName Name>
void OutThunk(Bridge& b) {
    auto* host = static_cast<Object*>(b.HostObject(b.Core().Reg(0), K));
    if (!host) return;
    if (!ExtentsHold<Member, false, Name>(b)) return;
    const uint32_t id = b.Core().Reg(1);
    const Address out = b.Core().Reg(2);
    // CheckExtents passes over a pointer that does not start in the applet's memory, so this is
    // where such a pointer is caught. A null one is let through and reaches the host as null.
    if (out && !b.Host(out, 4)) return b.Fault("the result pointer " + Hex(out) + " is outside the applet's memory");
    // The host writes a pointer of its own width, while the applet's slot is a 4-byte word, so the
    // result lands in a local first.
    void* got = nullptr;
    const int32_t result = (host->ops->*Member)(host, id, out ? &got : nullptr);
    Address arm = 0;
    if (got) {
        // A query of the object's own kind gives that kind back.
        const std::optional<ObjectKind> kind = KindOfClass(id);
        // The applet gets the address of a mirror, never the host pointer. A bitmap asked for
        // PF_IID_DIB yields a kView mirror; asked for an id KindOfClass does not list, it yields
        // kBitmap.
        arm = b.MirrorOf(got, kind.value_or(K));
    }
    // When the host gave nothing, arm is still 0, so the applet's slot is cleared whatever it held
    // before.
    if (out) b.SetWord(out, arm);
    b.Core().SetReg(0, static_cast<uint32_t>(result));
}

// Like OutThunk, but with no class id: the result pointer is in r1 and the kind is fixed.
// ObjectThunk would not do, since the host would write its wide pointer straight into the applet's
// 4-byte slot.
void DisplayGetDeviceBitmap(Bridge& b) {
    auto* host = static_cast<Display*>(b.HostObject(b.Core().Reg(0), ObjectKind::kDisplay));
    const Address out = b.Core().Reg(1);
    if (!host) return;
    if (!ExtentsHold<&DisplayOps::GetDeviceBitmap, false, "GetDeviceBitmap">(b)) return;
    if (out && !b.Host(out, 4)) return b.Fault("the result pointer " + Hex(out) + " is outside the applet's memory");
    Bitmap* got = nullptr;
    const int32_t result = host->ops->GetDeviceBitmap(host, out ? &got : nullptr);
    if (out) b.SetWord(out, b.MirrorOf(got, ObjectKind::kBitmap));
    b.Core().SetReg(0, static_cast<uint32_t>(result));
}

// Update runs on the host's side, so the views are carried over before it and back after it. The
// way back is taken even if the thunk stopped early.
void DisplayUpdate(Bridge& b) {
    b.ViewsToHost();
    ObjectThunk<Display, ObjectKind::kDisplay, &DisplayOps::Update, "Update">(b);
    b.ViewsToArm();
}

// The applet's callback is ARM code the host cannot call, so the host is given the FireTimer of
// this module's slot, with the real callback and data packed into its one pointer.
void ShellSetTimer(Bridge& b) {
    auto* host = static_cast<Shell*>(b.HostObject(b.Core().Reg(0), ObjectKind::kShell));
    if (!host) return;
    if (!ExtentsHold<&ShellOps::SetTimer, false, "SetTimer">(b)) return;
    const auto ms = static_cast<int32_t>(b.Core().Reg(1));
    const Address callback = b.Core().Reg(2), data = b.Core().Reg(3);
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. Callback 0x8001
    // with data 0x20 becomes 0x0000800100000020, which FireTimer splits again into its high and
    // low halves. This needs 64-bit host pointers.
    void* pair = reinterpret_cast<void*>(static_cast<uintptr_t>(callback) << 32 | data);
    const int32_t result =
        host->ops->SetTimer(host, ms, callback ? TimerFire(b.EntrySlot()) : nullptr, pair);
    b.Core().SetReg(0, static_cast<uint32_t>(result));
}

// Serves eglGetConfigs and eglChooseConfig, which differ only by the attribute list. The configs
// need a host array in between, because a host handle is wider than the applet's 4-byte one.
void EGLConfigs(Bridge& b, bool choose) {
    if (!b.EGLOps()) return b.Fault("an EGL call before the applet had an EGL object");
    if (!(choose ? ExtentsHold<&EGLInterfaceOps::eglChooseConfig, true, "eglChooseConfig">(b)
                 : ExtentsHold<&EGLInterfaceOps::eglGetConfigs, true, "eglGetConfigs">(b)))
        return;
    // Each read moves the cursor on, so the reads must keep the parameter order. For eglGetConfigs
    // num comes from r3; the extra attribute list of eglChooseConfig pushes it to the first stack
    // word.
    Args args(b);
    auto* dpy = args.Next<Mode::kEGL, void*>();
    const EGLint* attribs = choose ? args.Next<Mode::kGL, const EGLint*>() : nullptr;
    const Address configs = args.Core();
    const auto size = static_cast<EGLint>(args.Core());
    auto* num = args.Next<Mode::kGL, EGLint*>();
    if (b.Faulted()) return;
    // Stays empty for null configs or a size of 0 or less; the host then gets a null array and can
    // only report a count.
    std::vector<EGLConfig> host(configs && size > 0 ? static_cast<size_t>(size) : 0);
    if (configs && size > 0 && !b.Host(configs, static_cast<uint32_t>(size) * 4))
        return b.Fault("eglGetConfigs: the configs at " + Hex(configs) + " run outside the applet's memory");
    EGLint n = 0;
    EGLConfig* into = host.empty() ? nullptr : host.data();
    const EGLBoolean ok = choose ? b.EGLOps()->eglChooseConfig(dpy, attribs, into, size, &n)
                                 : b.EGLOps()->eglGetConfigs(dpy, into, size, &n);
    // Both bounds matter: with null configs EGL reports how many there are, so n can be 10 while
    // the host array is empty. Handles are stored as their low 32 bits and later widened back by
    // Args, so they have to fit in 32 bits.
    for (EGLint i = 0; ok && i < n && i < static_cast<EGLint>(host.size()); ++i)
        b.SetWord(configs + 4 * i, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host[i])));
    if (num) *num = n;
    b.Core().SetReg(0, ok);
}

// Only the way back is needed here, unlike DisplayUpdate, which also carries the views to the host
// first.
void EGLSwap(Bridge& b) {
    EGLThunk<&EGLInterfaceOps::eglSwapBuffers, "eglSwapBuffers">(b);
    b.ViewsToArm();
}

// What the host hands out, the applet gets too: a table function's thunk,
// or an extension function's, which calls what the host gave.
void EGLGetProcAddress(Bridge& b) {
    if (!b.EGLOps()) return b.Fault("an EGL call before the applet had an EGL object");
    if (!ExtentsHold<&EGLInterfaceOps::eglGetProcAddress, true, "eglGetProcAddress">(b)) return;
    const char* name = b.String(b.Core().Reg(0), "eglGetProcAddress");
    if (b.Faulted()) return;
    // ARM code cannot jump to this pointer. For a table function it only shows that the host has
    // the name; for an extension it is kept for the thunk to call.
    const auto host = b.EGLOps()->eglGetProcAddress(name);
    Address at = 0;
    if (host && name) {
        at = b.TableThunk(name);
// The host's pointer is stored before the thunk's address is handed out, since ExtensionThunk
// calls through that member. A matching extension replaces whatever TableThunk answered.
#define HS_EXTENSION_ENTRY(ext, ret, fn, params, args)                               \
    if (std::strcmp(name, #fn) == 0 && b.ExtensionThunk(#fn)) {                      \
        b.Extensions().fn = reinterpret_cast<decltype(b.Extensions().fn)>(host);     \
        at = b.ExtensionThunk(#fn);                                                  \
    }
        HSIM_GL_EXTENSION_FUNCTIONS(HS_EXTENSION_ENTRY)
#undef HS_EXTENSION_ENTRY
    }
    // Still 0 when the name is null, the host lacks the function or no thunk carries it, so the
    // applet sees an ordinary null result.
    b.Core().SetReg(0, at);
}

// The member is filled by EGLGetProcAddress. If it is null when the thunk runs, Invoke raises a
// fault instead of calling it.
template <auto Member, EntryName Name>
void ExtensionThunk(Bridge& b) {
    if (!ExtentsHold<Member, false, Name>(b)) return;
    Invoke<Mode::kGL>(b, b.Extensions().*Member);
}

}  // namespace

// ---- the tables ---------------------------------------------------------------

// Each kind's table, entry by entry, in the header's order.
void AddPlatformTables(Bridge& b) {
    // The applet finds an operation by its position in the table, so a swapped or missing entry
    // would send its calls to a thunk with another signature.
    b.AddTable(ObjectKind::kShell, {{&ObjectThunk<Shell, ObjectKind::kShell, &ShellOps::AddRef, "AddRef">},
                                    {&ObjectThunk<Shell, ObjectKind::kShell, &ShellOps::Release, "Release">},
                                    {&OutThunk<Shell, ObjectKind::kShell, &ShellOps::CreateInstance, "CreateInstance">},
                                    {&ObjectThunk<Shell, ObjectKind::kShell, &ShellOps::GetDeviceInfo, "GetDeviceInfo">},
                                    {&ShellSetTimer},
                                    {&ObjectThunk<Shell, ObjectKind::kShell, &ShellOps::LoadResBitmap, "LoadResBitmap">}});
    b.AddTable(ObjectKind::kDisplay, {{&ObjectThunk<Display, ObjectKind::kDisplay, &DisplayOps::AddRef, "AddRef">},
                                      {&ObjectThunk<Display, ObjectKind::kDisplay, &DisplayOps::Release, "Release">},
                                      {&ObjectThunk<Display, ObjectKind::kDisplay, &DisplayOps::DrawText, "DrawText">},
                                      {&DisplayUpdate},
                                      {&DisplayGetDeviceBitmap}});
    b.AddTable(ObjectKind::kBitmap, {{&ObjectThunk<Bitmap, ObjectKind::kBitmap, &BitmapOps::AddRef, "AddRef">},
                                     {&ObjectThunk<Bitmap, ObjectKind::kBitmap, &BitmapOps::Release, "Release">},
                                     {&OutThunk<Bitmap, ObjectKind::kBitmap, &BitmapOps::QueryInterface, "QueryInterface">}});
    b.AddTable(ObjectKind::kView, {{&ObjectThunk<DibView, ObjectKind::kView, &DibViewOps::AddRef, "AddRef">},
                                   {&ObjectThunk<DibView, ObjectKind::kView, &DibViewOps::Release, "Release">},
                                   {&OutThunk<DibView, ObjectKind::kView, &DibViewOps::QueryInterface, "QueryInterface">}});

    std::vector<Bridge::Entry> gl = {{&ObjectThunk<GLInterface, ObjectKind::kGL, &GLInterfaceOps::AddRef, "AddRef">},
                                     {&ObjectThunk<GLInterface, ObjectKind::kGL, &GLInterfaceOps::Release, "Release">},
                                     {&OutThunk<GLInterface, ObjectKind::kGL, &GLInterfaceOps::QueryInterface, "QueryInterface">}};
// The token kFn_ plus the name becomes GLThunk's F, which decides whether GLCheck looks at that
// function's pointers. Entries follow the three object operations in the order of the list.
#define HS_GL_ENTRY(ret, name, params, args) gl.push_back({&GLThunk<&GLInterfaceOps::name, kFn_##name, #name>, #name});
    PF_GL_FUNCTIONS(HS_GL_ENTRY)
#undef HS_GL_ENTRY
    b.AddTable(ObjectKind::kGL, gl);

    std::vector<Bridge::Entry> egl = {{&ObjectThunk<EGLInterface, ObjectKind::kEGL, &EGLInterfaceOps::AddRef, "AddRef">},
                                      {&ObjectThunk<EGLInterface, ObjectKind::kEGL, &EGLInterfaceOps::Release, "Release">},
                                      {&OutThunk<EGLInterface, ObjectKind::kEGL, &EGLInterfaceOps::QueryInterface, "QueryInterface">}};
    // The entries whose pointers are not the applet's data or handles.
    const std::map<std::string, Thunk> eglOwn = {
        {"eglGetProcAddress", &EGLGetProcAddress},
        {"eglGetConfigs", [](Bridge& br) { EGLConfigs(br, false); }},
        {"eglChooseConfig", [](Bridge& br) { EGLConfigs(br, true); }},
        {"eglSwapBuffers", &EGLSwap},
    };
// Naming EGLThunk in the other branch instantiates it even for the entries with their own thunk,
// so the compile-time rule check covers those too.
#define HS_EGL_ENTRY(ret, name, params, args) \
    egl.push_back({eglOwn.contains(#name) ? eglOwn.at(#name) : &EGLThunk<&EGLInterfaceOps::name, #name>, #name});
    PF_EGL_FUNCTIONS(HS_EGL_ENTRY)
#undef HS_EGL_ENTRY
    b.AddTable(ObjectKind::kEGL, egl);
}

void AddExtensionThunks(Bridge& b) {
// Every extension gets its thunk here, whether or not the host supports it; EGLGetProcAddress
// gives the address out only once the host has returned a function.
#define HS_EXTENSION_SLOT(ext, ret, fn, params, args) b.AddExtension(#fn, &ExtensionThunk<&GLExtensionOps::fn, #fn>);
    HSIM_GL_EXTENSION_FUNCTIONS(HS_EXTENSION_SLOT)
#undef HS_EXTENSION_SLOT
}

}  // namespace hsim::arm
