/*
 * Checks whether a fax server's host and port are on this machine and, if so, that something
 * listens there and that every listener belongs to root or the owner of HylaFAX's spool. A host is
 * local when any address it resolves to is loopback or unspecified, or equals an address of a
 * local interface; IPv4-mapped IPv6 addresses are compared as IPv4. The listeners come from the
 * kernel's TCP tables under /proc, whose uid column gives each socket's owner. A host that does
 * not resolve, or resolves only to other machines, passes unchecked.
 */
#include "faxservice/backend/hylafax_listener.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// The st column's value for a listening socket in /proc/net/tcp and tcp6.
constexpr unsigned long kListenState = 0x0A;

// A hexadecimal field of the table; a value no entry has when it is not one.
unsigned long Hex(const std::string& text) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Only a whole-field parse counts: "0G" stops after "0", so ~0UL is returned, which matches
  // neither the listen state nor a port.
  return error == std::errc() && end == text.data() + text.size() ? value : ~0UL;
}

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
struct InterfaceListDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// An IPv4 address in IPv6 form (::ffff:a.b.c.d) as the IPv4 address it is.
sockaddr_storage Plain(const sockaddr* address, socklen_t size) {
  sockaddr_storage plain{};
  std::memcpy(&plain, address, std::min<std::size_t>(size, sizeof plain));
  const auto* ip6 = reinterpret_cast<const sockaddr_in6*>(address);
  if (address->sa_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&ip6->sin6_addr)) {
    sockaddr_in ip4{};
    ip4.sin_family = AF_INET;
    // A mapped address keeps the IPv4 address in the last four of its sixteen bytes.
    std::memcpy(&ip4.sin_addr, &ip6->sin6_addr.s6_addr[12], sizeof ip4.sin_addr);
    plain = {};
    std::memcpy(&plain, &ip4, sizeof ip4);
  }
  return plain;
}

// Loopback or unspecified (0.0.0.0, ::): this machine whatever its interfaces.
bool IsThisMachineByItself(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const in_addr_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr);
    // Every 127.x.y.z address is loopback, not just 127.0.0.1.
    return (ip >> 24) == 127 || ip == INADDR_ANY;
  }
  const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
  return address.ss_family == AF_INET6 &&
         (IN6_IS_ADDR_LOOPBACK(&ip) || IN6_IS_ADDR_UNSPECIFIED(&ip));
}

bool SameAddress(const sockaddr_storage& a, const sockaddr* b) {
  if (a.ss_family != b->sa_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(&a)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
  return a.ss_family == AF_INET6 &&
         std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr,
                     &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
}

bool OnThisMachine(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A name that does not resolve counts as another machine, so no check is made.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
  ifaddrs* listed = nullptr;
  const std::unique_ptr<ifaddrs, InterfaceListDeleter> interfaces(
      getifaddrs(&listed) == 0 ? listed : nullptr);
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const sockaddr_storage plain = Plain(address->ai_addr, address->ai_addrlen);
    if (IsThisMachineByItself(plain)) return true;
    for (const ifaddrs* own = interfaces.get(); own != nullptr; own = own->ifa_next)
      if (own->ifa_addr != nullptr && SameAddress(plain, own->ifa_addr)) return true;
  }
  return false;
}

// Root and the owner of HylaFAX's spool, when it has one.
bool MayServeHylafax(uid_t owner) {
  struct stat spool {};
  // Other uids pass only when the spool is a real directory owned by them; lstat makes a symlink
  // fail S_ISDIR.
  return owner == 0 ||
         (lstat(kHylafaxSpool, &spool) == 0 && S_ISDIR(spool.st_mode) && spool.st_uid == owner);
}

std::string UserNamed(uid_t uid) {
  const passwd* account = getpwuid(uid);
  const std::string id = "uid " + std::to_string(uid);
  return account != nullptr ? std::string("user ") + account->pw_name + " (" + id + ")" : id;
}

}  // namespace

std::vector<uid_t> ListenerOwners(std::istream& table, int port) {
  std::vector<uid_t> owners;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned long uid = 0;
    // The header line fails here because its uid column is text, so it is skipped like any short
    // line.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
      continue;
    // The port is the hex after the last colon: a local address of 0100007F:11CF gives port 4559.
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos || Hex(state) != kListenState ||
        Hex(local.substr(colon + 1)) != static_cast<unsigned long>(port))
      continue;
    owners.push_back(static_cast<uid_t>(uid));
  }
  return owners;
}

void CheckLocalHylafaxServer(const std::string& host, int port) {
  if (!OnThisMachine(host)) return;
  std::vector<uid_t> owners;
  // Both tables are read so that IPv4 and IPv6 listeners are found; a table that cannot be opened
  // adds nothing.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream entries(table);
    const std::vector<uid_t> found = ListenerOwners(entries, port);
    owners.insert(owners.end(), found.begin(), found.end());
  }
  const std::string where = "port " + std::to_string(port) + " of this machine";
  if (owners.empty())
    throw ComponentError(faxerr::kServerUnreachable, "cannot connect to the fax server " + host +
                                                         " port " + std::to_string(port) +
                                                         ": nothing listens on " + where +
                                                         " (HylaFAX's hfaxd is not running)");
  // One listener owned by another user is enough to refuse, even when root also listens on the
  // port.
  for (const uid_t owner : owners)
    if (!MayServeHylafax(owner))
      throw ComponentError(faxerr::kInvalidTransport,
                           "Nothing was sent: " + where + " is held by " + UserNamed(owner) +
                               ", neither root nor HylaFAX's user (the owner of " + kHylafaxSpool +
                               "); only the administrator can free it.");
}

}  // namespace tamberlo::fax
