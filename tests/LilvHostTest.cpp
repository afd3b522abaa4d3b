// Loads the built bundle the way a host does: through lilv, from LV2_PATH.

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/ParameterTable.h"
#include "tests/LilvFixture.h"

namespace {

// Adds a port class query to the shared fixture, whose world and plugin members the tests below
// use directly.
class LilvHost : public LilvFixture {
protected:
    // Tells whether the port has the given class. The class is passed as a plain URI string; the
    // node made from it belongs to this call and is freed before returning.
    bool is(const LilvPort* port, const char* classUri)
    {
        LilvNode* c = lilv_new_uri(world, classUri);
        const bool result = lilv_port_is_a(plugin, port, c);
        lilv_node_free(c);
        return result;
    }
};

}  // namespace

TEST_F(LilvHost, PortsMatchTheParameterTable)
{
    // Stops the test on a mismatch, since the port indices and the array sizes below rely on this
    // count.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kPortCount);
    const char* audio = LV2_CORE__AudioPort;
    const char* control = LV2_CORE__ControlPort;
    EXPECT_TRUE(is(lilv_plugin_get_port_by_index(plugin, kPortInput), audio));
    EXPECT_TRUE(is(lilv_plugin_get_port_by_index(plugin, kPortInput), LV2_CORE__InputPort));
    for (uint32_t p : {kPortOutput1, kPortOutput2}) {
        EXPECT_TRUE(is(lilv_plugin_get_port_by_index(plugin, p), audio));
        EXPECT_TRUE(is(lilv_plugin_get_port_by_index(plugin, p), LV2_CORE__OutputPort));
    }
    // lilv fills one entry per port, audio ports included, so the arrays span all ports and not
    // just the controls. Ports without a range get NAN, which is why only control ports are
    // compared.
    std::vector<float> minimum(kPortCount), maximum(kPortCount), defaults(kPortCount);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    for (std::size_t r = 0; r < kParameterCount; ++r) {
        const ParameterRow& row = ParameterTable[r];
        // Table row r describes port kFirstControlPort + r, so the order of the rows must match
        // the order of the ports in the bundle.
        const uint32_t p = kFirstControlPort + static_cast<uint32_t>(r);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        ASSERT_NE(port, nullptr) << row.name;
        EXPECT_TRUE(is(port, control)) << row.name;
        EXPECT_TRUE(is(port, LV2_CORE__InputPort)) << row.name;
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), row.name);
        EXPECT_EQ(minimum[p], row.minimum) << row.name;
        EXPECT_EQ(maximum[p], row.maximum) << row.name;
        EXPECT_EQ(defaults[p], row.defaultValue) << row.name;
    }
    // With no required features, a host may pass an empty feature list, as the next test does.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
}

TEST_F(LilvHost, InstantiatesAndRunsAtHostRates)
{
    for (double rate : {44100.0, 96000.0}) {
        LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, nullptr);
        ASSERT_NE(instance, nullptr) << rate;
        std::vector<float> minimum(kPortCount), maximum(kPortCount), values(kPortCount);
        // The third array receives the defaults, so each control starts at its default before
        // speed is changed.
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), values.data());
        values[controlPort("speed")] = 2.0f;  // Fast
        std::vector<float> in(512), out1(512), out2(512);
        lilv_instance_connect_port(instance, kPortInput, in.data());
        lilv_instance_connect_port(instance, kPortOutput1, out1.data());
        lilv_instance_connect_port(instance, kPortOutput2, out2.data());
        // The plug-in keeps these addresses and reads the controls through them on each run, so
        // the vectors must not be resized while the instance lives.
        for (uint32_t p = kFirstControlPort; p < kPortCount; ++p)
            lilv_instance_connect_port(instance, p, &values[p]);
        lilv_instance_activate(instance);
        double energy = 0.0;
        // 200 blocks of 512 are 102400 samples, about 2.3 s at 44100 Hz and 1.1 s at 96000 Hz.
        for (int block = 0; block < 200; ++block) {
            for (std::size_t n = 0; n < in.size(); ++n)
                in[n] = static_cast<float>(0.5 * std::sin(2 * M_PI * 3000.0 * (block * 512.0 + n) / rate));
            lilv_instance_run(instance, static_cast<uint32_t>(in.size()));
            for (std::size_t n = 0; n < in.size(); ++n) {
                ASSERT_TRUE(std::isfinite(out1[n]) && std::isfinite(out2[n]));
                energy += out1[n] * out1[n] + out2[n] * out2[n];
            }
        }
        // Mean square per output sample. The input tone of amplitude 0.5 has 0.125, so the bound
        // allows a loss of about 11 dB but not silence.
        EXPECT_GT(energy / (200 * 512 * 2), 0.01) << rate;  // the tone comes through
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}
