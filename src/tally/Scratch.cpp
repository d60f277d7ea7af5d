/*
 * Hands out, regrows by copying, and frees raw blocks; callers get no null back, because a failed
 * allocation ends the program.
 */
#include "tally/Scratch.h"

#include <cstring>

#include "platform/System.h"
#include "run/Driver.h"

namespace zantu {

void* AllocateOrStop(std::size_t size) {
  void* block = AllocateBlock(size);
  if (block == nullptr) StopOutOfMemory();
  return block;
}

// newSize must be at least usedBytes.
void* GrowOrStop(void* block, std::size_t usedBytes, std::size_t newSize) {
  void* grown = AllocateOrStop(newSize);
  if (block != nullptr) {
    std::memcpy(grown, block, usedBytes);
    ReleaseBlock(block);
  }
  return grown;
}

void ReleaseBlockArray(void* items) {
  if (items != nullptr) ReleaseBlock(items);
}

}  // namespace zantu
