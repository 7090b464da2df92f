#pragma once
// Printing board pages: each page scaled to the paper, under a one-line header naming the
// board file, the page number and its title. Owner: the user-interface thread.
#include <QPagedPaintDevice>

#include <string>
#include <vector>

class QPrinter;

namespace kvo::wboard {

struct BoardModule;

struct BoardPrintJob {
    int boardWidth = 0, boardHeight = 0;
    bool grid = false;
    std::string filePath;   // empty for an unnamed board
    std::vector<int> pages; // in print order, 0-based
    int copies = 1;
};

// How many times the board draws its pages for a job of copyCount copies: once when the printer
// makes the copies itself, else once per copy.
int copiesToDraw(int copyCount, bool printerMakesCopies);
// "[name ] [ 01 title ]", at most 199 characters.
std::string printHeader(const std::string& filePath, int page, const std::string& title);
// Prints the job's pages on an open printer; false when the printer could not start.
bool printBoardPages(QPrinter& printer, BoardModule& module, const BoardPrintJob& job);

} // namespace kvo::wboard
