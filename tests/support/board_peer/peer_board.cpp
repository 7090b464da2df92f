/*
 * Builds object records for the test peer and applies received board messages to a PeerBoard's
 * pages. The free functions write each record field by field into a zero-filled buffer of
 * kRecordSize bytes, and churnMessages wraps such records into object messages, an optional bundle
 * and a closing delete. receive splits a bundle into its inner messages and hands each to
 * dispatch, which reads the head and turns each message type into a page operation, applyObject,
 * move, rotate or reorder. The only shared state is pages_ and current_, and most operations drop
 * a message whose page is out of range instead of applying it.
 */
#include "peer_board.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvo::test::board {
namespace {

// Truncates toward zero before narrowing, so -3.7 becomes -3 and 3.7 becomes 3.
int16_t trunc16(double v) { return int16_t(int32_t(std::trunc(v))); }

// Relies on the kinds from kRectangle to kFilledEllipse being one contiguous range; rotate and the
// resize message use it to pick the corner-based shapes.
bool isShape(int kind) { return kind >= kRectangle && kind <= kFilledEllipse; }

// Writes the box as given; callers order the edges themselves where they need left <= right.
void setBox(Record& r, int left, int top, int right, int bottom)
{
    putI16(r, field::left, left);
    putI16(r, field::top, top);
    putI16(r, field::right, right);
    putI16(r, field::bottom, bottom);
}

} // namespace

// The box is normalised but the corners keep the order given: corners (30,40) and (10,5) give box
// left 10, top 5, right 30, bottom 40, while x1,y1 stay (30,40).
Record shapeRecord(int kind, uint32_t id, uint32_t colour, int x1, int y1, int x2, int y2, int width)
{
    Record r(kRecordSize, 0);
    r[field::kind] = uint8_t(kind);
    putU32(r, field::id, id);
    setBox(r, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    putU32(r, field::width, uint32_t(width));
    putU32(r, field::colour, colour);
    putI16(r, field::x1, x1);
    putI16(r, field::y1, y1);
    putI16(r, field::x2, x2);
    putI16(r, field::y2, y2);
    return r;
}

Record strokeRecord(int kind, uint32_t id, uint32_t colour, const std::vector<std::pair<int, int>>& points, int width)
{
    Record r(kRecordSize, 0);
    r[field::kind] = uint8_t(kind);
    putU32(r, field::id, id);
    putU32(r, field::width, uint32_t(width));
    putU32(r, field::colour, colour);
    // At most 246 points are written and the rest are dropped; the count goes at field::points,
    // then each point as two 16-bit values, 4 bytes a point.
    const std::size_t n = std::min<std::size_t>(points.size(), 246);
    putI16(r, field::points, int(n));
    int left = 0, top = 0, right = 0, bottom = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [x, y] = points[i];
        putI16(r, field::points + 2 + 4 * i, x);
        putI16(r, field::points + 4 + 4 * i, y);
        // The first point seeds all four edges: points (5,9) and (2,12) give box 2, 9, 5, 12. With
        // no points the box stays 0, 0, 0, 0.
        left = i ? std::min(left, x) : x;
        top = i ? std::min(top, y) : y;
        right = i ? std::max(right, x) : x;
        bottom = i ? std::max(bottom, y) : y;
    }
    setBox(r, left, top, right, bottom);
    return r;
}

Record textRecord(uint32_t id, uint32_t colour, int x, int y, const std::string& text)
{
    // Past the font (a LOGFONT from offset 16): colour, point size, line count, origin, the text.
    constexpr int pointSize = 80, lineCount = 82, textField = 88, textChars = 255;
    Record r(kRecordSize, 0);
    r[field::kind] = uint8_t(kText);
    putU32(r, field::id, id);
    // Text past 255 characters is cut. The box allows 8 units a character and 20 in height, so
    // "abc" at (10,10) gives box 10, 10, 34, 30.
    const int length = int(std::min<std::size_t>(text.size(), textChars));
    setBox(r, x, y, x + 8 * length, y + 20);
    putU32(r, field::textColour, colour);
    putI16(r, pointSize, 12);
    putI16(r, lineCount, 1);
    putI16(r, field::textOrigin, x);
    putI16(r, field::textOrigin + 2, y);
    // No terminator is copied; the zero fill leaves the bytes after the text as zeros.
    std::copy(text.begin(), text.begin() + length, r.begin() + textField);
    return r;
}

