#include "faxservice/hylafax/hylafax_client.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/component_error.h"
#include "common/unique_fd.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"
#include "faxservice/hylafax/client_protocol.h"
#include "faxservice/hylafax/server_connection.h"

namespace tamberlo::fax {
namespace {

using hylafax::Reply;
using hylafax::ServerConnection;

// How often the server may dial and try before it gives the job up; the defaults sendfax uses.
constexpr int kMaxDials = 12;
constexpr int kMaxTries = 3;

[[noreturn]] void Refused(const std::string& why) {
  throw ComponentError(faxerr::kServerRefused, why);
}

void CheckUser(const std::string& user) {
  if (!hylafax::IsSafeWord(user))
    Refused(
        "the user name cannot be given to the fax server: it must be 1 to 100 printable "
        "characters without space, quote or backslash");
}

UniqueFd OpenPages(const std::string& path) {
  UniqueFd pages(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!pages.Valid())
    throw ComponentError(faxerr::kLocalFailure,
                         "cannot open the fax pages " + path + ": " + std::strerror(errno));
  return pages;
}

// Uploads the pages; the server names the file it stored them in.
std::string Upload(ServerConnection& server, int pages) {
  server.Command("FORM TIFF");
  server.Command("TYPE I");
  UniqueFd data = server.OpenDataConnection();
  const Reply opened = server.Command("STOT");
  server.SendData(std::move(data), pages);
  const Reply stored = server.Expect();
  std::optional<std::string> name = hylafax::UploadedFileName(stored.text);
  if (!name) name = hylafax::UploadedFileName(opened.text);
  if (!name) Refused("the fax server named no file for the pages: " + stored.text);
  return *name;
}

std::vector<std::string> JobParameters(const HylafaxSubmission& job, const std::string& killTime,
                                       const std::string& document) {
  return {
      "FROMUSER \"" + job.user + "\"",
      "LASTTIME " + killTime,
      "MAXDIALS " + std::to_string(kMaxDials),
      "MAXTRIES " + std::to_string(kMaxTries),
      "DIALSTRING \"" + job.number + "\"",
      job.resolution == FaxResolution::Fine ? "VRES 196" : "VRES 98",
      "PAGEWIDTH 209",  // A4, in millimetres
      "PAGELENGTH 296",
      "NOTIFY \"none\"",  // the user follows the job through the print queue instead of mail
      "DOCUMENT " + document,
  };
}

void Quit(ServerConnection& server) {
  // The work is done either way; a server that hangs up first changes nothing.
  IgnoringErrors([&] { server.Command("QUIT"); });
}

// A command of a submission: once the job is canceled, what the server has not taken yet it
// never gets.
Reply Step(ServerConnection& server, const std::string& line) {
  StopIfCanceled();
  return server.Command(line);
}

void CheckJobId(const std::string& jobId) {
  if (!hylafax::IsJobId(jobId)) Refused("not a fax server job id: " + hylafax::Printable(jobId));
}

// The one way a job is killed, by the user the connection logged in as.
void KillJob(ServerConnection& server, const std::string& jobId) {
  server.Command("JKILL " + jobId);
}

// A job canceled after the server accepted it does not stay there, if the server lets it go.
[[noreturn]] void CancelSubmitted(ServerConnection& server, const std::string& where,
                                  const std::string& jobId) {
  const bool killed = IgnoringErrors([&] { KillJob(server, jobId); });
  Quit(server);
  throw ComponentError(faxerr::kJobCanceled,
                       killed ? "The fax was canceled; HylaFAX job " + jobId +
                                    " was removed from the fax server " + where + "."
                              : "The fax was canceled, but HylaFAX job " + jobId +
                                    " is still queued at the fax server " + where + ".");
}

}  // namespace

std::string HylafaxServerName(const std::string& host, int port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string SubmitToHylafax(const std::string& host, int port, const HylafaxSubmission& job) {
  CheckUser(job.user);
  if (!hylafax::IsSafeQuoted(job.number))
    throw ComponentError(faxerr::kInvalidNumber,
                         "the number cannot be given to the fax server: it must be 1 to 100 "
                         "printable characters without quote or backslash");
  const std::optional<std::string> killTime = hylafax::RelativeTime(job.killTime);
  if (!killTime) Refused("the kill time must be between a minute and 99 days");
  const UniqueFd pages = OpenPages(job.faxPages);

  StopIfCanceled();
  ServerConnection server(host, port);
  Step(server, "USER " + job.user);
  StopIfCanceled();
  const std::string document = Upload(server, pages.Get());
  Step(server, "JNEW");
  for (const std::string& parameter : JobParameters(job, *killTime, document))
    Step(server, "JPARM " + parameter);
  const Reply submitted = Step(server, "JSUBM");
  const std::optional<std::string> id = hylafax::SubmittedJobId(submitted.text);
  if (!id) Refused("the fax server gave no job id: " + submitted.text);
  if (JobCanceled()) CancelSubmitted(server, HylafaxServerName(host, port), *id);
  Quit(server);
  return *id;
}

void KillHylafaxJob(const std::string& host, int port, const std::string& user,
                    const std::string& jobId) {
  CheckUser(user);
  CheckJobId(jobId);
  ServerConnection server(host, port);
  server.Command("USER " + user);
  KillJob(server, jobId);
  Quit(server);
}

HylafaxJobState QueryHylafaxJob(const std::string& host, int port, const std::string& user,
                                const std::string& jobId) {
  CheckUser(user);
  CheckJobId(jobId);
  ServerConnection server(host, port);
  server.Command("USER " + user);
  server.Command("JOB " + jobId);
  HylafaxJobState job;
  job.state = hylafax::ReplyValue(server.Command("JPARM STATE"));
  job.status = hylafax::ReplyValue(server.Command("JPARM STATUS"));
  Quit(server);
  return job;
}

}  // namespace tamberlo::fax
