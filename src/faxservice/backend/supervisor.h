#pragma once

#include <chrono>
#include <functional>
#include <string_view>

// The part of a job that runs as its owner (reading the document, making the pages, the
// transport) runs in a child of the backend, which stays root: the owner can stop or kill the
// child, never the process that ends it, cleans up after it and tells cupsd what became of it.
namespace tamberlo::fax {

// How long one job may take.
struct JobBudgets {
  std::chrono::seconds pages{300};  // from its start until its fax pages are made
  std::chrono::seconds job{7200};   // from its start until its end; also its processor time
};

// The budgets the queue's fax-pages-time-limit-default and fax-job-time-limit-default set (whole
// seconds): an empty value or one that is not a number keeps the default, one out of bounds
// becomes the nearest bound.
JobBudgets BudgetsOf(std::string_view pages, std::string_view job);

// Runs `job` in a child process with NoNewPrivs, its processor time bounded, standard input and
// output /dev/null and standard error a pipe to this process; the child ends with `job`'s return
// as its exit code. Meanwhile this process passes on to cupsd only the child's well-formed,
// bounded status lines (INFO, WARNING, ERROR, DEBUG and "PAGE: total N", which marks the pages
// made), passes cupsd's SIGTERM on, and ends the child and every process it started, wherever
// they went, once the child ends, a budget is spent, or kCancelGrace after the SIGTERM.
// Returns the child's exit code; raises kJobStopped naming the budget or the signal when the
// job was ended for a budget or crashed, kJobCanceled when it was ended after a cancel.
int RunSupervised(const JobBudgets& budgets, const std::function<int()>& job);

// Called in the child once root is given up (which forgets it): the child dies with its parent.
void EndWithSupervisor();

// How long a canceled child may take to end its programs and tell a fax server.
inline constexpr std::chrono::seconds kCancelGrace{15};

}  // namespace tamberlo::fax
