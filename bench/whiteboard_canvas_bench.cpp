// The board canvas: drawing a page of 512 mixed objects at each zoom step, beside bare QPainter
// calls drawing the same shapes into the same picture; and a stroke drawn in one board driver
// shown in another, beside a plain text record between two peer drivers over the same kernel.
#include "board_canvas.h"
#include "board_module.h"
#include "board_test_support.h"
#include "brief_run.h"
#include "kvo/testing/child_process.h"
#include "loopback_blocks.h"
#include "kvo/testing/temp_dir.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

using namespace kvo::wboard;

namespace {

// Fills page 0 of the store before any timing starts. Positions step by 37 across and 53 down,
// wrapped at 700 and 500, so objects scatter over the page. The kind cycles through the eight
// values 2 to 9: pens and highlighters get a wavy 40-point line, text gets a font and an anchor,
// and every other kind becomes a 60 by 40 shape with a colour that differs per object.
void fillPage(DrawingStore& store)
{
    for (int i = 0; i < MAX_PAGE_OBJECTS; ++i) {
        // Worked example: i = 3 gives x = 111 and y = 159.
        const int x = (i * 37) % 700, y = (i * 53) % 500;
        const int kind = 2 + i % 8;
        BoardObject o;
        if (kind == KIND_PEN || kind == KIND_HIGHLIGHTER) {
            o = test::makePen(uint32_t(i + 1), 40, x);
            o.setKind(kind);
            // The 16-bit value at byte 2 of each 4-byte point is set to the row plus a sine swing
            // of up to 20 either way, so each stroke is a wave rather than a flat line.
            for (int p = 0; p < 40; ++p)
                o.setI16At(off::points + 4 * p + 2, y + int(20 * std::sin(p / 3.0)));
            o.setU32At(off::width, 4);
            o.setU32At(off::colour, kind == KIND_HIGHLIGHTER ? 0x00FFFF : 0x993300);
        } else if (kind == KIND_TEXT) {
            o = test::makeText(uint32_t(i + 1), "Board text line");
            // The default text format's font is written into the object's own bytes, because the
            // canvas draws text with the font stored in the record.
            defaultTextFormat().font.write(o.data() + off::font);
            o.setI16At(off::pointSize, 12);
            o.setI16At(off::textX, x);
            o.setI16At(off::textY, y);
        } else {
            o = test::makeShape(kind, uint32_t(i + 1), x, y, x + 60, y + 40, uint32_t(i * 0x10203));
        }
        store.AddBoardObject(0, &o, -1);
    }
}

// Builds a full board module over a temporary directory and a recording link, fills one page once
// outside the loop, and sets the zoom from the benchmark argument. Each iteration then times only
// a full renderPage of that unchanged page.
void canvasRedraw(benchmark::State& state)
{
    const int zoomIndex = int(state.range(0));
    const kvo::test::TempDir dir;
    test::RecordingLink link;
    BoardModule module(link, dir.path());
    module.store.InsertPage(-1, 1);
    fillPage(module.store);
    CScrlViewClbrBoard canvas(module);
    canvas.resize(800, 600);
    canvas.setZoomIndex(zoomIndex);
    for (auto _ : state) {
        QImage page = canvas.renderPage();
        // Touching the image bits keeps the compiler from dropping the render as unused.
        benchmark::DoNotOptimize(page.bits());
    }
    state.counters["objects"] = MAX_PAGE_OBJECTS;
}

// The same shapes straight through QPainter, without the board's records.
void bareQPainter(benchmark::State& state)
{
    // Takes the zoom from the canvas's own zoom table, so argument 0..2 gives both benchmarks the
    // same scale.
    const double zoom = CScrlViewClbrBoard::kZoomSteps[std::size_t(state.range(0))];
    QImage image(798, 598, QImage::Format_RGB32);
    const QFont font(QStringLiteral("Arial"));
    for (auto _ : state) {
        // A new painter in each iteration, ended when it leaves scope, so painter setup and the
        // final flush are timed, as in a page render.
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        p.scale(zoom, zoom);
        for (int i = 0; i < MAX_PAGE_OBJECTS; ++i) {
            const int x = (i * 37) % 700, y = (i * 53) % 500;
            // Uses the same positions as fillPage and one case per value of i % 8. Cases 0 and 1
            // draw the 40-point sine polyline, the rest draw a line, text or a 60 by 40 shape.
            switch (i % 8) {
            case 0:
            case 1: {
                QPolygon line;
                for (int k = 0; k < 40; ++k)
                    line << QPoint(x + k, y + int(20 * std::sin(k / 3.0)));
                p.setPen(QPen(Qt::blue, 4));
                p.drawPolyline(line);
                break;
            }
            case 2:
                p.setPen(QPen(Qt::black, 2));
                p.drawLine(x, y, x + 60, y + 40);
                break;
            case 3:
                p.setFont(font);
                p.drawText(QRect(x, y, 800, 600), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Board text line"));
                break;
            case 4:
                p.drawRect(x, y, 60, 40);
                break;
            case 5:
                p.fillRect(x, y, 60, 40, Qt::red);
                break;
            case 6:
                p.drawEllipse(x, y, 60, 40);
                break;
            default:
                p.setBrush(Qt::green);
                p.drawEllipse(x, y, 60, 40);
                // The brush is cleared again, so the outlines drawn in later passes stay unfilled.
                p.setBrush(Qt::NoBrush);
                break;
            }
        }
        benchmark::DoNotOptimize(image.bits());
    }
}

// Sorts a copy of the samples and picks by nearest rank, rounding p × (n − 1). With 100 samples, p
// 0.5 gives index 50 and p 0.99 gives index 98. With no samples it returns 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

using kvo::test::ChildProcess;
using kvo::test::isEvent;
using kvo::test::isNotice;

// The stroke's drivers on place 0 of the program's loopback block, the text record's on place 1.
std::string address(int place, int host) { return kvo::bench::loopbackAddress(kvo::bench::kBoardCanvasBlock, place, host); }

// Runs two board drivers as child processes: alice connects to bob, shows the board and picks tool
// 2. Each iteration then drags one stroke and takes the gap between alice's "sent" stamp and bob's
// "received" stamp, divided by 1000.
void strokeLatency(benchmark::State& state)
{
    const int place = 0;
    const kvo::test::TempDir dir;
    const std::string home = dir.path();
    // Gives each user a home directory of its own under the temporary directory, and returns only
    // after the driver reports "ready", so no command reaches a driver that is still starting.
    auto start = [&](int host, const std::string& user) {
        std::filesystem::create_directories(home + "/" + user);
        auto c = std::make_unique<ChildProcess>(
            "board_driver", std::vector<std::string>{"--bind", address(place, host), "--user", user, "--home", home + "/" + user},
            std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
        c->waitFor(isEvent("ready"));
        return c;
    };
    auto a = start(2, "alice");
    auto b = start(3, "bob");
    a->send("connect " + address(place, 3) + " bob");
    // Waits on both sides for the connection notices, so the first stroke goes out only after the
    // link is up.
    a->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"));
    b->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"));
    a->send("show");
    a->send("tool 2");
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        // The stroke's row goes round 20..419: i = 0 and i = 400 both give y = 20.
        const int y = 20 + (i++ % 400);
        a->send("drag 20 " + std::to_string(y) + " 60 " + std::to_string(y + 5) + " 120 " + std::to_string(y + 2));
        const auto sent = a->waitFor(isEvent("sent"));
        const auto got = b->waitFor(isEvent("received"));
        // If either wait comes back empty, the run ends with an error instead of recording a false
        // gap.
        if (!sent || !got) {
            state.SkipWithError("a stroke did not arrive");
            break;
        }
        samples.push_back(double(got->value("t").toInteger() - sent->value("t").toInteger()) / 1000.0);
        // The 40 ms pause lies outside the measured gap, which comes from the drivers' own stamps.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // If the loop ended early, the percentiles cover only the samples gathered so far, or are 0
    // when there are none.
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    // Both told to quit before either is waited for: the first would wait out its leaving peer.
    a->send("quit");
    b->send("quit");
    a->finish(5000);
    b->finish(5000);
}

// The same path without the board: a text record between two peer drivers.
void textLatency(benchmark::State& state)
{
    const int place = 1;
    auto start = [&](int host, const std::string& user) {
        auto c = std::make_unique<ChildProcess>("peer_driver",
                                                std::vector<std::string>{"--bind", address(place, host), "--user", user},
                                                std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"}});
        c->waitFor(isEvent("ready"));
        return c;
    };
    auto a = start(2, "alice");
    auto b = start(3, "bob");
    // The peer driver's connect command takes one more argument than the board driver's.
    a->send("connect 1 " + address(place, 3) + " bob");
    a->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"));
    b->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"));
    std::vector<double> samples;
    for (auto _ : state) {
        a->send("send text all text ping");
        const auto sent = a->waitFor(isEvent("sent"));
        // Waits for bob's data event of kind "text" rather than a board "received" event.
        const auto got = b->waitFor(kvo::test::isData("text"));
        if (!sent || !got) {
            state.SkipWithError("a record did not arrive");
            break;
        }
        samples.push_back(double(got->value("t").toInteger() - sent->value("t").toInteger()) / 1000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    a->send("quit");
    b->send("quit");
    a->finish(5000);
    b->finish(5000);
}

} // namespace

// DenseRange(0, 2) runs zoom indices 0, 1 and 2, and each index picks the same kZoomSteps entry in
// both drawing benchmarks.
BENCHMARK(canvasRedraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(bareQPainter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// A fixed iteration count from fullOrBrief, rather than the library's own scaling, because each
// iteration includes a 40 ms pause and a round trip between processes.
BENCHMARK(strokeLatency)->Iterations(kvo::bench::fullOrBrief(100, 3))->Unit(benchmark::kMillisecond);
BENCHMARK(textLatency)->Iterations(kvo::bench::fullOrBrief(100, 3))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Set before QApplication is built, so the benchmark needs no display. The child drivers get
    // the same setting through their environment maps.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The widgets, fonts and painters above need an application object to exist first.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
