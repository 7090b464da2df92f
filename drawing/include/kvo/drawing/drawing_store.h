#pragma once
// The drawing store: the board's pages, each with its objects in drawing order, its title,
// paste offset and per-tool widths and colours. The whiteboard keeps five pages of 1052-byte
// records; the web escort's overlay keeps one page of longer records. Owner: the
// user-interface thread; no locking.
#include "kvo/drawing/board_object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvo::drawing {

class PictureFolder;

struct BoardRect {
    int left, top, right, bottom;
};

struct DeletedObjectEntry {
    int page;
    std::unique_ptr<BoardObject> object;
};

class DrawingStore {
public:
    explicit DrawingStore(int recordSize = BOARD_OBJECT_SIZE, int maxPages = MAX_BOARD_PAGES,
                          int maxObjects = MAX_PAGE_OBJECTS);
    DrawingStore(const DrawingStore&) = delete;
    DrawingStore& operator=(const DrawingStore&) = delete;

    // Picture files are deleted and rotated there; without a folder pictures are left alone.
    void setPictureFolder(PictureFolder* folder) { pictures_ = folder; }
    PictureFolder* pictureFolder() const { return pictures_; }

    int recordSize() const { return recordSize_; }
    int maxPages() const { return maxPages_; }
    int maxObjects() const { return maxObjects_; }
    BoardObject newObject() const { return BoardObject(recordSize_); }

    int InsertPage(int index, int append);
    int DeletePage(int index);
    void ClearPage(int index, int keepPage);
    void ClearAllPages();
    int GetPageCount() const { return int(pages_.size()); }
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    int GetBoardObjectCount(int page) const;
    int PageHasObjects(int page) const;
    const char* GetPageTitle(int page) const;
    int SetPageTitle(int page, const char* title, size_t length);
    int SetPageTitle(int page, const char* title);
    int GetToolWidth(int page, int tool) const;
    void SetToolWidth(int page, int tool, int width);
    uint32_t GetToolColor(int page, int tool) const;
    void SetToolColor(int page, int tool, uint32_t colour);
    int pasteOffset(int page) const;
    void setPasteOffset(int page, int offset);

    int AddBoardObject(int page, const BoardObject* object, int position);
    // Takes ownership; same rules as AddBoardObject.
    int adoptBoardObject(int page, std::unique_ptr<BoardObject> object, int position);
    BoardObject* FindBoardObject(int page, uint32_t id);
    int FindBoardObjectIndex(int page, uint32_t id) const;
    BoardObject* objectAt(int page, int index);
    const BoardObject* objectAt(int page, int index) const;
    BoardObject* HitTestBoardObject(int page, int x, int y);
    static int IsBoardObjectInRect(const BoardObject* object, const BoardRect* rect);
    void MoveBoardObject(int page, uint32_t id, int dx, int dy);
    void RotateBoardObject(int page, uint32_t id, double degrees);
    void DeleteBoardObject(int page, uint32_t id, int freeOlder);
    // Takes the first object with the id out of the page; null when there is none.
    std::unique_ptr<BoardObject> takeBoardObject(int page, uint32_t id);
    // Takes the object at index out of the page; null for a bad page or index.
    std::unique_ptr<BoardObject> takeObjectAt(int page, int index);
    int ReorderBoardObject(int page, int from, int to);
    void SetBoardObjectColor(int page, uint32_t id, uint32_t colour);
    static uint32_t GetBoardObjectColor(const BoardObject* object);
    void ReplaceTextObject(int page, const BoardObject* object);
    // Sets the box and corners of the current page's first shape with the id; true when found.
    bool resizeShape(uint32_t id, int left, int top, int right, int bottom);

    std::vector<uint32_t>& selection() { return selection_; }
    void ClearSelection() { selection_.clear(); }
    const std::vector<DeletedObjectEntry>& deletedObjects() const { return deleted_; }
    void FreeDeletedObjectsOfPage(int page, int freeObjects);
    void ClearDeletedObjects() { deleted_.clear(); }

private:
    struct Page {
        std::vector<std::unique_ptr<BoardObject>> objects;
        std::array<int, kToolCount> widths{};
        std::array<uint32_t, kToolCount> colours{};
        char title[kTitleField] = {};
        int pasteOffset = 10;
    };
    bool validPage(int page) const { return page >= 0 && page < int(pages_.size()); }
    static Page newPage();
    void freePicture(const BoardObject& object);
    void rotatePicture(BoardObject& object, double degrees);

    int recordSize_, maxPages_, maxObjects_;
    std::vector<Page> pages_;
    int current_ = 0;
    std::vector<uint32_t> selection_;
    std::vector<DeletedObjectEntry> deleted_;
    PictureFolder* pictures_ = nullptr;
};

} // namespace kvo::drawing
