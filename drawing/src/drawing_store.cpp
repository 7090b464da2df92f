/*
 * Keeps the pages of a drawing board as ordered lists of fixed-size object records, along with
 * per-page tool widths, colours, titles and a paste offset. Objects are found by id, by list index
 * or by position, and hit testing searches from the list's end so that later objects win. Deleted
 * objects move into deleted_, tagged with their page, and stay owned there until that page is
 * removed or a later delete frees them; removing a page renumbers the tags. Geometry edits write
 * straight into the record's 16-bit fields and recompute the box (left, top, right, bottom) that
 * hit tests and rectangle checks read.
 */
#include "kvo/drawing/drawing_store.h"

#include "kvo/drawing/bmp_file.h"
#include "kvo/drawing/picture_folder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvo::drawing {

namespace {

// In turnAboutBox a 90-degree turn maps to kQuarterTurn. kRadiansPerDegree converts the picture
// turn passed to RotatePictureFile.
constexpr double kQuarterTurn = 1.57079632675;
constexpr double kRadiansPerDegree = 0.017453292519444445;

// The ranges follow the numeric order of the kind constants. Text lies inside the second range and
// is excluded because it keeps its colour in textColour.
bool isShape(int kind) { return kind >= KIND_RECTANGLE && kind <= KIND_FILLED_ELLIPSE; }
bool hasColourField(int kind) { return kind >= KIND_PEN && kind <= KIND_FILLED_ELLIPSE && kind != KIND_TEXT; }

// A coordinate truncated toward zero into the record's 16-bit field.
int16_t toField(double v)
{
    // The clamp keeps the int32 conversion defined, and the int16 conversion then keeps the low 16
    // bits: 40000.7 becomes 40000 and then -25536, while -3.9 becomes -3.
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    return int16_t(int32_t(v));
}

// Half-open test: the left and top edges are inside, the right and bottom edges outside.
bool inRect(int x, int y, int l, int t, int r, int b) { return x >= l && x < r && y >= t && y < b; }

// In 64 bits: a pen width from a peer widens the box past what an int's sum can hold. The centre
// and radii truncate toward zero, as the int arithmetic did.
bool inEllipse(int px, int py, int l, int t, int r, int b)
{
    const int64_t cy = (int64_t(t) + b) / 2, ry = (int64_t(b) - t) / 2, cx = (int64_t(l) + r) / 2,
                  rx = (int64_t(r) - l) / 2;
    const double dy = double(py - cy), dx = double(px - cx);
    // A point is inside when the normalised squared distances sum to at most 1. Box (0,0)-(10,10)
    // has centre (5,5) and radii 5, so (9,5) gives 16/25 and is inside, while (10,10) gives 2 and
    // is not.
    return dy * dy / (double(ry) * double(ry)) + dx * dx / (double(rx) * double(rx)) <= 1.0;
}

// Undefined slopes count as close, infinite differences as far.
bool slopeClose(double a, double b)
{
    const double d = std::fabs(a - b);
    // In the line hit test, a point equal to the line's first end gives 0/0 and so counts as a
    // hit.
    return std::isnan(d) || d <= 0.1;
}

struct Turn {
    // Centre of the turn, then the cosine and sine of its angle.
    double cx, cy, c, s;
    void apply(int x, int y, int16_t& ox, int16_t& oy) const
    {
        // Rotation about (cx, cy); with y growing downwards, a positive angle turns clockwise on
        // screen.
        ox = toField(cx + c * (x - cx) - s * (y - cy));
        oy = toField(cy + s * (x - cx) + c * (y - cy));
    }
};

Turn turnAboutBox(const BoardObject& o, double degrees)
{
    const double left = o.i16(off::left), top = o.i16(off::top);
    // The centre is the middle of the record's box, not of the shape's own corner fields.
    const double a = degrees * (1.0 / 90.0) * kQuarterTurn;
    return {left + (o.i16(off::right) - left) * 0.5, top + (o.i16(off::bottom) - top) * 0.5, std::cos(a), std::sin(a)};
}

// Both corners turned, then ordered so the first is the least in each axis.
void turnCorners(BoardObject& o, const Turn& t, int atX1, int atY1, int atX2, int atY2)
{
    int16_t ax, ay, bx, by;
    t.apply(o.i16(atX1), o.i16(atY1), ax, ay);
    t.apply(o.i16(atX2), o.i16(atY2), bx, by);
    // Sorting puts the first corner top-left, so half-open rectangle tests and cornerRect see a
    // non-empty area.
    o.setI16At(atX1, std::min(ax, bx));
    o.setI16At(atY1, std::min(ay, by));
    o.setI16At(atX2, std::max(ax, bx));
    o.setI16At(atY2, std::max(ay, by));
}

} // namespace

