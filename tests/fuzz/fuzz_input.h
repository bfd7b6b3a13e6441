// Reading a fuzz input field by field: bytes and raw doubles, zeros once the
// input is used up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace verrin_test {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    double number() {
        double value = 0.0;
        if (size_ - at_ >= sizeof value) {
            std::memcpy(&value, data_ + at_, sizeof value);
            at_ += sizeof value;
        }
        return value;
    }
    std::size_t left() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace verrin_test
