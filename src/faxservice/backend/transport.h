#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "faxservice/backend/identity.h"
#include "faxservice/backend/work_folder.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::fax {

// A job as the transports see it once its fax pages are made.
struct FaxJob {
  int id = 0;
  std::string owner;  // the name the job is handed over under
  std::string title;
  std::string number;  // checked by the number rules
  int pages = 0;
  std::string faxPages;  // name of the TIFF/F file in the work folder
};

// "Fax of N pages", the start of what a transport says it did with a job.
std::string FaxOfPages(int pages);

// One way out of the machine. Made as root (it opens what only the administrator's value names),
// used after root is given up.
class Transport {
 public:
  virtual ~Transport() = default;
  // How the pages must be coded for this way out.
  virtual FaxCoding Coding() const { return FaxCoding::G4; }
  // Hands the job over; returns what became of it in words for the job's message. Raises a
  // ComponentError whose number says whether to retry, hold or end the job.
  virtual std::string Send(const FaxJob& job, const WorkFolder& work) = 0;
};

enum class TransportKind { Hylafax, Efax, Outbox, Loopback };

// The queue's transport value taken apart; nothing of it is used before it passes here.
struct TransportChoice {
  TransportKind kind = TransportKind::Outbox;
  std::string where;  // host, device or folder
  int port = 0;       // hylafax only
};

inline constexpr int kHylafaxPort = 4559;

// Raises kNoTransport for an empty value, kInvalidTransport (naming the value) for one that is
// not hylafax://HOST[:PORT], efax:/dev/DEVICE, outbox:/FOLDER or loopback:/FOLDER.
TransportChoice ParseTransport(std::string_view value);

// Opens the transport for a job handled as `writer`; folders are opened here, without links.
std::unique_ptr<Transport> OpenTransport(const TransportChoice& choice, const Identity& writer);

}  // namespace tamberlo::fax