uint32_t recordColour(std::span<const uint8_t> record)
{
    if (record.empty())
        return 0;
    // An empty record gives 0. Text is tested before the kind range because its colour sits in its
    // own field, and kinds outside kPen..kFilledEllipse give 0.
    const int kind = record[0];
    if (kind == kText)
        return u32At(record, field::textColour);
    return kind >= kPen && kind <= kFilledEllipse ? u32At(record, field::colour) : 0;
}

uint32_t recordId(std::span<const uint8_t> record) { return u32At(record, field::id); }

std::vector<uint8_t> bundleMessage(const std::vector<std::vector<uint8_t>>& objectMessages)
{
    // The head's bytes are reserved first and written last, once the body length is known; the
    // limit is checked on the whole bundle, head included.
    std::vector<uint8_t> bundle(kHeadSize);
    for (const std::vector<uint8_t>& m : objectMessages)
        bundle.insert(bundle.end(), m.begin(), m.end());
    if (bundle.size() > kKernelLimit)
        return {};
    BoundedWriter head(bundle.data(), kHeadSize);
    writeHead(head, {int32_t(bundle.size() - kHeadSize), kBundleType, 0, 0, 0});
    return bundle;
}

std::vector<std::vector<uint8_t>> churnMessages(int page, uint32_t firstId, int n, bool bundled)
{
    // n must run from 1 to kCountLimit - 1; the delete message's count and ids buffer hold exactly
    // n ids.
    if (n < 1 || n >= kCountLimit)
        return {};
    std::vector<std::vector<uint8_t>> messages;
    // The delete payload is a 32-bit count followed by one 32-bit id per rectangle.
    std::vector<uint8_t> ids(4 + 4 * std::size_t(n));
    putU32(ids, 0, uint32_t(n));
    for (int i = 0; i < n; ++i) {
        const uint32_t id = firstId + uint32_t(i);
        // Twenty positions repeat across the row, so rectangle 21 lands on the same x as rectangle
        // 1; each rectangle spans 15 units from y 40 to 55.
        const int x = 20 + (i % 20) * 20;
        std::vector<uint8_t> m =
            objectMessage(shapeRecord(kRectangle, id, 0x336699, x, 40, x + 15, 55, 1), page, bundled ? 0 : -1, bundled);
        if (m.empty())
            return {};
        messages.push_back(std::move(m));
        putU32(ids, 4 + 4 * std::size_t(i), id);
    }
    if (bundled) {
        std::vector<uint8_t> bundle = bundleMessage(messages);
        if (bundle.empty())
            return {};
        messages = {std::move(bundle)};
    }
    std::vector<uint8_t> remove = operationMessage(kDelete, page, ids);
    if (remove.empty())
        return {};
    messages.push_back(std::move(remove));
    return messages;
}

PeerBoard::PeerBoard() : pages_(kPages) {}

// Returns the lowest index holding the id, or -1 for an invalid page or an absent id.
int PeerBoard::findIndex(int page, uint32_t id) const
{
    if (!validPage(page))
        return -1;
    const auto& objects = pages_[std::size_t(page)].objects;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (recordId(objects[i]) == id)
            return int(i);
    return -1;
}

bool PeerBoard::addObject(int page, const Record& record, int position)
{
    if (!validPage(page) || record.size() != std::size_t(kRecordSize))
        return false;
    auto& objects = pages_[std::size_t(page)].objects;
    // Positions -1 to the current count are accepted: -1 or the count appends, any other inserts
    // before that index. A full page or a record of the wrong size is refused.
    if (objects.size() >= std::size_t(kPageObjects) || position < -1 || position > int(objects.size()))
        return false;
    if (position == -1 || position == int(objects.size()))
        objects.push_back(record);
    else
        objects.insert(objects.begin() + position, record);
    return true;
}

bool PeerBoard::clearPage(int page)
{
    if (!validPage(page))
        return false;
    pages_[std::size_t(page)].objects.clear();
    return true;
}

bool PeerBoard::deletePage(int page)
{
    // The last page is never deleted. If current_ ends past the end it steps back one: with five
    // pages and current 4, deleting page 2 leaves four pages and current 3.
    if (!validPage(page) || pages_.size() < 2)
        return false;
    pages_.erase(pages_.begin() + page);
    if (current_ >= int(pages_.size()))
        --current_;
    return true;
}

