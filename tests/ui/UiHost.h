#pragma once

// A small in-process LV2 UI host for the window's tests: an X server of its
// own (Xvfb, on the display number it picks), a parent window, the features
// a host gives (parent, resize, options with scale and frame rate, URID
// map), a record of what the window writes, and the window's pixels.

#include <gtest/gtest.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "plugin/ControlTable.h"
#include "ui/Layout.h"

// Last: X's headers define macros (None, Status) that other names share.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

// Xvfb for the test program, started once; DISPLAY names it. It stays up
// between clients (a server resets when its last client leaves, and
// refuses connections meanwhile).
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",      "-displayfd", fd.c_str(), "-screen", "0", "2048x1600x24",
                              "-nolisten", "tcp",        "-noreset", nullptr};
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            pid_ = 0;
            return;
        }
        close(fds[1]);
        char number[16] = {};
        std::size_t at = 0;
        while (at + 1 < sizeof number && read(fds[0], number + at, 1) == 1 && number[at] != '\n')
            ++at;
        close(fds[0]);
        number[at] = '\0';
        if (at > 0)
            setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
    }
    ~XServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = 0;
};

// Errors on the test's own connection (the window's are its own affair:
// it reports them on standard error).
inline int& xErrorCount()
{
    static int count = 0;
    return count;
}
inline int countXError(Display*, XErrorEvent*)
{
    ++xErrorCount();
    return 0;
}

struct Write {
    uint32_t port;
    float value;
};

class UiHost {
public:
    Display* display = nullptr;
    Window parent = 0;
    std::vector<Write> writes;
    int requestedWidth = 0, requestedHeight = 0;

    UiHost() = default;
    UiHost(const UiHost&) = delete;

    // Where the parent sits on the screen: room above it for drags upwards.
    static constexpr int kTop = 400;

    // A parent of this size, mapped, before open.
    void createParent(int width, int height)
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server";
        XSetErrorHandler(countXError);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, kTop, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0);
        XSelectInput(display, parent, StructureNotifyMask | SubstructureNotifyMask);
        XMapRaised(display, parent);
        XSync(display, False);
    }

    // Instantiates the descriptor's window in the parent.
    bool open(const LV2UI_Descriptor* d, float scale, float rate = 60.0f)
    {
        descriptor_ = d;
        scale_ = scale;
        rate_ = rate;
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), sizeof(float), map(kFloat), &scale_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__updateRate), sizeof(float), map(kFloat), &rate_};
        options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        features_[0] = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        features_[1] = {LV2_UI__resize, &resize_};
        features_[2] = {LV2_OPTIONS__options, options_};
        features_[3] = {LV2_URID__map, &map_};
        features_[4] = {LV2_UI__idleInterface, nullptr};
        const LV2_Feature* list[] = {&features_[0], &features_[1], &features_[2], &features_[3], &features_[4],
                                     nullptr};
        handle_ = d->instantiate(d, "urn:plugin", "", onWrite, this, &widget_, list);
        if (handle_ == nullptr)
            return false;
        idle_ = static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
        return idle_ != nullptr;
    }

    void close()
    {
        if (handle_ != nullptr)
            descriptor_->cleanup(handle_);
        handle_ = nullptr;
    }

    ~UiHost()
    {
        close();
        if (display != nullptr) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    Window window() const { return reinterpret_cast<Window>(widget_); }

    // The host resizing the window through the window's ui:resize.
    int resizeWindow(int width, int height)
    {
        const auto* r = static_cast<const LV2UI_Resize*>(descriptor_->extension_data(LV2_UI__resize));
        return r != nullptr ? r->ui_resize(handle_, width, height) : -1;
    }

    void send(uint32_t port, float v) { descriptor_->port_event(handle_, port, sizeof v, 0, &v); }

    // Every control's default, as a host sends them when the window opens.
    void sendDefaults(std::span<const PortSpec> ports)
    {
        for (uint32_t i = 0; i < ports.size(); ++i)
            if (ports[i].isControl())
                send(i, ports[i].defaultValue);
    }

    // Calls idle for this long as a host's timer would; the result of the
    // last call.
    int drive(double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int result = 0;
        do {
            result = idle_->idle(handle_);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        } while (std::chrono::steady_clock::now() < end && result == 0);
        return result;
    }

    // The window's pixels, after its drawing has reached the server.
    std::vector<uint32_t> pixels(const Rect& r = {})
    {
        drive(0.06);
        XWindowAttributes a{};
        XGetWindowAttributes(display, window(), &a);
        const Rect area = r.w > 0 ? r : Rect{0, 0, static_cast<double>(a.width), static_cast<double>(a.height)};
        XImage* image = XGetImage(display, window(), static_cast<int>(area.x), static_cast<int>(area.y),
                                  static_cast<unsigned>(area.w), static_cast<unsigned>(area.h), AllPlanes, ZPixmap);
        std::vector<uint32_t> out;
        if (image == nullptr)
            return out;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
        XDestroyImage(image);
        return out;
    }

    // The pointer, through XTest as a user's hand, in the window's pixels.
    void moveTo(double x, double y)
    {
        XTestFakeMotionEvent(display, -1, static_cast<int>(x), kTop + static_cast<int>(y), 0);
        settle();
    }
    void button(unsigned b, bool down)
    {
        XTestFakeButtonEvent(display, b, down ? True : False, 0);
        settle();
    }
    void click(double x, double y, unsigned b = Button1)
    {
        moveTo(x, y);
        button(b, true);
        button(b, false);
    }
    void key(KeySym k, bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), down ? True : False, 0);
        settle();
    }
    void drag(double x, double y, double dy)
    {
        moveTo(x, y);
        button(Button1, true);
        for (int i = 1; i <= 5; ++i)
            moveTo(x, y + dy * i / 5);
        button(Button1, false);
    }

    // The last value written to a port, or NaN.
    float written(uint32_t port) const
    {
        for (auto it = writes.rbegin(); it != writes.rend(); ++it)
            if (it->port == port)
                return it->value;
        return std::nanf("");
    }

    int childCount() const
    {
        Window root, up, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display, parent, &root, &up, &children, &n);
        if (children != nullptr)
            XFree(children);
        return static_cast<int>(n);
    }

private:
    static constexpr const char* kFloat = "http://lv2plug.in/ns/ext/atom#Float";
    const LV2UI_Descriptor* descriptor_ = nullptr;
    LV2UI_Handle handle_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    float scale_ = 1, rate_ = 60;
    LV2_Options_Option options_[3] = {};
    LV2_Feature features_[5] = {};
    std::map<std::string, LV2_URID> urids_;
    LV2_URID_Map map_{this, mapUri};
    LV2UI_Resize resize_{this, onResize};

    LV2_URID map(const char* uri) { return mapUri(this, uri); }
    static LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri)
    {
        auto& urids = static_cast<UiHost*>(h)->urids_;
        auto [it, added] = urids.emplace(uri, static_cast<LV2_URID>(urids.size() + 1));
        return it->second;
    }
    static void onWrite(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        if (protocol == 0 && size == sizeof(float))
            static_cast<UiHost*>(c)->writes.push_back({port, *static_cast<const float*>(buffer)});
    }
    static int onResize(LV2UI_Feature_Handle h, int width, int height)
    {
        auto* self = static_cast<UiHost*>(h);
        self->requestedWidth = width;
        self->requestedHeight = height;
        return 0;
    }
    void settle()
    {
        XSync(display, False);
        drive(0.01);
    }
};
