// Packed transfer files are plain gzip files: gunzip reads what the kernel packs, the kernel
// unpacks what gzip makes, and damaged, oversized or misplaced files are refused without
// leaving anything behind.
#include "transfer/gzip_pack.h"
#include "transfer_pair.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace kvo::peer;
using kvo::peer::testing::readAll;
using kvo::peer::testing::writeNoise;

namespace {

// gtest builds a new fixture for each test, so every test gets its own TempDir, and names reused
// across tests such as "out" or "a.bin" do not meet.
class GzipPackTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }
    // std::system returns the shell's exit status, and each caller asserts zero, so a failing gzip
    // or gunzip stops the test before any comparison.
    static int shell(const std::string& command) { return std::system(command.c_str()); }
    kvo::test::TempDir dir;
};

TEST_F(GzipPackTest, GunzipReadsWhatThePackerWrites)
{
    writeNoise(file("a.bin"), 70000);
    // 100000 repeated 'k' bytes compress very well, so the packed size must come out under 1000
    // bytes; this shows the packer really deflates the data.
    std::ofstream(file("b.txt")) << std::string(100000, 'k');
    for (const char* name : {"a.bin", "b.txt"}) {
        ASSERT_EQ(PackFile(file(name), file(std::string(name) + ".BVZ")), PackResult::Done);
        ASSERT_EQ(shell("gunzip -c '" + file(std::string(name) + ".BVZ") + "' > '" + file("out") + "'"), 0);
        EXPECT_EQ(readAll(file("out")), readAll(file(name))) << name;
    }
    EXPECT_LT(std::filesystem::file_size(file("b.txt.BVZ")), 1000u);
}

TEST_F(GzipPackTest, UnpackerReadsWhatGzipWrites)
{
    writeNoise(file("a.bin"), 50000);
    // Level -9 differs from whatever level the packer uses, so the unpacker must accept gzip data
    // at any level, not only its own output.
    ASSERT_EQ(shell("gzip -c -9 '" + file("a.bin") + "' > '" + file("a.bin.BVZ") + "'"), 0);
    ASSERT_EQ(UnpackFile(file("a.bin.BVZ"), file("a.out")), PackResult::Done);
    EXPECT_EQ(readAll(file("a.out")), readAll(file("a.bin")));
    // Two gzip members one after the other are one file.
    ASSERT_EQ(shell("gzip -c '" + file("a.bin") + "' >> '" + file("a.bin.BVZ") + "'"), 0);
    ASSERT_EQ(UnpackFile(file("a.bin.BVZ"), file("twice.out")), PackResult::Done);
    // Two members, each holding the 50000-byte file, must unpack to 100000 bytes, so the unpacker
    // reads on past the end of the first member.
    EXPECT_EQ(std::filesystem::file_size(file("twice.out")), 100000u);
}

TEST_F(GzipPackTest, BadPackedFilesAreRefusedAndLeaveNoTarget)
{
    writeNoise(file("a.bin"), 40000);
    ASSERT_EQ(PackFile(file("a.bin"), file("good.BVZ")), PackResult::Done);
    const auto good = readAll(file("good.BVZ"));
    auto write = [&](const std::string& name, std::vector<uint8_t> bytes) {
        std::ofstream(file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    auto flipped = good;
    // XOR with 0xFF changes all eight bits of the middle byte, which lies inside the compressed
    // data rather than in the header.
    flipped[flipped.size() / 2] ^= 0xFF;
    write("flipped.BVZ", flipped);
    // Half the file has no gzip trailer, so a cut-off transfer must give Damaged and not a partial
    // Done.
    write("cut.BVZ", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)));
    // 500 'p' bytes have no gzip header at all.
    write("plain.BVZ", std::vector<uint8_t>(500, 'p'));
    write("empty.BVZ", {});
    struct Case {
        const char* name;
        PackResult expected;
    } cases[] = {
        {"flipped.BVZ", PackResult::Damaged},
        {"cut.BVZ", PackResult::Damaged},
        {"plain.BVZ", PackResult::Damaged},
        {"empty.BVZ", PackResult::Damaged},
        {"missing.BVZ", PackResult::SourceUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnpackFile(file(c.name), file("out")), c.expected);
        // Every case writes to the same "out" path, so its absence after each case shows that a
        // refused unpack leaves no target behind.
        EXPECT_FALSE(std::filesystem::exists(file("out")));
    }
}

TEST_F(GzipPackTest, UnpackingStopsAtTheSizeCap)
{
    std::ofstream(file("zeros")) << std::string(1 << 20, '\0');
    ASSERT_EQ(PackFile(file("zeros"), file("zeros.BVZ")), PackResult::Done);
    // One MiB of zeros packs small but unpacks to 1048576 bytes. A cap of 100000 gives TooLarge,
    // while a cap of exactly 1 << 20 gives Done, so output equal to the cap is allowed.
    EXPECT_EQ(UnpackFile(file("zeros.BVZ"), file("out"), 100000), PackResult::TooLarge);
    EXPECT_FALSE(std::filesystem::exists(file("out")));
    EXPECT_EQ(UnpackFile(file("zeros.BVZ"), file("out"), 1 << 20), PackResult::Done);
}

TEST_F(GzipPackTest, TargetsAreNewFilesNeverReachedThroughALink)
{
    writeNoise(file("a.bin"), 100);
    writeNoise(file("victim"), 10);
    const auto victim = readAll(file("victim"));
    std::filesystem::create_symlink(file("victim"), file("link.BVZ"));
    // link.BVZ points at victim, so packing through it must fail rather than write into victim, as
    // the final check confirms.
    EXPECT_EQ(PackFile(file("a.bin"), file("link.BVZ")), PackResult::TargetNotCreated);
    ASSERT_EQ(PackFile(file("a.bin"), file("a.BVZ")), PackResult::Done);
    // a.BVZ already exists, so packing to it again fails: a target must be a new file and is never
    // replaced.
    EXPECT_EQ(PackFile(file("a.bin"), file("a.BVZ")), PackResult::TargetNotCreated);
    EXPECT_EQ(UnpackFile(file("a.BVZ"), file("link.BVZ")), PackResult::TargetNotCreated);
    // A packed file reached through a link is not read either.
    std::filesystem::create_symlink(file("a.BVZ"), file("alias.BVZ"));
    EXPECT_EQ(UnpackFile(file("alias.BVZ"), file("out")), PackResult::SourceUnreadable);
    EXPECT_EQ(readAll(file("victim")), victim);
}

} // namespace