bool PeerBoard::appendPage()
{
    if (pages_.size() >= std::size_t(kPages))
        return false;
    pages_.emplace_back();
    // An appended page becomes the current page.
    current_ = int(pages_.size()) - 1;
    return true;
}

bool PeerBoard::insertPage(int page)
{
    // Inserts before an existing page only, so it cannot add at the end, and current_ is left as
    // it was.
    if (pages_.size() >= std::size_t(kPages) || !validPage(page))
        return false;
    pages_.insert(pages_.begin() + page, Page{});
    return true;
}

bool PeerBoard::selectPage(int page)
{
    if (!validPage(page))
        return false;
    current_ = page;
    return true;
}

bool PeerBoard::setTitle(int page, std::string_view title)
{
    if (!validPage(page))
        return false;
    // The title ends at its first NUL or after kTitleChars characters, whichever comes first; with
    // no NUL, find gives npos and the limit decides.
    pages_[std::size_t(page)].title = std::string(title.substr(0, std::min(title.find('\0'), std::size_t(kTitleChars))));
    return true;
}

std::vector<uint8_t> PeerBoard::receive(std::span<const uint8_t> message)
{
    const std::optional<Head> head = readHead(message);
    // A message without a bundle head goes to dispatch whole, and only then can an answer come
    // back.
    if (!head || head->type != kBundleType)
        return dispatch(message);
    // Each message of the bundle by itself, until one would run past what came or past what
    // the kernel carries.
    std::size_t at = kHeadSize;
    while (at < message.size()) {
        const std::optional<Head> inner = readHead(message.subspan(at));
        // The first inner message with a negative length, a length past the bytes left, or a size
        // past kKernelLimit ends the bundle, and the messages before it stay applied. Answers from
        // inner messages are dropped.
        if (!inner || inner->length < 0 || std::size_t(inner->length) > message.size() - at - kHeadSize ||
            std::size_t(kHeadSize + inner->length) > kKernelLimit)
            break;
        dispatch(message.subspan(at, std::size_t(kHeadSize + inner->length)));
        at += std::size_t(kHeadSize + inner->length);
    }
    return {};
}

