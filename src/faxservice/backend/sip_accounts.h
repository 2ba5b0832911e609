#pragma once

#include <string>
#include <string_view>

#include "faxservice/sip/sip_call.h"

// The passwords of the queues' SIP accounts. They are never queue or job options, which any
// client of cupsd can read: root keeps them in a file of its own, one line per account
//
//   USER@HOST PASSWORD [calls=N]
//
// with '#' comments and blank lines; the backend reads it as root, before it gives root up.

namespace tamberlo::fax {

inline constexpr const char* kSipAccountsFile = "/etc/tamberlo/sip-accounts";
inline constexpr int kMostCallsPerAccount = 64;

// An account's line: its password, and how many calls it may have at a time.
struct SipAccountEntry {
  SipAccount account;
  int calls = 1;
};

// The file the environment names (TAMBERLO_SIP_ACCOUNTS, which cupsd passes on from SetEnv in
// cups-files.conf), else kSipAccountsFile. A relative path raises kInvalidTransport: the
// administrator meant some file, and no other is read in its place.
std::string SipAccountsPath();

// The file's text, opened without following a link and checked on the descriptor: a regular
// file of root's that neither its group nor others may use, of at most 64 KiB. Raises
// kInvalidTransport with what is wrong and what to do, naming the file.
std::string ReadSipAccountsFile(const std::string& path);

// The line of USER@HOST in the text of the file at `path`; the port is not part of the key.
// Raises kInvalidTransport naming the file when a line is not of the form above (by its number:
// a line may hold a password) or when no line names the account.
SipAccountEntry FindSipAccount(std::string_view text, const std::string& path,
                               const std::string& user, const std::string& host);

}  // namespace tamberlo::fax
