// File: fuzz_input.h
//
// What the fuzz targets share: FuzzInput hands out the bytes of one input as
// the small values that the targets decode operations from, and FUZZ_CHECK
// stops the process with a message when the library and its model disagree
// (libFuzzer then keeps the input; the replay driver fails).
#ifndef COMMONDEF_FUZZ_FUZZ_INPUT_H
#define COMMONDEF_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Aborts with the failed condition and its place when `condition` is false.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::fflush(stderr);                                                               \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// Reads an input front to back. Past its end every value reads as zero, so
// each prefix of an input is an input of its own.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return offset_ >= size_; }

  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }

  // A value below `bound` (which must not be 0).
  uint32_t Below(uint32_t bound) { return Byte() % bound; }

  uint32_t Word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
    return value;
  }

  // The next `length` bytes, fewer when the input ends first; any bytes, NUL
  // and 0x80 and above included.
  std::string Bytes(size_t length) {
    const size_t available = offset_ < size_ ? size_ - offset_ : 0;
    const size_t taken = length < available ? length : available;
    std::string bytes(reinterpret_cast<const char*>(data_ + offset_), taken);
    offset_ += taken;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// The entry point that libFuzzer and the replay driver call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif  // COMMONDEF_FUZZ_FUZZ_INPUT_H
