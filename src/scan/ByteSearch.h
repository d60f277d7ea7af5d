// The one search the scans spend their time in: the next byte that is one of a few, sixty-four
// bytes at a time where the processor allows. Most of a base holds none of them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zantu {

// The position of the first byte from `from` on that is one of Sought; size when none is. The
// bytes are known when compiled, so that each search compares with just those.
template <unsigned char... Sought>
inline std::size_t FindFirstOf(const unsigned char* bytes, std::size_t from, std::size_t size) {
  static_assert(sizeof...(Sought) >= 1);
#if defined(__SSE2__)
  auto matches = [](const unsigned char* at) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i any = _mm_setzero_si128();
    ((any = _mm_or_si128(any, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(Sought))))),
     ...);
    return any;
  };
  while (from + 64 <= size) {
    const unsigned char* at = bytes + from;
    __m128i m0 = matches(at), m1 = matches(at + 16), m2 = matches(at + 32), m3 = matches(at + 48);
    __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
    if (_mm_movemask_epi8(any) != 0) {
      std::uint64_t mask = static_cast<std::uint64_t>(_mm_movemask_epi8(m0) & 0xffff) |
                           static_cast<std::uint64_t>(_mm_movemask_epi8(m1) & 0xffff) << 16 |
                           static_cast<std::uint64_t>(_mm_movemask_epi8(m2) & 0xffff) << 32 |
                           static_cast<std::uint64_t>(_mm_movemask_epi8(m3) & 0xffff) << 48;
      return from + static_cast<std::size_t>(std::countr_zero(mask));
    }
    from += 64;
  }
  // The rest sixteen bytes at a time, the last sixteen of the range read again where they
  // overlap what was searched: short texts (a JAM message's) are mostly rest.
  if (from < size && size >= 16) {
    for (;;) {
      std::size_t start = from + 16 <= size ? from : size - 16;
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(matches(bytes + start)));
      mask &= ~0u << (from - start);
      if (mask != 0) return start + static_cast<std::size_t>(std::countr_zero(mask));
      if (start + 16 >= size) return size;
      from = start + 16;
    }
  }
#endif
  for (; from < size; ++from) {
    unsigned char byte = bytes[from];
    if (((byte == Sought) || ...)) break;
  }
  return from;
}

}  // namespace zantu