DrawingStore::DrawingStore(int recordSize, int maxPages, int maxObjects)
    : recordSize_(std::max(recordSize, BOARD_OBJECT_SIZE)), maxPages_(maxPages), maxObjects_(maxObjects)
{
}

DrawingStore::Page DrawingStore::newPage()
{
    Page p;
    // Tool arrays are indexed by object kind, so the highlighter's colour sits at
    // KIND_HIGHLIGHTER. Every tool starts with width 2.
    p.widths.fill(2);
    p.colours.fill(0);
    p.colours[KIND_HIGHLIGHTER] = 0x0000FFFF;
    return p;
}

int DrawingStore::InsertPage(int index, int append)
{
    // At the page limit nothing is added and 0 is returned.
    if (int(pages_.size()) >= maxPages_)
        return 0;
    if (append) {
        pages_.push_back(newPage());
        // Appending makes the page after index current, clamped to the new last page; pageOp
        // passes the last index, so the new page is shown.
        current_ = std::clamp(index + 1, 0, int(pages_.size()) - 1);
        return 1;
    }
    // Inserting needs an existing index, so a page can only go before another. current_ keeps its
    // number, so when index is at or before it, that number now names a different page.
    if (!validPage(index))
        return 0;
    pages_.insert(pages_.begin() + index, newPage());
    return 1;
}

int DrawingStore::DeletePage(int index)
{
    // The last remaining page cannot be deleted.
    if (!validPage(index) || pages_.size() == 1)
        return 0;
    ClearPage(index, 0);
    return 1;
}

void DrawingStore::freePicture(const BoardObject& object)
{
    if (object.kind() == KIND_PICTURE && pictures_)
        pictures_->remove(object.pictureName());
}

void DrawingStore::ClearPage(int index, int keepPage)
{
    if (!validPage(index))
        return;
    // Each picture object's file is removed from the folder before the records are cleared.
    for (const auto& object : pages_[size_t(index)].objects)
        freePicture(*object);
    pages_[size_t(index)].objects.clear();
    if (keepPage)
        return;
    pages_.erase(pages_.begin() + index);
    // This page's held deletions are freed before later tags are lowered; in the other order the
    // next page's entries would take this number and be freed too.
    FreeDeletedObjectsOfPage(index, 1);
    for (auto& entry : deleted_)
        if (entry.page > index)
            --entry.page;
    // current_ is only pulled back when it runs past the end, so deleting an earlier page shifts
    // which page it names.
    if (current_ >= int(pages_.size()))
        current_ = std::max(0, int(pages_.size()) - 1);
}

void DrawingStore::ClearAllPages()
{
    // Clearing from the last page means no remaining tag needs lowering, and every held deleted
    // object is freed along the way.
    while (!pages_.empty())
        ClearPage(int(pages_.size()) - 1, 0);
    current_ = 0;
}

void DrawingStore::setCurrentPage(int page)
{
    if (validPage(page))
        current_ = page;
}

int DrawingStore::GetBoardObjectCount(int page) const
{
    // -1 marks an invalid page, which ReorderBoardObject tests for.
    return validPage(page) ? int(pages_[size_t(page)].objects.size()) : -1;
}

int DrawingStore::PageHasObjects(int page) const
{
    // A negative page asks whether any page has objects, and an out-of-range page gives 0.
    if (page >= 0)
        return GetBoardObjectCount(page) > 0 ? 1 : 0;
    for (const auto& p : pages_)
        if (!p.objects.empty())
            return 1;
    return 0;
}

const char* DrawingStore::GetPageTitle(int page) const { return validPage(page) ? pages_[size_t(page)].title : nullptr; }

