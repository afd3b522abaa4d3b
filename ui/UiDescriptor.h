/*
 * Adapts the host's C callbacks to a RotaryWindow object. instantiate turns the host's features
 * into a WindowHost, opens the window and gives it to the host as an opaque handle. portEvent,
 * idle and resize cast that handle back and forward the call, until cleanup deletes the window and
 * ends the handle's life. The host gets idle and resize by asking extensionData for them.
 */
#pragma once

// The LV2 UI descriptor of a plug-in's window over its port list: the
// window finds every control it draws there by its symbol.

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <span>

#include "plugin/ControlTable.h"
#include "ui/RotaryWindow.h"

namespace ui_entry {

// What the host's features say: the parent (required), its resize
// callback, the scale and frame rate among its options.
inline bool readFeatures(const LV2_Feature* const* features, WindowHost& host)
{
    // Held until the loop ends, since features come in any order and the option keys are URIDs
    // that mean nothing without the map. If either is absent, the WindowHost defaults stand.
    const LV2_Options_Option* options = nullptr;
    const LV2_URID_Map* map = nullptr;
    bool parent = false;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        const char* uri = (*f)->URI;
        if (std::strcmp(uri, LV2_UI__parent) == 0) {
            host.parent = reinterpret_cast<unsigned long>((*f)->data);
            parent = true;
        } else if (std::strcmp(uri, LV2_UI__resize) == 0)
            host.resize = static_cast<const LV2UI_Resize*>((*f)->data);
        else if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
        else if (std::strcmp(uri, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
    }
    if (options != nullptr && map != nullptr) {
        const LV2_URID scale = map->map(map->handle, LV2_UI__scaleFactor);
        const LV2_URID rate = map->map(map->handle, LV2_UI__updateRate);
        const LV2_URID floatType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Float");
        for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
            // Guards the cast below: a scale sent as a double is skipped.
            if (o->type != floatType || o->size != sizeof(float) || o->value == nullptr)
                continue;
            // Out-of-range values are dropped, not clamped: a rate of 500 leaves 30. NaN fails
            // each comparison, so it is dropped too.
            const float v = *static_cast<const float*>(o->value);
            // Sensible bounds, whatever the host says.
            if (o->key == scale && v >= 0.5f && v <= 8.0f)
                host.scale = v;
            else if (o->key == rate && v >= 1.0f && v <= 240.0f)
                host.frameRate = v;
        }
    }
    return parent && host.parent != 0;
}

// The port list is a template argument because the callback's fixed signature has no room for it.
template <const auto& Ports>
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    WindowHost host;
    host.write = write;
    host.controller = controller;
    if (!readFeatures(features, host))
        return nullptr;
    // No exception may cross into the host's C code, so a throw becomes a null handle, which means
    // failure.
    try {
        auto window = RotaryWindow::open(std::span<const PortSpec>(Ports.begin(), Ports.size()), host);
        if (!window)
            return nullptr;
        *widget = reinterpret_cast<LV2UI_Widget>(window->xid());
        // Ownership passes to the host here, and cleanup takes it back.
        return window.release();
    } catch (...) {
        return nullptr;
    }
}

inline void cleanup(LV2UI_Handle h) { delete static_cast<RotaryWindow*>(h); }

inline void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    static_cast<RotaryWindow*>(h)->portEvent(port, size, format, buffer);
}

inline int idle(LV2UI_Handle h) { return static_cast<RotaryWindow*>(h)->idle(); }
inline int resize(LV2UI_Feature_Handle h, int width, int height)
{
    return static_cast<RotaryWindow*>(h)->resize(width, height);
}

inline constexpr LV2UI_Idle_Interface kIdle{idle};
// Shared by all instances, so its handle is null; the host must pass the instance's own handle to
// resize.
inline constexpr LV2UI_Resize kResize{nullptr, resize};

inline const void* extensionData(const char* uri)
{
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &kIdle;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &kResize;
    return nullptr;
}

}  // namespace ui_entry

// The descriptor keeps the uri pointer itself, so the string must outlive it.
template <const auto& Ports>
constexpr LV2UI_Descriptor uiDescriptor(const char* uri)
{
    return {uri, ui_entry::instantiate<Ports>, ui_entry::cleanup, ui_entry::portEvent, ui_entry::extensionData};
}
