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
-- The session, the tracks and the bounces are ArdourSession.lua's.

local session_tools = dofile ((debug.getinfo (1, "S").source:match ("^@(.*/)") or "./") .. "ArdourSession.lua")

local kUri = "https://tumbrel.audio/wembric/tumbrel/plugins/rotary-studio"
local kRate = 48000

local folder, tone_hz, seconds = arg[1], tonumber (arg[2]), tonumber (arg[3])
assert (folder and tone_hz and seconds, "usage: SESSION-FOLDER TONE-HZ SECONDS")
local session = session_tools.open (folder, "bypass", kRate, 512)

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
	return session_tools.track_through (session, name, tone_hz, kUri)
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
	session_tools.bounce (track, case, math.floor (seconds * kRate + 0.5))
end

close_session ()
quit ()
