#pragma once

#include <cups/cups.h>

#include <memory>

namespace tamberlo {

// Owners of the libcups handles that every talk with cupsd uses, freed on every return path.
struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

}  // namespace tamberlo
