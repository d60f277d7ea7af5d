// The marker search against a byte-by-byte one: every start and end of a range, so that the
// blocks of 64, the steps of 16 and the last overlapping step all meet the bytes sought at
// every place, before and after the start.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

#include "scan/ByteSearch.h"

namespace zantu::testing {
namespace {

std::size_t PlainFindFirstOf(const std::vector<unsigned char>& bytes, std::size_t from,
                             std::size_t size, unsigned char first, unsigned char second,
                             unsigned char third) {
  for (; from < size; ++from) {
    if (bytes[from] == first || bytes[from] == second || bytes[from] == third) return from;
  }
  return size;
}

TEST(FindFirstOf, EveryRangeOfBuffersWithFewAndManyHits) {
  std::mt19937 random(20261219);
  // One byte in 2, in 40 and in 400 is sought; 0 never.
  for (unsigned spread : {2u, 40u, 400u, 0u}) {
    std::vector<unsigned char> bytes(300);
    for (unsigned char& byte : bytes) {
      bool hit = spread != 0 && random() % spread == 0;
      byte = hit ? "*#\x1a"[random() % 3] : static_cast<unsigned char>('a' + random() % 26);
    }
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
      for (std::size_t from = 0; from <= size; ++from) {
        ASSERT_EQ((FindFirstOf<'*', '#', 0x1a>(bytes.data(), from, size)),
                  PlainFindFirstOf(bytes, from, size, '*', '#', 0x1a))
            << "spread " << spread << ", from " << from << ", size " << size;
        ASSERT_EQ((FindFirstOf<'*', '#'>(bytes.data(), from, size)),
                  PlainFindFirstOf(bytes, from, size, '*', '#', '#'))
            << "two bytes, spread " << spread << ", from " << from << ", size " << size;
      }
    }
  }
}

TEST(FindFirstOf, SoughtBytesJustBeforeTheStartAreNotFound) {
  // The last step reads bytes before the start again; they must not count.
  for (std::size_t size = 16; size <= 80; ++size) {
    for (std::size_t from = 1; from <= size; ++from) {
      std::vector<unsigned char> bytes(size, 'x');
      for (std::size_t at = 0; at < from; ++at) bytes[at] = '*';
      EXPECT_EQ((FindFirstOf<'*', '#'>(bytes.data(), from, size)), size)
          << "from " << from << ", size " << size;
    }
  }
}

}  // namespace
}  // namespace zantu::testing
