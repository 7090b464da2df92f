// The V4L2 cameras through libv4l2, which converts whatever the camera gives to I420 or BGR24.
// Pictures are read with read() (emulated by libv4l2 where the driver only streams), waiting
// on poll() in short slices so that stop() is heard.
#include "kvo/capture_device.h"
#include "kvo/debug.h"
#include "kvo/ini.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include "kvo/thread_name.h"

namespace kvo {
namespace {

std::string devicePath(int index)
{
    return "/dev/video" + std::to_string(index);
}

int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = v4l2_ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

bool isCamera(const v4l2_capability& cap)
{
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & (V4L2_CAP_READWRITE | V4L2_CAP_STREAMING));
}

std::string fixedText(const uint8_t* text, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), size));
}

// Sizes offered from a camera that gives its sizes as a range.
constexpr CaptureFormatOffer::Size kUsualSizes[] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
// No camera lists more formats or sizes than this; a driver that never ends its list stops here.
constexpr uint32_t kMaxListed = 64;

class V4l2Camera final : public CaptureDevice {
public:
    explicit V4l2Camera(int fd) : fd_(fd) { readFormat(); }
    ~V4l2Camera() override
    {
        stop();
        v4l2_close(fd_);
    }
    bool setFormat(const CaptureFormat& wanted) override
    {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = uint32_t(wanted.width);
        f.fmt.pix.height = uint32_t(wanted.height);
        f.fmt.pix.pixelformat = wanted.pixels == CapturePixels::I420 ? V4L2_PIX_FMT_YUV420 : V4L2_PIX_FMT_BGR24;
        f.fmt.pix.field = V4L2_FIELD_ANY;
        const bool ok = xioctl(fd_, VIDIOC_S_FMT, &f) == 0 && int(f.fmt.pix.width) == wanted.width &&
                        int(f.fmt.pix.height) == wanted.height && f.fmt.pix.pixelformat == (wanted.pixels == CapturePixels::I420 ? V4L2_PIX_FMT_YUV420 : V4L2_PIX_FMT_BGR24);
        readFormat();
        return ok;
    }
    CaptureFormat format() const override
    {
        std::lock_guard lock(mutex_);
        return format_;
    }
    // The layouts the capture takes, planar YUV 4:2:0 and BGR24: libv4l2 lists them (converted
    // from the camera's own formats where the camera has neither) with the frame sizes of the
    // formats they are made from. Sizes a camera gives as a range are the usual camera sizes
    // within it.
    std::vector<CaptureFormatOffer> formatOffers() override
    {
        std::vector<CaptureFormatOffer> out;
        v4l2_fmtdesc d{};
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (d.index = 0; d.index < kMaxListed && xioctl(fd_, VIDIOC_ENUM_FMT, &d) == 0; ++d.index) {
            CaptureFormatOffer offer;
            if (d.pixelformat == V4L2_PIX_FMT_YUV420)
                offer.pixels = CapturePixels::I420;
            else if (d.pixelformat == V4L2_PIX_FMT_BGR24)
                offer.pixels = CapturePixels::Bgr24;
            else
                continue;
            offer.description = fixedText(d.description, sizeof d.description);
            v4l2_frmsizeenum s{};
            s.pixel_format = d.pixelformat;
            for (s.index = 0; s.index < kMaxListed && xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &s) == 0; ++s.index) {
                if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                    const CaptureFormatOffer::Size size{int(s.discrete.width), int(s.discrete.height)};
                    if (std::find(offer.sizes.begin(), offer.sizes.end(), size) == offer.sizes.end())
                        offer.sizes.push_back(size);
                    continue;
                }
                const v4l2_frmsize_stepwise& r = s.stepwise;
                const uint32_t stepW = r.step_width ? r.step_width : 1, stepH = r.step_height ? r.step_height : 1;
                for (const CaptureFormatOffer::Size size : kUsualSizes) {
                    const auto w = uint32_t(size.width), h = uint32_t(size.height);
                    if (w >= r.min_width && w <= r.max_width && h >= r.min_height && h <= r.max_height &&
                        (w - r.min_width) % stepW == 0 && (h - r.min_height) % stepH == 0)
                        offer.sizes.push_back(size);
                }
                break; // a range is the only entry
            }
            if (!offer.sizes.empty())
                out.push_back(std::move(offer));
        }
        return out;
    }
    void setFrameInterval(uint32_t microseconds) override
    {
        v4l2_streamparm p{};
        p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        p.parm.capture.timeperframe.numerator = microseconds;
        p.parm.capture.timeperframe.denominator = 1000000;
        xioctl(fd_, VIDIOC_S_PARM, &p); // many cameras have fixed rates; the caller paces anyway
    }
    bool start(CaptureSink& sink) override
    {
        stop();
        stopping_ = false;
        thread_ = std::thread([this, &sink] {
            nameThisThread("kvo-capture");
            run(sink);
        });
        return true;
    }
    void stop() override
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool streaming() const override { return thread_.joinable() && !stopping_; }
    std::vector<CaptureControl> controls() override
    {
        std::vector<CaptureControl> out;
        v4l2_queryctrl q{};
        q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        while (xioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0) {
            if (!(q.flags & V4L2_CTRL_FLAG_DISABLED) &&
                (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN)) {
                v4l2_control c{};
                c.id = q.id;
                xioctl(fd_, VIDIOC_G_CTRL, &c);
                out.push_back({q.id, fixedText(q.name, sizeof q.name), q.minimum, q.maximum, q.step ? q.step : 1, c.value});
            }
            q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
        }
        return out;
    }
    bool setControl(uint32_t id, int value) override
    {
        v4l2_control c{};
        c.id = id;
        c.value = value;
        return xioctl(fd_, VIDIOC_S_CTRL, &c) == 0;
    }

