/*
 * Wraps read, write, pread and pwrite so that a whole span moves or the call reports failure. Also
 * copies one descriptor into another in 64 KiB chunks, stopping at a byte limit.
 */
#include "common/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace tamberlo {
namespace {

// Calls `step` with what is left of the span until it is done; `step` returns what one system
// call moved.
template <class Byte, class Step>
bool MoveAll(Byte* data, std::size_t size, Step step) {
  while (size > 0) {
    const ssize_t done = step(data, size);
    // An interrupted call moved nothing and is retried. A zero return counts as failure: for reads
    // it means end of file, and for writes it stops a loop that would never advance.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

bool ReadAll(int fd, void* buffer, std::size_t size) {
  return MoveAll(static_cast<std::uint8_t*>(buffer), size,
                 [fd](std::uint8_t* at, std::size_t left) { return ::read(fd, at, left); });
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  return MoveAll(static_cast<const std::uint8_t*>(data), size,
                 [fd](const std::uint8_t* at, std::size_t left) { return ::write(fd, at, left); });
}

bool ReadAllAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  return MoveAll(static_cast<std::uint8_t*>(buffer), size,
                 [fd, &offset](std::uint8_t* at, std::size_t left) {
                   // The offset is advanced by hand because pread leaves the descriptor's offset
                   // alone, so each retry resumes where the last part ended.
                   const ssize_t done = ::pread(fd, at, left, static_cast<off_t>(offset));
                   if (done > 0) offset += static_cast<std::uint64_t>(done);
                   return done;
                 });
}

bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return MoveAll(static_cast<const std::uint8_t*>(data), size,
                 [fd, &offset](const std::uint8_t* at, std::size_t left) {
                   const ssize_t done = ::pwrite(fd, at, left, static_cast<off_t>(offset));
                   if (done > 0) offset += static_cast<std::uint64_t>(done);
                   return done;
                 });
}

CopyEnd CopyStream(int from, int to, std::uint64_t most, std::uint64_t* copied) {
  char buffer[1 << 16];
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CopyEnd::kReadFailed;
    if (got == 0) return CopyEnd::kDone;
    total += static_cast<std::uint64_t>(got);
    // The caller's counter also grows for a chunk that then exceeds the limit and is never
    // written.
    if (copied) *copied += static_cast<std::uint64_t>(got);
    // With most at 100 and a first read of 120 bytes, total reaches 120, which exceeds 100, so
    // nothing of that read is written.
    if (total > most) return CopyEnd::kTooLong;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(got))) return CopyEnd::kWriteFailed;
  }
}

}  // namespace tamberlo
