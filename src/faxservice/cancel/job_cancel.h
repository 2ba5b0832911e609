#pragma once

#include <sys/types.h>

#include <chrono>

// cupsd cancels (or holds, or stops for its own shutdown) a job by sending its backend SIGTERM.
// The backend then ends the job's child processes by pid at once, from the signal handler, and
// notes the cancel; the job's steps look at the note, raise kJobCanceled and unwind as for any
// failure, so the work folder and unnamed files go with their owners.
namespace tamberlo::fax {

// Makes SIGTERM cancel the job; called once, before the job's first step.
void CancelJobOnTerm();

// True once the job has been canceled.
bool JobCanceled();

// Raises kJobCanceled once the job has been canceled.
void StopIfCanceled();

// How long a child ended with SIGTERM may take to tidy up before it is killed.
inline constexpr std::chrono::seconds kChildGrace{5};

// Forks a child that is ended with `endSignal` (SIGKILL, or SIGTERM for one that must tidy up,
// such as a modem program) when the job is canceled, even in the instant after the fork. The
// child starts with SIGTERM's default action. Raises kJobCanceled when the job is canceled
// already, kLocalFailure when no process can be made.
pid_t ForkChildOfJob(int endSignal);

// Waits for a child made by ForkChildOfJob and forgets it; once the job is canceled, a child that
// has not ended after kChildGrace is killed. Returns its wait status; raises kLocalFailure when
// the child is lost.
int WaitForChildOfJob(pid_t child);

// Looks without waiting whether a child made by ForkChildOfJob has ended; if so, forgets it, puts
// its wait status in `status` and returns true. Raises kLocalFailure when the child is lost.
bool ChildOfJobEnded(pid_t child, int& status);

// In a child made by ForkChildOfJob, after it has put what the program needs on descriptors 0 to
// keep - 1: closes every other descriptor and runs the program (no shell). Ends the child with
// 127 when the program cannot run.
[[noreturn]] void ExecChildOfJob(const char* program, char* const* argv, char* const* envp,
                                 int keep);

}  // namespace tamberlo::fax
