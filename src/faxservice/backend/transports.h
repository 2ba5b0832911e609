#pragma once

#include <memory>
#include <string>

#include "faxservice/backend/identity.h"
#include "faxservice/backend/transport.h"

namespace tamberlo::fax {

// Each transport, made from its checked value.
std::unique_ptr<Transport> MakeHylafaxTransport(const std::string& host, int port);
std::unique_ptr<Transport> MakeEfaxTransport(const std::string& device);
std::unique_ptr<Transport> MakeOutboxTransport(const std::string& folder, const Identity& writer);
std::unique_ptr<Transport> MakeLoopbackTransport(const std::string& folder, const Identity& writer);
// The account's password and call slots are read and opened here, as root (sip_accounts.h).
std::unique_ptr<Transport> MakeSipTransport(const std::string& user, const std::string& host,
                                            int port);

// What efax's exit status means for the job: 0 when it sent the fax, else the error number
// (busy: retry; modem not responding: stop the queue; anything else: end the job).
struct EfaxOutcome {
  int errorNumber;
  const char* reason;
};
EfaxOutcome EfaxOutcomeOf(int exitStatus);

}  // namespace tamberlo::fax