int DrawingStore::SetPageTitle(int page, const char* title, size_t length)
{
    if (!validPage(page))
        return 0;
    char* field = pages_[size_t(page)].title;
    // Zeroed first so the stored title is always NUL-terminated and no earlier, longer title shows
    // through.
    std::memset(field, 0, kTitleField);
    if (title) {
        // The field keeps the first 63 characters of a longer title.
        length = std::min({length, strnlen(title, length), size_t(kTitleField - 1)});
        // strnlen stops at an embedded NUL, so a length larger than the string copies only up to
        // it.
        std::memcpy(field, title, length);
    }
    return 1;
}

// A null title clears the field.
int DrawingStore::SetPageTitle(int page, const char* title) { return SetPageTitle(page, title, title ? std::strlen(title) : 0); }

int DrawingStore::GetToolWidth(int page, int tool) const
{
    // Invalid pages or tools read as width 1, just as the colour getter below falls back to
    // 0xFFFFFF.
    return validPage(page) && tool >= 0 && tool < kToolCount ? pages_[size_t(page)].widths[size_t(tool)] : 1;
}

void DrawingStore::SetToolWidth(int page, int tool, int width)
{
    if (validPage(page) && tool >= 0 && tool < kToolCount)
        pages_[size_t(page)].widths[size_t(tool)] = width;
}

uint32_t DrawingStore::GetToolColor(int page, int tool) const
{
    return validPage(page) && tool >= 0 && tool < kToolCount ? pages_[size_t(page)].colours[size_t(tool)] : 0xFFFFFF;
}

void DrawingStore::SetToolColor(int page, int tool, uint32_t colour)
{
    if (validPage(page) && tool >= 0 && tool < kToolCount)
        pages_[size_t(page)].colours[size_t(tool)] = colour;
}

int DrawingStore::pasteOffset(int page) const { return validPage(page) ? pages_[size_t(page)].pasteOffset : 0; }

void DrawingStore::setPasteOffset(int page, int offset)
{
    if (validPage(page))
        pages_[size_t(page)].pasteOffset = offset;
}

int DrawingStore::AddBoardObject(int page, const BoardObject* object, int position)
{
    if (!object)
        return 0;
    // The data is copied into a new record of recordSize_ bytes, and the caller keeps its own
    // object.
    auto copy = std::make_unique<BoardObject>(object->data(), object->size(), recordSize_);
    return adoptBoardObject(page, std::move(copy), position);
}

int DrawingStore::adoptBoardObject(int page, std::unique_ptr<BoardObject> object, int position)
{
    if (!object || !validPage(page))
        return 0;
    auto& list = pages_[size_t(page)].objects;
    // Refused when the page is full or when position is neither -1 (append) nor an index from 0 to
    // the list's size.
    if (int(list.size()) >= maxObjects_ || position < -1 || position > int(list.size()))
        return 0;
    // Records of another size are rebuilt at recordSize_, so every stored record has the same
    // length.
    if (object->size() != recordSize_)
        object = std::make_unique<BoardObject>(object->data(), object->size(), recordSize_);
    if (position == -1)
        list.push_back(std::move(object));
    else
        list.insert(list.begin() + position, std::move(object));
    return 1;
}

BoardObject* DrawingStore::FindBoardObject(int page, uint32_t id)
{
    if (!validPage(page))
        return nullptr;
    auto& list = pages_[size_t(page)].objects;
    // Searches from the end, so with duplicate ids the last one is found, while
    // FindBoardObjectIndex below returns the first.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->id() == id)
            return it->get();
    return nullptr;
}

int DrawingStore::FindBoardObjectIndex(int page, uint32_t id) const
{
    if (!validPage(page))
        return -1;
    const auto& list = pages_[size_t(page)].objects;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->id() == id)
            return int(i);
    return -1;
}

BoardObject* DrawingStore::objectAt(int page, int index)
{
    if (!validPage(page) || index < 0 || index >= int(pages_[size_t(page)].objects.size()))
        return nullptr;
    return pages_[size_t(page)].objects[size_t(index)].get();
}

const BoardObject* DrawingStore::objectAt(int page, int index) const
{
    // Shares the bounds checks of the non-const version, which does not modify the store.
    return const_cast<DrawingStore*>(this)->objectAt(page, index);
}

