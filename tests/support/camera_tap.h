#pragma once
// The cameras a library makes for itself, with a tap on every picture before the library gets
// it: a driver reports when each picture was taken, a benchmark marks it so that it is known
// again where it is shown. Installed with kvo::setCaptureSystemMaker before the library starts.
// Header-only, like program_input.h. The tap runs on the camera's thread.
#include "kvo/capture_device.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvo::test {

// Gets each picture and gives the one to hand on: the same, or a changed copy it owns that stays
// valid until its next call.
using CameraTap = std::function<const uint8_t*(const uint8_t* data, std::size_t bytes, const CaptureFormat& format)>;

class TappedCameras final : public CaptureSystem {
public:
    TappedCameras(std::unique_ptr<CaptureSystem> inner, CameraTap tap) : inner_(std::move(inner)), tap_(std::move(tap))
    {
    }
    std::vector<CaptureDriverInfo> listDrivers() override { return inner_->listDrivers(); }
    std::unique_ptr<CaptureDevice> connect(int index, std::string& error) override
    {
        auto device = inner_->connect(index, error);
        return device ? std::make_unique<Device>(std::move(device), tap_) : nullptr;
    }
    const char* name() const override { return inner_->name(); }

private:
    class Sink final : public CaptureSink {
    public:
        void captured(const uint8_t* data, std::size_t bytes, const CaptureFormat& format) override
        {
            inner->captured(tap(data, bytes, format), bytes, format);
        }
        void captureError(int code, const std::string& text) override { inner->captureError(code, text); }
        CaptureSink* inner = nullptr;
        CameraTap tap;
    };
    class Device final : public CaptureDevice {
    public:
        Device(std::unique_ptr<CaptureDevice> inner, CameraTap tap) : inner_(std::move(inner)) { sink_.tap = std::move(tap); }
        ~Device() override { inner_->stop(); }
        bool setFormat(const CaptureFormat& wanted) override { return inner_->setFormat(wanted); }
        CaptureFormat format() const override { return inner_->format(); }
        void setFrameInterval(uint32_t microseconds) override { inner_->setFrameInterval(microseconds); }
        bool start(CaptureSink& sink) override
        {
            inner_->stop();
            sink_.inner = &sink;
            return inner_->start(sink_);
        }
        void stop() override { inner_->stop(); }
        bool streaming() const override { return inner_->streaming(); }
        std::vector<CaptureControl> controls() override { return inner_->controls(); }
        bool setControl(uint32_t id, int value) override { return inner_->setControl(id, value); }

    private:
        std::unique_ptr<CaptureDevice> inner_;
        Sink sink_;
    };
    std::unique_ptr<CaptureSystem> inner_;
    CameraTap tap_;
};

} // namespace kvo::test
