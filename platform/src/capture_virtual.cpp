// The virtual camera: a thread that paints the test pattern at the asked size and interval.
#include "kvo/capture_device.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include "kvo/thread_name.h"

namespace kvo {

CaptureSink::~CaptureSink() = default;
void CaptureSink::captureError(int, const std::string&) {}
CaptureDevice::~CaptureDevice() = default;
std::vector<CaptureFormatOffer> CaptureDevice::formatOffers()
{
    return {};
}
CaptureSystem::~CaptureSystem() = default;

std::size_t CaptureFormat::imageBytes() const
{
    if (width <= 0 || height <= 0)
        return 0;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (this->pixels == CapturePixels::I420)
        return pixels + 2 * (std::size_t((width + 1) / 2) * std::size_t((height + 1) / 2));
    return std::size_t((width * 3 + 3) & ~3) * std::size_t(height);
}

namespace {

struct Rgb {
    uint8_t r, g, b;
};

Rgb patternColour(int x, int y, int w, int h, uint32_t t)
{
    const int barsHeight = h * 3 / 4;
    const int square = std::max(2, h / 6);
    const int squareX = int((t / 8) % 8) * w / 8;
    if (y >= barsHeight - square / 2 && y < barsHeight + square / 2 && x >= squareX && x < squareX + square)
        return {0, 0, 0};
    if (y < barsHeight) {
        static constexpr Rgb bars[4] = {{230, 20, 20}, {20, 220, 20}, {20, 20, 230}, {240, 240, 240}};
        return bars[std::min(3, x * 4 / w)];
    }
    const uint8_t grey = uint8_t(x * 255 / std::max(1, w - 1));
    return {grey, grey, grey};
}

uint8_t clampByte(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// Full-range BT.601, the conversion JPEG itself uses.
void toYuv(const Rgb& c, uint8_t& y, uint8_t& u, uint8_t& v)
{
    y = clampByte((77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8);
    u = clampByte(((-43 * c.r - 85 * c.g + 128 * c.b + 128) >> 8) + 128);
    v = clampByte(((128 * c.r - 107 * c.g - 21 * c.b + 128) >> 8) + 128);
}

class VirtualCamera final : public CaptureDevice {
public:
    ~VirtualCamera() override { stop(); }
    bool setFormat(const CaptureFormat& wanted) override
    {
        if (wanted.width <= 0 || wanted.height <= 0 || wanted.width > 1920 || wanted.height > 1080)
            return false;
        std::lock_guard lock(mutex_);
        format_ = wanted;
        return true;
    }
    CaptureFormat format() const override
    {
        std::lock_guard lock(mutex_);
        return format_;
    }
    void setFrameInterval(uint32_t microseconds) override
    {
        std::lock_guard lock(mutex_);
        intervalUs_ = std::max<uint32_t>(1000, microseconds);
    }
    bool start(CaptureSink& sink) override
    {
        stop();
        std::lock_guard lock(mutex_);
        stopping_ = false;
        thread_ = std::thread([this, &sink] {
            nameThisThread("kvo-capture");
            run(sink);
        });
        return true;
    }
    void stop() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    bool streaming() const override
    {
        std::lock_guard lock(mutex_);
        return thread_.joinable() && !stopping_;
    }
    // Both layouts at the usual camera sizes, small to large, so that a test can choose.
    std::vector<CaptureFormatOffer> formatOffers() override
    {
        const std::vector<CaptureFormatOffer::Size> sizes = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
        return {{CapturePixels::I420, "Planar YUV 4:2:0", sizes}, {CapturePixels::Bgr24, "24-bit BGR 8-8-8", sizes}};
    }
    std::vector<CaptureControl> controls() override { return {}; }
    bool setControl(uint32_t, int) override { return false; }

private:
    void run(CaptureSink& sink)
    {
        std::vector<uint8_t> picture;
        uint32_t t = 0;
        // The pattern moves every eighth picture: one painted for the same step and format is
        // handed on again as it is, as a still scene costs a real camera nothing more.
        CaptureFormat painted{};
        uint32_t paintedStep = 0;
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            CaptureFormat format;
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_until(lock, next, [this] { return stopping_; }))
                    return;
                format = format_;
                next += std::chrono::microseconds(intervalUs_);
            }
            const uint32_t step = t / 8;
            if (picture.empty() || step != paintedStep || format != painted) {
                picture.resize(format.imageBytes());
                paintTestPattern(format, t, picture.data());
                painted = format;
                paintedStep = step;
            }
            ++t;
            sink.captured(picture.data(), picture.size(), format);
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    CaptureFormat format_{160, 120, CapturePixels::I420};
    uint32_t intervalUs_ = 200000;
    bool stopping_ = false;
    std::thread thread_; // started and joined on the connecting thread
};

class VirtualCaptureSystem final : public CaptureSystem {
public:
    explicit VirtualCaptureSystem(int drivers) : drivers_(std::clamp(drivers, 0, 10)) {}
    std::vector<CaptureDriverInfo> listDrivers() override
    {
        std::vector<CaptureDriverInfo> out;
        for (int i = 0; i < drivers_; ++i)
            out.push_back({i, "Virtual Camera " + std::to_string(i), "kavuno test pattern 1.0"});
        return out;
    }
    std::unique_ptr<CaptureDevice> connect(int index, std::string& error) override
    {
        if (index < 0 || index >= drivers_) {
            error = "no virtual camera " + std::to_string(index);
            return nullptr;
        }
        return std::make_unique<VirtualCamera>();
    }
    const char* name() const override { return "virtual"; }

private:
    int drivers_;
};

} // namespace

void paintTestPattern(const CaptureFormat& format, uint32_t t, uint8_t* out)
{
    const int w = format.width, h = format.height;
    if (w <= 0 || h <= 0)
        return;
    if (format.pixels == CapturePixels::Bgr24) {
        const std::size_t stride = std::size_t((w * 3 + 3) & ~3);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = out + std::size_t(h - 1 - y) * stride; // bottom-up
            std::memset(row, 0, stride);
            for (int x = 0; x < w; ++x) {
                const Rgb c = patternColour(x, y, w, h, t);
                row[x * 3] = c.b, row[x * 3 + 1] = c.g, row[x * 3 + 2] = c.r;
            }
        }
        return;
    }
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    uint8_t* yPlane = out;
    uint8_t* uPlane = out + std::size_t(w) * h;
    uint8_t* vPlane = uPlane + std::size_t(cw) * ch;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t yy, u, v;
            toYuv(patternColour(x, y, w, h, t), yy, u, v);
            yPlane[std::size_t(y) * w + x] = yy;
            if ((x & 1) == 0 && (y & 1) == 0) {
                uPlane[std::size_t(y / 2) * cw + x / 2] = u;
                vPlane[std::size_t(y / 2) * cw + x / 2] = v;
            }
        }
}

std::unique_ptr<CaptureSystem> makeVirtualCaptureSystem(int drivers)
{
    return std::make_unique<VirtualCaptureSystem>(drivers);
}

} // namespace kvo
