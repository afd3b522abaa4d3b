#pragma once

#include <lv2/urid/urid.h>

#include <string>
#include <unordered_map>

// The URID map a host hands lilv when it loads presets as states: each URI
// gets the next free number, for as long as the map lives.
class UridMap {
public:
    UridMap() { map.handle = this, map.map = &UridMap::lookup; }
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID_Map map{};
    LV2_URID operator()(const char* uri) { return lookup(this, uri); }

private:
    std::unordered_map<std::string, LV2_URID> ids;

    static LV2_URID lookup(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        const auto found = ids.find(uri);
        if (found != ids.end())
            return found->second;
        const LV2_URID id = static_cast<LV2_URID>(ids.size() + 1);
        ids.emplace(uri, id);
        return id;
    }
};
