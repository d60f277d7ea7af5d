#include "platform/ReadAhead.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

namespace zantu {

long ReadFully(int descriptor, unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t part = ::read(descriptor, buffer + got, size - got);
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) return -1;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<long>(got);
}

bool HasSecondProcessor() {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  if (::sched_getaffinity(0, sizeof processors, &processors) != 0) return false;
  return CPU_COUNT(&processors) >= 2;
}

namespace {

struct PieceRead {
  long Got = 0;
  bool Last = false;
};

}  // namespace

// Pieces are numbered from 0 in file order; piece k lives in slot k % Slots. The caller works
// on piece Taken until it asks for the next; the reader fills piece Filled once
// Filled - Taken < Slots, so it never writes the slot being read. The counters may wrap.
struct DataReadAhead {
  int Descriptor = -1;
  std::uint64_t Size = 0;
  std::size_t PieceSize = 0;
  std::uint32_t Slots = 0;
  unsigned char* Ring = nullptr;
  PieceRead* Pieces = nullptr;
  pthread_t Thread{};
  cpu_set_t Processors{};  // where the thread may run once started
  bool Kept = false;       // started on fewer

  std::atomic<std::uint32_t> Filled{0};
  std::atomic<std::uint32_t> Taken{0};
  std::atomic<std::uint32_t> CallerSleeps{0};
  std::atomic<std::uint32_t> ReaderSleeps{0};
  std::atomic<bool> Stopping{false};
  std::chrono::microseconds LateAfter{0};    // when the caller gives up waiting for a piece
  std::chrono::microseconds ReaderDelay{0};  // test seam: a reader whose processor is busy
  // The caller's side only.
  bool HoldsPiece = false;
  bool Ended = false;
  bool Joined = false;  // the reader has been stopped; what it read is still handed out
};

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);  // a futex word

void SleepWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
}

void WakeSleeper(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until ready(value of word) holds, or, given a limit, for at most that long (false
// then). A piece takes the host tens of microseconds to copy, so the other side is spun for
// that long; sleeping and waking each time would cost more. Past that (a slow disk, a busy
// machine) the waiter sleeps until word changes.
template <typename Ready>
bool WaitUntil(std::atomic<std::uint32_t>& word, std::atomic<std::uint32_t>& sleeps, Ready ready,
               std::chrono::microseconds limit = std::chrono::microseconds::max()) {
  constexpr auto SpinLimit = std::chrono::microseconds(200);
  auto started = std::chrono::steady_clock::now();
  for (unsigned spins = 1;; ++spins) {
    if (ready(word.load(std::memory_order_acquire))) return true;
    Pause();
    if (spins % 64 == 0 && std::chrono::steady_clock::now() - started > SpinLimit) break;
  }
  if (limit != std::chrono::microseconds::max()) {
    // A bounded wait naps briefly between looks; the other side need not wake it.
    while (!ready(word.load(std::memory_order_acquire))) {
      if (std::chrono::steady_clock::now() - started > limit) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
  }
  for (;;) {
    sleeps.store(1, std::memory_order_seq_cst);
    std::uint32_t seen = word.load(std::memory_order_seq_cst);
    if (ready(seen)) break;
    // Returns at once when word no longer holds seen; a change after this point sees the
    // flag and wakes the sleeper.
    SleepWhileEqual(word, seen);
  }
  sleeps.store(0, std::memory_order_relaxed);
  return true;
}

void Publish(std::atomic<std::uint32_t>& word, std::uint32_t value,
             std::atomic<std::uint32_t>& sleeps) {
  word.store(value, std::memory_order_seq_cst);
  if (sleeps.load(std::memory_order_seq_cst) != 0) WakeSleeper(word);
}

void* ReadPieces(void* argument) {
  DataReadAhead& ahead = *static_cast<DataReadAhead*>(argument);
  // Once running, the scheduler may move it as the machine's load changes.
  if (ahead.Kept) ::sched_setaffinity(0, sizeof ahead.Processors, &ahead.Processors);
  std::uint64_t position = 0;
  std::uint64_t size = ahead.Size;
  for (std::uint32_t piece = 0;; ++piece) {
    WaitUntil(ahead.Taken, ahead.ReaderSleeps, [&](std::uint32_t taken) {
      // Stopping is set before Taken moves for it, so seeing the move shows the flag.
      return ahead.Stopping.load(std::memory_order_acquire) || piece - taken < ahead.Slots;
    });
    if (ahead.Stopping.load(std::memory_order_acquire)) return nullptr;
    if (ahead.ReaderDelay.count() > 0 && piece > 0) std::this_thread::sleep_for(ahead.ReaderDelay);
    std::uint32_t slot = piece % ahead.Slots;
    PieceRead& read = ahead.Pieces[slot];
    read.Got = ReadFully(ahead.Descriptor, ahead.Ring + slot * ahead.PieceSize, ahead.PieceSize);
    if (read.Got < 0) {
      read.Last = true;
    } else {
      position += static_cast<std::uint64_t>(read.Got);
      // A file that shrank while being read ends where its bytes end.
      if (static_cast<std::size_t>(read.Got) < ahead.PieceSize && position < size) size = position;
      read.Last = position >= size;
    }
    Publish(ahead.Filled, piece + 1, ahead.CallerSleeps);
    if (read.Last) return nullptr;
  }
}

void Release(DataReadAhead* ahead) {
  delete[] ahead->Pieces;
  delete ahead;
}

}  // namespace

DataReadAhead* StartReadAhead(int descriptor, std::uint64_t size, unsigned char* ring,
                              std::size_t ringSize, std::uint32_t slots,
                              std::chrono::microseconds lateAfter,
                              std::chrono::microseconds readerDelay) {
  if (slots < 2 || ringSize / slots == 0) return nullptr;
  auto* ahead = new (std::nothrow) DataReadAhead;
  if (ahead == nullptr) return nullptr;
  ahead->Descriptor = descriptor;
  ahead->Size = size;
  ahead->PieceSize = ringSize / slots;
  ahead->Slots = slots;
  ahead->Ring = ring;
  ahead->LateAfter = lateAfter;
  ahead->ReaderDelay = readerDelay;
  ahead->Pieces = new (std::nothrow) PieceRead[slots];
  if (ahead->Pieces == nullptr) {
    Release(ahead);
    return nullptr;
  }

  // Signals are the first thread's to handle: it restores the screen.
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, 256 * 1024);
  // Started where the caller runs, the thread would wait until the scheduler moves it, which
  // takes milliseconds while the caller spins: it is kept to the other processors.
  int current = ::sched_getcpu();
  if (current >= 0 && ::sched_getaffinity(0, sizeof ahead->Processors, &ahead->Processors) == 0 &&
      CPU_ISSET(current, &ahead->Processors) && CPU_COUNT(&ahead->Processors) >= 2) {
    cpu_set_t others = ahead->Processors;
    CPU_CLR(current, &others);
    ahead->Kept = ::pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0;
  }
  int started = ::pthread_create(&ahead->Thread, &attributes, ReadPieces, ahead);
  ::pthread_attr_destroy(&attributes);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started != 0) {
    Release(ahead);
    return nullptr;
  }
  return ahead;
}

