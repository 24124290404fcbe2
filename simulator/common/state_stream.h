// The bytes of a saved state: fields written little-endian one after the
// other, and read back with every length checked against what is left, so
// that a damaged or hostile file can only fail to read, never read past
// its end or make a huge allocation.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hsim {

class StateWriter {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U32(uint32_t v) { Fixed(v, 4); }
    void U64(uint64_t v) { Fixed(v, 8); }
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void Bytes(const uint8_t* data, size_t size) {
        U64(size);
        bytes_.insert(bytes_.end(), data, data + size);
    }
    void Bytes(const std::vector<uint8_t>& data) { Bytes(data.data(), data.size()); }
    void String(const std::string& s) { Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    const std::vector<uint8_t>& Data() const { return bytes_; }

private:
    void Fixed(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

// Once a read fails every later one gives zero and Ok() stays false.
class StateReader {
public:
    StateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit StateReader(const std::vector<uint8_t>& data) : StateReader(data.data(), data.size()) {}

    uint8_t U8() { return static_cast<uint8_t>(Fixed(1)); }
    uint32_t U32() { return static_cast<uint32_t>(Fixed(4)); }
    uint64_t U64() { return Fixed(8); }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    bool Bool() {
        const uint8_t v = U8();
        if (v > 1) ok_ = false;
        return v == 1;
    }
    std::vector<uint8_t> Bytes() {
        const uint64_t size = U64();
        if (!ok_ || size > Left()) {
            ok_ = false;
            return {};
        }
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + size);
        at_ += size;
        return out;
    }
    std::string String() {
        const std::vector<uint8_t> b = Bytes();
        return std::string(b.begin(), b.end());
    }
    // A count of items each at least `minBytes` long: more than could fit
    // in what is left fails, so no count can make a huge allocation.
    uint64_t Count(size_t minBytes) {
        const uint64_t n = U64();
        if (!ok_ || (minBytes > 0 && n > Left() / minBytes)) {
            ok_ = false;
            return 0;
        }
        return n;
    }
    void Fail() { ok_ = false; }
    bool Ok() const { return ok_; }
    bool AtEnd() const { return at_ == size_; }
    size_t Left() const { return size_ - at_; }

private:
    uint64_t Fixed(int n) {
        if (!ok_ || Left() < static_cast<size_t>(n)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[at_ + i]) << (8 * i);
        at_ += n;
        return v;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace hsim
