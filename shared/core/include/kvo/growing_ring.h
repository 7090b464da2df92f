#pragma once
#include <cstddef>
#include <functional>
#include <limits>
#include <new>
#include <utility>

// How far a ring may grow, and how many of its nodes it holds on to once they are free again.
struct RingBounds {
    // Nodes in all: a writer that finds every one of them in use gets none.
    std::size_t entries = std::numeric_limits<std::size_t>::max();
    // Free nodes beyond this many are given back as the ring drains, so that what a burst grew
    // does not stay with the process.
    std::size_t kept = std::numeric_limits<std::size_t>::max();
};

// The ring of nodes under the kernels' queues, packet rings and reply time-out lists. It starts
// with one free node, grows by one node when a writer finds every node in use (up to its bound),
// and keeps the nodes it grew to up to its kept count, so that at a steady backlog it allocates
// nothing. It holds no lock: its owner guards it and keeps its own cursors into it.
template <class Payload>
class GrowingRing {
public:
    struct Node {
        bool used = false;
        Payload payload;
        Node* next = nullptr;
    };
    // Makes the payload of a fresh node (for example a zeroed record buffer).
    using MakePayload = std::function<Payload()>;

    explicit GrowingRing(MakePayload make = [] { return Payload{}; })
        : make_(std::move(make))
        , anchor_(newNode())
    {
        anchor_->next = anchor_;
    }
    ~GrowingRing() { freeNodes(anchor_); }
    GrowingRing(const GrowingRing&) = delete;
    GrowingRing& operator=(const GrowingRing&) = delete;

    void setBounds(RingBounds bounds)
    {
        bounds_ = bounds;
        if (bounds_.entries < 1)
            bounds_.entries = 1;
        if (bounds_.kept < 1)
            bounds_.kept = 1;
    }
    const RingBounds& bounds() const { return bounds_; }

    // A node of the ring to start cursors at; after construction or reset() its only node.
    Node* anchor() const { return anchor_; }

    // Frees every node and starts again with one free node, which it returns. Cursors into the
    // old ring must be set to it.
    Node* reset()
    {
        Node* fresh = newNode();
        fresh->next = fresh;
        freeNodes(anchor_);
        anchor_ = fresh;
        count_ = 1;
        return anchor_;
    }

    // Moves cursor to the first free node from cursor on. When every node is used, a fresh node
    // goes in just before the node where the search started: between the newest entry and the
    // oldest, so the ring's order from the start node stays the order of arrival. Returns the
    // free node, or nullptr (ring and cursor unchanged) when the ring is at its bound or no node
    // can be allocated.
    Node* claimFree(Node*& cursor)
    {
        Node* start = cursor;
        while (cursor->used) {
            Node* left = cursor;
            cursor = cursor->next;
            if (cursor == start) {
                if (count_ >= bounds_.entries)
                    return nullptr;
                Node* fresh;
                try {
                    fresh = newNode();
                } catch (const std::bad_alloc&) {
                    cursor = start;
                    return nullptr;
                }
                fresh->next = start;
                left->next = fresh;
                cursor = fresh;
                ++count_;
            }
        }
        return cursor;
    }

    // Visits every node once, starting at from, until visit returns true; returns that node,
    // or nullptr when visit never did.
    template <class Visit>
    Node* walkOnce(Node* from, Visit&& visit) const
    {
        Node* node = from;
        do {
            Node* next = node->next;
            if (visit(*node))
                return node;
            node = next;
        } while (node != from);
        return nullptr;
    }

    std::size_t size() const { return count_; }

    // While the ring holds more nodes than it keeps, frees the node after at when that one is
    // free and is neither of the owner's cursors a and b (nor the anchor, which moves on to a
    // node that stays). Returns true when a node went.
    bool giveBackAfter(Node* at, const Node* a, const Node* b)
    {
        if (count_ <= bounds_.kept)
            return false;
        Node* gone = at->next;
        if (gone == at || gone->used || gone == a || gone == b)
            return false;
        if (gone == anchor_)
            anchor_ = gone->next;
        at->next = gone->next;
        delete gone;
        --count_;
        return true;
    }

private:
    Node* newNode() { return new Node{false, make_(), nullptr}; }

    static void freeNodes(Node* start)
    {
        Node* node = start;
        do {
            Node* next = node->next;
            delete node;
            node = next;
        } while (node != start);
    }

    MakePayload make_;
    Node* anchor_;
    std::size_t count_ = 1;
    RingBounds bounds_;
};
