#pragma once

#include <sys/types.h>

#include <istream>
#include <string>
#include <vector>

namespace tamberlo::fax {

// HylaFAX's own folder: its owner is the user HylaFAX runs as (uucp on Debian).
inline constexpr char kHylafaxSpool[] = "/var/spool/hylafax";

// The owners (uids) of the sockets listening on TCP port `port`, read from a table in the form
// of /proc/net/tcp or /proc/net/tcp6; a line that is no such entry is skipped.
std::vector<uid_t> ListenerOwners(std::istream& table, int port);

// A port above 1023 is anybody's to take while hfaxd is down, so for a server on this machine
// (`host` resolves to a loopback address or one of the machine's own) whatever listens on
// `port` must be root's or HylaFAX's user's before anything is sent. Nothing listening raises
// kServerUnreachable (the job is tried again); a listener of any other user raises
// kInvalidTransport, naming the port and the user, for the administrator to act on. A host
// elsewhere, or one that cannot be found, passes: the connection says what is wrong with it.
void CheckLocalHylafaxServer(const std::string& host, int port);

}  // namespace tamberlo::fax
