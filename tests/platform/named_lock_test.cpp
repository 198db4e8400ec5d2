/*
 * Checks that a NamedLock name has one holder at a time, even between two objects in the same
 * process. A hold ends by Release, by destruction or by acquiring another name. The process id in
 * each name keeps parallel runs from blocking each other.
 */
#include "platform/named_lock.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A name no other test run on this machine uses at the same time.
std::string UniqueName(const char* tag) {
    return "tidewell-test-" + std::to_string(getpid()) + "-" + tag;
}

TEST(NamedLock, SecondHolderIsRefusedUntilTheFirstReleases) {
    const std::string name = UniqueName("pair");
    NamedLock first;
    NamedLock second;
    ASSERT_TRUE(first.Acquire(name));
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(second.Acquire(name));
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_FALSE(first.Held());
    EXPECT_TRUE(second.Acquire(name));
}

TEST(NamedLock, DestructionReleases) {
    const std::string name = UniqueName("scope");
    {
        NamedLock scoped;
        ASSERT_TRUE(scoped.Acquire(name));
    }
    NamedLock later;
    EXPECT_TRUE(later.Acquire(name));
}

TEST(NamedLock, AcquireAgainMovesTheHold) {
    const std::string a = UniqueName("a");
    const std::string b = UniqueName("b");
    NamedLock lock;
    ASSERT_TRUE(lock.Acquire(a));
    // Asking again for the name it already holds succeeds, though any other holder would be
    // refused.
    ASSERT_TRUE(lock.Acquire(a));
    // Taking b gives up a, which the second lock proves by acquiring a.
    ASSERT_TRUE(lock.Acquire(b));
    NamedLock other;
    EXPECT_TRUE(other.Acquire(a)) << "the earlier name stays held";
    EXPECT_FALSE(other.Acquire(b));
}

TEST(NamedLock, RefusesUnusableNames) {
    NamedLock lock;
    EXPECT_FALSE(lock.Acquire(""));
    // The explicit length keeps the NUL inside the string; without it the name would be just "a".
    EXPECT_FALSE(lock.Acquire(std::string("a\0b", 3)));
    EXPECT_FALSE(lock.Acquire(std::string(NamedLock::MaxNameLength() + 1, 'x')));
    EXPECT_TRUE(lock.Acquire(UniqueName("") + std::string(50, 'y')));
    // The prefix has 7 characters, so the limit must be at least 47.
    EXPECT_GE(NamedLock::MaxNameLength(), std::string("Global\\").size() + 40);
}

}  // namespace
