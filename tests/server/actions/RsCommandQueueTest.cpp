/*
 * Checks the queue's rules alone, without threads or sockets. A job goes in through Add, comes out
 * through Take when its target is free, and holds that target until Finish gets its ticket. Finish
 * also hands back the actions, left with After, whose last ticket has just ended; running them is
 * up to the caller.
 */
#include "server/actions/RsCommandQueue.h"

#include <gtest/gtest.h>

namespace ondalink::server {
namespace {

RsCommandJob Job(const std::string& address, const std::string& port, int command) {
    RsCommandJob job;
    job.Address = address;
    job.Port = port;
    job.Command = command;
    return job;
}

// The commands taken now, by command number.
std::vector<int> TakeAll(RsCommandQueue& queue, std::vector<RsTicket>* tickets = nullptr) {
    std::vector<int> taken;
    // Take gives nothing when no waiting job may start, which is not the same as an empty queue.
    // Nothing is finished in this loop, so it takes at most one job per target.
    while (std::optional<RsCommandQueue::Taken> t = queue.Take()) {
        taken.push_back(t->job.Command);
        if (tickets) tickets->push_back(t->ticket);
    }
    return taken;
}

TEST(RsCommandQueueTest, OneTargetInOrderOtherTargetsAtOnce) {
    RsCommandQueue queue(16);
    const RsTicket a0 = queue.Add(Job("10.0.0.1", "6005", 0));
    const RsTicket a1 = queue.Add(Job("10.0.0.1", "6005", 1));
    queue.Add(Job("10.0.0.2", "6005", 2));
    queue.Add(Job("10.0.0.1", "6006", 3));  // another port, another target
    queue.Add(Job("PC1", "6005", 4));
    queue.Add(Job("pc1", "6005", 5));  // host names whatever their case
    // Six jobs, four targets: commands 1 and 5 share theirs with 0 and 4, so they are the two left
    // waiting below.
    EXPECT_EQ(queue.ActiveTargets(), 4u);
    std::vector<RsTicket> underWay;
    EXPECT_EQ(TakeAll(queue, &underWay), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(queue.UnderWay(), 4u);
    EXPECT_EQ(queue.Waiting(), 2u);
    EXPECT_EQ(underWay.front(), a0);
    // The second command of a target waits for the end of the first.
    queue.Finish(underWay[1]);
    EXPECT_EQ(TakeAll(queue), std::vector<int>{});
    queue.Finish(a0);
    std::vector<RsTicket> next;
    EXPECT_EQ(TakeAll(queue, &next), std::vector<int>{1});
    EXPECT_EQ(next, std::vector<RsTicket>{a1});
    // The fourth job taken was command 4 for PC1; its end frees command 5 for pc1.
    queue.Finish(underWay[3]);
    EXPECT_EQ(TakeAll(queue), std::vector<int>{5});
}

TEST(RsCommandQueueTest, AFullQueueRefusesTheCommand) {
    RsCommandQueue queue(2);
    EXPECT_NE(queue.Add(Job("10.0.0.1", "6005", 0)), kNoRsTicket);
    EXPECT_NE(queue.Add(Job("10.0.0.1", "6005", 1)), kNoRsTicket);
    // Refused though its target is idle: the limit of 2 is for the whole queue, not per target.
    EXPECT_EQ(queue.Add(Job("10.0.0.2", "6005", 2)), kNoRsTicket);
    // Only waiting commands count: one under way makes room.
    ASSERT_TRUE(queue.Take());
    EXPECT_NE(queue.Add(Job("10.0.0.2", "6005", 2)), kNoRsTicket);
}

TEST(RsCommandQueueTest, WhatWaitsForCommandsIsDueWhenTheLastOneEnds) {
    RsCommandQueue queue(16);
    const RsTicket a = queue.Add(Job("10.0.0.1", "6005", 0));
    const RsTicket b = queue.Add(Job("10.0.0.2", "6005", 1));
    const RsTicket c = queue.Add(Job("10.0.0.3", "6005", 2));
    int ran = 0;
    auto count = [&ran] { ++ran; };
    // Nothing outstanding: handed back at once.
    std::function<void()> now = queue.After({kNoRsTicket}, count);
    ASSERT_TRUE(now);
    now();
    EXPECT_EQ(ran, 1);
    // An empty function means that the queue has kept the action until its tickets end.
    EXPECT_FALSE(queue.After({a, b}, count));
    EXPECT_FALSE(queue.After({b}, count));
    EXPECT_EQ(queue.PendingAfters(), 2u);
    EXPECT_EQ(TakeAll(queue), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(queue.Finish(c).empty());
    // The first action still waits for b, so the end of a alone makes nothing due.
    EXPECT_TRUE(queue.Finish(a).empty());
    EXPECT_EQ(queue.Outstanding({a, b, c}), std::vector<RsTicket>{b});
    std::vector<std::function<void()>> due = queue.Finish(b);
    ASSERT_EQ(due.size(), 2u);
    // The queue only hands the actions over; ran goes from 1 to 3 here, not in Finish.
    for (auto& action : due) action();
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(queue.PendingAfters(), 0u);
    // An ended ticket is not waited for again, nor is one finished twice.
    EXPECT_TRUE(queue.After({a, b, c}, count));
    EXPECT_TRUE(queue.Finish(a).empty());
}

}  // namespace
}  // namespace ondalink::server
