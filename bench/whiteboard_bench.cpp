// The whiteboard's heavy paths: a full board (5 pages x 512 mixed objects) applied from the
// bundles of a whole-board push, saved and opened as a board file, the user's drawing kept
// when the room empties a full page (the recovery file rewritten whole and synced) beside the
// same bytes written and synced bare, the window's hold for a keeping on a slow disk, and a 1 MiB picture packed and unpacked as a picture
// archive beside bare zlib at the same settings.
#include "board_messages.h"
#include "board_push.h"
#include "kvo/drawing/drawing_store.h"
#include "drawing_kit.h"
#include "drawing_keeper.h"
#include "kept_drawing.h"
#include "kvo/whole_file.h"
#include "ntz_archive.h"
#include "wbd_file.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>
#include <atomic>
#include <chrono>
#include <thread>

using namespace kvo::wboard;

namespace {

struct Collect : BoardLink {
    std::vector<std::vector<uint8_t>> sent;
    int putBoardData(const void* data, int length) override
    {
        auto* p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + length);
        return 1;
    }
};

BoardObject mixedObject(uint32_t id)
{
    BoardObject o;
    o.setId(id);
    o.setBox(int(id % 300), int(id % 200), int(id % 300) + 40, int(id % 200) + 30);
    switch (id % 4) {
    case 0:
        o.setKind(KIND_PEN);
        o.setI16At(off::pointCount, 40);
        for (int i = 0; i < 40; ++i)
            o.setI16At(off::points + 4 * i, i), o.setI16At(off::points + 4 * i + 2, i);
        break;
    case 1:
        o.setKind(KIND_TEXT);
        o.setTextAt(off::text, kTextField, "a line of text on the board");
        break;
    case 2:
        o.setKind(KIND_RECTANGLE);
        break;
    default:
        o.setKind(KIND_LINE);
        break;
    }
    return o;
}

void fillBoard(DrawingStore& store)
{
    for (int p = 0; p < MAX_BOARD_PAGES; ++p) {
        store.InsertPage(p - 1, 1);
        for (uint32_t i = 0; i < MAX_PAGE_OBJECTS; ++i) {
            const BoardObject o = mixedObject(uint32_t(p * 1000) + i);
            store.AddBoardObject(p, &o, -1);
        }
    }
}

std::vector<std::vector<uint8_t>> fullBoardBundles()
{
    DrawingStore store;
    fillBoard(store);
    Collect link;
    BoardPush push(store, link);
    while (push.sendNextBundle()) {
    }
    return link.sent;
}

void BM_ApplyFullBoardFromBundles(benchmark::State& state)
{
    const auto bundles = fullBoardBundles();
    for (auto _ : state) {
        DrawingStore store;
        for (int p = 0; p < MAX_BOARD_PAGES; ++p)
            store.InsertPage(p - 1, 1);
        Collect none;
        BoardMessages messages(store, none);
        for (const auto& b : bundles)
            messages.OnWbrdDataReceived(0, b.data(), b.size());
        benchmark::DoNotOptimize(store.GetBoardObjectCount(4));
    }
    state.SetItemsProcessed(state.iterations() * MAX_BOARD_PAGES * MAX_PAGE_OBJECTS);
}

// The raw path: the same record bytes copied into freshly allocated records, nothing checked.
void BM_RawRecordCopies(benchmark::State& state)
{
    const auto bundles = fullBoardBundles();
    for (auto _ : state) {
        std::vector<std::vector<uint8_t>> records;
        records.reserve(MAX_BOARD_PAGES * MAX_PAGE_OBJECTS);
        for (const auto& b : bundles)
            for (std::size_t at = 20; at + 20 <= b.size();) {
                int32_t length;
                std::memcpy(&length, b.data() + at + 12, 4);
                records.emplace_back(BOARD_OBJECT_SIZE, 0);
                std::memcpy(records.back().data(), b.data() + at + 20, std::size_t(length));
                at += 20 + std::size_t(length);
            }
        benchmark::DoNotOptimize(records.size());
    }
    state.SetItemsProcessed(state.iterations() * MAX_BOARD_PAGES * MAX_PAGE_OBJECTS);
}