BoardObject* DrawingStore::HitTestBoardObject(int page, int px, int py)
{
    if (!validPage(page))
        return nullptr;
    auto& list = pages_[size_t(page)].objects;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        BoardObject& o = **it;
        const int kind = o.kind();
        if (kind < KIND_PEN || kind > KIND_PICTURE)
            continue;
        // A first filter: the point must lie within 10 pixels of the record's box before the
        // kind's own test runs.
        if (!inRect(px, py, o.i16(off::left) - 10, o.i16(off::top) - 10, o.i16(off::right) + 10, o.i16(off::bottom) + 10))
            continue;
        const int x1 = o.i16(off::x1), y1 = o.i16(off::y1), x2 = o.i16(off::x2), y2 = o.i16(off::y2);
        // The tolerance around outlines is half the width field plus 2. A width of 6 gives 5, so a
        // rectangle outline counts from 5 pixels outside its corners to 5 pixels inside.
        const int g = (int32_t(o.u32(off::width)) >> 1) + 2;
        bool hit = false;
        switch (kind) {
        case KIND_PEN:
        case KIND_HIGHLIGHTER:
            for (int i = 0, n = o.pointCount(); i < n && !hit; ++i) {
                const int x = o.pointX(i), y = o.pointY(i);
                // A stroke is hit when the point lies in the 20 by 20 square around any of its
                // points.
                hit = px >= x - 10 && px < x + 10 && py >= y - 10 && py < y + 10;
            }
            break;
        case KIND_LINE: {
            // Compares the slope from the first end to the point with the line's slope, and does
            // the same with inverse slopes so steep lines work. For (0,0)-(10,10) and point
            // (9,10), the slope 1.11 misses, but the inverse 0.9 is within 0.1 of 1, so it hits.
            const double s1 = double(y1 - y2) / double(x1 - x2), s2 = double(y1 - py) / double(x1 - px);
            const double t1 = double(x1 - x2) / double(y1 - y2), t2 = double(x1 - px) / double(y1 - py);
            hit = slopeClose(s2, s1) || slopeClose(t2, t1);
            break;
        }
        case KIND_TEXT:
        case KIND_PICTURE:
            hit = true;
            break;
        case KIND_RECTANGLE:
            // Inside the widened rectangle but outside the shrunk one, which is the band along the
            // outline.
            hit = inRect(px, py, x1 - g, y1 - g, x2 + g, y2 + g) && !inRect(px, py, x1 + g, y1 + g, x2 - g, y2 - g);
            break;
        case KIND_FILLED_RECTANGLE:
            hit = inRect(px, py, x1, y1, x2, y2);
            break;
        case KIND_ELLIPSE:
            hit = inEllipse(px, py, x1 - g, y1 - g, x2 + g, y2 + g) && !inEllipse(px, py, x1 + g, y1 + g, x2 - g, y2 - g);
            break;
        case KIND_FILLED_ELLIPSE:
            hit = inEllipse(px, py, x1, y1, x2, y2);
            break;
        }
        if (hit)
            return &o;
    }
    return nullptr;
}

int DrawingStore::IsBoardObjectInRect(const BoardObject* o, const BoardRect* r)
{
    if (!o || !r)
        return 0;
    // Both box corners must pass the half-open test, so an object whose right edge equals r.right
    // counts as outside.
    return inRect(o->i16(off::left), o->i16(off::top), r->left, r->top, r->right, r->bottom) &&
                   inRect(o->i16(off::right), o->i16(off::bottom), r->left, r->top, r->right, r->bottom)
               ? 1
               : 0;
}

