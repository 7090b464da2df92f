/*
 * Reduces a true-colour picture to an indexed one. buildMedianCutPalette counts pixels into a
 * 4096-cell histogram with 4 bits per component, then splits the occupied cells by median cut into
 * at most maxColors averaged colours. mapToPalette error-diffuses each pixel onto a palette
 * through NearestColor, which caches one answer per cell. Every phase reports progress as a begin,
 * positions and an end.
 */
#include "palette_reduction.h"

#include "progress.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace vistrelle {
namespace {

// Keeps the top 4 bits of each component, so (200, 100, 50) gives 12 << 8 | 6 << 4 | 3 = 3171.
inline int cellOf(int red, int green, int blue) { return (red >> 4) << 8 | (green >> 4) << 4 | (blue >> 4); }
inline int component(int cell, int c) { return (cell >> (8 - 4 * c)) & 15; }  // 0 red, 1 green, 2 blue

struct Box {
    std::vector<uint16_t> cells;
    uint64_t pixels = 0;
};

// The component with the box's largest extent and that extent.
std::pair<int, int> widest(const Box& box)
{
    int best = 0, extent = -1;
    for (int c = 0; c < 3; ++c) {
        int lo = 15, hi = 0;
        for (uint16_t cell : box.cells) {
            lo = std::min(lo, component(cell, c));
            hi = std::max(hi, component(cell, c));
        }
        if (hi - lo > extent) {
            extent = hi - lo;
            best = c;
        }
    }
    return {best, extent};
}

} // namespace

std::vector<Rgb> buildMedianCutPalette(const PixelView& pixels, int maxColors)
{
    std::vector<uint32_t> histogram(4096, 0);
    progressBegin(uint64_t(pixels.height), progressText(kProgressHistogram), kProgressHistogram);
    for (int y = 0; y < pixels.height; ++y) {
        const uint8_t* p = pixels.top + y * pixels.rowStep;
        for (int x = 0; x < pixels.width; ++x, p += pixels.pixelStep)
            ++histogram[std::size_t(cellOf(p[2], p[1], p[0]))];
        if (y % 16 == 15)
            progressPosition(uint64_t(y + 1));
    }
    progressEnd();

    std::vector<Box> boxes(1);
    for (int cell = 0; cell < 4096; ++cell) {
        if (histogram[std::size_t(cell)]) {
            boxes[0].cells.push_back(uint16_t(cell));
            boxes[0].pixels += histogram[std::size_t(cell)];
        }
    }
    // An empty picture, or a request for no colours, gives an empty palette.
    if (boxes[0].cells.empty() || maxColors <= 0)
        return {};

    progressBegin(uint64_t(maxColors), progressText(kProgressPalette), kProgressPalette);
    // Each pass splits one box, so the loop ends at maxColors boxes or when no box has two cells
    // left.
    while (int(boxes.size()) < maxColors) {
        int chosen = -1, along = 0, extent = -1;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].cells.size() < 2)
                continue;
            auto [c, e] = widest(boxes[i]);
            if (e > extent) {
                extent = e;
                along = c;
                chosen = int(i);
            }
        }
        if (chosen < 0)
            break;
        Box& box = boxes[std::size_t(chosen)];
        // Stable sort along the widest component, so cells equal on it keep their ascending cell
        // order.
        std::stable_sort(box.cells.begin(), box.cells.end(),
            [along](uint16_t a, uint16_t b) { return component(a, along) < component(b, along); });
        uint64_t running = 0;
        std::size_t cut = 0;
        for (; cut + 1 < box.cells.size(); ++cut) {
            running += histogram[box.cells[cut]];
            // Stops at the first cell where the lower part reaches half the pixels, so counts 6,
            // 1, 5 (total 12) stop at the first cell.
            if (running * 2 >= box.pixels)
                break;
        }
        // Without a break, cut reaches the last cell. Capping it at size - 2 keeps at least one
        // cell above, so counts 1, 1, 10 split as two cells and one.
        cut = std::min(cut, box.cells.size() - 2);
        Box upper;
        upper.cells.assign(box.cells.begin() + std::ptrdiff_t(cut + 1), box.cells.end());
        box.cells.resize(cut + 1);
        for (uint16_t cell : upper.cells)
            upper.pixels += histogram[cell];
        box.pixels -= upper.pixels;
        boxes.push_back(std::move(upper));
        if (boxes.size() % 2 == 0)
            progressPosition(boxes.size());
    }
    progressEnd();

    std::vector<Rgb> palette;
    palette.reserve(boxes.size());
    for (const Box& box : boxes) {
        uint64_t sum[3] = {0, 0, 0};
        for (uint16_t cell : box.cells)
            for (int c = 0; c < 3; ++c)
                sum[c] += uint64_t(component(cell, c)) * histogram[cell];
        uint8_t value[3];
        for (int c = 0; c < 3; ++c) {
            // Mean of the 4-bit components times 16, with the low 4 bits set when nonzero: a mean
            // of 12 gives 192 | 15 = 207, while 0 stays 0. box.pixels is positive because every
            // cell in a box has a count.
            unsigned v = unsigned(sum[c] * 16 / box.pixels);
            value[c] = uint8_t(v ? (v | 15) : 0);
        }
        palette.push_back(Rgb{value[0], value[1], value[2]});
    }
    return palette;
}

