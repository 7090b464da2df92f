// The keychain against a secret service started for the test, and where none runs.
#include "kvo/secret_store.h"

#include "kvo/testing/scoped_env.h"
#include "kvo/testing/secret_service.h"

#include <gtest/gtest.h>

namespace kvo {
namespace {

using Result = SecretStore::Result;

TEST(SecretStore, KeepsReplacesAndRemovesSecretsInTheDesktopService)
{
    test::PrivateSecretService service;
    const std::string problem = service.start();
    ASSERT_EQ(problem, "");
    SecretStore& store = desktopSecretStore();

    std::string secret = "untouched";
    EXPECT_EQ(store.read("server/alice@127.0.0.1", secret), Result::NotFound);
    EXPECT_EQ(secret, "untouched");
    ASSERT_EQ(store.write("server/alice@127.0.0.1", std::string("s3cret\0with nul", 15)), Result::Ok);
    ASSERT_EQ(store.write("server/bob@127.0.0.1", "other"), Result::Ok);
    ASSERT_EQ(store.read("server/alice@127.0.0.1", secret), Result::Ok);
    EXPECT_EQ(secret, std::string("s3cret\0with nul", 15));

    ASSERT_EQ(store.write("server/alice@127.0.0.1", "changed"), Result::Ok);
    ASSERT_EQ(store.read("server/alice@127.0.0.1", secret), Result::Ok);
    EXPECT_EQ(secret, "changed");

    EXPECT_EQ(store.remove("server/alice@127.0.0.1"), Result::Ok);
    EXPECT_EQ(store.read("server/alice@127.0.0.1", secret), Result::NotFound);
    EXPECT_EQ(store.remove("server/alice@127.0.0.1"), Result::Ok);
    ASSERT_EQ(store.read("server/bob@127.0.0.1", secret), Result::Ok);
    EXPECT_EQ(secret, "other");
}

TEST(SecretStore, WithoutAServiceEveryCallSaysSo)
{
    test::TempDir dir;
    // A session bus that does not exist: what a machine without a desktop session has.
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus"));
    SecretStore& store = desktopSecretStore();
    std::string secret = "untouched";
    EXPECT_EQ(store.write("server/alice@127.0.0.1", "s3cret"), Result::Unavailable);
    EXPECT_EQ(store.read("server/alice@127.0.0.1", secret), Result::Unavailable);
    EXPECT_EQ(secret, "untouched");
    EXPECT_EQ(store.remove("server/alice@127.0.0.1"), Result::Unavailable);
}

} // namespace
} // namespace kvo
