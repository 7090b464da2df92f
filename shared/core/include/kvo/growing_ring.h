#pragma once
#include <cstddef>
#include <functional>
#include <new>
#include <utility>

// The ring of nodes under the kernels' queues, packet rings and reply time-out lists. It starts
// with one free node, grows by one node when a writer finds every node in use, and keeps every
// node it grew to, so that once it has reached its largest backlog it allocates nothing. It
// holds no lock: its owner guards it and keeps its own cursors into it.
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
        return anchor_;
    }

    // Moves cursor to the first free node from cursor on. When every node is used, a fresh node
    // goes in just before the node where the search started: between the newest entry and the
    // oldest, so the ring's order from the start node stays the order of arrival. Returns the
    // free node, or nullptr (ring and cursor unchanged) when no node can be allocated.
    Node* claimFree(Node*& cursor)
    {
        Node* start = cursor;
        while (cursor->used) {
            Node* left = cursor;
            cursor = cursor->next;
            if (cursor == start) {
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

    std::size_t size() const
    {
        std::size_t count = 0;
        walkOnce(anchor_, [&](Node&) {
            ++count;
            return false;
        });
        return count;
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
};
