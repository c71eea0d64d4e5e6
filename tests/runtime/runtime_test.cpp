#include "runtime/runtime.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(BlockingQueue, DeliversInOrderAndEndsWhenClosed) {
  runtime::BlockingQueue<int> q;
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) q.push(i);
    q.close();
  });
  std::vector<int> got;
  while (auto v = q.pop()) got.push_back(*v);
  producer.join();
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[i], i);
  EXPECT_FALSE(q.push(5));
  EXPECT_FALSE(q.pop().has_value());
}

TEST(PostMain, KeepsPostingOrderAcrossThreads) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<int> order;
  // Each thread posts its items in sequence; items of one thread must arrive in its order,
  // and an item posted after another (happens-before) must run after it.
  runtime::spawn([&] {
    for (int i = 0; i < 100; ++i) runtime::post_main([&order, i] { order.push_back(i); });
    runtime::post_main([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(Oneshot, CarriesOneValueBetweenThreads) {
  runtime::Oneshot<std::string> reply;
  runtime::spawn([&] { reply.send("done"); });
  EXPECT_EQ(reply.receive(), "done");
}

}  // namespace
