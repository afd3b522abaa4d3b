ardour {
	["type"]    = "dsp",
	name        = "Rotary Test Steady Tone",
	category    = "Instrument",
	license     = "MIT",
	author      = "Tumbrel Rotary tests",
	description = [[A sine of fixed frequency and amplitude, the same from its first sample on]]
}

function dsp_params ()
	return {
		{ ["type"] = "input", name = "Frequency", min = 20, max = 20000, default = 3000, unit = "Hz" },
		{ ["type"] = "input", name = "Amplitude", min = 0, max = 1, default = 0.25 },
	}
end

function dsp_ioconfig ()
	return { { audio_in = 1, audio_out = 1 } }
end

local rate = 48000
local n = 0

function dsp_init (r)
	rate = r
end

-- A running sample count, not an accumulated phase increment, so the tone
-- stays one exact sinusoid however long it plays. The input is replaced.
function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local w = 2 * math.pi * ctrl[1] / rate
	local a = {}
	for s = 1, n_samples do
		a[s] = ctrl[2] * math.sin (w * n)
		n = n + 1
	end
	outs[1]:set_table (a, n_samples)
end
