/*
 * Tests the single-entry ZIP packer and reader. packNtz builds an archive in memory and unpackNtz
 * inflates its one entry; the archive is checked byte by byte against the ZIP header layout and
 * read again after leading junk. Damaged, truncated and oversized inputs must each be refused with
 * a CZipException whose cause() is compared. CompressToNtz and ExtractNtz are run in a temporary
 * folder for each test. Python's zipfile module checks that archives pass both ways between this
 * code and a standard reader and writer.
 */
#include "ntz_archive.h"

#include "kvo/wave_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>

#include <unistd.h>

using namespace kvo::wboard;

namespace {

// Reads a little-endian field. The top byte is widened to uint32_t before the shift by 24, so a
// byte of 0x80 or more is not shifted into the sign bit of int.
uint32_t at32(const std::vector<uint8_t>& v, size_t i) { return uint32_t(v[i] | v[i + 1] << 8 | v[i + 2] << 16 | uint32_t(v[i + 3]) << 24); }
uint16_t at16(const std::vector<uint8_t>& v, size_t i) { return uint16_t(v[i] | v[i + 1] << 8); }

// Makes data that deflate can shrink, but not trivially. Positions with i % 251 below 200 hold the
// slowly rising (i / 97) & 0xFF (i = 100 gives 1); the other 51 of every 251 come from an mt19937,
// so the same seed always gives the same bytes.
std::vector<uint8_t> picture(size_t size, unsigned seed = 7)
{
    std::vector<uint8_t> v(size);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size; ++i)
        v[i] = uint8_t(i % 251 < 200 ? (i / 97) & 0xFF : rng());
    return v;
}

// Runs f and returns the cause of the CZipException it throws, or 0 when it returns normally; any
// other exception passes through to the test.
int causeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CZipException& e) {
        return e.cause();
    }
    return 0;
}

// The folder is named by process id and test name so concurrent runs never share files; TearDown
// removes it together with everything written into it.
struct TempDir : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        dir = ::testing::TempDir() + "ntz_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Writes the script to t.py in the test folder and returns std::system's status of running it
    // with python3, which is 0 only when every assert in the script held.
    int python(const std::string& script)
    {
        std::ofstream(dir + "t.py") << script;
        return std::system(("python3 " + dir + "t.py").c_str());
    }
};

} // namespace

TEST(NtzArchive, EmptyFileGivesTheEmptyDeflateBlockAndExactHeaders)
{
    const auto a = packNtz("123.bmp", {}, 0x12345678, 0x20);
    // Local header 30 + name 7 + the 2-byte empty deflate block, then central header 46 + name 7,
    // then end record 22: 114 bytes in all.
    ASSERT_EQ(a.size(), 30u + 7 + 2 + 46 + 7 + 22);
    EXPECT_EQ(at32(a, 0), 0x04034b50u);
    EXPECT_EQ(at16(a, 4), 20);
    // In a deflate entry, the general-purpose flag value 2 marks maximum compression.
    EXPECT_EQ(at16(a, 6), 2) << "level 9";
    EXPECT_EQ(at16(a, 8), 8);
    EXPECT_EQ(at32(a, 10), 0x12345678u);
    // Offsets 14, 18 and 22 hold the CRC, compressed size and uncompressed size; the CRC of no
    // bytes is 0, and the empty deflate block takes 2 bytes.
    EXPECT_EQ(at32(a, 14), 0u);
    EXPECT_EQ(at32(a, 18), 2u);
    EXPECT_EQ(at32(a, 22), 0u);
    EXPECT_EQ(at16(a, 26), 7);
    EXPECT_EQ(at16(a, 28), 0);
    EXPECT_EQ(std::string(a.begin() + 30, a.begin() + 37), "123.bmp");
    // The central header starts at 30 + 7 + 2 = 39, right after the entry's data.
    const size_t c = 39;
    EXPECT_EQ(at32(a, c), 0x02014b50u);
    EXPECT_EQ(at16(a, c + 4), 0);
    EXPECT_EQ(at16(a, c + 6), 20);
    EXPECT_EQ(at32(a, c + 20), 2u);
    // The external attributes carry the attribute value given to packNtz. The local header offset
    // at c + 42 is 0 because the entry opens the file.
    EXPECT_EQ(at32(a, c + 38), 0x20u);
    EXPECT_EQ(at32(a, c + 42), 0u);
    // The end record sits at 39 + 46 + 7 = 92. It counts one entry on this disk and in all, and a
    // directory of 53 bytes that starts at 39.
    const size_t e = c + 46 + 7;
    EXPECT_EQ(at32(a, e), 0x06054b50u);
    EXPECT_EQ(at16(a, e + 8), 1);
    EXPECT_EQ(at16(a, e + 10), 1);
    EXPECT_EQ(at32(a, e + 12), 53u);
    EXPECT_EQ(at32(a, e + 16), 39u);
    EXPECT_TRUE(unpackNtz(a).empty());
}

