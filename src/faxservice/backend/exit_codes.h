#pragma once

namespace tamberlo::fax {

// The CUPS backend exit code for a failure with this error number: what becomes of the job
// (held, retried, the queue stopped, or the job ended with its reason kept in the history).
int BackendExitCode(int errorNumber);

}  // namespace tamberlo::fax
