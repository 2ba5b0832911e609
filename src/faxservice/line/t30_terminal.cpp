/*
 * Shared pieces for the fax terminals: the T.30 capabilities each one offers, which spandsp
 * completion codes count as refusals, cleaning of station ids, and creating the received file and
 * removing it unless it is kept.
 */
#include "faxservice/line/t30_terminal.h"

// spandsp's headers need the C library's declarations first.
#include <tiffio.h>
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES 0
#include <spandsp.h>

#include <fcntl.h>
#include <unistd.h>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {

void OfferOfficeMachine(t30_state_t* t30) {
  t30_set_supported_modems(t30, T30_SUPPORT_V17 | T30_SUPPORT_V29 | T30_SUPPORT_V27TER);
  t30_set_ecm_capability(t30, 1);
  t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION |
                                          T30_SUPPORT_T4_2D_COMPRESSION |
                                          T30_SUPPORT_T6_COMPRESSION);
}

bool IsRefusal(int completionCode) {
  return completionCode == T30_ERR_INCOMPATIBLE || completionCode == T30_ERR_RX_INCAPABLE ||
         completionCode == T30_ERR_NORESSUPPORT || completionCode == T30_ERR_NOSIZESUPPORT;
}

std::string PrintableStationId(const char* id) {
  constexpr std::size_t kMaxStationId = 20;
  std::string kept;
  // The limit counts kept characters only, so unprintable bytes do not use up the 20; leading
  // spaces do, because the trim comes after the cut.
  for (const char* c = id; c != nullptr && *c != '\0' && kept.size() < kMaxStationId; ++c)
    if (*c >= 0x20 && *c < 0x7f) kept += *c;
  // An id of spaces only, or a null one, gives an empty string; "  AB  " gives "AB".
  const auto first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

void CreateNewFile(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link at the path itself; the mode is narrowed further by the
  // umask. The file is closed at once, so the receiver must open it again by its path.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw ComponentError(faxerr::kLocalFailure, "cannot create " + path);
  close(fd);
}

ReceivedFile::~ReceivedFile() {
  // Unlinks by path, so whatever sits at `path_` when the destructor runs is removed.
  if (!keep_) unlink(path_.c_str());
}

}  // namespace tamberlo::fax
