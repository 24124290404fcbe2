/*
 * Hands the applet blocks of memory from an arena and reports its misuse of them. Alloc puts each
 * block between two guards; Free checks the guards, fills the whole span with poison and holds it
 * in a quarantine, and TrimQuarantine checks the poison before the arena gets the memory back.
 * CheckSome and CheckAll make the same checks on blocks in between. All of them work on one map,
 * blocks_, keyed by the address the applet holds, where a freed block stays until it leaves the
 * quarantine. Capture, Restore and the image's Encode and Decode carry the arena and this
 * bookkeeping together, as neither is of use without the other.
 */
#include "objects/allocator.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

namespace hsim {
namespace {

// Unlikely values for an applet to write by chance: not zero, not a small
// count, not ASCII text.
constexpr uint8_t kGuardByte = 0xFD;
constexpr uint8_t kPoisonByte = 0xDF;

constexpr std::array<uint8_t, Allocator::kGuardBytes> MakeGuard() {
    std::array<uint8_t, Allocator::kGuardBytes> guard{};
    guard.fill(kGuardByte);
    return guard;
}
constexpr auto kGuard = MakeGuard();

// The offset of the first byte of `n` from `p` that is not `value`; `n` if
// there is none. Eight bytes at a time: a freed block is checked whole.
size_t FirstNot(const uint8_t* p, size_t n, uint8_t value) {
    // The value repeated eight times, to compare a word at once. Words are copied out with memcpy
    // because p need not be aligned.
    uint64_t word;
    std::memset(&word, value, sizeof word);
    size_t i = 0;
    for (; i + sizeof word <= n; i += sizeof word) {
        uint64_t got;
        std::memcpy(&got, p + i, sizeof got);
        if (got != word) break;
    }
    // Goes on from the word that differed, to find the exact byte, or from the tail shorter than a
    // word. With n = 20 and no difference, two words are compared and then four single bytes.
    for (; i < n; ++i)
        if (p[i] != value) return i;
    return n;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string Describe(const BlockRecord& r) {
    std::string text = "block #" + std::to_string(r.serial) + " (" + Bytes(r.size) + ", ";
    text += r.file.empty() ? std::string("untagged") : "\"" + r.file + "\" line " + std::to_string(r.line);
    return text + ")";
}


// Frame 0 stands for the time before the first frame.
std::string FrameText(uint64_t frame) {
    return frame == 0 ? "before the first frame" : "at frame " + std::to_string(frame);
}

}  // namespace

// The arena goes with everything in it.
Allocator::~Allocator() = default;

// Each request takes a serial, refused ones too, so the number given to --fail-alloc counts
// requests and not successes. A refusal returns null and leaves the live counts as they were.
void* Allocator::Alloc(uint32_t size) {
    const uint64_t serial = ++stats_.allocations;
    if (inFrame_) {
        ++stats_.frameAllocations;
        stats_.frameBytes += size;
    }
    if (failAt_ != 0 && serial == failAt_) {
        ++stats_.refused;
        Log::Get().Printf("heap: allocation #%llu of %u bytes refused (--fail-alloc)",
                          static_cast<unsigned long long>(serial), size);
        return nullptr;
    }
    // The limit counts the sizes the applet asked for, not guards or quarantined blocks. With a
    // limit of 100 and 90 in use, a request for 10 passes and one for 11 is refused.
    if (heapLimit_ && stats_.liveBytes + size > *heapLimit_) {
        ++stats_.refused;
        Log::Get().Printf("heap: allocation #%llu of %u bytes refused: %llu of %llu bytes in use",
                          static_cast<unsigned long long>(serial), size,
                          static_cast<unsigned long long>(stats_.liveBytes),
                          static_cast<unsigned long long>(*heapLimit_));
        return nullptr;
    }
    // A zero-byte request still gets a distinct block, as malloc's would:
    // the guards alone make it one.
    uint8_t* base = static_cast<uint8_t*>(arena_.Allocate(size_t{size} + 2 * kGuardBytes));
    if (!base) {
        ++stats_.refused;
        Log::Get().Printf("heap: allocation #%llu of %u bytes refused: the heap's %zu MiB of address space cannot hold it",
                          static_cast<unsigned long long>(serial), size, arena_.Reserve() >> 20);
        return nullptr;
    }
    // The applet's pointer lies just behind the front guard. The back guard starts at the very
    // byte after the size asked for, with no padding, so an overrun of a single byte lands in it.
    uint8_t* user = base + kGuardBytes;
    std::memcpy(base, kGuard.data(), kGuardBytes);
    std::memset(user, 0, size);
    std::memcpy(user + size, kGuard.data(), kGuardBytes);
    Block block;
    block.record = BlockRecord{serial, size, {}, 0};
    block.base = base;
    blocks_.emplace(reinterpret_cast<uintptr_t>(user), std::move(block));
    ++stats_.liveBlocks;
    stats_.liveBytes += size;
    stats_.peakBlocks = std::max(stats_.peakBlocks, stats_.liveBlocks);
    stats_.peakBytes = std::max(stats_.peakBytes, stats_.liveBytes);
    return user;
}

// Returns the pointer it was given on every path, so a bad one is reported but the applet goes on
// with it.
void* Allocator::Tag(void* pointer, const char* file, int32_t line) {
    if (!pointer) return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    auto it = blocks_.find(address);
    if (it == blocks_.end()) {
        ReportAddress("tag", address);
        return pointer;
    }
    Block& block = it->second;
    if (block.freed) {
        ReportBlock(block, kTaggedAfterFree, "tagged after it was freed");
        return pointer;
    }
    // Copied: the string lives in the module, which is closed before the
    // leak report is written.
    block.record.file = file ? file : "";
    block.record.line = line;
    return pointer;
}

// Null is ignored, as with the standard free. A pointer that is no block's start, or a block
// already freed, is reported and changes nothing else.
void Allocator::Free(void* pointer) {
    if (!pointer) return;
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    auto it = blocks_.find(address);
    // Never handed to libc's free: it would abort, or worse, not.
    if (it == blocks_.end()) {
        ReportAddress("free", address);
        return;
    }
    Block& block = it->second;
    if (block.freed) {
        ReportBlock(block, kFreedTwice, "freed twice (first " + FrameText(block.freedFrame) + ")");
        return;
    }
    // Must come before the poison below, which overwrites the guards and with them the trace of an
    // overrun.
    CheckGuards(block);
    --stats_.liveBlocks;
    // The block stops counting towards the heap limit now, although the arena keeps its memory
    // until it leaves the quarantine.
    stats_.liveBytes -= block.record.size;
    // The guards too: from now on any change anywhere is a write after free.
    std::memset(block.base, kPoisonByte, block.record.size + 2 * kGuardBytes);
    block.freed = true;
    block.freedFrame = frame_;
    quarantine_.push_back(address);
    // Counts sizes without guards; TrimQuarantine subtracts, and Image::Decode sums, the same
    // figure.
    quarantinedBytes_ += block.record.size;
    // Comes last because it may erase this very block: one larger than the byte limit does not
    // stay in the quarantine. The reference to it must not be used afterwards.
    TrimQuarantine();
}

// Lets the blocks freed longest ago go first, until both the byte and the block limit hold.
void Allocator::TrimQuarantine() {
    while (!quarantine_.empty() &&
           (quarantinedBytes_ > quarantineLimitBytes_ || quarantine_.size() > quarantineLimitBlocks_)) {
        // The lookup needs no test: a freed block's entry is erased only here, together with its
        // place in the queue. Image::Decode refuses a state that breaks this rule.
        auto it = blocks_.find(quarantine_.front());
        quarantine_.pop_front();
        Block& block = it->second;
        // The last chance to see a write after free, as the arena may hand the memory out again
        // once it is released.
        CheckPoison(block);
        quarantinedBytes_ -= block.record.size;
        arena_.Release(block.base, size_t{block.record.size} + 2 * kGuardBytes);
        blocks_.erase(it);
    }
}

void Allocator::CheckGuards(Block& block) {
    const uint8_t* front = block.base;
    const uint8_t* back = block.base + kGuardBytes + block.record.size;
    if (std::memcmp(front, kGuard.data(), kGuardBytes) != 0) {
        // The farthest byte from the block that changed gives the extent.
        const size_t first = FirstNot(front, kGuardBytes, kGuardByte);
        ReportBlock(block, kUnderrun, "underrun by " + Bytes(kGuardBytes - first));
    }
    if (std::memcmp(back, kGuard.data(), kGuardBytes) != 0) {
        // Searches back from the guard's end. The loop stops before zero because the comparison
        // has just found a changed byte. A change at index 2 alone gives an overrun of 3 bytes, as
        // the extent counts from the block's end.
        size_t last = kGuardBytes;
        while (back[last - 1] == kGuardByte) --last;
        ReportBlock(block, kOverrun, "overrun by " + Bytes(last));
    }
}

void Allocator::CheckPoison(Block& block) {
    // A block already reported for this is not scanned again; it would find the same bytes.
    if (block.reported & kWrittenAfterFree) return;
    const size_t total = block.record.size + 2 * kGuardBytes;
    const size_t first = FirstNot(block.base, total, kPoisonByte);
    if (first == total) return;
    // Counted from the applet's pointer: a guard's byte has an offset below
    // zero or past the size.
    const auto offset = static_cast<int64_t>(first) - static_cast<int64_t>(kGuardBytes);
    // The first changed byte at kGuardBytes + 3 gives offset 3, and one at the very start of the
    // front guard gives minus kGuardBytes.
    ReportBlock(block, kWrittenAfterFree, "written after free at offset " + std::to_string(offset));
}

// Returns how many bytes the check covers, which CheckSome counts against its window: a freed
// block costs its whole span, a live one only its two guards.
uint64_t Allocator::Check(Block& block) {
    if (block.freed) {
        CheckPoison(block);
        return block.record.size + 2 * kGuardBytes;
    }
    CheckGuards(block);
    return 2 * kGuardBytes;
}

// Checks a window of the heap and remembers where it stopped, so that repeated calls go round all
// the blocks.
void Allocator::CheckSome() {
    uint64_t inspected = 0;
    size_t visited = 0;
    auto it = blocks_.lower_bound(cursor_);
    // The first block is checked whatever its size, or one larger than the window would hold up
    // the round. The count of visited blocks ends a call after one full round, and keeps an empty
    // map from being entered.
    while (visited < blocks_.size() && (visited == 0 || inspected < kWindowBytes)) {
        if (it == blocks_.end()) it = blocks_.begin();
        inspected += Check(it->second);
        // One past this block's start, so lower_bound finds the next block even if this one has
        // been erased by then.
        cursor_ = it->first + 1;
        ++it;
        ++visited;
    }
}

void Allocator::CheckAll() {
    // Set before the checks, since Found words their reports by it.
    atEnd_ = true;
    for (auto& [address, block] : blocks_) Check(block);
}

// The last block that starts at or before the address is the only one that can hold it. A block of
// 16 bytes at 0x1000 holds 0x100f but not 0x1010. Freed blocks count too, as long as they are in
// the map.
const Allocator::Blocks::value_type* Allocator::Holding(uintptr_t address) const {
    auto it = blocks_.upper_bound(address);
    if (it == blocks_.begin()) return nullptr;
    --it;
    return address < it->first + it->second.record.size ? &*it : nullptr;
}

bool Allocator::Contains(const void* begin, size_t bytes) const {
    const auto address = reinterpret_cast<uintptr_t>(begin);
    // Rules out a range that wraps past the top of the address space, so the sum below cannot
    // overflow.
    if (bytes > UINTPTR_MAX - address) return false;
    auto it = blocks_.upper_bound(address);
    if (it == blocks_.begin()) return false;
    --it;
    const Block& block = it->second;
    // The whole range has to lie in one live block. It may end exactly at the block's end.
    return !block.freed && address + bytes <= it->first + block.record.size;
}

void Allocator::ReportBlock(Block& block, Fault fault, const std::string& what) {
    // The faults are bits of one mask, so each kind is told and counted once per block.
    if (block.reported & fault) return;
    block.reported |= fault;
    ++faults_;
    Log::Get().Line("heap: " + Describe(block.record) + " " + what + ", found " + Found());
}

void Allocator::ReportAddress(const char* action, uintptr_t address) {
    // The set holds pairs of action and address: the same bad free repeated is told once, while a
    // tag of that address is still told.
    if (!reportedAddresses_.emplace(action, address).second) return;
    ++faults_;
    std::string what;
    // The offset is at least 1 here, because Tag and Free come this way only after finding no
    // block that starts at the address.
    if (const auto* holder = Holding(address)) {
        what = std::string(action) + " of an address inside " + Describe(holder->second.record) + " at offset " +
               std::to_string(address - holder->first);
    } else {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%" PRIxPTR, address);
        what = std::string(action) + " of an address that is no block (" + hex + ")";
    }
    Log::Get().Line("heap: " + what + ", found " + Found());
}

std::string Allocator::Found() const { return atEnd_ ? "at the end of the run" : FrameText(frame_); }

std::vector<BlockRecord> Allocator::LiveBlocks() const {
    std::vector<BlockRecord> live;
    live.reserve(stats_.liveBlocks);
    for (const auto& [address, block] : blocks_)
        if (!block.freed) live.push_back(block.record);
    // The map is ordered by address; sorting by serial gives the order in which the blocks were
    // allocated.
    std::sort(live.begin(), live.end(),
              [](const BlockRecord& a, const BlockRecord& b) { return a.serial < b.serial; });
    return live;
}

namespace {

// "1 reference (the display)", "3 references on 2 objects (the display,
// resource bitmap 7 of a.bar)": the objects' own lines said which holds how
// many.
std::string ReferencesHeld(const std::vector<HeldReferences>& held) {
    uint64_t count = 0;
    std::string labels;
    for (const HeldReferences& h : held) {
        count += h.count;
        labels += (labels.empty() ? "" : ", ") + h.label;
    }
    std::string text = std::to_string(count) + (count == 1 ? " reference" : " references");
    if (held.size() > 1) text += " on " + std::to_string(held.size()) + " objects";
    return text + " (" + labels + ")";
}

}  // namespace

// The first line sums everything up, or says leaks: none. After it comes a line for each block,
// while held references appear in the summary only. One block of 24 bytes gives a heading of 1
// block(s), 24 byte(s) still allocated.
std::vector<std::string> LeakReport(const std::vector<BlockRecord>& live, const std::vector<HeldReferences>& held) {
    std::vector<std::string> lines;
    std::string heading;
    if (!live.empty()) {
        uint64_t bytes = 0;
        for (const auto& b : live) bytes += b.size;
        heading = std::to_string(live.size()) + " block(s), " + std::to_string(bytes) + " byte(s) still allocated";
    }
    if (!held.empty()) heading += (heading.empty() ? "" : "; ") + ReferencesHeld(held);
    lines.push_back("leaks: " + (heading.empty() ? std::string("none") : heading));
    for (const auto& b : live) {
        const std::string where = b.file.empty() ? std::string("(untagged)")
                                                 : b.file + ":" + std::to_string(b.line);
        lines.push_back("leak: " + std::to_string(b.size) + " bytes, " + where + ", allocation #" +
                        std::to_string(b.serial));
    }
    return lines;
}

}  // namespace hsim

namespace hsim {

// The values are matched to the image's fields by position, so their order must follow its
// declaration. The heap limit, the failing serial and the quarantine's limits are not part of it
// and stay those of the run.
Allocator::Image Allocator::Capture() const {
    return Image{arena_.Capture(), blocks_, quarantine_, quarantinedBytes_, cursor_,
                 reportedAddresses_, stats_, frame_, faults_, inFrame_};
}

bool Allocator::Restore(const Image& image, std::string* why) {
    // Goes first because it can fail: the bookkeeping is replaced only once the arena has taken
    // its memory back.
    if (!arena_.Restore(image.arena, why)) return false;
    blocks_ = image.blocks;
    quarantine_ = image.quarantine;
    quarantinedBytes_ = image.quarantinedBytes;
    cursor_ = image.cursor;
    reportedAddresses_ = image.reportedAddresses;
    stats_ = image.stats;
    frame_ = image.frame;
    faults_ = image.faults;
    inFrame_ = image.inFrame;
    return true;
}

// Decode reads the same order. A block's base and the quarantine's byte count are left out, since
// Decode works them out from the rest.
void Allocator::Image::Encode(StateWriter& out) const {
    arena.Encode(out);
    out.U64(blocks.size());
    for (const auto& [address, b] : blocks) {
        out.U64(address);
        out.U64(b.record.serial);
        out.U32(b.record.size);
        out.String(b.record.file);
        out.U32(static_cast<uint32_t>(b.record.line));
        out.Bool(b.freed);
        out.U64(b.freedFrame);
        out.U8(b.reported);
    }
    out.U64(quarantine.size());
    for (uintptr_t address : quarantine) out.U64(address);
    out.U64(cursor);
    out.U64(reportedAddresses.size());
    for (const auto& [action, address] : reportedAddresses) {
        out.String(action);
        out.U64(address);
    }
    for (uint64_t v : {stats.liveBlocks, stats.liveBytes, stats.peakBlocks, stats.peakBytes, stats.allocations,
                       stats.refused, stats.frameAllocations, stats.frameBytes})
        out.U64(v);
    out.U64(frame);
    out.U64(faults);
    out.Bool(inFrame);
}

bool Allocator::Image::Decode(StateReader& in, Image* image) {
    if (!Arena::Image::Decode(in, &image->arena)) return false;
    // The top is a distance from the base, not an address. If base were 0x1000, top 100 and guards
    // 16 bytes, a block at 0x1010 could have 68 bytes: 68 + 16 is just the 84 left after its
    // start, and 69 would be refused.
    const uintptr_t begin = image->arena.base, top = image->arena.top;
    // The terms follow the fields read below, with 8 for the length of an empty file name: 42
    // bytes for the smallest entry.
    const uint64_t blocks = in.Count(8 + 8 + 4 + 8 + 4 + 1 + 8 + 1);
    uint64_t liveBlocks = 0, liveBytes = 0;
    for (uint64_t i = 0; i < blocks && in.Ok(); ++i) {
        const uintptr_t address = in.U64();
        Block b;
        b.record.serial = in.U64();
        b.record.size = in.U32();
        b.record.file = in.String();
        b.record.line = static_cast<int32_t>(in.U32());
        b.freed = in.Bool();
        b.freedFrame = in.U64();
        b.reported = in.U8();
        // The block and both its guards inside what the arena holds.
        if (address < begin + kGuardBytes || address - begin > top ||
            size_t{b.record.size} + kGuardBytes > top - (address - begin))
            return false;
        // Rebuilt from the address, which holds only while the arena lies where it did;
        // Simulator::RestoreState compares the bases before restoring.
        b.base = reinterpret_cast<uint8_t*>(address - kGuardBytes);
        if (!b.freed) {
            ++liveBlocks;
            liveBytes += b.record.size;
        }
        // A second block at the same address is refused.
        if (!image->blocks.emplace(address, std::move(b)).second) return false;
    }
    const uint64_t quarantined = in.Count(8);
    uint64_t quarantinedBytes = 0;
    for (uint64_t i = 0; i < quarantined && in.Ok(); ++i) {
        const uintptr_t address = in.U64();
        const auto it = image->blocks.find(address);
        // TrimQuarantine looks these addresses up without a test and releases what it finds, so an
        // unknown or live block must not get into the queue.
        if (it == image->blocks.end() || !it->second.freed) return false;
        quarantinedBytes += it->second.record.size;
        image->quarantine.push_back(address);
    }
    image->quarantinedBytes = quarantinedBytes;
    image->cursor = in.U64();
    const uint64_t reported = in.Count(16);
    for (uint64_t i = 0; i < reported && in.Ok(); ++i) {
        // Read into a variable first: the order in which a call's arguments are evaluated is not
        // fixed, and the string comes before the address.
        std::string action = in.String();
        image->reportedAddresses.emplace(std::move(action), in.U64());
    }
    HeapStats& st = image->stats;
    for (uint64_t* v : {&st.liveBlocks, &st.liveBytes, &st.peakBlocks, &st.peakBytes, &st.allocations, &st.refused,
                        &st.frameAllocations, &st.frameBytes})
        *v = in.U64();
    image->frame = in.U64();
    image->faults = in.U64();
    image->inFrame = in.Bool();
    // The stored counts must agree with the blocks just read, and each freed block needs its place
    // in the quarantine: of 5 blocks with 3 live, 2 must be queued. Loops cut short by a failed
    // read are refused here as well.
    return in.Ok() && st.liveBlocks == liveBlocks && st.liveBytes == liveBytes &&
           image->quarantine.size() + liveBlocks == image->blocks.size();
}

}  // namespace hsim
