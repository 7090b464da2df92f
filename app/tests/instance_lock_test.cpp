// The one-copy lock within one process: each acquire opens the file anew, as a second program
// would, so the lock behaves here as it does between two programs.
#include "kvo/instance_lock.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace kvo {
namespace {

TEST(InstanceLock, HeldUntilItsOwnerGoesAndNeverThroughALink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/kavuno.lock";
    {
        InstanceLock first;
        ASSERT_EQ(first.acquire(path), InstanceLock::Result::Acquired);
        InstanceLock second;
        EXPECT_EQ(second.acquire(path), InstanceLock::Result::HeldElsewhere);
    }
    InstanceLock third;
    EXPECT_EQ(third.acquire(path), InstanceLock::Result::Acquired);

    const std::string link = dir.path().toStdString() + "/link.lock";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    InstanceLock throughLink;
    EXPECT_EQ(throughLink.acquire(link), InstanceLock::Result::Unavailable);
}

TEST(InstanceLock, LivesInTheUsersRuntimeFolder)
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(InstanceLock::defaultPath("kavuno"), "/run/user/4242/kavuno.lock");
    unsetenv("XDG_RUNTIME_DIR");
    // The fallback folder is made on the way; one this test made goes again.
    const std::string fallback = "/tmp/kavuno-" + std::to_string(::getuid());
    const bool existed = std::filesystem::exists(fallback);
    EXPECT_EQ(InstanceLock::defaultPath("kavuno"), fallback + "/kavuno.lock");
    if (!existed)
        ::rmdir(fallback.c_str());
    if (saved)
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

} // namespace
} // namespace kvo
