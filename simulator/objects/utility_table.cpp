/*
 * Implements the plain functions the module calls through one constant table. They take no
 * context, so those that need the allocator or the random source reach them through gCurrent,
 * which a ServicesScope sets and puts back. Printing and wide formatting need no services and work
 * outside a scope too.
 */
#include "objects/utility_table.h"

#include <cstring>

#include "common/applet_thread.h"
#include "common/log.h"
#include "objects/debug_format.h"
#include "objects/wide_format.h"

namespace hsim {
namespace {

PlatformServices* gCurrent = nullptr;

PlatformServices* Current(const char* what) {
    AppletThread::Check(what);
    if (!gCurrent) Log::Get().Printf("utility table: %s called outside a run", what);
    return gCurrent;
}

void* UtilAlloc(uint32_t size) {
    PlatformServices* s = Current("alloc");
    return s ? s->allocator.Alloc(size) : nullptr;
}

void* UtilTag(void* block, const char* file, int32_t line) {
    PlatformServices* s = Current("tag");
    // Hands the block back unchanged, so a caller using the result keeps its pointer.
    return s ? s->allocator.Tag(block, file, line) : block;
}

void UtilFree(void* block) {
    if (PlatformServices* s = Current("free")) s->allocator.Free(block);
}

void UtilDebugPrint(const char* format, ...) {
    AppletThread::Check("debugPrint");
    if (!format) return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatDebugPrint(format, args);
    va_end(args);
    Log::Get().AppletLine(text);
}

void UtilRandom(uint8_t* buffer, int32_t count) {
    if (PlatformServices* s = Current("random")) {
        s->random.Fill(buffer, count);
    } else if (buffer && count > 0) {
        // The caller gets no result to test, so the buffer is at least given defined contents.
        std::memset(buffer, 0, static_cast<size_t>(count));
    }
}

int32_t UtilWideFormat(uint16_t* buffer, int32_t size, const uint16_t* format, ...) {
    AppletThread::Check("wideFormat");
    va_list args;
    va_start(args, format);
    const int32_t n = WideFormatV(buffer, size, format, args);
    va_end(args);
    return n;
}

const UtilityTable kTable = {UtilAlloc, UtilTag, UtilFree, UtilDebugPrint, UtilWideFormat, UtilRandom};

}  // namespace

// Scopes nest, and must end in the reverse order of their making for the right services to come
// back.
ServicesScope::ServicesScope(PlatformServices& services) : previous_(gCurrent) { gCurrent = &services; }
ServicesScope::~ServicesScope() { gCurrent = previous_; }

PlatformServices* CurrentServices() { return gCurrent; }

const UtilityTable* GetUtilityTable() { return &kTable; }

}  // namespace hsim