namespace {

// Stops the reader after the read it may be in and waits for it to end.
void JoinReader(DataReadAhead& ahead) {
  if (ahead.Joined) return;
  ahead.Stopping.store(true, std::memory_order_seq_cst);
  // Moving Taken wakes a reader that sleeps on it; it sees Stopping first and reads no more.
  std::uint32_t taken = ahead.Taken.load(std::memory_order_relaxed);
  Publish(ahead.Taken, taken + 1, ahead.ReaderSleeps);
  ::pthread_join(ahead.Thread, nullptr);
  ahead.Taken.store(taken, std::memory_order_relaxed);
  ahead.Joined = true;
}

}  // namespace

AheadPiece TakeAheadPiece(DataReadAhead& ahead) {
  if (ahead.Ended) return AheadPiece{nullptr, 0, true};
  std::uint32_t taken = ahead.Taken.load(std::memory_order_relaxed);
  if (ahead.HoldsPiece) {
    Publish(ahead.Taken, ++taken, ahead.ReaderSleeps);
    ahead.HoldsPiece = false;
  }
  auto ready = [taken](std::uint32_t filled) { return filled != taken; };
  if (!ahead.Joined && !WaitUntil(ahead.Filled, ahead.CallerSleeps, ready, ahead.LateAfter)) {
    JoinReader(ahead);
  }
  if (ahead.Joined && !ready(ahead.Filled.load(std::memory_order_acquire))) {
    AheadPiece gone;
    gone.Gone = true;
    return gone;
  }
  std::uint32_t slot = taken % ahead.Slots;
  const PieceRead& read = ahead.Pieces[slot];
  AheadPiece piece;
  piece.Got = read.Got;
  piece.Last = read.Last;
  ahead.Ended = read.Last;
  if (read.Got >= 0) {
    piece.Bytes = ahead.Ring + slot * ahead.PieceSize;
    ahead.HoldsPiece = true;
  }
  return piece;
}

void StopReadAhead(DataReadAhead* ahead) {
  if (ahead == nullptr) return;
  JoinReader(*ahead);
  Release(ahead);
}

}  // namespace zantu
