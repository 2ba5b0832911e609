#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

// The media side of a fax call: a T.30 session (spandsp) carried as G.711 audio in RTP or as
// T.38 in UDPTL over one UDP socket, paced in real time on a thread of its own.

namespace tamberlo::fax {

// Which end of the fax this is. The calling end sends `file` (TIFF/F); the answering end creates
// `file` new and writes there what it receives: the file is whole once the media is destroyed,
// and removed then unless the session succeeded.
struct FaxEnd {
  bool calling = true;
  std::string file;
  std::string localId;  // our station id (TSI/CSI): at most 20 printable characters
};

// Where the media goes: a bound local UDP socket (borrowed: it outlives the media) and the far
// end's address from its session description. Datagrams from any other address are dropped.
struct MediaPath {
  int socket = -1;
  sockaddr_storage remote{};
  socklen_t remoteLength = 0;
};

// RTP payload types 0 (PCMU) and 8 (PCMA).
enum class G711Law { Ulaw, Alaw };

// What both ends agreed for T.38 (the T38Fax* attributes of the session description).
struct T38Settings {
  int version = 0;
  int maxBitRate = 14400;
  int maxDatagram = 400;  // largest UDPTL datagram the far end takes
  int redundancy = 3;     // each packet is carried this many times: once as the primary, then
                          // as a secondary of the packets after it
};

// What the T.30 session came to.
struct FaxOutcome {
  bool ended = false;    // the session reached its end (phase E); until then the rest is partial
  int t30Code = -1;      // spandsp's completion code: T30_ERR_OK when the pages went through
  std::string reason;    // spandsp's words for t30Code
  bool refused = false;  // the far end cannot take these pages (trying again cannot help)
  int pages = 0;         // pages the far end confirmed (calling) or received whole (answering)
  std::string remoteId;  // the far end's station id: printable ASCII, at most 20 characters
  int bitRate = 0;
  bool ecm = false;
  double lineSeconds = 0;  // from the media's start to the session's end
};

class FaxMedia {
 public:
  virtual ~FaxMedia() = default;  // stops the media's thread; a session not ended is abandoned
  // The outcome so far; final once `ended` is set. Safe from any thread.
  virtual FaxOutcome Outcome() const = 0;
};

// Called once, on the media's thread, when the T.30 session has ended. It must not destroy the
// media (its destructor waits for that thread).
using MediaEnded = std::function<void()>;

// Both raise ComponentError(faxerr::kLocalFailure) when spandsp or the thread cannot be set up.
std::unique_ptr<FaxMedia> StartAudioFax(const MediaPath& path, G711Law law, const FaxEnd& end,
                                        MediaEnded ended);
std::unique_ptr<FaxMedia> StartT38Fax(const MediaPath& path, const T38Settings& settings,
                                      const FaxEnd& end, MediaEnded ended);

}  // namespace tamberlo::fax
