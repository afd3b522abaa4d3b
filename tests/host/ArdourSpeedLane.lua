-- Run by ardour7-lua (Ardour's headless Lua session tool) on the Dummy
-- backend:
--   ardour7-lua ArdourSpeedLane.lua SESSION-FOLDER TONE-HZ LEAD CASE...
-- each CASE "FROM,TO,STYLE": a mono track fed the steady tone, through the
-- classic plug-in set to park its rotors on Stop, whose speed lane is drawn
-- from FROM at LEAD seconds to TO a second later, with its interpolation
-- left as Ardour makes it (STYLE "as-made") or set to Discrete
-- ("discrete"). Each track is bounced with its processing from 0 to LEAD +
-- 2 s; the lane holds FROM before its first point, so with FROM Stop the
-- rotors have parked well before LEAD, within the bounce and whatever the
-- machine's speed. It prints, for case I:
--   lane I INTERPOLATION          the interpolation Ardour gave the lane
--   bounced I MIC1-FILE MIC2-FILE
-- Anything that fails raises an error, and ardour7-lua then exits non-zero.
-- The session, the tracks and the bounces are ArdourSession.lua's.

local session_tools = dofile ((debug.getinfo (1, "S").source:match ("^@(.*/)") or "./") .. "ArdourSession.lua")

local kUri = "https://tumbrel.audio/wembric/tumbrel/plugins/rotary"
local kRate = 48000
local kBlock = 512

local folder, tone_hz, lead = arg[1], tonumber (arg[2]), tonumber (arg[3])
assert (folder and tone_hz and lead and #arg >= 4, "usage: SESSION-FOLDER TONE-HZ LEAD CASE...")
local session = session_tools.open (folder, "speed-lane", kRate, kBlock)

local function style_name (style)
	for _, name in ipairs ({ "Discrete", "Linear", "Curved", "Logarithmic", "Exponential" }) do
		if Evoral.InterpolationStyle[name] == style then return name end
	end
	return tostring (style)
end

-- The plug-in's controls by the names Ardour shows (its lv2:name).
local function control_numbers (proc)
	local numbers = {}
	for n = 0, proc:to_insert ():plugin (0):parameter_count () - 1 do
		local ok, al, _, pd = pcall (ARDOUR.LuaAPI.plugin_automation, proc, n)
		if ok and not al:isnil () then numbers[pd.label] = n end
	end
	return numbers
end

local tracks = {}
for i = 4, #arg do
	local from, to, style = arg[i]:match ("^([%d.]+),([%d.]+),([%a-]+)$")
	assert (from, "bad case " .. arg[i])
	local case = i - 3
	local track, plugin = session_tools.track_through (session, "case" .. case, tone_hz, kUri)

	-- Parked rotors make the output one steady tone until a rotor moves;
	-- the quickest horn motor makes that moment sharp. No crosstalk, and the
	-- drum, which the tone above the crossover hardly reaches, turned down.
	local numbers = control_numbers (plugin)
	local settings = {
		{ "Speed", tonumber (from) }, { "Park on stop", 1 }, { "Horn acceleration", 0.2 },
		{ "Horn braking", 0.2 }, { "Drum braking", 1 }, { "Crosstalk", 0 }, { "Drum level", -60 },
	}
	for _, s in ipairs (settings) do
		assert (numbers[s[1]], "no control named " .. s[1])
		assert (ARDOUR.LuaAPI.set_processor_param (plugin, numbers[s[1]], s[2]), s[1])
	end

	local al, cl = ARDOUR.LuaAPI.plugin_automation (plugin, numbers["Speed"])
	print ("lane " .. case .. " " .. style_name (cl:interpolation ()))
	local point = math.floor (lead * kRate + 0.5)
	cl:add (Temporal.timepos_t (point), tonumber (from), false, false)
	cl:add (Temporal.timepos_t (point + kRate), tonumber (to), false, false)
	if style == "discrete" then
		cl:set_interpolation (Evoral.InterpolationStyle.Discrete)
	else
		assert (style == "as-made", "bad style " .. style)
	end
	local port = plugin:to_insert ():plugin (0):nth_parameter (numbers["Speed"], true)
	local ac = plugin:to_automatable ():automation_control (
		Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
	assert (not ac:isnil ())
	ac:set_automation_state (ARDOUR.AutoState.Play)
	tracks[case] = track
end

for case, track in ipairs (tracks) do
	session_tools.bounce (track, case, math.floor ((lead + 2) * kRate + 0.5))
end

close_session ()
quit ()
