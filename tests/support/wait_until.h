#pragma once

// Waiting for something asynchronous in a GoogleTest body. Qt Test's QTRY_* macros cannot fail a
// GoogleTest test: they return from the body with a failure written to Qt Test's own log.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>

namespace tamberlo::testing {

// Runs Qt's events until `condition` holds; fails when it still does not after `timeoutMs`.
// Use as ASSERT_TRUE(WaitUntil(...)).
inline ::testing::AssertionResult WaitUntil(const std::function<bool()>& condition,
                                            int timeoutMs = 5000) {
  if (QTest::qWaitFor(condition, timeoutMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "still not so after " << timeoutMs << " ms";
}

}  // namespace tamberlo::testing
