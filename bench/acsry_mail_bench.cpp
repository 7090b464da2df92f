// The mail box on disk: fetching 50 mails from a server that answers at once (list, bodies,
// deletes, one record file each) and listing the folder, beside bare writes and reads of the
// same 50 record files.
#include "acsry_protocol.h"
#include "acsry_requests.h"
#include "mail_store.h"

#include "kvo/testing/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kvo::acsry;

namespace {

// Mails in the list reply; also the per-iteration item count every benchmark here reports.
constexpr int kMails = 50;

// Joins fields into the payload with '\x02' after each but the last and '\x03' after the last, so
// {"a", "bc"} gives "a\x02bc\x03" of length 5, and no fields give length 0.
ServerFrame frameOf(uint8_t code, uint8_t sub, const std::vector<std::string>& fields)
{
    ServerFrame f{};
    f.code = code;
    f.sub = sub;
    std::string payload;
    for (std::size_t i = 0; i < fields.size(); ++i)
        payload += fields[i] + (i + 1 == fields.size() ? '\x03' : '\x02');
    std::memcpy(f.payload, payload.data(), payload.size());
    f.length = uint16_t(payload.size());
    return f;
}

class InstantServer : public AcsryServerPort {
public:
    // The list reply holds the count and then four fields per mail (number 100 + i, time, sender,
    // title), 201 fields for 50 mails; the body reply carries a 1500-byte body.
    InstantServer()
    {
        std::vector<std::string> fields{std::to_string(kMails)};
        for (int i = 0; i < kMails; ++i)
            fields.insert(fields.end(), {std::to_string(100 + i), "2026-12-13 01:00", "ben", "Title " + std::to_string(i)});
        list_ = frameOf(SRV_MAIL_LIST, 3, fields);
        body_ = frameOf(SRV_MAIL_GET, 3, {"0", "ben", std::string(1500, 'b')});
        done_ = frameOf(SRV_MAIL_DELETE, 3, {});
    }
    int exchange(const ServerFrame& request, ServerFrame& reply) override
    {
        // Chooses by the request's code alone: list and get receive their own frames, any other
        // code the delete reply; it returns 1 for every request.
        reply = request.code == SRV_MAIL_LIST ? list_ : request.code == SRV_MAIL_GET ? body_ : done_;
        return 1;
    }
    int takeSegment(ServerFrame&) override { return 0; }
    void setManagerWindow(KvoHWnd) override {}

private:
    ServerFrame list_, body_, done_;
};

// A folder of this run's own, emptied first; all of them go when the program ends.
std::string tempFolder(const char* name)
{
    // Made on the first call and shared by every later one, so all folders sit under one run
    // directory.
    static const kvo::test::TempDir run;
    const fs::path p = fs::path(run.path()) / name;
    // Clearing first lets a name used twice start empty.
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

void BM_FetchMail(benchmark::State& state)
{
    InstantServer server;
    CAcsryRequests requests(server);
    const std::string folder = tempFolder("fetch");
    for (auto _ : state) {
        // Deleting the previous round's records is kept out of the timing so each timed GetMail
        // writes all 50 files afresh.
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
        const FetchResult r = GetMail(requests, folder);
        benchmark::DoNotOptimize(r.stored);
    }
    state.SetItemsProcessed(state.iterations() * kMails);
    fs::remove_all(folder);
}
BENCHMARK(BM_FetchMail)->Unit(benchmark::kMicrosecond);

void BM_BareRecordWrites(benchmark::State& state)
{
    const std::string folder = tempFolder("bare-write");
    // Encoded once outside the loop; each of the 50 files gets the same bytes, so only file
    // creation and writing are timed.
    const auto bytes = encodeMailRecord(makeMailRecord(1, "2026-12-13 01:00", "ben", "Title", std::string(1500, 'b')));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        for (int i = 0; i < kMails; ++i) {
            // The names run from "Title 0.tml" to "Title 49.tml".
            FILE* f = std::fopen((folder + "/Title " + std::to_string(i) + ".tml").c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMails);
    fs::remove_all(folder);
}
BENCHMARK(BM_BareRecordWrites)->Unit(benchmark::kMicrosecond);

void BM_ListMailFolder(benchmark::State& state)
{
    InstantServer server;
    CAcsryRequests requests(server);
    const std::string folder = tempFolder("list");
    // Filled once by a fetch; the loop then times only the listing.
    GetMail(requests, folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(ListMailFolder(folder).size());
    state.SetItemsProcessed(state.iterations() * kMails);
    fs::remove_all(folder);
}
BENCHMARK(BM_ListMailFolder)->Unit(benchmark::kMicrosecond);

void BM_BareRecordReads(benchmark::State& state)
{
    InstantServer server;
    CAcsryRequests requests(server);
    const std::string folder = tempFolder("bare-read");
    GetMail(requests, folder);
    std::vector<std::string> paths;
    // Paths gathered once from what the fetch wrote, so the loop times only opening, reading and
    // closing.
    for (const auto& entry : fs::directory_iterator(folder))
        paths.push_back(entry.path().string());
    // Each read asks for up to MAIL_RECORD_SIZE bytes into this one buffer, reused across files.
    std::vector<uint8_t> buffer(MAIL_RECORD_SIZE);
    for (auto _ : state) {
        for (const std::string& p : paths) {
            FILE* f = std::fopen(p.c_str(), "rb");
            benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
            std::fclose(f);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMails);
    fs::remove_all(folder);
}
BENCHMARK(BM_BareRecordReads)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Mail file names are titles in the UI's text; the code page helper reads its setting from
    // the program folder, kept out of the user's own.
    setenv("KAVUNO_HOME", tempFolder("home").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