void DrawingStore::MoveBoardObject(int page, uint32_t id, int dx, int dy)
{
    if (!validPage(page))
        return;
    auto shift = [&](BoardObject& o, int atX, int atY) {
        // The sums are stored through the 16-bit field setter.
        o.setI16At(atX, o.i16(atX) + dx);
        o.setI16At(atY, o.i16(atY) + dy);
    };
    // Every object with the id is moved, not just the first.
    for (auto& p : pages_[size_t(page)].objects) {
        BoardObject& o = *p;
        const int kind = o.kind();
        if (o.id() != id || kind < KIND_PEN || kind > KIND_PICTURE)
            continue;
        // The box moves for every kind, and the kind decides which other fields hold coordinates.
        shift(o, off::left, off::top);
        shift(o, off::right, off::bottom);
        if (kind == KIND_PEN || kind == KIND_HIGHLIGHTER) {
            // Stroke points are x,y pairs of 16-bit values, four bytes per point.
            for (int i = 0, n = o.pointCount(); i < n; ++i)
                shift(o, off::points + 4 * i, off::points + 4 * i + 2);
        } else if (kind == KIND_TEXT) {
            shift(o, off::textX, off::textY);
        } else if (kind == KIND_PICTURE) {
            shift(o, off::pictureX, off::pictureY);
        } else {
            shift(o, off::x1, off::y1);
            shift(o, off::x2, off::y2);
        }
    }
}

