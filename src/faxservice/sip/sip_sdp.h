#pragma once

#include <optional>

#include "faxservice/sip/fax_media.h"

// Session descriptions of a fax call, over libre's SDP module: G.711 audio (PCMU, PCMA) as the
// call starts, T.38 over UDPTL once either end asks for it. Shared by the calling side and the
// answering endpoint of the tests.

struct sdp_session;
struct sdp_media;
struct sa;

namespace tamberlo::fax {

// Adds the audio media line: RTP on `port` offering PCMU and PCMA. Returns libre's error code.
int AddAudioMedia(sdp_session* session, int port, sdp_media** media);

// Adds the T.38 media line: UDPTL on `port` with our T38Fax* attributes.
int AddT38Media(sdp_session* session, int port, const T38Settings& ours, sdp_media** media);

// The law both ends have in common, the far end's first choice; none without a common one.
std::optional<G711Law> AgreedLaw(const sdp_media* media);

// Whether the far end described T.38 on this media line, on a port it listens to.
bool FarEndHasT38(const sdp_media* media);

// What both ends can do, from ours and the far end's T38Fax* attributes. The far end's values
// are hostile text: anything unreadable counts as absent, and all are kept within T.38's range.
T38Settings AgreedT38(const sdp_media* media, const T38Settings& ours);

// The far end's media address on `socket`; false when it named none (port 0 or no address).
bool FarEndPath(const sdp_media* media, int socket, MediaPath& path);

// The local UDP port a bound socket listens on; 0 when it cannot be read.
int BoundPort(int socket);

}  // namespace tamberlo::fax