private:
    void readFormat()
    {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        CaptureFormat out;
        if (xioctl(fd_, VIDIOC_G_FMT, &f) == 0) {
            out.width = int(f.fmt.pix.width);
            out.height = int(f.fmt.pix.height);
            out.pixels = f.fmt.pix.pixelformat == V4L2_PIX_FMT_BGR24 ? CapturePixels::Bgr24 : CapturePixels::I420;
        }
        std::lock_guard lock(mutex_);
        format_ = out;
    }

    void run(CaptureSink& sink)
    {
        std::vector<uint8_t> picture;
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) {
                fail(sink, errno, "camera: poll failed");
                break;
            }
            if (ready <= 0)
                continue;
            const CaptureFormat f = format();
            picture.resize(f.imageBytes());
            const ssize_t n = v4l2_read(fd_, picture.data(), picture.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                fail(sink, errno, "camera: read failed");
                break;
            }
            // Bytes are never more than the picture the buffer holds.
            sink.captured(picture.data(), std::min(std::size_t(n), picture.size()), f);
        }
    }

    static void fail(CaptureSink& sink, int code, const char* what)
    {
        const std::string text = std::strerror(code);
        debugOutput("%s: %s", what, text.c_str());
        sink.captureError(code, text);
    }

    int fd_;
    mutable std::mutex mutex_;
    CaptureFormat format_;
    std::atomic<bool> stopping_{false};
    std::thread thread_; // started and joined on the connecting thread
};

class V4l2CaptureSystem final : public CaptureSystem {
public:
    std::vector<CaptureDriverInfo> listDrivers() override
    {
        std::vector<CaptureDriverInfo> out;
        for (int i = 0; i < 10; ++i) {
            const int fd = v4l2_open(devicePath(i).c_str(), O_RDWR | O_NONBLOCK);
            if (fd < 0)
                continue;
            v4l2_capability cap{};
            if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && isCamera(cap)) {
                char version[64];
                std::snprintf(version, sizeof version, "%s %u.%u.%u", fixedText(cap.driver, sizeof cap.driver).c_str(),
                              (cap.version >> 16) & 0xff, (cap.version >> 8) & 0xff, cap.version & 0xff);
                out.push_back({i, fixedText(cap.card, sizeof cap.card), version});
            }
            v4l2_close(fd);
        }
        return out;
    }
    std::unique_ptr<CaptureDevice> connect(int index, std::string& error) override
    {
        if (index < 0 || index > 9) {
            error = "no device";
            return nullptr;
        }
        const int fd = v4l2_open(devicePath(index).c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            error = "no device: " + devicePath(index) + ": " + std::strerror(errno);
            return nullptr;
        }
        v4l2_capability cap{};
        if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0 || !isCamera(cap)) {
            v4l2_close(fd);
            error = "no device: " + devicePath(index) + " is not a camera";
            return nullptr;
        }
        return std::make_unique<V4l2Camera>(fd);
    }
    const char* name() const override { return "v4l2"; }
};

} // namespace

std::unique_ptr<CaptureSystem> makeV4l2CaptureSystem()
{
    return std::make_unique<V4l2CaptureSystem>();
}

CaptureSettings captureSettings(const std::string& settingsFile)
{
    CaptureSettings s;
    s.backend = getProfileString("Video Device", "Backend", s.backend, settingsFile);
    if (const char* env = std::getenv("KAVUNO_VIDEO_BACKEND"); env && *env)
        s.backend = env;
    return s;
}

namespace {
std::mutex g_makerMutex;
CaptureSystemMaker g_maker; // guarded by g_makerMutex
} // namespace

void setCaptureSystemMaker(CaptureSystemMaker maker)
{
    std::lock_guard lock(g_makerMutex);
    g_maker = std::move(maker);
}

std::unique_ptr<CaptureSystem> makeCaptureSystem(const CaptureSettings& settings)
{
    CaptureSystemMaker maker;
    {
        std::lock_guard lock(g_makerMutex);
        maker = g_maker;
    }
    if (maker)
        return maker(settings);
    if (settings.backend != "virtual") {
        auto v4l2 = makeV4l2CaptureSystem();
        if (!v4l2->listDrivers().empty())
            return v4l2;
    }
    return makeVirtualCaptureSystem();
}

} // namespace kvo
