#pragma once
// Camera capture devices: up to ten drivers (0..9), each streaming pictures of one size on its
// own thread. Two back ends: V4L2 through libv4l2 (/dev/video0../dev/video9, every camera's own
// format converted to the one asked for) and a virtual camera that paints a moving test pattern
// at the size and rate asked for. Which one a process uses is the "Video Device" section of
// kavuno.ini, overridden by the environment (see captureSettings); a machine without any camera
// gets the virtual one.
//
// Threads: a CaptureSystem may be used from any thread; a device from the thread that connected
// it. Pictures come to CaptureSink::captured on the device's own thread between start() and
// stop(); stop() returns once no call is running or will come, and must not be called from
// inside captured().
#include "kvo/export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvo {

struct CaptureDriverInfo {
    int index = 0;       // 0..9
    std::string name;    // the device's card name
    std::string version; // driver name and version
};

// Formats are planar I420 (12 bits) or packed BGR24 rows stored bottom-up (24 bits).
enum class CapturePixels { I420, Bgr24 };

struct CaptureFormat {
    int width = 0;
    int height = 0;
    CapturePixels pixels = CapturePixels::I420;
    int bitCount() const { return pixels == CapturePixels::I420 ? 12 : 24; }
    // Bytes one picture of this format occupies.
    KVO_EXPORT std::size_t imageBytes() const;
    bool operator==(const CaptureFormat&) const = default;
};

// A picture layout the device delivers, with the frame sizes it offers in it.
struct CaptureFormatOffer {
    CapturePixels pixels = CapturePixels::I420;
    std::string description; // the device's own name for the layout
    struct Size {
        int width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };
    std::vector<Size> sizes; // in the device's order
};

// One of the device's adjustable controls (brightness, contrast...), for the settings dialog.
struct CaptureControl {
    uint32_t id = 0;
    std::string name;
    int minimum = 0, maximum = 0, step = 1, value = 0;
};

class KVO_EXPORT CaptureSink {
public:
    virtual ~CaptureSink();
    // bytes is what the device filled; it may be fewer than format.imageBytes() for a short read.
    virtual void captured(const uint8_t* data, std::size_t bytes, const CaptureFormat& format) = 0;
    // The device failed while streaming (code: the system's error number, text: what it says)
    // and delivers no more pictures until started again. The default ignores it.
    virtual void captureError(int code, const std::string& text);
};

class KVO_EXPORT CaptureDevice {
public:
    virtual ~CaptureDevice();
    // Asks for the size (and the pixel layout); false when the device keeps its own format.
    virtual bool setFormat(const CaptureFormat& wanted) = 0;
    virtual CaptureFormat format() const = 0;
    // The layouts and frame sizes the device offers for setFormat; empty (the default) when it
    // offers no choice.
    virtual std::vector<CaptureFormatOffer> formatOffers();
    // Microseconds between pictures the device should deliver.
    virtual void setFrameInterval(uint32_t microseconds) = 0;
    virtual bool start(CaptureSink& sink) = 0;
    virtual void stop() = 0;
    virtual bool streaming() const = 0;
    virtual std::vector<CaptureControl> controls() = 0;
    virtual bool setControl(uint32_t id, int value) = 0;
};

class KVO_EXPORT CaptureSystem {
public:
    virtual ~CaptureSystem();
    // The drivers present, in index order.
    virtual std::vector<CaptureDriverInfo> listDrivers() = 0;
    // The driver of that index, or nullptr with a line of text in error.
    virtual std::unique_ptr<CaptureDevice> connect(int index, std::string& error) = 0;
    // "v4l2" or "virtual".
    virtual const char* name() const = 0;
};

KVO_EXPORT std::unique_ptr<CaptureSystem> makeV4l2CaptureSystem();
// One virtual camera as driver 0 (count drivers when more are wanted).
KVO_EXPORT std::unique_ptr<CaptureSystem> makeVirtualCaptureSystem(int drivers = 1);

// Paints frame number t of the test pattern: four colour bars (red, green, blue, white from
// the left) over the top three quarters, a grey ramp under them, and a black square that moves
// one eighth of the width per 8 frames across the bars' lower edge.
KVO_EXPORT void paintTestPattern(const CaptureFormat& format, uint32_t t, uint8_t* out);

// Section "Video Device" of the settings file: "Backend" (v4l2 or virtual; v4l2 when missing).
// The environment variable KAVUNO_VIDEO_BACKEND overrides it.
struct CaptureSettings {
    std::string backend = "v4l2";
};
KVO_EXPORT CaptureSettings captureSettings(const std::string& settingsFile);
// The V4L2 system when it finds a camera, else (and for "virtual") the virtual camera; or what
// the installed maker gives.
KVO_EXPORT std::unique_ptr<CaptureSystem> makeCaptureSystem(const CaptureSettings& settings);
// Lets a test driver or benchmark watch or replace the cameras a library makes for itself;
// an empty maker restores the choice by settings. Set it before the library starts.
using CaptureSystemMaker = std::function<std::unique_ptr<CaptureSystem>(const CaptureSettings&)>;
KVO_EXPORT void setCaptureSystemMaker(CaptureSystemMaker maker);

} // namespace kvo
