#pragma once
// The four list panels as the community's operations see them. The panels themselves (their
// windows, lists and menus) plug in here; until they do, HeadlessPanels keeps only what the
// operations ask of them, so the community runs without a screen.
#include <array>
#include <cstddef>

namespace kvo::comm {

enum class PanelKind { TopRoom = 0, Room = 1, User = 2, Friend = 3 };
inline constexpr std::size_t kPanelCount = 4;

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

class PanelHost {
public:
    virtual ~PanelHost() = default;
    // Makes the panel's window (a child of the manager window), places and shows it; false
    // when it could not be made.
    virtual bool create(PanelKind kind) = 0;
    virtual void destroy(PanelKind kind) = 0;
    virtual void show(PanelKind kind, int showCommand) = 0;
    virtual bool isVisible(PanelKind kind) const = 0;
    virtual void enable(PanelKind kind, bool enable) = 0;
    // Rebuilds the panel's rows from the community state without asking the server.
    virtual void refill(PanelKind kind) = 0;
    // Repaints the user list at once.
    virtual void redrawUserList() = 0;
    virtual void setTransparency(PanelKind kind, unsigned percent) = 0;
    virtual void clearTransparency(PanelKind kind) = 0;
};

class HeadlessPanels final : public PanelHost {
public:
    bool create(PanelKind kind) override
    {
        visible_[index(kind)] = true;
        return true;
    }
    void destroy(PanelKind kind) override { visible_[index(kind)] = false; }
    void show(PanelKind kind, int showCommand) override { visible_[index(kind)] = showCommand != SW_HIDE; }
    bool isVisible(PanelKind kind) const override { return visible_[index(kind)]; }
    void enable(PanelKind, bool) override {}
    void refill(PanelKind) override {}
    void redrawUserList() override {}
    void setTransparency(PanelKind, unsigned) override {}
    void clearTransparency(PanelKind) override {}

private:
    static std::size_t index(PanelKind kind) { return static_cast<std::size_t>(kind); }
    std::array<bool, kPanelCount> visible_{};
};

} // namespace kvo::comm
