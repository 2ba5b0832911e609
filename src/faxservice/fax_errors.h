#pragma once

// Error numbers of the fax service. Its libraries fail the one way the whole system does, with a
// ComponentError that carries one of these numbers and a reason in words for the job's message;
// the backend decides by the number alone what becomes of the job.
namespace tamberlo::faxerr {
inline constexpr int kNoNumber = 31001;            // the job has no fax number: hold it
inline constexpr int kInvalidNumber = 31002;       // the number breaks the rules: fail the job
inline constexpr int kNoTransport = 31003;         // the queue names no transport: hold the job
inline constexpr int kInvalidTransport = 31004;    // the queue's transport cannot be used: hold
inline constexpr int kUnreadableDocument = 31005;  // the document cannot be read: fail the job
inline constexpr int kServerUnreachable = 31006;   // fax server down or silent: retry later
inline constexpr int kServerRefused = 31007;       // the fax server refused the job: fail it
inline constexpr int kLineBusy = 31008;            // busy, no answer, no dial tone: retry later
inline constexpr int kCallFailed = 31009;          // the call broke off: retry later
inline constexpr int kFarEndRefused = 31010;       // the far end cannot take these pages: fail
inline constexpr int kModemDead = 31011;           // the modem does not answer: stop the queue
inline constexpr int kUnsafeDestination = 31012;   // a folder is a link or not the owner's: fail
inline constexpr int kLocalFailure = 31013;        // a temporary file or process failed: retry
inline constexpr int kServerBusy = 31014;          // the fax server says try later (4xx): retry
inline constexpr int kJobCanceled = 31015;  // cupsd canceled, held or stopped the job: its call
inline constexpr int kJobStopped = 31016;   // the job spent a budget or crashed: end it
}  // namespace tamberlo::faxerr
