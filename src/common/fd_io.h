#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tamberlo {

// Whole reads and writes on a descriptor. A call of the system may move only part of the span,
// or be interrupted before it moved anything; these go on until the span is done. False at the
// end of the file (reads) or on an error, with errno telling which.
bool ReadAll(int fd, void* buffer, std::size_t size);
bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}
// The same at a file offset, leaving the descriptor's own offset where it was.
bool ReadAllAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);
bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset);

enum class CopyEnd { kDone, kReadFailed, kWriteFailed, kTooLong };

// Copies what is left to read of `from` to `to`; stops with kTooLong, before writing them, once
// more than `most` bytes were read. Adds the bytes read to `*copied` when given.
CopyEnd CopyStream(int from, int to, std::uint64_t most = std::numeric_limits<std::uint64_t>::max(),
                   std::uint64_t* copied = nullptr);

}  // namespace tamberlo
