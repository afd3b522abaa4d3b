-- Run by ardour7-lua (Ardour's headless Lua session tool) on the Dummy
-- backend:
--   ardour7-lua ArdourBypass.lua SESSION-FOLDER TONE-HZ SECONDS
-- Two mono tracks fed the steady tone, each through the studio plug-in; the
-- second's plug-in is switched off the way the processor box's bypass
-- button does it (PluginInsert:enable (false)). Then, on a third plug-in,
-- the processor is deactivated outright (Processor:deactivate ()). Each of
-- the first two tracks is bounced with its processing. It prints:
--   state NAME ENABLED-PORT INSERT-ENABLED PROCESSOR-ACTIVE
--   bounced I MIC1-FILE MIC2-FILE
-- Anything that fails raises an error, and ardour7-lua then exits non-zero.

local kUri = "https://tumbrel.audio/wembric/tumbrel/plugins/rotary-studio"
local kRate = 48000

io.stdout:setvbuf ("no")
local folder, tone_hz, seconds = arg[1], tonumber (arg[2]), tonumber (arg[3])
assert (folder and tone_hz and seconds, "usage: SESSION-FOLDER TONE-HZ SECONDS")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend and not backend:isnil (), "no Dummy backend")
backend:set_buffer_size (512)
local session = create_session (folder, "bypass", kRate)
assert (session, "cannot create the session")

-- The parameter number of the plug-in's port with this name.
local function parameter (proc, label)
	local p = proc:to_insert ():plugin (0)
	for n = 0, p:parameter_count () - 1 do
		if p:parameter_label (p:nth_parameter (n, false)) == label then return n end
	end
	error ("no parameter " .. label)
end

local function report (name, proc)
	local value = ARDOUR.LuaAPI.get_processor_param (proc, parameter (proc, "Enabled"), true)
	print ("state " .. name .. " " .. value .. " " .. tostring (proc:to_insert ():enabled ()) .. " " ..
		tostring (proc:active ()))
end

local function track_with_plugin (name)
	local track = session:new_audio_track (1, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front ()
	local tone = ARDOUR.LuaAPI.new_luaproc (session, "Rotary Test Steady Tone")
	assert (not tone:isnil (), "the tone script was not found")
	assert (ARDOUR.LuaAPI.set_processor_param (tone, 0, tone_hz))
	assert (track:add_processor_by_index (tone, 0, nil, true) == 0)
	local plugin = ARDOUR.LuaAPI.new_plugin (session, kUri, ARDOUR.PluginType.LV2, "")
	assert (not plugin:isnil (), "Ardour cannot load " .. kUri)
	assert (track:add_processor_by_index (plugin, 1, nil, true) == 0)
	return track, plugin
end

local playing, on = track_with_plugin ("on")
local bypassed, off = track_with_plugin ("bypassed")
report ("added", on)
off:to_insert ():enable (false)
report ("bypass-button", off)
local _, third = track_with_plugin ("deactivated")
third:deactivate ()
report ("deactivated", third)

for case, track in ipairs ({ playing, bypassed }) do
	local region = track:bounce_range (0, math.floor (seconds * kRate + 0.5), ARDOUR.InterThreadInfo (),
		track:main_outs (), false, "case" .. case, false)
	assert (not region:isnil (), "the bounce of case " .. case .. " failed")
	local files = {}
	for c = 0, region:to_audioregion ():n_channels () - 1 do
		files[#files + 1] = region:source (c):to_filesource ():path ()
	end
	assert (#files == 2, "the bounce of case " .. case .. " is not stereo")
	print ("bounced " .. case .. " " .. files[1] .. " " .. files[2])
end

close_session ()
quit ()