std::vector<uint8_t> PeerBoard::dispatch(std::span<const uint8_t> message)
{
    // Fields past what came read as zeros.
    std::vector<uint8_t> buffer(std::max<std::size_t>(message.size(), kKernelLimit) + kHeadSize, 0);
    std::copy(message.begin(), message.end(), buffer.begin());
    const std::optional<Head> read = readHead(buffer);
    const Head h = *read;
    const uint8_t* body = buffer.data() + kHeadSize;
    const std::span<const uint8_t> payload(body, buffer.size() - kHeadSize);
    const int page = h.page;
    switch (h.type) {
    case kAddObject:
        applyObject(page, h.length, h.extra, body);
        break;
    case kMove: {
        // Payload: dx at 0, dy at 2, count at 4, ids from 8 in 4-byte steps. Every record with a
        // listed id and a kind from kPen to kPicture moves.
        const int n = i16At(payload, 4);
        if (h.length <= 0 || h.length >= 4104 || n < 0 || n >= kCountLimit || !validPage(page))
            break;
        for (int i = 0; i < n; ++i)
            for (Record& r : pages_[std::size_t(page)].objects)
                if (recordId(r) == u32At(payload, 8 + 4 * std::size_t(i)) && r[0] >= kPen && r[0] <= kPicture)
                    move(r, i16At(payload, 0), i16At(payload, 2));
        break;
    }
    case kDelete: {
        // The count is the low 16 bits of the first word, read as signed; ids follow from offset
        // 4, and each id removes only its first record.
        const int n = int16_t(uint16_t(u32At(payload, 0)));
        if (h.length <= 0 || h.length >= 4100 || n < 0 || n >= kCountLimit || !validPage(page))
            break;
        for (int i = 0; i < n; ++i)
            if (const int at = findIndex(page, u32At(payload, 4 + 4 * std::size_t(i))); at >= 0)
                pages_[std::size_t(page)].objects.erase(pages_[std::size_t(page)].objects.begin() + at);
        break;
    }
    case kRotate: {
        // Degrees are a double at offset 0 in host byte order, the count at 8, ids from 12.
        const int n = i16At(payload, 8);
        if (h.length <= 0 || h.length >= 4112 || n < 0 || n >= kCountLimit || !validPage(page))
            break;
        double degrees = 0;
        std::memcpy(&degrees, body, sizeof degrees);
        for (int i = 0; i < n; ++i) {
            auto& objects = pages_[std::size_t(page)].objects;
            const uint32_t id = u32At(payload, 12 + 4 * std::size_t(i));
            // The topmost object with the id.
            for (auto r = objects.rbegin(); r != objects.rend(); ++r)
                if (recordId(*r) == id) {
                    rotate(*r, degrees);
                    break;
                }
        }
        break;
    }
    case kRecolour: {
        // The count is a 32-bit word; then each entry is 8 bytes, the id then the colour. Text
        // takes the colour in its own field.
        const int n = int32_t(u32At(payload, 0));
        if (h.length <= 0 || h.length >= 8196 || n < 0 || n >= kCountLimit || !validPage(page))
            break;
        for (int i = 0; i < n; ++i)
            for (Record& r : pages_[std::size_t(page)].objects)
                if (recordId(r) == u32At(payload, 4 + 8 * std::size_t(i)) && r[0] >= kPen && r[0] <= kFilledEllipse)
                    putU32(r, r[0] == kText ? field::textColour : field::colour, u32At(payload, 8 + 8 * std::size_t(i)));
        break;
    }
    case kReorder:
        // Payload: id at 0, from-index at 4, to-index at 6; applied only when the id's first
        // record sits at the from-index.
        if (h.length >= 9 && findIndex(page, u32At(payload, 0)) == i16At(payload, 4))
            reorder(page, i16At(payload, 4), i16At(payload, 6));
        break;
    case kClearPage:
        clearPage(page);
        break;
    case kDeletePage:
        deletePage(page);
        break;
    case kAppendPage:
        if (page >= 0)
            appendPage();
        break;
    case kInsertPage:
        if (validPage(page)) {
            // current_ is set before the insert, so afterwards it names the new blank page.
            current_ = page;
            insertPage(page);
        }
        break;
    case kSelectPage:
        selectPage(page);
        break;
    case kPageTitle:
        setTitle(page, std::string_view(reinterpret_cast<const char*>(body), std::size_t(std::max(h.length, 0))));
        break;
    case kResize:
        // Resize acts on the current page, not the head's page, and on the first shape with the
        // id; its corners become the box, so the corner order given when it was drawn is lost.
        if (h.length > 12 && validPage(current_))
            for (Record& r : pages_[std::size_t(current_)].objects)
                if (recordId(r) == u32At(payload, 0) && isShape(r[0])) {
                    const int left = i16At(payload, 4), top = i16At(payload, 6), right = i16At(payload, 8),
                              bottom = i16At(payload, 10);
                    setBox(r, left, top, right, bottom);
                    putI16(r, field::x1, left);
                    putI16(r, field::y1, top);
                    putI16(r, field::x2, right);
                    putI16(r, field::y2, bottom);
                    break;
                }
        break;
    case kPageInfoRequest:
        // The answer names the current page in a select-page message.
        return operationMessage(kSelectPage, current_);
    default:
        // Zoom and grid lines change how the board is shown, not what it holds.
        break;
    }
    return {};
}

void PeerBoard::applyObject(int page, int length, int extra, const uint8_t* body)
{
    // From 1 to kRecordSize - 1 bytes are taken and the rest stay zero. A page already holding
    // kPageObjects objects takes no more.
    if (length < 1 || length > kRecordSize - 1 || !validPage(page) ||
        pages_[std::size_t(page)].objects.size() > std::size_t(kPageObjects - 1))
        return;
    Record record(kRecordSize, 0);
    std::copy(body, body + length, record.begin());
    const int kind = record[0];
    if (kind == kText) {
        // A text whose id is already on the page replaces each text record with that id in place,
        // keeping its position and ignoring extra; other kinds are always added at extra.
        if (findIndex(page, recordId(record)) >= 0) {
            for (Record& r : pages_[std::size_t(page)].objects)
                if (r[0] == kText && recordId(r) == recordId(record))
                    r = record;
        } else {
            addObject(page, record, extra);
        }
    } else if (kind >= kPen && kind <= kPicture) {
        addObject(page, record, extra);
    }
}