NearestColor::NearestColor(std::vector<Rgb> palette)
{
    std::vector<int> order(palette.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Sorting by red lets find begin near a matching red and stop once red alone exceeds the best
    // distance; original_ keeps each entry's palette index.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return palette[std::size_t(a)].red < palette[std::size_t(b)].red; });
    for (int i : order) {
        sorted_.push_back(palette[std::size_t(i)]);
        original_.push_back(uint8_t(i));
    }
    std::size_t j = 0;
    for (int red = 0; red < 256; ++red) {
        while (j < sorted_.size() && sorted_[j].red < red)
            ++j;
        // First sorted entry whose red is at least `red`, clamped to the last entry when there is
        // none.
        redStart_[red] = int(std::min(j, sorted_.empty() ? 0 : sorted_.size() - 1));
    }
    std::fill(std::begin(cache_), std::end(cache_), int16_t(-1));
}

uint8_t NearestColor::find(int red, int green, int blue)
{
    int cell = cellOf(red, green, blue);
    // A cached cell returns its index directly, and an empty palette answers 0.
    if (cache_[cell] >= 0 || sorted_.empty())
        return uint8_t(std::max<int16_t>(cache_[cell], 0));
    // The cell's centre stands for every colour of the cell, whichever pixel asks first.
    red = (red & 0xF0) | 8;
    green = (green & 0xF0) | 8;
    blue = (blue & 0xF0) | 8;
    int best = INT_MAX, bestIndex = 0;
    // Weights are 3, 4 and 2 for red, green and blue. Red distance only grows further along the
    // sorted order, so once the red term alone exceeds the best, the scan in that direction stops.
    auto consider = [&](int i) {
        int dr = sorted_[std::size_t(i)].red - red, dg = sorted_[std::size_t(i)].green - green, db = sorted_[std::size_t(i)].blue - blue;
        if (3 * dr * dr > best)
            return false;
        int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < best) {
            best = d;
            bestIndex = i;
        }
        return true;
    };
    // Scans upward from the first entry whose red is at least the cell centre's, then downward
    // from just below it.
    int start = redStart_[red];
    for (int i = start; i < int(sorted_.size()) && consider(i); ++i) {
    }
    for (int i = start - 1; i >= 0 && consider(i); --i) {
    }
    // Caches the palette's own index, not the sorted position.
    cache_[cell] = int16_t(original_[std::size_t(bestIndex)]);
    return uint8_t(cache_[cell]);
}

void mapToPalette(const PixelView& pixels, const std::vector<Rgb>& palette, uint8_t* out, std::ptrdiff_t outStride)
{
    NearestColor nearest(palette);
    const int w = pixels.width;
    // Errors of this row and the next, with one guard pixel at each end.
    std::vector<int> thisRow(std::size_t(w + 2) * 3, 0), nextRow(std::size_t(w + 2) * 3, 0);
    progressBegin(uint64_t(pixels.height), progressText(kProgressMapping), kProgressMapping);
    for (int y = 0; y < pixels.height; ++y) {
        const uint8_t* p = pixels.top + y * pixels.rowStep;
        uint8_t* o = out + y * outStride;
        std::fill(nextRow.begin(), nextRow.end(), 0);
        for (int x = 0; x < w; ++x, p += pixels.pixelStep) {
            int* e = &thisRow[std::size_t(x + 1) * 3];
            // Errors are kept in sixteenths and divided with truncation toward zero; the wanted
            // colour is clamped to 0..255 before lookup.
            int want[3] = {std::clamp(p[2] + e[0] / 16, 0, 255), std::clamp(p[1] + e[1] / 16, 0, 255),
                std::clamp(p[0] + e[2] / 16, 0, 255)};
            // With an empty palette every pixel gets index 0 and no error spreads.
            uint8_t index = palette.empty() ? 0 : nearest.find(want[0], want[1], want[2]);
            o[x] = index;
            if (palette.empty())
                continue;
            const Rgb& got = palette[index];
            int error[3] = {want[0] - got.red, want[1] - got.green, want[2] - got.blue};
            int* right = e + 3;
            int* below = &nextRow[std::size_t(x + 1) * 3];
            // Weights 7 right, 3 below-left, 5 below and 1 below-right sum to 16, matching the
            // division above.
            for (int c = 0; c < 3; ++c) {
                right[c] += error[c] * 7;
                // At x = 0 this lands in the left guard pixel, and at the last x the right term
                // lands in the right guard; neither guard is read as a pixel.
                below[c - 3] += error[c] * 3;
                below[c] += error[c] * 5;
                below[c + 3] += error[c];
            }
        }
        // The next row's errors become current; the other buffer is zeroed at the start of the
        // next pass.
        std::swap(thisRow, nextRow);
        progressPosition(uint64_t(y + 1));
    }
    progressEnd();
}

const std::vector<Rgb>& systemColors(int depth)
{
    static const std::vector<Rgb> mono = {{0, 0, 0}, {255, 255, 255}};
    static const std::vector<Rgb> vga = {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255},
        {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    static const std::vector<Rgb> reserved = {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128},
        {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}, {255, 251, 240},
        {160, 160, 164}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255},
        {0, 255, 255}, {255, 255, 255}};
    // Depth 1 or less gets the 2-colour table, up to 4 the 16-colour one, and anything larger the
    // 20-entry table.
    if (depth <= 1)
        return mono;
    if (depth <= 4)
        return vga;
    return reserved;
}

} // namespace vistrelle
