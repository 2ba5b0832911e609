#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "faxservice/desk/attempt.h"

namespace tamberlo::fax {

// Runs `work` (a talk with cupsd or a fax server, which must not throw) on a thread of its own
// and hands its result to `done` on `receiver`'s thread, unless the receiver has gone by then:
// the window's thread never waits for a server, and a window closed while one is slow does not.
template <class Work, class Done>
void RunOffThread(QObject* receiver, Work work, Done done) {
  using Result = std::invoke_result_t<Work&>;
  // Shared with the thread, which may outlive the receiver.
  const auto result = std::make_shared<std::optional<Result>>();
  QThread* thread =
      QThread::create([result, work = std::move(work)]() mutable { result->emplace(work()); });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  QObject::connect(thread, &QThread::finished, receiver,
                   [result, done = std::move(done)]() mutable { done(std::move(**result)); });
  thread->start();
}

// Runs one step a window asked for (a request to cupsd or a fax server) off the window's thread;
// `done` gets on the receiver's thread why it failed, for the user to read, or nothing when it
// did not.
template <class Step, class Done>
void AttemptOffThread(QObject* receiver, Step step, Done done) {
  RunOffThread(
      receiver,
      [step = std::move(step)]() mutable {
        QString problem;
        Attempt(step, [&](const QString& why) { problem = why; });
        return problem;
      },
      std::move(done));
}

}  // namespace tamberlo::fax