TEST(NtzArchive, RoundTripAndPrependedBytes)
{
    const auto data = picture(300000);
    auto a = packNtz("5.bmp", data, toDosDateTime(std::time(nullptr)), 0x20);
    EXPECT_EQ(unpackNtz(a), data);
    // The archive is placed behind 1234 bytes of 0x55; the reader must still find it and report
    // those bytes as prepended.
    std::vector<uint8_t> shifted(1234 + a.size(), 0x55);
    std::copy(a.begin(), a.end(), shifted.begin() + 1234);
    PictureArchiveReader reader(shifted);
    EXPECT_EQ(reader.prepended(), 1234u);
    EXPECT_EQ(unpackNtz(shifted), data);
}

TEST(NtzArchive, DamagedArchivesAreRefusedWithTheirCause)
{
    const auto data = picture(50000);
    const auto good = packNtz("9.bmp", data, 0, 0x20);
    auto badCrc = good;
    badCrc[14] ^= 1;
    // good.size() - 22 - 46 - 5 is the central header's start (end record 22, fixed header 46,
    // name "9.bmp" 5). In it, +16 is the CRC and +24 the uncompressed size, the same fields as
    // local offsets 14 and 22. Both copies are changed alike, so the two headers still agree.
    badCrc[good.size() - 22 - 46 - 5 + 16] ^= 1; // the central header's CRC too
    std::vector<uint8_t> noEnd(70000, 'x');
    auto bomb = good;
    for (size_t at : {size_t(22), good.size() - 22 - 46 - 5 + 24})
        for (int i = 0; i < 4; ++i)
            bomb[at + size_t(i)] = 0xFF; // claims 4 GiB
    auto understated = good;
    for (size_t at : {size_t(22), good.size() - 22 - 46 - 5 + 24})
        understated[at] = 10, understated[at + 1] = understated[at + 2] = understated[at + 3] = 0;
    auto badMethod = good;
    badMethod[8] = 12;
    // Causes are compared as the reader reports them: the bad CRC and the understated size share
    // one value, while the missing end record, the 4 GiB claim and the unknown method share
    // another.
    EXPECT_EQ(causeOf([&] { unpackNtz(badCrc); }), 12);
    EXPECT_EQ(causeOf([&] { unpackNtz(noEnd); }), 11);
    EXPECT_EQ(causeOf([&] { unpackNtz(bomb); }), 11);
    EXPECT_EQ(causeOf([&] { unpackNtz(understated); }), 12) << "inflation stops at the stated size";
    EXPECT_EQ(causeOf([&] { unpackNtz(badMethod); }), 11);
    // Every truncation is refused, never read past.
    for (size_t n = 0; n < good.size(); n += 97) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        EXPECT_NE(causeOf([&] { unpackNtz(cut); }), 0) << n;
    }
    // Data cut short inside an archive whose directory is intact.
    std::vector<uint8_t> hollow(good.begin(), good.begin() + 30 + 5 + 100);
    const std::vector<uint8_t> tail(good.end() - 22 - 46 - 5, good.end());
    hollow.insert(hollow.end(), tail.begin(), tail.end());
    const uint32_t centralAt = uint32_t(hollow.size() - 22 - 46 - 5);
    for (int i = 0; i < 4; ++i)
        hollow[hollow.size() - 6 + size_t(i)] = uint8_t(centralAt >> (8 * i));
    EXPECT_NE(causeOf([&] { unpackNtz(hollow); }), 0);
}

