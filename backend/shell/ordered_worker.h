#pragma once
// One background thread, at a lower priority, that runs jobs in the order
// they were pushed: a page asking for many pictures at once must not take
// both cores from the main loop and the pages.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kittora {

class OrderedWorker {
 public:
  OrderedWorker() = default;
  // Finishes the job that runs, drops the ones waiting and joins the thread.
  ~OrderedWorker();
  OrderedWorker(const OrderedWorker&) = delete;
  OrderedWorker& operator=(const OrderedWorker&) = delete;

  // Thread: any. Queues `job`; the thread starts with the first one.
  void push(std::function<void()> job);

 private:
  void run();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kittora