void PeerBoard::move(Record& r, int dx, int dy) const
{
    auto shift = [&](int at, int by) { putI16(r, std::size_t(at), i16At(r, std::size_t(at)) + by); };
    shift(field::left, dx);
    shift(field::top, dy);
    shift(field::right, dx);
    shift(field::bottom, dy);
    const int kind = r[0];
    if (kind == kPen || kind == kHighlighter) {
        // No more than 256 points are shifted, whatever the count field says.
        for (int i = 0; i < i16At(r, field::points) && i < 256; ++i) {
            shift(field::points + 2 + 4 * i, dx);
            shift(field::points + 4 + 4 * i, dy);
        }
    } else if (kind == kText) {
        shift(field::textOrigin, dx);
        shift(field::textOrigin + 2, dy);
    } else if (kind == kPicture) {
        shift(field::pictureOrigin, dx);
        shift(field::pictureOrigin + 2, dy);
    } else {
        shift(field::x1, dx);
        shift(field::y1, dy);
        shift(field::x2, dx);
        shift(field::y2, dy);
    }
}

void PeerBoard::rotate(Record& r, double degrees) const
{
    const int kind = r[0];
    // A picture turns with its file, which no peer is sent; text does not turn.
    if (kind == kText || kind == kPicture)
        return;
    // The turn is about the centre of the box. The angle converts degrees to radians: 90 gives
    // about 1.5708.
    const double cx = i16At(r, field::left) + (i16At(r, field::right) - i16At(r, field::left)) * 0.5;
    const double cy = i16At(r, field::top) + (i16At(r, field::bottom) - i16At(r, field::top)) * 0.5;
    const double angle = degrees * (1.0 / 90) * 1.57079632675;
    const double c = std::cos(angle), s = std::sin(angle);
    auto turn = [&](int at) {
        const double x = i16At(r, std::size_t(at)), y = i16At(r, std::size_t(at) + 2);
        putI16(r, std::size_t(at), trunc16(cx + c * (x - cx) - s * (y - cy)));
        putI16(r, std::size_t(at) + 2, trunc16(cy + s * (x - cx) + c * (y - cy)));
    };
    if (kind == kPen || kind == kHighlighter) {
        // The box is zeroed first, so a stroke with no points keeps an empty box.
        setBox(r, 0, 0, 0, 0);
        const int n = std::min(i16At(r, field::points), 256);
        if (n <= 0)
            return;
        int left = 0, top = 0, right = 0, bottom = 0;
        for (int i = 0; i < n; ++i) {
            const int at = field::points + 2 + 4 * i;
            turn(at);
            const int x = i16At(r, std::size_t(at)), y = i16At(r, std::size_t(at) + 2);
            left = i ? std::min(left, x) : x;
            top = i ? std::min(top, y) : y;
            right = i ? std::max(right, x) : x;
            bottom = i ? std::max(bottom, y) : y;
        }
        setBox(r, left, top, right, bottom);
        return;
    }
    turn(field::x1);
    turn(field::x2);
    const int x1 = i16At(r, field::x1), y1 = i16At(r, field::y1), x2 = i16At(r, field::x2), y2 = i16At(r, field::y2);
    // Only shapes get their corners re-sorted to top-left and bottom-right; other corner kinds
    // keep the turned corners in their order.
    if (isShape(kind)) {
        putI16(r, field::x1, std::min(x1, x2));
        putI16(r, field::y1, std::min(y1, y2));
        putI16(r, field::x2, std::max(x1, x2));
        putI16(r, field::y2, std::max(y1, y2));
    }
    setBox(r, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

void PeerBoard::reorder(int page, int from, int to)
{
    auto& objects = pages_[std::size_t(page)].objects;
    const int count = int(objects.size());
    // Both indices must lie inside the current count and differ.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    Record taken = std::move(objects[std::size_t(from)]);
    objects.erase(objects.begin() + from);
    // Traced with A B C D: from 1 to 2 erases B, sees to == count - 2 and appends, giving A C D B;
    // from 3 to 0 inserts at 0, giving D A B C.
    if (to > from && to == count - 2)
        objects.push_back(std::move(taken));
    else
        objects.insert(objects.begin() + std::min(to, int(objects.size())), std::move(taken));
}

} // namespace kvo::test::board
