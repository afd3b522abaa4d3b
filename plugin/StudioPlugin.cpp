// Tumbrel Rotary Studio: the same cabinet in the studio design.

#include "plugin/Identity.h"
#include "plugin/Lv2Entry.h"

const LV2_Descriptor* studioDescriptor()
{
    static constexpr LV2_Descriptor descriptor = Lv2Entry<StudioPlugin>::descriptor(ROTARY_STUDIO_URI);
    return &descriptor;
}
