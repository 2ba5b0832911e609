#include "common/component_error.h"
#include "faxservice/backend/hylafax_listener.h"
#include "faxservice/backend/transports.h"
#include "faxservice/hylafax/hylafax_client.h"
#include "faxservice/message/job_message.h"

namespace tamberlo::fax {
namespace {

// Hands the job to a HylaFAX server under its owner's name; done once the server accepted it.
class HylafaxTransport : public Transport {
 public:
  HylafaxTransport(std::string host, int port) : host_(std::move(host)), port_(port) {}

  std::string Send(const FaxJob& job, const WorkFolder& work) override {
    CheckLocalHylafaxServer(host_, port_);
    const std::string id = SubmitToHylafax(
        host_, port_, {job.owner, job.number, work.PathOf(job.faxPages), FaxResolution::Fine});
    return HylafaxJobMessage(id, {host_, port_});
  }

 private:
  std::string host_;
  int port_;
};

}  // namespace

std::unique_ptr<Transport> MakeHylafaxTransport(const std::string& host, int port) {
  return std::make_unique<HylafaxTransport>(host, port);
}

}  // namespace tamberlo::fax