void DrawingStore::RotateBoardObject(int page, uint32_t id, double degrees)
{
    // A turn that is not a number would leave every coordinate undefined.
    if (!std::isfinite(degrees))
        return;
    // With duplicate ids, the last object in the list is the one turned.
    BoardObject* found = FindBoardObject(page, id);
    if (!found)
        return;
    BoardObject& o = *found;
    const int kind = o.kind();
    if (kind == KIND_PEN || kind == KIND_HIGHLIGHTER) {
        const Turn t = turnAboutBox(o, degrees);
        // Cleared first so a stroke without points keeps an empty box.
        o.setBox(0, 0, 0, 0);
        const int n = o.pointCount();
        if (n == 0)
            return;
        int l = 0, tp = 0, r = 0, b = 0;
        for (int i = 0; i < n; ++i) {
            int16_t x, y;
            t.apply(o.pointX(i), o.pointY(i), x, y);
            o.setI16At(off::points + 4 * i, x);
            o.setI16At(off::points + 4 * i + 2, y);
            // The first point starts the box and later points widen it.
            l = i ? std::min<int>(l, x) : x;
            r = i ? std::max<int>(r, x) : x;
            tp = i ? std::min<int>(tp, y) : y;
            b = i ? std::max<int>(b, y) : y;
        }
        o.setBox(l, tp, r, b);
    } else if (kind == KIND_LINE) {
        const Turn t = turnAboutBox(o, degrees);
        int16_t ax, ay, bx, by;
        t.apply(o.i16(off::x1), o.i16(off::y1), ax, ay);
        t.apply(o.i16(off::x2), o.i16(off::y2), bx, by);
        o.setI16At(off::x1, ax);
        o.setI16At(off::y1, ay);
        o.setI16At(off::x2, bx);
        o.setI16At(off::y2, by);
        // Line ends keep their order, so the direction is preserved; only the box is sorted.
        o.setBox(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
    } else if (isShape(kind)) {
        // Only the two stored corners are turned, so after 45 degrees the shape stays
        // axis-aligned, spanning the turned corners.
        turnCorners(o, turnAboutBox(o, degrees), off::x1, off::y1, off::x2, off::y2);
        o.setBox(o.i16(off::x1), o.i16(off::y1), o.i16(off::x2), o.i16(off::y2));
    } else if (kind == KIND_PICTURE) {
        rotatePicture(o, degrees);
    }
}

void DrawingStore::rotatePicture(BoardObject& o, double degrees)
{
    // Pictures turn by quarter turns only; their rows grow upwards, so 270 here is a clockwise
    // quarter turn on the screen, as a shape turned by 90.
    const double used = degrees == 90.0 ? 270.0 : 90.0;
    if (!pictures_)
        return;
    const std::string path = pictures_->pathOf(o.pictureName());
    // Any angle other than 90 turns by 90. The file is turned first, and if that fails the record
    // is left as it was.
    if (path.empty() || !RotatePictureFile(path, float(used * kRadiansPerDegree)))
        return;
    // The box is turned by the same angle about its centre, which swaps its width and height, and
    // the picture's drawing position follows the new top-left.
    turnCorners(o, turnAboutBox(o, used), off::left, off::top, off::right, off::bottom);
    o.setI16At(off::pictureX, o.i16(off::left));
    o.setI16At(off::pictureY, o.i16(off::top));
}

std::unique_ptr<BoardObject> DrawingStore::takeBoardObject(int page, uint32_t id)
{
    // A missing id gives index -1, which takeObjectAt turns into nullptr.
    return takeObjectAt(page, FindBoardObjectIndex(page, id));
}

std::unique_ptr<BoardObject> DrawingStore::takeObjectAt(int page, int index)
{
    if (!validPage(page) || index < 0 || index >= int(pages_[size_t(page)].objects.size()))
        return nullptr;
    auto& list = pages_[size_t(page)].objects;
    // Ownership passes to the caller, and the slot is erased, so later indices shift down by one.
    auto object = std::move(list[size_t(index)]);
    list.erase(list.begin() + index);
    return object;
}

void DrawingStore::DeleteBoardObject(int page, uint32_t id, int freeOlder)
{
    if (!validPage(page))
        return;
    if (freeOlder)
        FreeDeletedObjectsOfPage(page, 1);
    if (auto object = takeBoardObject(page, id))
        deleted_.push_back({page, std::move(object)});
}

int DrawingStore::ReorderBoardObject(int page, int from, int to)
{
    const int count = GetBoardObjectCount(page);
    // Refused for an invalid page, indices out of range, or a move onto itself.
    if (count < 0 || from < 0 || from >= count || to < 0 || to >= count || from == to)
        return 0;
    auto& list = pages_[size_t(page)].objects;
    auto object = std::move(list[size_t(from)]);
    list.erase(list.begin() + from);
    // A forward move to count - 2 or count - 1 puts the object at the end: with 5 objects, moving
    // from 1 to 3 leaves it at index 4. Other targets are used as indices into the shortened list.
    if (to > from && to == count - 2)
        list.push_back(std::move(object));
    else
        list.insert(list.begin() + to, std::move(object));
    return 1;
}

void DrawingStore::SetBoardObjectColor(int page, uint32_t id, uint32_t colour)
{
    if (!validPage(page))
        return;
    for (auto& p : pages_[size_t(page)].objects) {
        if (p->id() != id)
            continue;
        // Text keeps its colour in a separate field, and kinds without a colour field, such as
        // pictures, are left alone.
        if (p->kind() == KIND_TEXT)
            p->setU32At(off::textColour, colour);
        else if (hasColourField(p->kind()))
            p->setU32At(off::colour, colour);
    }
}

uint32_t DrawingStore::GetBoardObjectColor(const BoardObject* o)
{
    if (!o)
        return 0;
    if (o->kind() == KIND_TEXT)
        return o->u32(off::textColour);
    // 0 is returned for a null object and for kinds with no colour.
    return hasColourField(o->kind()) ? o->u32(off::colour) : 0;
}

void DrawingStore::ReplaceTextObject(int page, const BoardObject* object)
{
    if (!validPage(page) || !object)
        return;
    for (auto& p : pages_[size_t(page)].objects)
        if (p->kind() == KIND_TEXT && p->id() == object->id()) {
            // The text is edited, not replaced: whose it is stays as it was.
            const uint64_t key = p->ownKey();
            *p = BoardObject(object->data(), object->size(), recordSize_);
            p->setOwnKey(key);
        }
}

bool DrawingStore::resizeShape(uint32_t id, int left, int top, int right, int bottom)
{
    // Acts on the current page only. The first shape with the id gets the new corners, which are
    // stored as given without reordering.
    if (!validPage(current_))
        return false;
    for (auto& p : pages_[size_t(current_)].objects) {
        if (p->id() != id || !isShape(p->kind()))
            continue;
        p->setBox(left, top, right, bottom);
        p->setI16At(off::x1, left);
        p->setI16At(off::y1, top);
        p->setI16At(off::x2, right);
        p->setI16At(off::y2, bottom);
        return true;
    }
    return false;
}

// Erases every held deleted object tagged with this page; the second argument is not read.
void DrawingStore::FreeDeletedObjectsOfPage(int page, int /*freeObjects*/)
{
    // The records are owned by the list, so removing an entry frees its object either way.
    std::erase_if(deleted_, [page](const DeletedObjectEntry& e) { return e.page == page; });
}

} // namespace kvo::drawing
