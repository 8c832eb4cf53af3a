#include "core/token.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

TEST(Token, CancellingAParentEndsEveryDerivedTokenButNotTheOtherWay) {
    auto shell = token::background();
    auto call = shell->derive();
    auto request = call->derive();
    request->cancel();
    EXPECT_TRUE(request->cancelled());
    EXPECT_FALSE(call->cancelled());
    auto other = shell->derive();
    shell->cancel();
    EXPECT_TRUE(call->cancelled());
    EXPECT_TRUE(other->cancelled());
    EXPECT_TRUE(shell->derive()->cancelled());
}

TEST(Token, WakeUpsRunOnceAndNotAfterUnsubscribing) {
    auto call = token::background();
    int woken = 0;
    int dropped = 0;
    auto kept = call->onCancel([&] { ++woken; });
    { auto gone = call->onCancel([&] { ++dropped; }); }
    call->cancel();
    call->cancel();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(dropped, 0);
    int late = 0;
    auto after = call->onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(Token, WaitEndsWhenAnotherThreadCancels) {
    auto call = token::background();
    std::thread canceller([&] { call->cancel(); });
    EXPECT_TRUE(call->waitFor(std::chrono::minutes(1)));
    canceller.join();
    EXPECT_FALSE(token::background()->waitFor(std::chrono::milliseconds(1)));
}

TEST(Token, DroppedChildrenLeaveNoRegistrationBehind) {
    auto shell = token::background();
    std::atomic<int> woken = 0;
    for (int i = 0; i < 1000; ++i) {
        auto call = shell->derive();
        auto wake = call->onCancel([&] { ++woken; });
    }
    auto survivor = shell->derive();
    auto wake = survivor->onCancel([&] { ++woken; });
    shell->cancel();
    EXPECT_EQ(woken.load(), 1);
}

TEST(Token, ConcurrentCancelAndDeriveNeverDeadlock) {
    auto shell = token::background();
    std::vector<std::thread> threads;
    std::atomic<int> ended = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto call = shell->derive();
                auto nested = call->derive();
                if (i % 3 == 0) call->cancel();
                if (nested->cancelled()) ++ended;
            }
        });
    }
    std::thread canceller([&] { shell->cancel(); });
    for (auto& thread : threads) thread.join();
    canceller.join();
    EXPECT_TRUE(shell->derive()->cancelled());
    EXPECT_GT(ended.load(), 0);
}

}  // namespace
}  // namespace tallowmere
