/*
 * Holds one descriptor, -1 meaning none; a move hands it over and leaves the source at -1, so
 * exactly one object closes it.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace tamberlo {

// Owns a file descriptor and closes it on every return path.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Taking the other's value before Reset makes a self-move keep the descriptor: fd_ is already
    // -1 when Reset runs, so nothing is closed.
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(-1); }

  int Get() const noexcept { return fd_; }
  bool Valid() const noexcept { return fd_ >= 0; }
  void Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace tamberlo