void BM_SaveFullBoardWbd(benchmark::State& state)
{
    DrawingStore store;
    fillBoard(store);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto file = saveWbd(store, nullptr);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_LoadFullBoardWbd(benchmark::State& state)
{
    DrawingStore source;
    fillBoard(source);
    const auto file = saveWbd(source, nullptr);
    for (auto _ : state) {
        DrawingStore store;
        for (int p = 0; p < MAX_BOARD_PAGES; ++p)
            store.InsertPage(p - 1, 1);
        loadWbd(store, file, nullptr);
        benchmark::DoNotOptimize(store.GetBoardObjectCount(4));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// The user's drawing on all five pages, each object his own.
std::vector<OwnWorkPage> ownFullBoard()
{
    std::vector<OwnWorkPage> work;
    for (int p = 0; p < MAX_BOARD_PAGES; ++p) {
        OwnWorkPage page;
        page.page = p;
        for (uint32_t i = 0; i < MAX_PAGE_OBJECTS; ++i) {
            BoardObject o = mixedObject(uint32_t(p * 1000) + i);
            o.setOwnKey(uint64_t(p) * 1000 + i + 1);
            page.objects.push_back(o);
        }
        work.push_back(std::move(page));
    }
    return work;
}

std::string benchFolder()
{
    char name[] = "/tmp/kvo-keep-bench-XXXXXX";
    return mkdtemp(name) ? std::string(name) : std::string("/tmp");
}

// The worst keeping the user meets: the room empties a full page of his while the recovery file
// already holds four more, so the whole file (five full pages) is rewritten and synced.
void BM_KeepFullPageIntoFullFile(benchmark::State& state)
{
    const auto work = ownFullBoard();
    const std::string folder = benchFolder();
    KeptDrawing kept;
    int n = 0;
    const KeptDrawing::NewFilePlace place = [&](const std::function<bool(const std::string&)>& write) {
        const std::string path = folder + "/kept-" + std::to_string(++n) + ".wbd";
        return write(path) ? path : std::string();
    };
    kept.keep(std::span(work).first(4), nullptr, place);
    const auto last = std::span(work).subspan(4, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(kept.keep(last, nullptr, place).written.size());
    const auto bytes = std::filesystem::file_size(kept.path());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["file_bytes"] = double(bytes);
    std::filesystem::remove_all(folder);
}

// A board of freehand strokes of about 2 MB (four pages of 500 strokes of 250 points), each
// stroke his own.
std::vector<OwnWorkPage> ownStrokes(int pages, int strokes, uint32_t firstId)
{
    std::vector<OwnWorkPage> work;
    uint32_t id = firstId;
    for (int p = 0; p < pages; ++p) {
        OwnWorkPage page{p, "page", {}};
        for (int i = 0; i < strokes; ++i) {
            BoardObject o;
            o.setKind(KIND_PEN);
            o.setI16At(off::pointCount, 250);
            for (int k = 0; k < 250; ++k)
                o.setI16At(off::points + 4 * k, int16_t(k)), o.setI16At(off::points + 4 * k + 2, int16_t(i));
            o.setId(id);
            o.setOwnKey(id);
            ++id;
            page.objects.push_back(o);
        }
        work.push_back(std::move(page));
    }
    return work;
}

// The window's side of a keeping on a slow disk: each sync made 1 s slow, one stroke kept at a
// time into a recovery file of about 2 MB. The time measured is how long each keeping holds the
// window's thread (the writes and their syncs run on the keeper's own); longest_hold_ms is the
// longest of them, bytes_per_keeping what each write put on the disk.
void BM_KeepStrokeOnSlowDisk(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    (void)app;
    kvo::setWholeFileCalls({{}, [](int fd) {
                                std::this_thread::sleep_for(std::chrono::seconds(1));
                                return ::fsync(fd);
                            }});
    const std::string folder = benchFolder();
    std::atomic<uint64_t> bytesWritten{0}, writes{0};
    DrawingKeeper keeper(kvo::systemClock(), [&](const std::string& path, std::span<const uint8_t> bytes, bool replace) {
        bytesWritten += bytes.size();
        ++writes;
        return kvo::writeWholeFile(path, bytes, replace);
    });
    const DrawingKeeper::Place place{{}, {folder}};
    auto settle = [&] {
        while (keeper.holding())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    keeper.keep(ownStrokes(4, 500, 1), nullptr, place);
    settle();
    bytesWritten = 0;
    writes = 0;
    double longest = 0;
    uint32_t next = 100000;
    for (auto _ : state) {
        const auto stroke = ownStrokes(1, 1, next++);
        const auto start = std::chrono::steady_clock::now();
        keeper.keep(stroke, nullptr, place);
        const std::chrono::duration<double, std::milli> held = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(held.count() / 1000);
        longest = std::max(longest, held.count());
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    state.counters["longest_hold_ms"] = longest;
    state.counters["bytes_per_keeping"] = writes ? double(bytesWritten) / double(writes) : 0;
    kvo::setWholeFileCalls({});
    std::filesystem::remove_all(folder);
}

// The bare path: the same number of bytes written to one file and synced, nothing merged.
void BM_BareWriteAndSync(benchmark::State& state)
{
    DrawingStore store;
    fillBoard(store);
    const auto bytes = saveWbd(store, nullptr);
    const std::string folder = benchFolder();
    const std::string path = folder + "/bare.wbd";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    std::filesystem::remove_all(folder);
}

std::vector<uint8_t> picture()
{
    // A 24-bit picture's worth of gradients with some noise, compressible as screen pictures are.
    std::vector<uint8_t> v(1 << 20);
    uint32_t noise = 12345;
    for (std::size_t i = 0; i < v.size(); ++i) {
        noise = noise * 1103515245 + 12345;
        v[i] = uint8_t((i / 3 % 512) / 2 + ((noise >> 16) & 7));
    }
    return v;
}

void BM_PackNtz(benchmark::State& state)
{
    const auto data = picture();
    for (auto _ : state)
        benchmark::DoNotOptimize(packNtz("1.bmp", data, 0, 0x20).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

std::vector<uint8_t> bareDeflate(const std::vector<uint8_t>& data)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&zs, uLong(data.size())));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

void BM_BareZlibDeflate(benchmark::State& state)
{
    const auto data = picture();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareDeflate(data).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_UnpackNtz(benchmark::State& state)
{
    const auto data = picture();
    const auto archive = packNtz("1.bmp", data, 0, 0x20);
    for (auto _ : state)
        benchmark::DoNotOptimize(unpackNtz(archive).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_BareZlibInflate(benchmark::State& state)
{
    const auto data = picture();
    const auto packed = bareDeflate(data);
    for (auto _ : state) {
        std::vector<uint8_t> out(data.size());
        z_stream zs{};
        inflateInit2(&zs, -MAX_WBITS);
        zs.next_in = const_cast<Bytef*>(packed.data());
        zs.avail_in = uInt(packed.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        benchmark::DoNotOptimize(crc32(0, out.data(), uInt(out.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

} // namespace

BENCHMARK(BM_ApplyFullBoardFromBundles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRecordCopies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFullBoardWbd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFullBoardWbd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepFullPageIntoFullFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWriteAndSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepStrokeOnSlowDisk)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackNtz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZlibDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackNtz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZlibInflate)->Unit(benchmark::kMillisecond);
