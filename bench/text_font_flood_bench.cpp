// A flood of chat records that each name a new font face, with text in many scripts: the CPU
// the receiving user-interface thread spends to take, show and lay out 100 of them, beside the
// same 100 records with one face, and beside a bare text box that is handed the same text with
// each record's face as it stands (the raw path, no face resolution) and with none.
#include "text_display_edit.h"
#include "text_manager.h"
#include "text_records.h"
#include "text_test_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextEdit>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace kvo::text;

QApplication& app()
{
    static int argc = 1;
    static char name[] = "kvo_text_font_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *a;
}

double cpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// As much text as one record carries: words in Latin, Greek, Cyrillic, Hebrew, Arabic,
// Devanagari, Thai, Han, Hangul, Kana and emoji, repeated.
Utf16 manyScripts()
{
    const Utf16 words[] = {u"Hello ", u"Γειά ", u"Привет ", u"שלום ", u"مرحبا ", u"नमस्ते ", u"สวัสดี ", u"你好 ",
                           u"안녕 ", u"こんにちは ", u"\U0001F600 "};
    Utf16 text;
    for (std::size_t i = 0;; ++i) {
        const Utf16& w = words[i % std::size(words)];
        if ((text.size() + w.size()) * 2 >= kTextRecordMaxTextBytes)
            break;
        text += w;
    }
    return text;
}

// As many emoticon tags and links as one record carries.
Utf16 tagsAndLinks()
{
    Utf16 text;
    for (int i = 0;; ++i) {
        const Utf16 w = i % 2 ? u"$3$ " : u"www.k" + Utf16(1, char16_t(u'a' + i % 26)) + u".org ";
        if ((text.size() + w.size()) * 2 >= kTextRecordMaxTextBytes)
            break;
        text += w;
    }
    return text;
}

std::vector<std::vector<uint8_t>> records(bool newFaceEach, bool tags = false)
{
    static int round = 0; // new names in every run: no face is known from an earlier one
    ++round;
    std::vector<std::vector<uint8_t>> out;
    const Utf16 text = tags ? tagsAndLinks() : manyScripts();
    for (int i = 0; i < 100; ++i) {
        TextFormat f;
        f.pointSize = 10;
        f.setFaceName(newFaceEach ? "Flood Face " + std::to_string(round) + "-" + std::to_string(i) : "DejaVu Sans");
        out.push_back(*encodeTextRecord({SELF_SLOT, f, text}));
    }
    return out;
}

// Lays out and paints what the box holds now, as the event loop would.
void settle(QTextEdit& box)
{
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
    box.viewport()->repaint();
    QCoreApplication::processEvents();
}

struct DisplayView : ChatView {
    CTextDisplayEdit& display;
    explicit DisplayView(CTextDisplayEdit& d) : display(d) {}
    void appendText(const Utf16& text, const TextFormat& format) override { display.AppendTaggedText(text, format); }
    TextFormat inputFormat() const override { return {}; }
    void insertIntoInput(std::string_view) override {}
};

// The chat display behind the text manager: arg 0 one face, 1 a new face in every record, 2 a
// new face in every record and the text all emoticon tags and links.
void BM_ShowHundredRecords(benchmark::State& state)
{
    app();
    std::vector<QImage> emoticons;
    for (int i = 0; i < 30; ++i) {
        QImage image(30, 30, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv(i * 12, 255, 255));
        emoticons.push_back(image);
    }
    for (auto _ : state) {
        const auto flood = records(state.range(0) != 0, state.range(0) == 2);
        CTextDisplayEdit box;
        box.setEmoticons(emoticons);
        box.resize(400, 300);
        box.show();
        FakeKernel kernel;
        TextManager manager(kernel);
        DisplayView view(box);
        manager.setChatView(&view);
        const double before = cpuMs();
        for (const auto& r : flood) {
            kernel.incoming = r;
            manager.dataArrived(0);
            settle(box);
        }
        state.counters["cpu_ms_100_records"] = cpuMs() - before;
    }
    static const char* const labels[] = {"one face", "a new face in every record", "new faces, tags and links"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_ShowHundredRecords)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raw path: a bare QTextEdit given the same texts, arg 0 without a face, 1 with each record's
// face named as it stands (what showing the face unresolved costs).
void BM_BareTextEditHundredLines(benchmark::State& state)
{
    app();
    for (auto _ : state) {
        const auto flood = records(true);
        QTextEdit box;
        box.resize(400, 300);
        box.show();
        const double before = cpuMs();
        for (const auto& bytes : flood) {
            const TextRecord r = *decodeTextRecord(bytes);
            QTextCharFormat format;
            format.setFontPointSize(r.format.pointSize);
            if (state.range(0))
                format.setFontFamilies({QString::fromStdString(r.format.faceName())});
            QTextCursor cursor(box.document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QString::fromUtf16(r.text.data(), qsizetype(r.text.size())), format);
            cursor.insertBlock();
            settle(box);
        }
        state.counters["cpu_ms_100_records"] = cpuMs() - before;
    }
    state.SetLabel(state.range(0) ? "each face named as sent" : "no face");
}
BENCHMARK(BM_BareTextEditHundredLines)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
