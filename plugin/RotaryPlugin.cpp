// Tumbrel Rotary: the classic design.

#include "plugin/Identity.h"
#include "plugin/Lv2Entry.h"

const LV2_Descriptor* classicDescriptor()
{
    static constexpr LV2_Descriptor descriptor = Lv2Entry<RotaryPlugin>::descriptor(ROTARY_URI);
    return &descriptor;
}
