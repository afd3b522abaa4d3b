#pragma once

// The cabinet's window: a child of the host's window on an X connection of
// its own, drawn with cairo. The host drives it: port values in through
// portEvent, the user's changes out through the host's write function, a
// frame at most every frame interval from idle. It keeps no state outside
// the instance and starts no thread.

#include <lv2/ui/ui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plugin/ControlTable.h"
#include "ui/Layout.h"
#include "ui/RotorModel.h"

struct WindowHost {
    unsigned long parent = 0;  // the X window to open in
    double scale = 1.0;        // the host's ui:scaleFactor
    double frameRate = 30.0;   // the host's ui:updateRate
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Resize* resize = nullptr;  // the host's, to ask for a size
};

class RotaryWindow {
public:
    // Null when no display can be opened or the parent is missing.
    static std::unique_ptr<RotaryWindow> open(std::span<const PortSpec> ports, const WindowHost& host);
    ~RotaryWindow();
    RotaryWindow(const RotaryWindow&) = delete;
    RotaryWindow& operator=(const RotaryWindow&) = delete;

    unsigned long xid() const;
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    // The host's idle call: events, then a frame when one is due. Non-zero
    // once the window has gone (its parent destroyed).
    int idle();
    // The host's request for another size.
    int resize(int width, int height);

private:
    struct Private;
    explicit RotaryWindow(std::unique_ptr<Private> p);
    std::unique_ptr<Private> p_;
};
