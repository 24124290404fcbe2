// A 32-bit ARM shared object as the handset loads it: its loadable segments
// laid out at a base address in memory of its own, its relocations applied,
// its imports bound to the runtime's addresses. Read with elfutils' libelf.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hsim::arm {

// Whether `bytes` begin a 32-bit little-endian ARM ELF file.
bool IsArmElf(std::span<const char> bytes);

// Page-aligned host memory of its own, given back when this goes.
class HostPages {
public:
    // `fixedAt`: where to ask to be (0: anywhere); somewhere else when that
    // is taken.
    explicit HostPages(size_t bytes, uintptr_t fixedAt = 0);
    ~HostPages();
    HostPages(const HostPages&) = delete;
    HostPages& operator=(const HostPages&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct ElfSymbol {
    uint32_t value = 0;  // relative to the base; bit 0 set for Thumb code
    uint32_t size = 0;
    std::string name;
};

class ElfImage {
public:
    // The address an import resolves to, or nothing when the runtime has
    // no such function.
    using Resolver = std::function<std::optional<uint32_t>(const std::string& name)>;

    // Lays `bytes` out at `base`; null with `error` set (one line, without
    // the file's name) when it is not a loadable ARM shared object or
    // imports what `resolve` does not have (every such name listed).
    // `hostAt`: where in host memory to ask to lie (0: anywhere).
    static std::unique_ptr<ElfImage> Load(const std::vector<char>& bytes, uint32_t base, const Resolver& resolve,
                                          std::string* error, uintptr_t hostAt = 0);

    uint32_t Base() const { return base_; }
    uint8_t* Host() const { return pages_->data(); }
    size_t Size() const { return pages_->size(); }
    // The exported function `name` (bit 0 set for Thumb), or 0.
    uint32_t Export(const std::string& name) const;
    // What runs at load, in order, and at unload, in order.
    const std::vector<uint32_t>& Initialisers() const { return init_; }
    const std::vector<uint32_t>& Finalisers() const { return fini_; }
    // "Name+0x1a" for an address in the module, or empty.
    std::string SymbolAt(uint32_t address) const;
    // Where the writable segments lie, relative to the base.
    struct Range {
        uint32_t begin, end;
    };
    const std::vector<Range>& Writable() const { return writable_; }
    const std::vector<Range>& Loaded() const { return loaded_; }

private:
    ElfImage() = default;
    uint32_t base_ = 0;
    std::unique_ptr<HostPages> pages_;
    std::map<std::string, uint32_t> exports_;
    std::map<uint32_t, ElfSymbol> functions_;  // by start
    std::vector<uint32_t> init_, fini_;
    std::vector<Range> writable_, loaded_;
};

}  // namespace hsim::arm
