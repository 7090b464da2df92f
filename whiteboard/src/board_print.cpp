/*
 * Prints board pages with Qt. printBoard shows a print dialog and turns the user's range and copy
 * count into a BoardPrintJob. printBoardPages then draws each chosen page once per copy. Each page
 * is scaled onto the paper under a text header built by printHeader. copiesToDraw keeps pages from
 * being drawn again when the printer makes the copies itself.
 */
#include "board_print.h"

#include "board_module.h"
#include "kvo/drawing/board_painter.h"
#include "drawing_kit.h"
#include "board_window.h"
#include "kvo/text_codec.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace kvo::wboard {

std::string printHeader(const std::string& filePath, int page, const std::string& title)
{
    std::string text = "[";
    if (filePath.empty()) {
        text += " Noname.wbd ]";
    } else {
        const auto slash = filePath.find_last_of("/\\");
        // Only the last path component is kept, and both slash kinds split it, so "/boards/a.wbd"
        // and "C:\boards\a.wbd" both give "[a.wbd ]", while an empty path gives "[ Noname.wbd ]".
        text += (slash == std::string::npos ? filePath : filePath.substr(slash + 1)) + " ]";
    }
    char number[16];
    // Page indices are shown 1-based with at least two digits: page 0 prints "01" and page 11
    // prints "12".
    std::snprintf(number, sizeof number, "%02d", page + 1);
    text += std::string(" [ ") + number + " " + title + " ]";
    if (text.size() > 199)
        text.resize(199);
    return text;
}

int copiesToDraw(int copyCount, bool printerMakesCopies)
{
    // Zero or negative counts draw nothing at all.
    if (copyCount <= 0)
        return 0;
    return printerMakesCopies ? 1 : copyCount;
}

bool printBoardPages(QPrinter& printer, BoardModule& module, const BoardPrintJob& job)
{
    // Both sizes divide the scaling below, so a zero-sized board refuses the job before the
    // printer is started.
    if (job.boardWidth <= 0 || job.boardHeight <= 0)
        return false;
    printer.setFullPage(true);
    printer.setDocName(QStringLiteral("Whiteboard"));
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect printable = printer.pageRect(QPrinter::DevicePixel).toRect();
    // offx and offy are the unprintable margins at the paper's left and top, in device pixels.
    const int offx = printable.left() - paper.left(), offy = printable.top() - paper.top();
    // Example: a 4960×7016 paper and a 1000×1366 board give 4960*1366/1000 = 6775, which is below
    // 7016, so ph shrinks to 6775 before the margins are taken off.
    int pw = paper.width(), ph = paper.height();
    const int bw = job.boardWidth, bh = job.boardHeight;
    // The board keeps its proportions on the paper.
    if (int64_t(pw) * bh / bw < ph)
        ph = int(int64_t(pw) * bh / bw);
    // The margins are removed after the proportional fit: three left margins from the width and
    // seven top margins from the height, which leaves room for the header and its shift.
    pw -= 3 * offx;
    ph -= 7 * offy;
    // X and Y map board coordinates onto the reduced paper area in 64-bit arithmetic, then add
    // half a margin; they place only the header.
    auto X = [&](int v) { return int(int64_t(v) * pw / bw) + offx / 2; };
    auto Y = [&](int v) { return int(int64_t(v) * ph / bh) + offy / 2; };

    PictureCache pictures(&module.pictures);
    bool first = true;
    // The whole page list is repeated for each copy, so multiple copies come out collated.
    for (int copy = 0; copy < job.copies; ++copy) {
        for (int page : job.pages) {
            // Pages outside the store are skipped without using up a sheet.
            if (page < 0 || page >= module.store.GetPageCount())
                continue;
            // A new sheet is started only between pages, because the painter is already on the
            // first one.
            if (!first)
                printer.newPage();
            first = false;
            // The header is drawn without a transform, in device pixels.
            painter.resetTransform();
            QFont font(QStringLiteral("Arial"));
            painter.setFont(font);
            painter.setPen(Qt::black);
            const QString header = QString::fromStdString(
                printHeader(job.filePath, page, kvo::fromAnsi(module.store.GetPageTitle(page) ? module.store.GetPageTitle(page) : "")));
            const QFontMetrics metrics(font, &printer);
            painter.drawText(QPoint(X(0), Y(50) + metrics.ascent()), header);
            // The board's drawing starts two text lines below the header line.
            const int shift = Y(50) + 2 * metrics.height();

            QTransform toPaper;
            toPaper.translate(offx / 2, offy / 2 + shift);
            toPaper.scale(double(pw) / bw, double(ph) / bh);
            painter.setTransform(toPaper);
            if (job.grid) {
                painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
                // Horizontal grid lines run every kGridStep board units, until the scaled y passes
                // the page height.
                for (int y = 0; int64_t(y) * ph / bh <= ph; y += CScrlViewClbrBoard::kGridStep)
                    painter.drawLine(0, y, bw, y);
            }
            const int n = module.store.GetBoardObjectCount(page);
            for (int i = 0; i < n; ++i)
                if (BoardObject* o = module.store.objectAt(page, i))
                    drawBoardObject(painter, *o, pictures, HighlightMode::Multiply);
        }
    }
    painter.end();
    return true;
}

void CDlgClbrBoard::printBoard()
{
    QPrinter printer(QPrinter::HighResolution);
    const int count = module_.store.GetPageCount();
    QPrintDialog dialog(&printer, this);
    // The dialog offers pages from 1 to the store's page count.
    dialog.setMinMax(1, count);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    BoardPrintJob job;
    job.boardWidth = canvas_->boardWidth();
    job.boardHeight = canvas_->boardHeight();
    job.grid = canvas_->gridOn();
    job.filePath = filePath_;
    job.copies = copiesToDraw(printer.copyCount(), printer.supportsMultipleCopies());
    if (printer.printRange() == QPrinter::PageRange) {
        // The dialog's 1-based range becomes 0-based indices; any that lie past the store are
        // dropped later by printBoardPages.
        for (int p = printer.fromPage() - 1; p <= printer.toPage() - 1; ++p)
            job.pages.push_back(p);
    } else if (printer.printRange() == QPrinter::Selection) {
        // Printing the selection prints only the page currently shown.
        job.pages.push_back(module_.store.currentPage());
    } else {
        // Every page is printed otherwise.
        for (int p = 0; p < count; ++p)
            job.pages.push_back(p);
    }
    printBoardPages(printer, module_, job);
}

} // namespace kvo::wboard
