// Reading a data file ahead on a second thread: while the caller works on one piece, the
// host copies the next ones. Used by Files.cpp only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zantu {

struct DataReadAhead;

// Starts a thread that reads the descriptor from its current position up to size bytes
// (less when the file shrinks while read), in pieces of ringSize / slots bytes, into the ring
// (which must outlive it). Nullptr when the thread cannot be had; the caller then reads for
// itself. A piece the reader has not read after lateAfter (microseconds::max(): never) makes
// it late: it is stopped (see TakeAheadPiece). readerDelay: a test seam, the reader sleeping
// that long before each piece but the first.
DataReadAhead* StartReadAhead(int descriptor, std::uint64_t size, unsigned char* ring,
                              std::size_t ringSize, std::uint32_t slots,
                              std::chrono::microseconds lateAfter,
                              std::chrono::microseconds readerDelay = {});

// The next piece, in file order; the one handed out before is given back. Got is its size, -1
// for a read error; Last tells that nothing follows (after it: size 0, Last). Gone: the reader
// fell behind (its processor busy elsewhere) and was stopped once every piece it had read was
// handed out; the caller reads the rest itself from the descriptor's position.
struct AheadPiece {
  const unsigned char* Bytes = nullptr;
  long Got = 0;
  bool Last = false;
  bool Gone = false;
};
AheadPiece TakeAheadPiece(DataReadAhead& ahead);

// Stops the thread (after the read it may be in) and gives back its memory.
void StopReadAhead(DataReadAhead* ahead);

// Reads until size bytes are in or the end; -1 on an error.
long ReadFully(int descriptor, unsigned char* buffer, std::size_t size);

// Whether the host lets this process run on more than one processor.
bool HasSecondProcessor();

}  // namespace zantu