TEST_F(TempDir, EntryNameNeverChoosesWhereTheDataLands)
{
    const auto data = picture(1000);
    // The entry name tries to climb out of the folder, and the attribute byte is the DOS read-only
    // bit.
    write(dir + "77.bmp.ntz", packNtz("../../escaped.bmp", data, 0, 0x01 /* read-only */));
    // The output is named after the archive with ".ntz" dropped, whatever the entry says. With
    // true, the archive is expected to be gone afterward.
    ASSERT_EQ(ExtractNtz(dir + "77.bmp.ntz", true), 1);
    EXPECT_EQ(kvo::readWholeFile(dir + "77.bmp"), data);
    EXPECT_FALSE(std::filesystem::exists(dir + "../../escaped.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir + "77.bmp.ntz"));
    const auto perms = std::filesystem::status(dir + "77.bmp").permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none) << "attributes not applied";
}

TEST_F(TempDir, CompressAndExtractKeepTheFileAndItsTime)
{
    const auto data = picture(20000);
    write(dir + "42.bmp", data);
    // The file's time is set 30 hours back so a copy stamped with the current time would fail. DOS
    // times step in two seconds, so 3 seconds of difference are allowed.
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(30);
    std::filesystem::last_write_time(dir + "42.bmp", when);
    std::string archive;
    ASSERT_EQ(CompressToNtz(dir + "42.bmp", archive), 1);
    EXPECT_EQ(archive, dir + "42.bmp.ntz");
    std::filesystem::remove(dir + "42.bmp");
    ASSERT_EQ(ExtractNtz(archive, false), 1);
    EXPECT_EQ(kvo::readWholeFile(dir + "42.bmp"), data);
    const auto diff = std::filesystem::last_write_time(dir + "42.bmp") - when;
    EXPECT_LT(std::chrono::abs(diff), std::chrono::seconds(3));
    // A missing source is reported by throwing std::system_error, not through the return value.
    EXPECT_THROW(CompressToNtz(dir + "missing.bmp", archive), std::system_error);
}

TEST_F(TempDir, InteroperatesWithAStandardZipReaderAndWriter)
{
    const auto data = picture(70000);
    write(dir + "ours.ntz", packNtz("11.bmp", data, toDosDateTime(std::time(nullptr)), 0x20));
    write(dir + "data.bin", data);
    // The script checks the CRC, name and content of our archive with zipfile. It then writes a
    // deflated archive (level 6) and a stored archive of the same data for our reader.
    const std::string script = "import zipfile\n"
                               "d = '" + dir + "'\n"
                               "z = zipfile.ZipFile(d + 'ours.ntz')\n"
                               "assert z.testzip() is None\n"
                               "assert z.namelist() == ['11.bmp']\n"
                               "assert z.read('11.bmp') == open(d + 'data.bin', 'rb').read()\n"
                               "w = zipfile.ZipFile(d + 'theirs.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=6)\n"
                               "w.write(d + 'data.bin', '12.bmp')\n"
                               "w.close()\n"
                               "s = zipfile.ZipFile(d + 'stored.zip', 'w', zipfile.ZIP_STORED)\n"
                               "s.write(d + 'data.bin', '13.bmp')\n"
                               "s.close()\n";
    ASSERT_EQ(python(script), 0);
    // A deflate entry from another writer and a stored (method 0) entry must both unpack to the
    // original bytes.
    for (const char* name : {"theirs.zip", "stored.zip"}) {
        const auto theirs = kvo::readWholeFile(dir + name);
        ASSERT_TRUE(theirs);
        ArchiveEntryInfo info;
        EXPECT_EQ(unpackNtz(*theirs, name, &info), data) << name;
    }
}
