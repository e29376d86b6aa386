#include "epub/TaskThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

// Tasks run one after the other in the order given, each result through its own future; and
// tasks still queued when the thread's owner goes are run before it is gone, so that a future
// never waits for a task that was dropped.
TEST(TaskThreadTest, RunsTasksInOrderAndFinishesThemBeforeItGoes) {
  std::vector<int> order;
  std::vector<std::future<int>> results;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    CTaskThread<int> thread;
    // The first task holds the thread until every other task is queued.
    results.push_back(thread.Post([&order, released] {
      released.wait();
      order.push_back(0);
      return 0;
    }));
    for (int i = 1; i < 50; ++i) {
      results.push_back(thread.Post([&order, i] {
        order.push_back(i);
        return i * i;
      }));
    }
    release.set_value();
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[static_cast<size_t>(i)], i);
    ASSERT_EQ(results[static_cast<size_t>(i)].wait_for(std::chrono::seconds(0)),
              std::future_status::ready);
    EXPECT_EQ(results[static_cast<size_t>(i)].get(), i * i);
  }
}

}  // namespace
